"""The library's enumerations, with the C++ member names and values."""

import enum


class ErrorKind(enum.Enum):
    """Which kind of constraint an ``ExchangeError`` reports."""

    Tile = 0
    """The topology has no such logical tile; ``value`` is the tile."""
    DuplicateTile = 1
    """A point-to-point transfer names one tile as sender and receiver."""
    Count = 2
    """A word count outside 1 to 4148; ``value`` is the count."""
    ReceiverSet = 3
    """A multicast receiver list is empty, repeats a tile, holds the sender or an unknown tile."""
    Schedule = 4
    """An encoding, timing or layout constraint; ``message`` says which."""
    Address = 5
    """A buffer address that cannot go into a row; ``value`` is the address."""
    HostPacket = 6
    """A host packet, host transfer or host program cannot be formed."""


class HostPacketSize(enum.Enum):
    """Size class of a host packet: ``Short`` 4 to 60 bytes, ``Long`` 64 to 1024."""

    Short = 0
    Long = 1


class InstructionKind(enum.Enum):
    """What ``decode_instruction`` found a word to be."""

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
    """How ``verify_exchange`` reads programs: whole programs or single nine-word rows."""

    Whole = 0
    Rows = 1


class RoleKind(enum.Enum):
    """Whether a role of the verifier's report sends or receives."""

    Send = 0
    Receive = 1


class FindingKind(enum.Enum):
    """What the verifier found wrong; the value is the name that JSON and the README use."""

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
