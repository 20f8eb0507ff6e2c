"""Host packets, chunking and host programs through Python, against the
library's reference vectors."""

import array

import pytest

import velquor
from conftest import hexes
from velquor import ErrorKind, ExchangeError, HostPacketHeader, HostPacketSize


@pytest.mark.parametrize("header, word0, word1", [
    (lambda: velquor.tile_to_host_packet(0, 0x40, 0x40), 0xA0000000, 0x00000011),
    (lambda: velquor.host_to_tile_packet(0, 0x50120, 0x40, 0x40), 0xEC000209, 0x00000011),
    (lambda: velquor.zero_byte_read_packet(2, 0x50180), 0xCC01020C, 0x00000000),
    (lambda: velquor.tile_to_host_packet(0x581, 0x40, 0x40), 0xA2C08000, 0x80000011),
    (lambda: velquor.tile_to_host_packet(0, 0x400, 1024), 0xA0000000, 0x00000100),
])
def test_header_vectors(header, word0, word1):
    made = header()
    assert (made.word0, made.word1) == (word0, word1)
    assert made == HostPacketHeader(word0, word1)


@pytest.mark.parametrize("call", [
    lambda: velquor.tile_to_host_packet(0, 2, 4),
    lambda: velquor.tile_to_host_packet(0, 0, 1028),
    lambda: velquor.host_to_tile_packet(0, 0x50124, 0x40, 64),
    lambda: velquor.host_to_tile_packet(0, 0x54000, 0x40, 64),
    lambda: velquor.tile_to_host_packet(0x1000, 0, 4),
    lambda: velquor.plan_host_to_tile(0, 0x50004, 0, 4),
    lambda: velquor.validate_host_tile(4096),
])
def test_host_packet_errors(call):
    with pytest.raises(ExchangeError) as caught:
        call()
    assert (str(caught.value), caught.value.kind, caught.value.value) == ("HostPacket", ErrorKind.HostPacket, None)
    assert caught.value.detail  # the library's words for the failing check


def test_size_class_errors_have_no_words_of_their_own():
    with pytest.raises(ExchangeError) as caught:
        velquor.host_packet_size(0, 0)
    assert (str(caught.value), caught.value.detail) == ("HostPacket", None)


@pytest.mark.parametrize("call, detail", [
    (lambda: velquor.host_mux_for_tile(0xFFFF),
     "physical_tile 65535 is above 4095 (0xFFF): host packets route physical tiles of 12 bits"),
    (lambda: velquor.host_hierarchy(0xFFFF),
     "target_physical_tile 65535 is above 4095 (0xFFF): host packets route physical tiles of 12 bits"),
    (lambda: velquor.wrap_combined_host_operation(0xFFFF, [1, 2, velquor.ROW_RETURN_INSTRUCTION], 0x50160),
     "physical_tile 65535 is above 4095 (0xFFF): host packets route physical tiles of 12 bits"),
    (lambda: velquor.assemble_host_xreq_program(5, 0x50164),
     "packet_address 0x50164 is not a multiple of 8: the packet area holds two-word records"),
    (lambda: velquor.plan_host_to_tile(0, 0x50010, 0, 64), "tile_address 0x50010 is not a multiple of 32"),
])
def test_host_packet_errors_say_which_check_fails(call, detail):
    with pytest.raises(ExchangeError) as caught:
        call()
    assert caught.value.detail.startswith(detail)


def test_size_classes_mux_and_hierarchy():
    assert velquor.host_packet_size(4, 4) is HostPacketSize.Short
    assert velquor.host_packet_size(0x400, 1024) is HostPacketSize.Long
    assert velquor.host_address_length(0x400, 1024, HostPacketSize.Long) == 0x100
    with pytest.raises(TypeError, match="size: expected velquor.HostPacketSize"):
        velquor.host_address_length(0x400, 1024, 1)
    assert [velquor.host_mux_for_tile(t) for t in (0x74, 0x246, 0x495)] == [0x634, 0x604, 0x615]
    hierarchy = velquor.host_hierarchy(0x104)
    assert (hierarchy.xreq_physical_tile, hierarchy.target_physical_tile) == (4, 0x104)


def test_chunking_covers_the_transfer():
    chunks = velquor.plan_tile_to_host(2, 0x60004, 4, 0x898)
    assert [c.bytes for c in chunks] == [32] * 67 + [56]
    assert chunks[0].host_offset == 4
    assert all(a.tile_address + a.bytes == b.tile_address for a, b in zip(chunks, chunks[1:]))
    tail = velquor.plan_host_to_tile(0x581, 0x50000, 4, 0x64)
    assert [c.bytes for c in tail] == [32, 32, 36]
    assert tail[-1].header == velquor.host_to_tile_packet(0x581, tail[-1].tile_address, tail[-1].host_offset, 36)


def test_programs_are_arrays_of_words():
    program = velquor.assemble_host_command_read_program(0x50160, 0x50180, 0x1000)
    assert isinstance(program.packet_words, array.array) and program.packet_words.typecode == "I"
    assert hexes(program.packet_words) == ["00000001", "00000000", "CC00020C", "00004001"]
    assert len(program.instructions) == 15
    xreq = velquor.assemble_host_xreq_program(0x104, 0x100)
    wrapped = velquor.wrap_host_xreq_operation(4, xreq.instructions)
    assert len(wrapped) == len(xreq.instructions) + 6
    combined = velquor.wrap_combined_host_operation(5, program.instructions, 0x50160)
    assert len(combined) == len(program.instructions) + 7
    with pytest.raises(ExchangeError, match=r'Schedule\("host target operation return"\)'):
        velquor.wrap_host_target_operation(5, [])
    completed = velquor.append_local_host_completion(array.array("I", [1, 2]))
    assert list(completed[:3]) == [1, 2, velquor.SYNC_ALL_INSTRUCTION]


def test_tile_to_host_program_round_trip():
    program = velquor.assemble_tile_to_host_target_program(5, 0x60000, 0x40, 0x100, 0x50200, 0x50180)
    chunks = velquor.plan_tile_to_host(5, 0x60000, 0x40, 0x100)
    assert list(program.packet_words[: 2 * len(chunks)]) == [w for c in chunks for w in (c.header.word0, c.header.word1)]
    instructions = velquor.tile_to_host_target_instructions(chunks, 0x50200, 0x50200 + 8 * len(chunks))
    assert instructions == program.instructions
    assert velquor.TileToHostProgram(list(program.instructions), program.packet_words) == program
