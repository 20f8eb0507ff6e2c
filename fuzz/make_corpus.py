#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the library's reference
vectors. Each seed is encoded for LLVM's FuzzedDataProvider, which takes
integers from the end of the input, most significant byte first; the
functions below mirror, call for call, what each target consumes.

Usage: fuzz/make_corpus.py  (rewrites fuzz/corpus/<target>/seed-*)
"""

import hashlib
import pathlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


class Input:
    def __init__(self):
        self.tail = []  # bytes in the order the target consumes them

    def integral(self, lo, hi, value, bits):
        assert lo <= value <= hi, (lo, value, hi)
        span, offset, chunk = hi - lo, 0, []
        while offset < bits and (span >> offset) > 0:
            chunk.append(0)
            offset += 8
        v = value - lo
        for i in range(len(chunk)):
            chunk[len(chunk) - 1 - i] = (v >> (8 * i)) & 0xFF
        self.tail += chunk
        return self

    def u(self, lo, hi, value):  # ConsumeIntegralInRange of an unsigned type of 32 bits or less
        return self.integral(lo, hi, value, 32)

    def size(self, lo, hi, value):  # ConsumeIntegralInRange<std::size_t>
        return self.integral(lo, hi, value, 64)

    def u8(self, value):
        return self.integral(0, 0xFF, value, 8)

    def u16(self, value):
        return self.integral(0, 0xFFFF, value, 16)

    def u32(self, value):
        return self.integral(0, 0xFFFFFFFF, value, 32)

    def bool(self, value):
        return self.u8(1 if value else 0)

    def edgy(self, value):  # fuzz::edgy_u32, taking the value whole
        return self.u(0, 3, 3).u32(value)

    def register(self, value):  # fuzz::register_u8
        return self.bool(False).u8(value)

    def data(self):
        return bytes(reversed(self.tail))


def write(target, inputs):
    directory = CORPUS / target
    directory.mkdir(parents=True, exist_ok=True)
    for old in directory.glob("seed-*"):
        old.unlink()
    for name, data in inputs:
        (directory / f"seed-{name}").write_bytes(data)


# --- encoding ---------------------------------------------------------------

def encoding_seeds():
    seeds = []

    def op(name, build):
        i = Input()
        build(i)
        seeds.append((name, i.data()))

    op("send", lambda i: (i.u(0, 9, 4).edgy(1).bool(False).u32(3).edgy(0x14079),
                          i.u(0, 9, 4).edgy(64).bool(True).u(0, 9, 3).edgy(0),
                          i.u(0, 9, 4).edgy(1).bool(True).u(0, 9, 8).edgy(0),
                          i.u(0, 9, 4).edgy(63).bool(True).u(0, 9, 7).edgy(0x3FFFF),
                          i.u(0, 9, 4).edgy(1).bool(True).u(0, 9, 3).edgy(0x40000)))
    op("scalar", lambda i: (i.u(0, 9, 1).register(15).edgy(0xFFFFF),
                            i.u(0, 9, 1).register(16).edgy(0),
                            i.u(0, 9, 1).register(0).edgy(0x100000),
                            i.u(0, 9, 2).u8(0xA6).register(8),
                            i.u(0, 9, 2).u8(255).register(15),
                            i.u(0, 9, 2).u8(0).register(16),
                            i.u(0, 9, 0).register(10),
                            i.u(0, 9, 0).register(16),
                            i.u(0, 9, 3).register(10).edgy(0x4C100),
                            i.u(0, 9, 3).register(16).edgy(0),
                            i.u(0, 9, 3).register(0).edgy(2),
                            i.u(0, 9, 3).register(0).edgy(0x200000)))
    op("raw", lambda i: (i.u(0, 9, 5).edgy(4083).edgy(1).edgy(0).edgy(7),
                         i.u(0, 9, 5).edgy(0xFFF).edgy(7).edgy(0x7FF).edgy(1),
                         i.u(0, 9, 6).edgy(134).edgy(0).edgy(0).edgy(0x80000),
                         i.u(0, 9, 6).edgy(0x80000).edgy(0).edgy(0).edgy(0x80001),
                         i.u(0, 9, 7).edgy(48).edgy(0).edgy(0).edgy(128),
                         i.u(0, 9, 7).edgy(58).edgy(0).edgy(0).edgy(129),
                         i.u(0, 9, 8).edgy(112).edgy(0).edgy(0).edgy(4096),
                         i.u(0, 9, 8).edgy(4095).edgy(0).edgy(0x640).edgy(4097)))
    advances = [(0x40A00086, 1), (0x40A00086, 0x80000), (0x40A00086, 0x80001), (0x61800000, 128),
                (0x61800000, 1), (0x61800000, 129), (0x64008640, 4096), (0x64008640, 1), (0x64008640, 4097),
                (0x78400001, 3), (0x766FC001, 5), (0x41800003, 0), (0x43A00000, 7), (0x67FFC640, 0)]
    op("advance", lambda i: [i.u(0, 9, 9).u32(w).edgy(a) for w, a in advances])
    return seeds


# --- planning ---------------------------------------------------------------

TILES = 1472
OP_P2P, OP_MULTICAST, OP_ROW, OP_APPEND_PALETTE, OP_APPEND, OP_CYCLES, OP_FINISH = 0, 1, 2, 3, 4, 6, 7


def tile(i, t):  # pick_tile on the standard board
    if t < TILES:
        i.u(0, 3, 2).u(0, TILES - 1, t)
    else:
        i.u(0, 3, 0).u16(t)


def count(i, n):  # pick_count
    if n <= 4200:
        i.u(0, 3, 2).u(0, 4200, n)
    else:
        i.u(0, 3, 3).edgy(n)


def exercise_row(i, sender_address=0x52040, window_word=0xC20, first=5000, second=0):
    i.edgy(sender_address)
    i.bool(True).u(0, 0x8010, 4 * window_word)
    i.bool(True).u(0, 6000, first)
    i.u(0, 0x80001, second)


def p2p(i, s, r, n, succeeds=True):
    i.u(0, 7, OP_P2P)
    tile(i, s)
    i.bool(False)
    tile(i, r)
    count(i, n)
    if succeeds:
        i.u16(0x1FFF)                       # check_finalize
        i.u(0, 0x2000, 0xC20)               # receiver patch before finalizing
        i.u(0, 3, 1)                        # offset of the headed row
        exercise_row(i)
        exercise_row(i, first=1, second=0x80000)


def multicast(i, s, receivers, n, offset, succeeds=True, run=None):
    i.u(0, 7, OP_MULTICAST)
    tile(i, s)
    if run is not None:                     # consecutive tiles first, first + length
        first, length = run
        i.bool(True)
        tile(i, first)
        i.u(0, 1500, length).u(1, 64, 1)
        for k in range(length):
            if first + k == s:
                i.bool(False)
        receivers = [t for t in range(first, first + length) if t != s]
    else:
        i.bool(False).u(0, 40, len(receivers))
        for k, r in enumerate(receivers):
            if k:
                if r in receivers[:k]:
                    i.u(0, 15, 0).size(0, k - 1, receivers.index(r))
                    continue
                i.u(0, 15, 1)
            tile(i, r)
    count(i, n)
    i.bool(True).u(0, 4100, offset)
    if succeeds:
        exercise_row(i)
        i.size(0, len(receivers) - 1, 0)
        exercise_row(i, first=20)


def planning_seeds():
    seeds = []

    def seed(name, build):
        i = Input()
        i.u(0, 7, 1)  # the standard board
        build(i)
        seeds.append((name, i.data()))

    seed("p2p-vectors", lambda i: (p2p(i, 0, 1286, 3), p2p(i, 736, 100, 52), p2p(i, 1286, 1471, 65),
                                   p2p(i, 32, 0, 4148)))
    seed("p2p-counts", lambda i: [p2p(i, 0, 1, n) for n in (1, 51, 52, 53, 64, 65, 4148)])
    seed("p2p-shortest-wait", lambda i: [p2p(i, 780, 0, n) for n in (1, 5, 6)])
    seed("p2p-errors", lambda i: (p2p(i, 0, 1, 0, False), p2p(i, 0, 0, 0, False), p2p(i, 0, 1, 4149, False),
                                  p2p(i, 5, 5, 3, False), p2p(i, 0, 1472, 3, False), p2p(i, 1472, 1473, 3, False)))
    seed("multicast-vectors", lambda i: (multicast(i, 0, [274, 1286], 3, 0), multicast(i, 736, [100, 900], 52, 0),
                                         multicast(i, 0, [1], 16, 0), multicast(i, 0, [1, 2], 16, 0),
                                         multicast(i, 0, [1, 2], 4096, 0), multicast(i, 0, [274], 65, 0)))
    seed("multicast-all-tiles", lambda i: multicast(i, 0, None, 1, 0, run=(1, 1471)))
    seed("multicast-limits", lambda i: (multicast(i, 780, [0], 1, 3983), multicast(i, 780, [0], 1, 4095, False),
                                        multicast(i, 0, [1], 1, 4100, False), multicast(i, 0, [1], 0, 0, False),
                                        multicast(i, 0, [1], 4149, 0, False), multicast(i, 1472, [1], 1, 0, False),
                                        multicast(i, 0, [], 1, 0, False), multicast(i, 0, [0], 1, 0, False),
                                        multicast(i, 0, [1, 1], 1, 0, False), multicast(i, 0, [1472], 1, 0, False)))

    def relay(i):
        # Receive a multicast, then forward it: the receiver row of the first
        # plan and the sender row of the second on one timeline, closed at 265.
        multicast(i, 0, [736], 64, 0)
        multicast(i, 736, [1286], 64, 123)
        i.u(0, 7, OP_APPEND).size(0, 3, 1)
        i.u(0, 7, OP_APPEND).size(0, 3, 2)
        i.u(0, 7, OP_FINISH).bool(False).edgy(265)
        i.u(0, 7, OP_APPEND).size(0, 3, 0)
        i.u(0, 7, OP_APPEND).size(0, 3, 2)
        i.u(0, 7, OP_APPEND).size(0, 3, 0)
        i.u(0, 7, OP_FINISH).bool(True).u(0, 0x100000, 0x90000)
    seed("builder-relay", relay)

    def cycles(i):
        i.u(0, 7, OP_CYCLES).size(0, 9000, 8191).bool(True)
        i.u(0, 9, 3).edgy(0x7FFFF)
        i.u(0, 7, OP_CYCLES).size(0, 9000, 8192).bool(True)
        i.u(0, 9, 3).edgy(0x7FFFF)
    seed("event-cycles", cycles)

    def rows(i):
        # Rows of single words: the edges of the row operations.
        def row(words):
            for w in words:
                i.u(0, 9, 9).u32(w)
        i.u(0, 7, OP_ROW)
        row([0x41800003, 0x40A00086, 0x78400001, 0x43A00000, 0, 0, 0, 0, 0])
        i.edgy(0x52040 + 2).bool(False).edgy(0x4FFFC).bool(True).u(0, 0x80001, 0x80001).bool(True).u(0, 0x2001, 0x2000)
        i.u(0, 7, OP_ROW)
        row([7, 0x41800003, 0x641C0000, 0x61800000, 0x40A00007, 0x43A00000, 0x40A00001, 0, 0x43A00000])
        i.edgy(0x52040).bool(True).u(0, 0x8010, 0x7FFC).bool(True).u(0, 0x80001, 3).bool(True).u(0, 0x2001, 0x1FFF)
        i.u(0, 7, OP_ROW)
        row([0x41800003, 1, 2, 3, 4, 5, 6, 0x43A00000, 0])
        i.edgy(0).bool(True).u(0, 0x8010, 0x8000).bool(True).u(0, 0x80001, 0x80000).bool(False).u16(8)
        i.u(0, 7, OP_APPEND_PALETTE)
        row([0x41800003, 0x78400001, 0x40A00002, 0x43A00000, 0, 0, 0, 0, 0])
        i.bool(False)
        i.u(0, 7, OP_APPEND_PALETTE)
        row([0x41800003, 0x7FE00002, 0x43A00000, 0, 0, 0, 0, 0, 0])
        i.bool(False)
        i.u(0, 7, OP_APPEND_PALETTE)
        row([0x41800003, 0x43A00000, 0, 0, 0, 0, 0, 0, 0])
        i.bool(False)
    seed("row-edges", rows)
    return seeds


# --- host ---------------------------------------------------------------------

H_HEADERS, H_TO_TILE, H_TO_HOST, H_WRAP, H_XREQ, H_COMMAND, H_TO_TILE_PROGRAM, H_TO_HOST_PROGRAM = range(8)
RETURN = 0x43A00000


def h_tile(i, t):  # pick_tile in the host target
    if t <= 1471:
        i.u(0, 3, 2).u(0, 1471, t)
    else:
        i.u(0, 3, 0).u16(t)


def h_window(i, a):  # window_address
    base = 0x50000 - 64
    k, extra = divmod(a - base, 32) if a >= base else (-1, 0)
    if 0 <= k <= 0x204 and extra % 4 == 0:
        i.bool(True).u(0, 0x204, k)
        if extra:
            i.u(0, 7, 0).u(1, 7, extra // 4)
        else:
            i.u(0, 7, 1)
    else:
        i.bool(False).edgy(a)


def h_offset(i, o):  # host_offset
    if o % 4 == 0 and o // 4 <= 0x1000:
        i.u(0, 3, 0).u(0, 0x1000, o // 4)
    elif o % 4 == 0 and abs(o - 0x20000000) <= 16:
        i.u(0, 3, 1).integral(-4, 4, (o - 0x20000000) // 4, 32)
    else:
        i.u(0, 3, 3).edgy(o)


def h_bytes(i, b):  # transfer_bytes
    if b <= 300:
        i.u(0, 2, 0).u(0, 300, b)
    elif b % 4 == 0 and b // 4 <= 0x1100:
        i.u(0, 2, 1).u(0, 0x1100, b // 4)
    else:
        i.u(0, 2, 2).u(0, 0x100000, b)


def h_packet(i, a):  # packet_address
    if a % 8 == 0 and 0x1FFF0 <= a // 8 <= 0x20001:
        i.u(0, 2, 0).u(0x1FFF0, 0x20001, a // 8)
    elif a % 4 == 0 and 0 <= (a - 0x50000) // 4 <= 0x200 and a >= 0x50000:
        i.u(0, 2, 1).u(0, 0x200, (a - 0x50000) // 4)
    else:
        i.u(0, 2, 2).edgy(a)


def headers(i, tile, tile_address, offset, n):
    i.u(0, 8, H_HEADERS)
    h_tile(i, tile)
    h_window(i, tile_address)
    h_offset(i, offset)
    if n % 4 == 0 and n // 4 <= 260:
        i.bool(True).u(0, 260, n // 4)
    else:
        i.bool(False).edgy(n)


def plan(i, to_tile, tile, tile_address, offset, n):
    i.u(0, 8, H_TO_TILE if to_tile else H_TO_HOST)
    h_tile(i, tile)
    if to_tile:
        h_window(i, tile_address)
    elif tile_address % 4 == 0 and tile_address // 4 <= 0x40000:
        i.bool(True).u(0, 0x40000, tile_address // 4)
    else:
        i.bool(False).edgy(tile_address)
    h_offset(i, offset)
    h_bytes(i, n)


def wrap(i, tile, operation, entry_sync, xreq_address):
    i.u(0, 8, H_WRAP)
    h_tile(i, tile)
    i.size(0, 10, len(operation))
    for w in operation:
        if w == RETURN:
            i.u(0, 3, 0)
        else:
            i.u(0, 3, 1).u32(w)
    if operation:
        i.bool(False)
    i.u32(entry_sync)
    h_packet(i, xreq_address)


def xreq(i, tile, address):
    i.u(0, 8, H_XREQ)
    i.bool(True).u(0, 0x1001, tile)
    h_packet(i, address)


def command_read(i, address, destination, offset):
    i.u(0, 8, H_COMMAND)
    h_packet(i, address)
    h_window(i, destination)
    h_offset(i, offset)


def to_tile_program(i, tile, tile_address, offset, n, address):
    i.u(0, 8, H_TO_TILE_PROGRAM)
    h_tile(i, tile)
    h_window(i, tile_address)
    h_offset(i, offset)
    h_bytes(i, n)
    h_packet(i, address)


def to_host_program(i, tile, tile_address, offset, n, address, command):
    i.u(0, 8, H_TO_HOST_PROGRAM)
    h_tile(i, tile)
    if tile_address % 4 == 0 and 0x3FF00 <= tile_address // 4 <= 0x40001:
        i.bool(True).u(0x3FF00, 0x40001, tile_address // 4)
    else:
        i.bool(False)
        h_window(i, tile_address)
    h_offset(i, offset)
    h_bytes(i, n)
    if address == 0xFFFFFFF8:
        i.bool(True)
    else:
        i.bool(False)
        h_packet(i, address)
    h_window(i, command)


def host_seeds():
    seeds = []

    def seed(name, calls):
        # The target runs at most eight operations per input.
        for part in range(0, len(calls), 8):
            i = Input()
            for call in calls[part:part + 8]:
                call(i)
            seeds.append((f"{name}-{part // 8}", i.data()))

    seed("headers", [lambda i, a=a: headers(i, *a) for a in [
        (0, 0x50120, 0x40, 0x40), (2, 0x50180, 4, 4), (0x581, 0x50000, 0x400, 1024), (0x1000, 0x54000, 2, 0),
        (4095, 0x54000 - 32, 0, 1024), (0, 0x50124, 0x1FFFFFFC, 4), (0, 0x50000, 0x20000000, 4),
        (0, 0x50000, 0xFFFFFFC0, 64), (0, 0x50000, 0, 1028), (0, 0x50000, 64, 60), (0x74, 0x50000, 4, 64),
        (0x495, 0x4FFE0, 0, 61), (2048, 0x50000, 0x40, 0x40)]])
    seed("transfers", [lambda i, a=a: plan(i, *a) for a in [
        (False, 2, 0x60004, 4, 0x898), (False, 0, 0x60000, 0x40, 0x1000), (True, 0x581, 0x50000, 4, 0x64),
        (True, 0, 0x50004, 0, 4), (True, 0, 0x50000, 0, 0x1000), (True, 0, 0x50000, 0xFC0, 0x100),
        (True, 0, 0x50000, 0x20, 0x100), (True, 0, 0x50000, 0xFDC, 100), (False, 0, 0, 0, 0), (False, 0, 0, 0, 6),
        (False, 4096, 0, 0, 4), (False, 0, 0, 0xFF0, 32), (False, 0, 0xFFFFFF00, 0, 256),
        (False, 0, 0, 0xFFFFFF00, 256)]])
    target = [0x19800010, 0x438080A6, 0x782A02D3, 0x41800000, RETURN]
    seed("wrappers", [lambda i, a=a: wrap(i, *a) for a in [
        (0x004, [0x782A0243, RETURN], 0x4180000F, 0x50160),
        (0x104, [0x19800001, 0x438080A6, 0x782A02C3, 0x79EA0243, 0x40A00001, 0x782A02D3, 0x41800000, RETURN],
         0x41800007, 0x50160),
        (0, target, 0x41800007, 0x50160), (9, target, 0x41800007, 0x50160), (0, [], 0, 0x50160),
        (0, [RETURN], 0, 0x50160), (0, [1, 2, RETURN], 0, 0x50160), (0, [1, 2, RETURN, 3], 0, 0x50160),
        (0, target, 0, 0x50164), (0, target, 0, 0x100000), (0, target, 0, 0xFFFF8), (0x1000, target, 0, 0x50160),
        (0xFFF, target, 0, 0x50160)]])
    seed("xreq", [lambda i, a=a: xreq(i, *a) for a in [
        (0x104, 0x50120), (0x1F, 0x50120), (0x51, 0x50120), (0x300, 0x50120), (0x5BF, 0x50120), (0, 0),
        (0x2C2, 0x50120), (0x6FF, 0x50120), (0x700, 0x50120), (0xFFF, 0x50120), (0x1000, 0x50120),
        (0, 0xFFFF8), (0, 0x50124), (0, 0x100000)]])
    seed("command-read", [lambda i, a=a: command_read(i, *a) for a in [
        (0x50160, 0x50180, 0x1000), (0xFFFF8, 0x50180, 0x1000), (0xFFFF0, 0x50180, 0x1000), (0x50124, 0x50180, 0x1000),
        (0x50160, 0x50184, 0x1000), (0x50160, 0x4FFE0, 0x1000), (0x50160, 0x54000, 0x1000), (0x50160, 0x50180, 0x1002),
        (0x50160, 0x50180, 0x20000000), (0x50160, 0x50180, 0x1FFFFFFC), (0x50160, 0x54000 - 32, 0)]])
    seed("to-tile-program", [lambda i, a=a: to_tile_program(i, *a) for a in [
        (0x104, 0x50120, 0x40, 0x40, 0x50170), (0, 0x50120, 0x40, 0x40, 0x50168), (2, 0x50120, 0x40, 0x40, 0x50160),
        (0x3F, 0x50000, 0x40, 0x1000, 0x54000), (2, 0x50120, 4, 8, 0x50160), (2, 0x50000, 0, 0x440, 0x50160),
        (2, 0x50000, 0, 0, 0x50160), (2, 0x50120, 0x40, 0x40, 0x50164), (2, 0x50120, 0x40, 0x40, 0x100000)]])
    seed("to-host-program", [lambda i, a=a: to_host_program(i, *a) for a in [
        (0x104, 0x50120, 0x40, 0x40, 0x50160, 0x50180), (2, 0x50120, 0x40, 0x40, 0x50160, 0x501A0),
        (2, 0x52000, 0x40, 0x800, 0x50160, 0x501A0), (2, 0x50004, 0x24, 0x48, 0x50160, 0x501A0),
        (3, 0x50120, 0x40, 0x40, 0x50160, 0x501A0), (2, 0xFFFFC, 0x40, 0x40, 0x50160, 0x501A0),
        (2, 0x100000, 0x40, 0x40, 0x50160, 0x501A0), (2, 0x50120, 0x40, 0x40, 0x50164, 0x501A0),
        (2, 0x50120, 0x40, 0x40, 0x100000, 0x501A0), (2, 0x50120, 0x40, 0x40, 0xFFFFFFF8, 0x501A0),
        (2, 0x50120, 0x40, 0x40, 0x50160, 0x501A4), (2, 0x50120, 0x40, 0x40, 0x50160, 0x54000)]])
    return seeds


# --- batch ------------------------------------------------------------------

def batch_seeds():
    lines = {
        "p2p": [
            '{"command":"p2p","sender":0,"receiver":1286,"words":3}',
            '{"command":"p2p","sender":736,"receiver":100,"words":52}',
            '{"command":"p2p","sender":"1286","receiver":"0x5BF","words":65}',
            '{"command":"p2p","sender":32,"receiver":0,"words":4148}',
            '{"command":"p2p","sender":0,"receiver":1,"words":0}',
            '{"command":"p2p","sender":5,"receiver":5,"words":3}',
            '{"command":"p2p","sender":0,"receiver":1472,"words":3}',
        ],
        "multicast": [
            '{"command":"multicast","sender":0,"to":[274,1286],"words":3}',
            '{"command":"multicast","sender":736,"to":"100,900","words":52,"offset":0}',
            '{"command":"multicast","sender":0,"to":"1-40,100-120,1471","words":1}',
            '{"command":"multicast","sender":780,"to":[0],"words":1,"offset":3983}',
            '{"command":"multicast","sender":780,"to":[0],"words":1,"offset":4095}',
            '{"command":"multicast","sender":0,"to":[1,1],"words":1}',
            '{"command":"multicast","sender":0,"to":[],"words":1}',
        ],
        "host": [
            '{"command":"host-to-tile","tile":260,"tile_address":"0x50120","host_offset":64,"bytes":64,"packet_address":"0x50170"}',
            '{"command":"host-to-tile","tile":0,"tile_address":"0x50120","host_offset":64,"bytes":64,"packet_address":"0x50168","wrap":"combined","xreq_address":"0x50160"}',
            '{"command":"host-to-tile","tile":63,"tile_address":"0x50000","host_offset":64,"bytes":4096,"packet_address":"0x54000","wrap":"target"}',
            '{"command":"tile-to-host","tile":260,"tile_address":"0x50120","host_offset":64,"bytes":64,"packet_address":"0x50160","command_address":"0x50180","wrap":"target"}',
            '{"command":"tile-to-host","tile":2,"tile_address":"0x52000","host_offset":64,"bytes":2048,"packet_address":"0x50160","command_address":"0x501A0"}',
            '{"command":"tile-to-host","tile":2,"tile_address":"0x50120","host_offset":64,"bytes":64,"packet_address":"0xFFFFFFF8","command_address":"0x501A0"}',
            '{"command":"xreq","tile":"0x104","packet_address":"0x50120","wrap":"xreq"}',
            '{"command":"xreq","tile":"0x6FF","packet_address":"0x50120"}',
            '{"command":"xreq","tile":"0x700","packet_address":"0x50120"}',
            '{"command":"command-read","packet_address":"0x50160","destination_address":"0x50180","host_offset":"0x1000"}',
            '{"command":"command-read","packet_address":"0xFFFF8","destination_address":"0x50180","host_offset":"0x1000"}',
        ],
        "other": [
            '{"command":"topology","tiles":[0,45,46,1471]}',
            '{"command":"topology","tiles":"0-3"}',
            '{"command":"disasm","words":["0x41800003","0x40A00086","0x78400001","0x43A00000","0x766FC001","0xFFFFFFFF"]}',
            '{"command":"disasm","words":[1136656387]}',
        ],
        "malformed": [
            '',
            '   ',
            'not json',
            '[1,2,3]',
            '{"command":42}',
            '{"command":"nope"}',
            '{"command":"p2p","sender":0,"sender":1,"receiver":2,"words":3}',
            '{"command":"p2p","sender":-1,"receiver":2,"words":3}',
            '{"command":"p2p","sender":1.5,"receiver":2,"words":3}',
            '{"command":"p2p","sender":0,"receiver":2,"words":"010"}',
            '{"command":"p2p","sender":0,"receiver":2,"words":99999999999999999999}',
            '{"command":"p2p","sender":70000,"receiver":2,"words":3}',
            '{"command":"p2p","sender":0,"receiver":2}',
            '{"command":"p2p","sender":0,"receiver":2,"words":3,"extra":1}',
            '{"command":"multicast","sender":0,"to":[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]],"words":1}',
            '{"command":"host-to-tile","tile":0,"tile_address":"0x50120","host_offset":64,"bytes":64,"packet_address":"0x50168","wrap":"sideways"}',
            '{"command":"p2p","sender":"0x","receiver":"","words":"0x1_0"}',
            '{"command":"p2p"',
        ],
    }
    lines["whole-board"] = ['{"command":"multicast","sender":0,"to":"1-1471","words":1}']
    seeds = [(name, ("\n".join(group) + "\n").encode()) for name, group in lines.items()]
    seeds.append(("no-final-newline", b'{"command":"p2p","sender":0,"receiver":1,"words":1}'))
    seeds.append(("bytes", b'{"command":"p2p","sender":0,"receiver":1,"words":1,"x":"\xc3\x28\x00\x7f"}\r\n\x00\n'))

    # Built requests: the first byte 0xFF selects them, the rest is decoded.
    def built(name, build):
        i = Input()
        build(i)
        seeds.append((name, b"\xff" + i.data()))

    built("built-p2p", lambda i: i.u(0, 2, 0).u(0, 1475, 0).u(0, 1475, 1286).bool(True).u(0, 4150, 3))
    built("built-multicast", lambda i: (i.u(0, 2, 1).u(0, 1475, 0).size(0, 12, 2).u(0, 1475, 274).u(0, 1475, 1286),
                                        i.u(0, 4150, 3).u(0, 4200, 0).bool(False)))
    built("built-host-to-tile", lambda i: (i.u(0, 2, 2).u(0, 3, 0).u(0, 0x1001, 0x104).bool(True).u(0, 0x1100, 0x48),
                                           i.bool(True).u(0, 0x500, 0x10).u(0, 0x1100, 0x40),
                                           i.bool(True).u(0, 0x1100, 0x5C).bool(True).u(0, 0x1100, 0)))
    built("built-tile-to-host", lambda i: (i.u(0, 2, 2).u(0, 3, 1).u(0, 0x1001, 2).bool(True).u(0, 0x1100, 0x800),
                                           i.bool(True).u(0, 0x500, 0x10).u(0, 0x1100, 0x800),
                                           i.bool(True).u(0, 0x1100, 0x58).bool(True).u(0, 0x1100, 0x68)))
    built("built-xreq", lambda i: (i.u(0, 2, 2).u(0, 3, 2).u(0, 0x1001, 0x5BF).bool(True).u(0, 0x1100, 0),
                                   i.bool(True).u(0, 0x500, 0).u(0, 0x1100, 0),
                                   i.bool(True).u(0, 0x1100, 0x48).bool(True).u(0, 0x1100, 0)))
    built("built-command-read", lambda i: (i.u(0, 2, 2).u(0, 3, 3).u(0, 0x1001, 0).bool(True).u(0, 0x1100, 0),
                                           i.bool(True).u(0, 0x500, 0x400).u(0, 0x1100, 0),
                                           i.bool(True).u(0, 0x1100, 0x58).bool(True).u(0, 0x1100, 0x60)))
    return seeds

# --- verify -------------------------------------------------------------------

def v_palette(i, kind, *operands):  # palette_word in the verify target
    i.u(0, 9, kind)
    ranges = {3: [(0, 200)], 4: [(0, 127), (0, 0x1FFF)], 5: [(0, 4095)], 6: [(0, 4095), (0, 1500)],
              7: [(0, 63), (0, 7), (0, 0x3FFFF)], 8: [(0, 4095), (0, 7)]}
    if kind == 9:
        i.u32(operands[0])
    for (lo, hi), value in zip(ranges.get(kind, []), operands):
        i.u(lo, hi, value)
    return i


def v_multicast(i, rows, sender, receivers, words, offset):
    i.bool(rows).u(0, 2, 0).u(0, 1471, sender).size(1, 8, len(receivers))
    for receiver in receivers:
        i.u(0, 1471, receiver)
    return i.u(1, 4148, words).u(0, 200, offset)


def v_p2p(i, rows, sender, receiver, words):
    return i.bool(rows).u(0, 2, 1).u(0, 1471, sender).u(0, 1471, receiver).u(1, 4148, words)


def v_mutations(i, changes, programs):  # changes: (program, word, palette kind, operands...)
    i.u(0, 3, len(changes))
    for program, word, lengths, *palette in changes:
        i.size(0, programs - 1, program).size(0, lengths - 1, word)
        v_palette(i, *palette)
    return i


def verify_seeds():
    seeds = []

    def seed(name, build):
        i = Input()
        build(i)
        seeds.append((name, i.data()))

    seed("multicast-rows", lambda i: v_mutations(v_multicast(i, True, 0, [274, 1286], 3, 0), [], 3).bool(True))
    seed("multicast-whole-long", lambda i: v_mutations(v_multicast(i, False, 0, list(range(1, 9)), 4148, 0), [], 9)
         .bool(True))
    seed("multicast-boundary", lambda i: v_mutations(v_multicast(i, False, 736, [100, 900], 52, 5), [], 3).bool(False))
    seed("p2p-52-rows", lambda i: v_mutations(v_p2p(i, True, 0, 1286, 52), [], 2).bool(False))
    seed("p2p-no-sender-wait", lambda i: v_mutations(v_p2p(i, False, 780, 0, 1), [], 2).bool(True))
    seed("mux-wait-one-cycle-off", lambda i: v_mutations(v_multicast(i, True, 0, [274, 1286], 3, 0),
                                                         [(1, 1, 9, 6, 1, 0)], 3).bool(True))
    seed("send-count", lambda i: v_mutations(v_multicast(i, True, 0, [274], 3, 0),
                                             [(0, 2, 9, 7, 1, 1, 0x400)], 2).bool(False))
    seed("pic-count", lambda i: v_mutations(v_p2p(i, True, 0, 1, 60), [(1, 2, 9, 4, 50, 0)], 2).bool(True))

    def drawn(i):
        i.bool(False).u(0, 2, 2).size(0, 6, 3)
        # tile 0: entry, delay, send, send-off, return
        i.bool(False).size(0, 7, 0).bool(False).size(0, 24, 5)
        v_palette(i, 0)
        v_palette(i, 3, 22)
        v_palette(i, 7, 2, 3, 0x400)
        v_palette(i, 8, 0, 3)
        v_palette(i, 1)
        # tile 274, given as physical 9: entry, mux wait, stage, PIC, delay, return
        i.bool(False).size(0, 7, 3).bool(True).u16(9).size(0, 24, 6)
        v_palette(i, 0)
        v_palette(i, 6, 0, 0)
        v_palette(i, 5, 2)
        v_palette(i, 4, 48, 0)
        v_palette(i, 3, 7)
        v_palette(i, 1)
        # tile 1472 (no such tile): garbage
        i.bool(True).u16(1472).bool(False).size(0, 24, 3)
        v_palette(i, 9, 0x12345678)
        v_palette(i, 2)
        v_palette(i, 1)
        i.bool(True)

    seed("drawn", drawn)
    return seeds

# --- compose ------------------------------------------------------------------

C_TILES = [0, 1, 63, 64, 736, 780, 1286, 1471]


class Draw:
    """Mirrors the compose target's Drawer: each transfer is given by the
    choices it makes, and `wild` opens the choices that break a rule."""

    def __init__(self, i, count, effort=1):
        self.i, self.count, self.wild, self.done = i, count, False, 0
        i.size(0, 2, effort).size(1, 12, count)

    def choice(self, tame, pick):
        return self.i.u(0, 15 if self.wild else tame, pick)

    def tile(self, t):
        if t in C_TILES:
            self.choice(13, 0).size(0, 7, C_TILES.index(t))
        elif 1472 <= t <= 1475:
            self.choice(13, 14).u(1472, 1475, t)
        else:
            self.choice(13, 15).u16(t)

    def receivers(self, entries):  # entries: ("fresh", palette start) | ("sender",) | ("repeat", k) | ("tile", t)
        n = len(entries)
        pick = 0 if n == 0 else 1 if n == 1 else 12 if n <= 4 else 15
        self.i.u(0 if self.wild else 1, 15, pick)
        if pick == 12:
            self.i.size(2, 4, n)
        elif pick == 15:
            self.i.size(5, 7, n)
        for k, entry in enumerate(entries):
            if entry[0] == "fresh":
                self.choice(12, 0).size(0, 7, entry[1])
            elif entry[0] == "sender":
                self.choice(12, 13)
            elif entry[0] == "repeat":
                self.choice(12, 14).size(0, k - 1, entry[1])
            else:
                self.choice(12, 15)
                self.tile(entry[1])

    def words(self, n):
        if 1 <= n <= 64:
            self.choice(12, 0).u(1, 64, n)
        elif 65 <= n <= 4148:
            self.choice(12, 8).u(65, 4148, n)
        elif 4149 <= n <= 8192:
            self.choice(12, 11).u(4149, 8192, n)
        elif n == 0:
            self.choice(12, 13)
        elif n <= 8200:
            self.choice(12, 14).u(8193, 8200, n)
        else:
            self.choice(12, 15).edgy(n)

    def earlier(self, before, k):
        self.i.size(0, self.done - 1, before).u(0, 3, k)

    def source(self, how, *a):  # next, top, earlier (before, k), past, unaligned (k), beyond (k), edgy (v)
        pick = {"next": 0, "top": 10, "earlier": 11, "past": 12, "unaligned": 13, "beyond": 14, "edgy": 15}[how]
        self.choice(11, pick)
        if how == "earlier":
            self.earlier(*a)
        elif how in ("unaligned",):
            self.i.u(1, 3, a[0])
        elif how == "beyond":
            self.i.u(0, 3, a[0])
        elif how == "edgy":
            self.i.edgy(a[0])

    def destination(self, how, *a):  # next, base, last, earlier (before, k), past, below, unaligned (k), edgy (v)
        pick = {"next": 0, "base": 10, "last": 11, "earlier": 12, "past": 13, "below": 14, "unaligned": 14,
                "edgy": 15}[how]
        self.choice(11, pick)
        if how == "earlier":
            self.earlier(*a)
        elif how == "below":
            self.i.bool(True)
        elif how == "unaligned":
            self.i.bool(False).u(1, 3, a[0])
        elif how == "edgy":
            self.i.edgy(a[0])

    def after(self, how, entries=()):  # none, chain, tree [earlier indices], wild [indices up to count + 1]
        index = self.done
        pick = {"none": 0, "chain": 4, "tree": 5, "wild": 6}[how]
        self.choice(5, pick)
        if how in ("tree", "wild") and (how == "wild" or index > 0):
            last = index - 1 if how == "tree" else self.count + 1
            self.i.size(1, 2, len(entries))
            for e in entries:
                self.i.size(0, last, e)

    def transfer(self, sender, receivers, words, source=("next",), destination=("next",), after=("none",),
                 wild=False):
        self.wild = wild
        self.i.u(0, 7, 7 if wild else 0)
        if self.done > 0:
            self.i.u(0, 7, 0)
        self.tile(sender)
        self.receivers(receivers)
        self.words(words)
        self.source(*source)
        self.destination(*destination)
        self.after(*after)
        self.done += 1
        return self

    def forward(self, before, receivers, ordered, destination=("next",), wild=False, sender=None):
        # `sender` only when the earlier transfer has no receivers.
        self.wild = wild
        self.i.u(0, 7, 7 if wild else 0).u(0, 7, 7).size(0, self.done - 1, before)
        if sender is not None:
            self.tile(sender)
        self.receivers(receivers)
        self.destination(*destination)
        self.i.bool(ordered)
        self.done += 1
        return self


def compose_seeds():
    seeds = []

    def seed(name, count, build, effort=1):
        i = Input()
        build(Draw(i, count, effort))
        seeds.append((name, i.data()))

    f = lambda k: ("fresh", k)  # the first free tile of the set from index k on
    seed("multicasts", 3, lambda d: (d.transfer(0, [f(1), f(4), f(6)], 3),
                                     d.transfer(736, [f(0)], 52),
                                     d.transfer(1471, [f(2), f(3)], 4148)))
    seed("pieces", 2, lambda d: (d.transfer(0, [f(1)], 8192),
                                 d.transfer(1, [f(5), f(7)], 4149, after=("chain",))), effort=0)
    seed("forwards", 4, lambda d: (d.transfer(0, [f(1), f(2)], 100),
                                   d.forward(0, [f(3)], True),
                                   d.forward(1, [f(4)], True),
                                   d.transfer(780, [f(6)], 7, after=("tree", [1, 2]))), effort=2)
    seed("window-edges", 3, lambda d: (d.transfer(63, [f(3)], 1, source=("top",), destination=("last",)),
                                       d.transfer(63, [f(4)], 4148, destination=("base",)),
                                       d.transfer(1286, [f(3)], 2048, source=("top",))))
    seed("refuse-fields", 4, lambda d: (d.transfer(0, [f(1)], 3),
                                        d.transfer(1472, [f(1)], 0, wild=True),
                                        d.transfer(1, [f(2), ("repeat", 0), ("sender",)], 3, wild=True),
                                        d.transfer(63, [f(3)], 3, source=("unaligned", 2),
                                                   destination=("below",), wild=True)))
    seed("refuse-after", 3, lambda d: (d.transfer(0, [f(1)], 3, after=("wild", [2]), wild=True),
                                       d.transfer(1, [f(2)], 3, after=("wild", [1]), wild=True),
                                       d.transfer(63, [f(4)], 3, after=("wild", [0]), wild=True)))
    seed("refuse-overlap", 2, lambda d: (d.transfer(0, [f(1), f(4)], 64),
                                         d.transfer(780, [f(4)], 8, destination=("earlier", 0, 3), wild=True)))
    seed("refuse-unordered-forward", 2, lambda d: (d.transfer(0, [f(1)], 30),
                                                   d.forward(0, [f(2)], False)))
    return seeds

# --- timeline -----------------------------------------------------------------

T_PIECES = ["halo", "t", "<", ">", "&", '"', "'", "</script>", "<script>alert(1)</script>", "<!--", "]]>", "&amp;",
            "&#39;", "\\", " ", "\t", "\n", "\r", "\x01", "\x1b[31m", "\x7f", "\0", "\u00e9", "\u2028",
            "\U0001F600", b"\xff", b"\xc3", b"\xe2\x82"]
T_UTF8 = [not isinstance(p, bytes) for p in T_PIECES]
T_FORMATS = {"html": 0, "svg": 1, "trace": 2}
T_REPORTS = {"described": 0, "altered": 1, "bare": 2, "replaced-word": 3}


def t_text(i, pieces, most):
    i.size(0, most, len(pieces))
    for piece in pieces:
        i.size(0, len(T_PIECES) - 1, T_PIECES.index(piece))
    return all(T_UTF8[T_PIECES.index(p)] for p in pieces)


def timeline_seed(title, transfers, fmt="html", all_tiles=False, report="described", described=True,
                  from_document=False, alter=(0, True), replace=(0, 1, 0x12345678)):
    """transfers: (name pieces, sender, receiver palette starts, words, after the one before)."""
    i = Input()
    t_text(i, title, 3)
    i.size(1, 4, len(transfers))
    utf8 = True
    for k, (name, sender, starts, words, chained) in enumerate(transfers):
        utf8 = t_text(i, name, 5) and utf8
        i.size(0, 7, C_TILES.index(sender)).size(1, 3, len(starts))
        for start in starts:
            i.size(0, 7, start)
        if words >= 4149:
            i.u(0, 3, 3).u(4149, 4400, words)
        else:
            i.u(0, 3, 0).u(1, 80, words)
        if k > 0:
            i.bool(chained)
    i.u(0, 2, T_FORMATS[fmt]).u(0, 63, 63 if all_tiles else 0)
    i.u(0, 3, T_REPORTS[report]).bool(described)
    if utf8:
        i.bool(from_document)
    if report == "altered":
        i.size(0, len(transfers) - 1, alter[0]).bool(alter[1])
    elif report == "replaced-word":
        tile, word, value = replace  # the word index is one byte: programs here are short
        i.size(0, 7, tile).u8(word).edgy(value)
    return i.data()


def timeline_seeds():
    markup = ["</script>", "&", "<!--"]
    quotes = ['"', "'", "<script>alert(1)</script>", "]]>"]
    controls = ["\x01", "\0", "\t", "\x1b[31m", "\r"]
    broken = [b"\xff", "halo", b"\xe2\x82", b"\xc3"]
    text = ["\u00e9", "\U0001F600", "\u2028", "t"]
    return [
        ("markup", timeline_seed(["<script>alert(1)</script>", "&amp;"],
                                 [(markup, 0, [1], 3, False), (quotes, 736, [0, 6], 52, True)])),
        ("markup-svg", timeline_seed(["<", ">"], [(markup, 63, [3], 10, False), (quotes, 64, [2], 4, False)],
                                     fmt="svg", described=False)),
        ("controls-altered", timeline_seed(controls[:3], [(controls, 0, [1, 4], 20, False), (broken, 1, [5], 8, True)],
                                           fmt="trace", report="altered", alter=(1, False))),
        ("text-through-document", timeline_seed(["\u00e9"], [(text, 780, [0], 60, False), (["&#39;"], 0, [2], 1, True)],
                                                report="bare", described=False, from_document=True)),
        ("pieces", timeline_seed([], [(["halo"], 0, [1, 2, 3], 4300, False), (["t"], 1, [6], 80, True)], fmt="svg")),
        ("replaced-word", timeline_seed(["t"], [(markup, 0, [1], 5, False)], report="replaced-word",
                                        replace=(1, 1, 0x40A00086))),
        ("all-tiles", timeline_seed(["halo"], [(quotes, 1286, [0], 2, False)], fmt="trace", all_tiles=True)),
        ("rejected", timeline_seed(["<"], [(markup, 0, [1], 4400, False), (quotes, 63, [1], 4400, False)])),
    ]


if __name__ == "__main__":
    write("encoding", encoding_seeds())
    write("planning", planning_seeds())
    write("host", host_seeds())
    write("batch", batch_seeds())
    write("verify", verify_seeds())
    write("compose", compose_seeds())
    write("timeline", timeline_seeds())
    for target in sorted(p.name for p in CORPUS.iterdir()):
        files = sorted((CORPUS / target).iterdir())
        print(target, len(files), "files", sum(f.stat().st_size for f in files), "bytes")
