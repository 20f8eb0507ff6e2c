"""The overflow rule: an int that does not fit the library's type raises
OverflowError naming the argument, never wraps; other types raise TypeError
naming it; word sequences cross in bulk from lists and arrays alike."""

import array

import pytest

import velquor

TOPOLOGY = velquor.Topology.quarn()
ROW = TOPOLOGY.point_to_point(0, 1, 3).sender

# (call taking the value under test, the name an error must show, the largest value that fits)
ARGUMENTS = [
    (lambda v: TOPOLOGY.point_to_point(v, 1, 3), "sender_logical", 0xFFFF),
    (lambda v: TOPOLOGY.point_to_point(0, v, 3), "receiver_logical", 0xFFFF),
    (lambda v: TOPOLOGY.point_to_point(0, 1, v), "count", 0xFFFFFFFF),
    (lambda v: TOPOLOGY.multicast(0, [1, v], 3), "receiver_logical[1]", 0xFFFF),
    (lambda v: TOPOLOGY.multicast(0, [1], 3, v), "schedule_offset", 0xFFFFFFFF),
    (lambda v: TOPOLOGY.physical(v), "logical", 0xFFFF),
    (lambda v: velquor.Topology([0, v]), "logical_to_physical[1]", 0xFFFF),
    (lambda v: velquor.patch_sender_address(ROW, v), "byte_address", 0xFFFFFFFF),
    (lambda v: velquor.patch_sender_address(ROW[:3] + [v] + ROW[4:], 0), "row[3]", 0xFFFFFFFF),
    (lambda v: velquor.finalize_point_receiver(ROW, v), "source_physical", 0xFFFF),
    (lambda v: velquor.plan_event_cycles([1, 2, v]), "words[2]", 0xFFFFFFFF),
    (lambda v: velquor.encode_br_m(v), "reg", 0xFF),
    (lambda v: velquor.encode_send(0, 0, v), "base_word", 0xFFFFFFFF),
    (lambda v: velquor.delay_xpic(0, v, 0), "b", 0xFFFFFFFF),
    (lambda v: velquor.time_to_mux(0, v), "destination", 0xFFFFFFFF),
    (lambda v: velquor.host_to_tile_packet(v, 0x50000, 0, 4), "physical_tile", 0xFFFF),
    (lambda v: velquor.plan_tile_to_host(0, 0x60000, v, 4), "host_offset", 0xFFFFFFFF),
    (lambda v: velquor.wrap_host_target_operation(0, [v]), "operation[0]", 0xFFFFFFFF),
    (lambda v: velquor.decode_instruction(v), "word", 0xFFFFFFFF),
    (lambda v: velquor.PlanProgramBuilder().finish(v), "horizon", 0xFFFFFFFF),
]


@pytest.mark.parametrize("call, name, largest", ARGUMENTS, ids=[a[1] for a in ARGUMENTS])
@pytest.mark.parametrize("excess", [1, 2**64, -1 - 0xFFFFFFFF, None])
def test_ints_that_do_not_fit_raise_overflow_error_naming_the_argument(call, name, largest, excess):
    value = -1 if excess is None else largest + excess
    with pytest.raises(OverflowError) as caught:
        call(value)
    assert str(caught.value).startswith(f"{name} = {value} does not fit unsigned")


@pytest.mark.parametrize("call, name, largest", ARGUMENTS, ids=[a[1] for a in ARGUMENTS])
def test_the_largest_value_that_fits_reaches_the_library(call, name, largest):
    try:
        call(largest)
    except velquor.ExchangeError:
        pass  # refused by the library's own rules, not by the conversion


class Index:
    """An int-like object with __index__, as array libraries provide."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_other_types_raise_type_error_naming_the_argument():
    with pytest.raises(TypeError, match=r"^count: expected an int, got float$"):
        TOPOLOGY.point_to_point(0, 1, 3.0)
    with pytest.raises(TypeError, match=r"^receiver_logical\[0\]: expected an int, got str$"):
        TOPOLOGY.multicast(0, ["1"], 3)
    with pytest.raises(TypeError, match=r"^receiver_logical: expected a sequence of ints, got str$"):
        TOPOLOGY.multicast(0, "12", 3)
    with pytest.raises(TypeError, match=r"^words: expected a sequence of ints, got int$"):
        velquor.plan_event_cycles(5)
    assert TOPOLOGY.point_to_point(Index(0), Index(1286), Index(3)) == TOPOLOGY.point_to_point(0, 1286, 3)
    with pytest.raises(OverflowError, match=r"^sender_logical = 65536 does not fit"):
        TOPOLOGY.point_to_point(Index(65536), 1, 3)


def test_rows_have_nine_words():
    with pytest.raises(ValueError, match=r"^row: a row has 9 words, got 8$"):
        velquor.offset_plan(ROW[:8], 1)
    with pytest.raises(ValueError, match=r"^row: a row has 9 words, got 10$"):
        velquor.offset_plan(ROW + [0], 1)


@pytest.mark.parametrize("typecode", ["I", "L", "Q"])
def test_word_sequences_from_arrays_of_any_width(typecode):
    program = TOPOLOGY.point_to_point(736, 100, 52).sender
    expected = velquor.plan_event_cycles(program)
    assert velquor.plan_event_cycles(tuple(program)) == expected
    assert velquor.plan_event_cycles(array.array(typecode, program)) == expected
    assert velquor.plan_event_cycles(memoryview(array.array(typecode, program))) == expected


def test_signed_arrays_with_negative_items_overflow():
    with pytest.raises(OverflowError, match=r"^words\[1\] = -5 does not fit unsigned 32 bits"):
        velquor.plan_event_cycles(array.array("i", [0, -5]))
