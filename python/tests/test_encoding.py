"""Encoders, the event advance, the decoder, the error type and the
package's version."""

import os
import pickle

import pytest

import velquor
from velquor import ErrorKind, ExchangeError, InstructionKind


@pytest.mark.parametrize("word, expected", [
    (lambda: velquor.encode_send(1, 3, 0x14079), 0x782A03CB),
    (lambda: velquor.encode_send(1, 3, 0x1407B), 0x782A03DB),
    (lambda: velquor.encode_put_special_m(0xA6, 8), 0x438080A6),
    (lambda: velquor.encode_br_m(10), velquor.ROW_RETURN_INSTRUCTION),
    (lambda: velquor.encode_setzi_m(15, 0xFFFFF), 0x19FFFFFF),
    (lambda: velquor.encode_call_m_immediate(10, 0x4C100), 0x18A13040),
    (lambda: velquor.delay(134), 0x40A00086),
    (lambda: velquor.delay_xpic(0xFFF, 0, 0x640), 0x67FFC640),
    (lambda: velquor.set_instruction_advance(velquor.delay(0), 135), 0x40A00086),
])
def test_encoder_vectors(word, expected):
    assert word() == expected


@pytest.mark.parametrize("call, message", [
    (lambda: velquor.encode_send(64, 3, 0), "send instruction operand"),
    (lambda: velquor.encode_send(1, 8, 0), "send instruction operand"),
    (lambda: velquor.encode_send(1, 3, 0x40000), "send instruction operand"),
    (lambda: velquor.encode_setzi_m(0, 0x100000), "setzi operand"),
    (lambda: velquor.encode_br_m(16), "branch register"),
    (lambda: velquor.encode_call_m_immediate(0, 2), "call operand"),
    (lambda: velquor.set_instruction_advance(velquor.delay(0), 0), "zero event advance"),
    (lambda: velquor.set_instruction_advance(velquor.delay(0), 0x80001), "delay advance overflow"),
    (lambda: velquor.set_instruction_advance(0x78400001, 2), "first scheduled event is not a delay"),
])
def test_encoder_errors(call, message):
    with pytest.raises(ExchangeError) as caught:
        call()
    assert caught.value.kind is ErrorKind.Schedule and caught.value.message == message
    assert str(caught.value) == f'Schedule("{message}")'


def test_decoder_reads_back_the_encoders():
    send = velquor.decode_instruction(0x782A03CB)
    assert (send.kind, send.count_minus_one, send.direction, send.base_word) == (InstructionKind.Send, 1, 3, 0x14079)
    assert velquor.decode_instruction(velquor.delay(134)).cycles == 134
    assert velquor.disassemble(0x40A00086) == "delay 134"
    assert velquor.disassemble(0x78400001) == "send count=3 dir=1 addr=0x0"
    assert velquor.instruction_name(velquor.ROW_ENTRY_INSTRUCTION) == "ROW_ENTRY_INSTRUCTION"
    assert velquor.instruction_name(5) is None
    assert velquor.kind_mnemonic(InstructionKind.XpicDelay) == "delay_xpic"
    assert velquor.instruction_advance(0x78400001) == 3
    assert velquor.decode_instruction(0xFFFFFFFF).kind is InstructionKind.Data


def test_exchange_error_values():
    error = ExchangeError(ErrorKind.Schedule, message='a "quoted"\ttext')
    assert str(error) == 'Schedule("a \\"quoted\\"\\ttext")'
    assert ExchangeError(ErrorKind.Tile, 7) == ExchangeError(0, 7) != ExchangeError(ErrorKind.Count, 7)
    copy = pickle.loads(pickle.dumps(ExchangeError(ErrorKind.Count, 0, detail="words")))
    assert (copy.kind, copy.value, copy.detail, str(copy)) == (ErrorKind.Count, 0, "words", "Count(0)")
    with pytest.raises(TypeError):
        ExchangeError(ErrorKind.Address)
    assert [kind.name for kind in ErrorKind] == [
        "Tile", "DuplicateTile", "Count", "ReceiverSet", "Schedule", "Address", "HostPacket"]


def test_version_is_the_library_version():
    assert velquor.__version__ == os.environ.get("VELQUOR_EXPECTED_VERSION", velquor.__version__)
    assert velquor.__version__.count(".") == 2
