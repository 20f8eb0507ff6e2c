"""Plans, patches, offsets and the builder through Python, against the
library's reference vectors."""

import array

import pytest

import velquor
from conftest import hexes
from velquor import ErrorKind, ExchangeError

POINT_TO_POINT = [
    (0, 1286, 3,
     "41800003 40A00086 78400001 43A00000 00000000 00000000 00000000 00000000 00000000",
     "00000001 41800003 641C0000 64008640 61800000 40A00007 43A00000 00000000 00000000"),
    (736, 100, 52,
     "41800003 40A0003E 7E600002 43A00000 00000000 00000000 00000000 00000000 00000000",
     "00000001 41800003 641C0000 61D00000 64000640 40A00038 43A00000 00000000 00000000"),
    (1286, 1471, 65,
     "41800003 40A0007D 7FE00002 70000002 43A00000 00000000 00000000 00000000 00000000",
     "00000001 41800003 641C0000 61980000 64030640 40A00038 43A00000 00000000 00000000"),
    (32, 0, 4148,
     "41800003 40A0006C 7FE00001 766FC001 43A00000 00000000 00000000 00000000 00000000",
     "00000001 41800003 641C0000 61980000 67FFC640 40A00038 43A00000 00000000 00000000"),
]


@pytest.mark.parametrize("sender, receiver, count, sender_row, receiver_row", POINT_TO_POINT)
def test_point_to_point_vectors(topology, sender, receiver, count, sender_row, receiver_row):
    plan = topology.point_to_point(sender, receiver, count)
    assert hexes(plan.sender) == sender_row.split()
    assert hexes(plan.receiver) == receiver_row.split()
    assert type(plan.sender) is list and all(type(word) is int for word in plan.sender)
    # Keywords are the C++ parameter names.
    assert topology.point_to_point(sender_logical=sender, receiver_logical=receiver, count=count) == plan


def test_multicast_vectors_and_keywords(topology):
    receiver = "41800003 64000000 64008640 61814000 40A00007 43A00000 00000000 00000000 00000000".split()
    plan = topology.multicast(0, [274, 1286], 3)
    assert hexes(plan.sender) == "41800003 40A00016 78400003 43A00000 00000000 00000000 00000000 00000000 00000000".split()
    assert [hexes(row) for row in plan.receivers] == [receiver, receiver]
    # A later schedule shifts the rows; any sequence of tiles will do.
    later = topology.multicast(sender_logical=0, receiver_logical=(274, 1286), count=3, schedule_offset=10)
    assert velquor.plan_event_cycles(later.sender) == velquor.plan_event_cycles(plan.sender) + 10
    assert topology.multicast(0, array.array("H", [274, 1286]), 3) == plan


def test_topology_and_route_timing(topology):
    assert topology.tile_count == velquor.QUARN_TILE_COUNT == 1472
    assert topology.physical(46) == 1409 == velquor.quarn_logical_to_physical(46)
    assert sorted(topology.logical_to_physical) == list(range(1472))
    small = velquor.Topology([5, 7])
    assert small.tile_count == 2 and small.physical(1) == 7
    source, destination = topology.physical(0), topology.physical(1286)
    # The README's example: the send starts at cycle 135 and the first word
    # reaches the mux at cycle 112, so the time to the mux is -23.
    assert velquor.time_to_mux(source, destination) == -23
    assert velquor.direction(source, destination) in (1, 2)
    assert velquor.route_displacement(source, destination) != 0


ERRORS = [
    (lambda t: t.point_to_point(0, 1, 0), "Count(0)", ErrorKind.Count, 0, None),
    (lambda t: t.point_to_point(0, 1, 4149), "Count(4149)", ErrorKind.Count, 4149, None),
    (lambda t: t.point_to_point(5, 5, 1), "DuplicateTile", ErrorKind.DuplicateTile, None, None),
    (lambda t: t.point_to_point(0, 1472, 1), "Tile(1472)", ErrorKind.Tile, 1472, None),
    (lambda t: t.physical(65535), "Tile(65535)", ErrorKind.Tile, 65535, None),
    (lambda t: t.multicast(0, [1, 1], 1), "ReceiverSet", ErrorKind.ReceiverSet, None, None),
    (lambda t: t.multicast(0, [], 1), "ReceiverSet", ErrorKind.ReceiverSet, None, None),
    (lambda t: t.multicast(0, [1], 1, 5000), 'Schedule("multicast start cycle")', ErrorKind.Schedule, None,
     "multicast start cycle"),
    (lambda t: velquor.patch_receiver_address(t.multicast(0, [1], 1).receivers[0], 0x58000), "Address(360448)",
     ErrorKind.Address, 0x58000, None),
    (lambda t: velquor.offset_plan(t.point_to_point(0, 1, 1).sender, 0x80001), 'Schedule("plan offset range")',
     ErrorKind.Schedule, None, "plan offset range"),
    (lambda t: velquor.validate_count(0), "Count(0)", ErrorKind.Count, 0, None),
]


@pytest.mark.parametrize("call, text, kind, value, message", ERRORS)
def test_errors_carry_the_library_error(topology, call, text, kind, value, message):
    with pytest.raises(ExchangeError) as caught:
        call(topology)
    error = caught.value
    assert isinstance(error, ValueError)
    assert str(error) == text
    assert (error.kind, error.value, error.message) == (kind, value, message)
    if kind is not ErrorKind.ReceiverSet:
        assert error.detail is None


@pytest.mark.parametrize("receivers, detail", [
    ([], "receiver_logical names no tile"),
    ([1, 1472], "receiver_logical names tile 1472, and the board has tiles 0 to 1471"),
    ([3, 5, 5], "tile 5 appears twice in receiver_logical"),
    ([4, 0], "the sender 0 is also in receiver_logical"),
])
def test_receiver_set_errors_say_which_receiver_fails(topology, receivers, detail):
    with pytest.raises(ExchangeError) as caught:
        topology.multicast(0, receivers, 4)
    assert (str(caught.value), caught.value.detail) == ("ReceiverSet", detail)


def test_patches_return_new_rows_and_leave_the_argument(topology):
    plan = topology.multicast(0, [274], 65)
    sender, receiver = plan.sender, tuple(plan.receivers[0])
    patched_sender = velquor.patch_sender_address(sender, 0x52040)
    patched_receiver = velquor.patch_receiver_address(receiver, 0x53080)
    assert sender == plan.sender and receiver == tuple(plan.receivers[0])
    assert patched_sender[2] == velquor.encode_send(63, 1, 0x52040 // 4)
    assert patched_receiver[2] == velquor.delay_pic(51, 0, 0x14000 + 0xC20)
    later = velquor.offset_plan(sender, 100)
    assert velquor.plan_event_cycles(later) == velquor.plan_event_cycles(sender) + 100
    assert later[1] == velquor.delay(99)


def test_finalize_point_receiver(topology):
    plan = topology.point_to_point(736, 100, 52)
    assert topology.physical(736) == 32
    row = velquor.finalize_point_receiver(plan.receiver, 32)
    assert hexes(row) == "41800003 641C0020 61D00000 64000640 40A00038 43A00000 00000000 00000000 00000000".split()
    with pytest.raises(ExchangeError, match=r'Schedule\("point receiver patch index"\)'):
        velquor.finalize_point_receiver(plan.receiver, 0x2000)


def test_builder_lays_a_relay(topology):
    """examples/relay.cpp through Python: receive, then forward, on one tile."""
    first = topology.multicast(0, [736], 64)
    horizon = max(velquor.plan_event_cycles(row) for row in [first.sender, *first.receivers])
    second = topology.multicast(736, [1286], 64, horizon + 1)
    builder = velquor.PlanProgramBuilder()
    builder.append_scheduled_row(velquor.patch_receiver_address(first.receivers[0], 0x50000))
    builder.append_scheduled_row(velquor.patch_sender_address(second.sender, 0x50000))
    end = max(velquor.plan_event_cycles(row) for row in [second.sender, *second.receivers])
    assert builder.event_cycles == velquor.plan_event_cycles(second.sender)
    # A horizon before the laid events fails and leaves the builder usable.
    with pytest.raises(ExchangeError, match="plan horizon precedes tile events"):
        builder.finish(builder.event_cycles - 1)
    program = builder.finish(end)
    assert isinstance(program, array.array) and program.typecode == "I"
    assert program[0] == velquor.ROW_ENTRY_INSTRUCTION and program[-1] == velquor.ROW_RETURN_INSTRUCTION
    assert velquor.plan_event_cycles(program) == end
    with pytest.raises(ValueError, match="finish"):
        builder.finish(end)


def test_builder_refuses_overlapping_roles(topology):
    plan = topology.multicast(0, [736], 64)
    builder = velquor.PlanProgramBuilder()
    builder.append_scheduled_row(plan.receivers[0])
    laid = builder.words
    with pytest.raises(ExchangeError) as caught:
        builder.append_scheduled_row(plan.receivers[0])
    assert caught.value.message == "overlapping tile exchange roles"
    assert builder.words == laid
