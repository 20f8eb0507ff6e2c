"""The exceptions of the library."""

from ._enums import ErrorKind

_PAYLOAD_KINDS = (ErrorKind.Tile, ErrorKind.Count, ErrorKind.Address)


def _quoted(text):
    escapes = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t"}
    out = []
    for char in text:
        if char in escapes:
            out.append(escapes[char])
        elif ord(char) < 0x20 or ord(char) == 0x7F:
            out.append("\\x%02x" % ord(char))
        else:
            out.append(char)
    return '"' + "".join(out) + '"'


def _debug_text(kind, value, message):
    if kind in _PAYLOAD_KINDS:
        return "%s(%d)" % (kind.name, value)
    if kind is ErrorKind.Schedule:
        return "Schedule(%s)" % _quoted(message)
    return kind.name


class ExchangeError(ValueError):
    """A library operation refused its input.

    ``str(error)`` is the library's debug text (``Tile(1472)``,
    ``Schedule("plan offset range")``).

    Attributes:
        kind: the ``ErrorKind``.
        value: the tile, count or address of ``Tile``, ``Count`` and
            ``Address`` errors; ``None`` for the others.
        message: the constant text of a ``Schedule`` error; ``None`` for the others.
        detail: words that say which argument failed and what is allowed,
            where the library can tell; else ``None``.
    """

    def __init__(self, kind, value=None, message=None, detail=None, *, text=None):
        kind = ErrorKind(kind)
        if kind in _PAYLOAD_KINDS and value is None:
            raise TypeError("ExchangeError(%s) needs a value" % kind.name)
        if kind is ErrorKind.Schedule and message is None:
            raise TypeError("ExchangeError(Schedule) needs a message")
        super().__init__(text if text is not None else _debug_text(kind, value, message))
        self.kind = kind
        self.value = value if kind in _PAYLOAD_KINDS else None
        self.message = message if kind is ErrorKind.Schedule else None
        self.detail = detail

    def __str__(self):
        return self.args[0]

    def __repr__(self):
        return "ExchangeError(%s)" % self.args[0]

    def __eq__(self, other):
        if not isinstance(other, ExchangeError):
            return NotImplemented
        return (self.kind, self.value, self.message) == (other.kind, other.value, other.message)

    def __hash__(self):
        return hash((self.kind, self.value, self.message))

    def __reduce__(self):
        return (_rebuild_exchange_error, (self.kind.value, self.value, self.message, self.detail, self.args[0]))


def _rebuild_exchange_error(kind, value, message, detail, text):
    return ExchangeError(kind, value, message, detail, text=text)


class ComposeError(ValueError):
    """An exchange description cannot be composed, or cannot be read.

    ``str(error)`` is one line naming the transfer, for example
    ``transfer 3 ("halo-left"): ...``.

    Attributes:
        transfer: index of the transfer at fault (``None`` when the document
            as a whole cannot be read).
        name: its name, where known, else ``None``.
        field: the field or key at fault (``"words"``, ``"after"``, ...).
        other: the other transfer's index where two are involved, else ``None``.
        cause: the ``ExchangeError`` behind it, else ``None``.
    """

    def __init__(self, message, *, transfer=None, name=None, field="", other=None, cause=None):
        super().__init__(message)
        self.transfer = transfer
        self.name = name
        self.field = field
        self.other = other
        self.cause = cause

    def __str__(self):
        return self.args[0]

    def __reduce__(self):
        state = dict(transfer=self.transfer, name=self.name, field=self.field, other=self.other, cause=self.cause)
        return (_rebuild_compose_error, (self.args[0], state))


def _rebuild_compose_error(message, state):
    return ComposeError(message, **state)
