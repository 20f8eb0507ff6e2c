"""Type stubs of the package ``velquor``."""

import enum
from array import array
from os import PathLike
from typing import Callable, Iterable, Mapping, NamedTuple, Optional, Sequence, SupportsIndex, Union

__version__: str

Row = Sequence[SupportsIndex]
"""An exchange row argument: any sequence of nine ints."""
Words = Sequence[SupportsIndex]
"""A word sequence argument: any sequence of ints, or an ``array('I')``."""

# --- enums -----------------------------------------------------------------

class ErrorKind(enum.Enum):
    Tile = 0
    DuplicateTile = 1
    Count = 2
    ReceiverSet = 3
    Schedule = 4
    Address = 5
    HostPacket = 6

class HostPacketSize(enum.Enum):
    Short = 0
    Long = 1

class InstructionKind(enum.Enum):
    Data = 0
    RowEntry = 1
    SyncAll = 2
    SyncHost = 3
    HostExchangeSync = 4
    Branch = 5
    Put = 6
    Call = 7
    Setzi = 8
    Send = 9
    SendOff = 10
    Delay = 11
    PicDelay = 12
    XpicDelay = 13

class ProgramForm(enum.Enum):
    Whole = 0
    Rows = 1

class RoleKind(enum.Enum):
    Send = 0
    Receive = 1

class FindingKind(enum.Enum):
    """What the verifier found wrong; ``value`` is the name JSON uses (``"unmatched-receive"``)."""

    DuplicateProgram = "duplicate-program"
    UnknownTile = "unknown-tile"
    PhysicalMismatch = "physical-mismatch"
    MissingEntry = "missing-entry"
    UnfinalizedRow = "unfinalized-row"
    RepeatedEntry = "repeated-entry"
    MissingReturn = "missing-return"
    RowShape = "row-shape"
    HorizonOverflow = "horizon-overflow"
    UnexpectedWord = "unexpected-word"
    StraySendOff = "stray-send-off"
    UnknownSender = "unknown-sender"
    SelfReceive = "self-receive"
    ReceiveShape = "receive-shape"
    PicCount = "pic-count"
    UnmatchedReceive = "unmatched-receive"
    UnmatchedSend = "unmatched-send"
    CountMismatch = "count-mismatch"
    WrongDirection = "wrong-direction"
    DestinationOutsideWindow = "destination-outside-window"
    OverlappingDestinations = "overlapping-destinations"
    SourceOutOfRange = "source-out-of-range"
    HorizonMismatch = "horizon-mismatch"
    MissingTransfer = "missing-transfer"
    UnexpectedTransfer = "unexpected-transfer"
    TransferMismatch = "transfer-mismatch"
    OrderViolation = "order-violation"
    StaleForward = "stale-forward"

# --- errors ----------------------------------------------------------------

class ExchangeError(ValueError):
    """A library operation refused its input; ``str()`` is the debug text (``Tile(1472)``)."""

    kind: ErrorKind
    value: Optional[int]
    message: Optional[str]
    detail: Optional[str]
    def __init__(
        self,
        kind: ErrorKind | int,
        value: Optional[int] = None,
        message: Optional[str] = None,
        detail: Optional[str] = None,
        *,
        text: Optional[str] = None,
    ) -> None: ...

class ComposeError(ValueError):
    """An exchange cannot be composed or its description cannot be read."""

    transfer: Optional[int]
    name: Optional[str]
    field: str
    other: Optional[int]
    cause: Optional[ExchangeError]
    def __init__(
        self,
        message: str,
        *,
        transfer: Optional[int] = None,
        name: Optional[str] = None,
        field: str = "",
        other: Optional[int] = None,
        cause: Optional[ExchangeError] = None,
    ) -> None: ...

# --- encoding --------------------------------------------------------------

LONG_OPCODE_MASK: int
SEND_OPCODE: int
ROW_ENTRY_INSTRUCTION: int
ROW_RETURN_INSTRUCTION: int
SYNC_ALL_INSTRUCTION: int
SYNC_HOST_INSTRUCTION: int
HOST_EXCHANGE_SYNC_INSTRUCTION: int

def br_m(reg: int) -> int: ...
def setzi_m(reg: int, immediate: int) -> int: ...
def put_special_from_m8(reg: int) -> int: ...
def send_off(count_minus_one: int, direction: int, base_word: int) -> int: ...
def delay(cycles: int) -> int: ...
def delay_pic(a: int, b: int, c: int) -> int: ...
def delay_xpic(a: int, b: int, c: int) -> int: ...
def encode_br_m(reg: int) -> int: ...
def encode_setzi_m(reg: int, immediate: int) -> int: ...
def encode_put_special_m(special: int, reg: int) -> int: ...
def encode_call_m_immediate(return_register: int, target_address: int) -> int: ...
def encode_send(count_minus_one: int, direction: int, base_word: int) -> int: ...
def instruction_advance(instruction: int) -> int: ...
def set_instruction_advance(instruction: int, advance: int) -> int: ...

# --- decoding --------------------------------------------------------------

class DecodedInstruction:
    word: int
    kind: InstructionKind
    reg: int
    special: int
    return_register: int
    immediate: int
    target_address: int
    count_minus_one: int
    direction: int
    base_word: int
    cycles: int
    a: int
    b: int
    c: int

def decode_instruction(word: int) -> DecodedInstruction: ...
def disassemble(word: int) -> str: ...
def kind_mnemonic(kind: InstructionKind) -> str: ...
def instruction_name(word: int) -> Optional[str]: ...

# --- planning --------------------------------------------------------------

QUARN_TILE_COUNT: int
MAX_TRANSFER_WORDS: int
RECEIVE_WINDOW_BASE: int
RECEIVE_WINDOW_WORDS: int

class Plan:
    """A point-to-point plan: two rows of nine words."""

    sender: list[int]
    receiver: list[int]
    def __init__(self, sender: Row, receiver: Row) -> None: ...

class MulticastPlan:
    """A multicast plan: the sender's row and one row per receiver."""

    sender: list[int]
    receivers: list[list[int]]
    def __init__(self, sender: Row, receivers: Sequence[Row]) -> None: ...

class Topology:
    """The map from logical to physical tiles; ``Topology.quarn()`` is the standard board."""

    tile_count: int
    logical_to_physical: list[int]
    def __init__(self, logical_to_physical: Sequence[SupportsIndex]) -> None: ...
    @staticmethod
    def quarn() -> Topology: ...
    def physical(self, logical: int) -> int: ...
    def point_to_point(self, sender_logical: int, receiver_logical: int, count: int) -> Plan: ...
    def multicast(
        self, sender_logical: int, receiver_logical: Sequence[SupportsIndex], count: int, schedule_offset: int = 0
    ) -> MulticastPlan: ...

def route_displacement(source: int, destination: int) -> int: ...
def direction(source: int, destination: int) -> int: ...
def time_to_mux(source: int, destination: int) -> int: ...
def quarn_logical_to_physical(logical: int) -> int: ...
def validate_count(count: int) -> None: ...
def patch_sender_address(row: Row, byte_address: int) -> list[int]: ...
def patch_receiver_address(row: Row, byte_address: int) -> list[int]: ...
def offset_plan(row: Row, cycles: int) -> list[int]: ...
def finalize_point_receiver(row: Row, source_physical: int) -> list[int]: ...

# --- scheduling ------------------------------------------------------------

def plan_event_cycles(words: Words) -> int: ...

class PlanProgramBuilder:
    """Lays one tile's rows on one timeline; ``finish`` hands the program over once."""

    words: array[int]
    event_cycles: int
    def __init__(self) -> None: ...
    def append_scheduled_row(self, row: Row) -> None: ...
    def finish(self, horizon: int) -> array[int]: ...

# --- host packets ----------------------------------------------------------

HOST_PAGE_BYTES: int
TILE_TO_HOST_MAX_BYTES: int
HOST_TO_TILE_STREAM_END_BITS: int

class HostPacketHeader:
    word0: int
    word1: int
    def __init__(self, word0: int, word1: int) -> None: ...

class HostHierarchy:
    xreq_physical_tile: int
    target_physical_tile: int

class HostTransferChunk:
    tile_address: int
    host_offset: int
    bytes: int
    header: HostPacketHeader
    def __init__(self, tile_address: int, host_offset: int, bytes: int, header: HostPacketHeader) -> None: ...

def validate_host_tile(physical_tile: int) -> None: ...
def host_packet_size(host_offset: int, bytes: int) -> HostPacketSize: ...
def host_address_length(host_offset: int, bytes: int, size: HostPacketSize) -> int: ...
def host_route_word0(physical_tile: int) -> int: ...
def host_route_word1(physical_tile: int) -> int: ...
def host_to_tile_packet(physical_tile: int, tile_address: int, host_offset: int, bytes: int) -> HostPacketHeader: ...
def tile_to_host_packet(physical_tile: int, host_offset: int, bytes: int) -> HostPacketHeader: ...
def zero_byte_read_packet(physical_tile: int, dummy_tile_address: int) -> HostPacketHeader: ...
def host_mux_for_tile(physical_tile: int) -> int: ...
def host_hierarchy(target_physical_tile: int) -> HostHierarchy: ...
def plan_host_to_tile(physical_tile: int, tile_address: int, host_offset: int, bytes: int) -> list[HostTransferChunk]: ...
def plan_tile_to_host(physical_tile: int, tile_address: int, host_offset: int, bytes: int) -> list[HostTransferChunk]: ...

# --- host programs ---------------------------------------------------------

class TileToHostProgram:
    instructions: array[int]
    packet_words: array[int]
    def __init__(self, instructions: Words, packet_words: Words) -> None: ...

def append_local_host_completion(instructions: Words) -> array[int]: ...
def wrap_host_operation(physical_tile: int, operation: Words, entry_sync: int) -> array[int]: ...
def wrap_host_xreq_operation(physical_tile: int, operation: Words) -> array[int]: ...
def wrap_host_target_operation(physical_tile: int, operation: Words) -> array[int]: ...
def wrap_combined_host_operation(physical_tile: int, operation: Words, xreq_packet_address: int) -> array[int]: ...
def assemble_host_xreq_program(target_physical_tile: int, packet_address: int) -> TileToHostProgram: ...
def assemble_host_command_read_program(
    packet_address: int, destination_address: int, host_offset: int
) -> TileToHostProgram: ...
def assemble_host_to_tile_target_program(
    physical_tile: int, tile_address: int, host_offset: int, bytes: int, packet_address: int
) -> TileToHostProgram: ...
def tile_to_host_target_instructions(
    chunks: Sequence[HostTransferChunk], packet_address: int, close_address: int
) -> array[int]: ...
def assemble_tile_to_host_target_program(
    physical_tile: int, tile_address: int, host_offset: int, bytes: int, packet_address: int, command_address: int
) -> TileToHostProgram: ...

# --- the exchange: description, composer, verifier, timeline ---------------

class Transfer:
    """One transfer: ``words`` words from ``source`` on ``sender`` to ``destination`` on every receiver,
    or to each receiver's own address when ``destination`` is a tuple of them."""

    name: Optional[str]
    sender: int
    receivers: tuple[int, ...]
    words: int
    source: int
    destination: Union[int, tuple[int, ...]]
    after: tuple[str, ...]
    def __init__(
        self,
        *,
        name: Optional[str] = None,
        sender: int,
        receivers: Union[int, str, Iterable[int]],
        words: int,
        source: int,
        destination: Union[int, Sequence[int]],
        after: Union[str, int, Iterable[Union[str, int]]] = (),
    ) -> None: ...

Description = Union[Sequence[Union[Transfer, Mapping[str, object]]], Mapping[str, Sequence[Mapping[str, object]]]]
"""Transfer objects, or dicts in the JSON form of ``velquor compose``, or the
whole document ``{"transfers": [...]}`` as ``json.load`` gives it."""

def read_exchange(text: str) -> list[Transfer]: ...
def write_exchange(transfers: Description) -> str: ...

class TileProgram:
    """One tile's whole program."""

    logical_tile: int
    physical_tile: Optional[int]
    words: array[int]
    word_count: int
    def __init__(self, logical_tile: int, words: Words, physical_tile: Optional[int] = None) -> None: ...

class ComposedPiece:
    start_cycle: int
    words: int
    source: int
    destination: int
    receive_cycles: list[int]

class ComposedTransfer:
    name: str
    pieces: tuple[ComposedPiece, ...]

class BusyTile(NamedTuple):
    """The tile whose roles occupy the most cycles (the lowest logical tile of equals), and those cycles."""

    tile: int
    cycles: int

class ChainLink(NamedTuple):
    """One role of the chain that ends on the horizon, and why it starts on ``begin``: ``reason`` is
    "earliest", "tile", "after", "piece" or "later"; ``role`` is "send" or "receive"."""

    transfer: int
    piece: int
    tile: int
    role: str
    begin: int
    end: int
    reason: str
    name: Optional[str] = None

class BoundWitness(NamedTuple):
    """What the lower bound is made of: ``kind`` is "tile", "piece", "after_path", "window_search",
    "exact_search" or "neighbourhood"; ``value`` is the bound; the fields of the other kinds are None."""

    kind: str
    value: int
    tile: Optional[int]
    head: Optional[int]
    load: Optional[int]
    ahead: Optional[int]
    roles: Optional[int]
    transfers: Optional[tuple[int, ...]]
    piece: Optional[int]
    refused: Optional[int]
    tiles: Optional[tuple[int, ...]] = None

class TileWait(NamedTuple):
    """Where the busiest tile waits: its idle cycles, its longest gap and the links that end at the role after it."""

    tile: int
    idle: int
    gap_begin: int
    gap_cycles: int
    waits_for: tuple[ChainLink, ...]

class ComposedExchange:
    """Every tile's finished program; ``to_json()`` is the document of ``velquor compose --format json``."""

    horizon: int
    lower_bound: int
    optimal: bool
    transfers: tuple[ComposedTransfer, ...]
    programs: tuple[TileProgram, ...]
    largest_program: Optional[TileProgram]
    busiest_tile: Optional[BusyTile]
    critical_chain: tuple[ChainLink, ...]
    bound_witness: Optional[BoundWitness]
    busiest_wait: Optional[TileWait]
    def to_json(self) -> str: ...

DEFAULT_EFFORT: int

class ComposeProgress(NamedTuple):
    """Where a composition stands: ``phase`` ("planning", "scheduling", "searching", "laying"), ``step`` of
    ``steps`` strategies while scheduling, the best ``horizon`` so far (None until one is found), and while
    searching the work ``spent`` of the ``budget`` and the lower ``bound`` so far."""

    phase: str
    step: int
    steps: int
    horizon: Optional[int]
    spent: int = 0
    budget: int = 0
    bound: int = 0

def compose_exchange(
    transfers: Description,
    *,
    topology: Optional[Topology] = None,
    effort: int = ...,
    jobs: Optional[int] = None,
    progress: Optional[Callable[[ComposeProgress], object]] = None,
    cache: Optional[Union[str, PathLike[str]]] = None,
) -> ComposedExchange: ...

Programs = Union[
    ComposedExchange,
    Mapping[int, Words],
    Sequence[Union[TileProgram, tuple[int, Words]]],
]
"""Programs as the verifier and the timeline take them."""

class VerifiedProgram:
    tile: int
    physical: int
    horizon: int
    words: int

class FoundSend:
    tile: int
    start_cycle: int
    words: int
    direction: int
    source: int
    word_index: int

class FoundReceive:
    tile: int
    sender_physical: int
    sender: int
    receive_cycle: int
    words: int
    destination: int
    end_cycle: int
    word_index: int
    well_formed: bool

class Role:
    tile: int
    kind: RoleKind
    begin: int
    end: int
    event: int

class Match:
    send: int
    receive: int
    transfer: Optional[int]

class Finding:
    kind: FindingKind
    tile: int
    cycle: int
    word_index: Optional[int]
    message: str

class ExchangeReport:
    """Everything the verifier found; ``to_json()`` is the document of ``velquor verify --format json``."""

    programs: tuple[VerifiedProgram, ...]
    sends: tuple[FoundSend, ...]
    receives: tuple[FoundReceive, ...]
    roles: tuple[Role, ...]
    matches: tuple[Match, ...]
    horizon: int
    findings: tuple[Finding, ...]
    clean: bool
    busiest_tile: Optional[BusyTile]
    def to_json(self) -> str: ...

def verify_exchange(
    programs: Programs,
    transfers: Optional[Description] = None,
    *,
    form: Union[ProgramForm, str, None] = None,
    topology: Optional[Topology] = None,
) -> ExchangeReport: ...
def write_timeline(
    source: Union[Programs, Description],
    path: Union[str, PathLike[str], None] = None,
    format: str = "html",
    *,
    title: str = "",
    all_tiles: bool = False,
    form: Union[ProgramForm, str, None] = None,
    topology: Optional[Topology] = None,
) -> Optional[str]: ...
