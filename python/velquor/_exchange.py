"""The description of a whole exchange, and the entry points that take it:
the composer, the verifier and the timeline."""

import dataclasses
import json
import operator
import os
from collections.abc import Mapping
from typing import NamedTuple, Optional, Union

from . import _velquor
from ._errors import ComposeError

_TILE_BITS = 16
_WORD_BITS = 32


def _checked(owner, key, value, bits, expected="an int"):
    """``value`` as an int that fits ``bits`` unsigned bits, else OverflowError naming ``owner.key``."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s.%s: expected %s, got %s" % (owner, key, expected, type(value).__name__)) from None
    if not 0 <= number < 1 << bits:
        raise OverflowError("%s.%s = %d does not fit unsigned %d bits (0 to %d)"
                            % (owner, key, number, bits, (1 << bits) - 1))
    return number


def _quoted(text):
    shown = 60
    quoted = json.dumps(text[:shown], ensure_ascii=False)
    return quoted[:-1] + '..."' if len(text) > shown else quoted


@dataclasses.dataclass(frozen=True, kw_only=True)
class Transfer:
    """One transfer of an exchange: ``words`` words from byte address ``source``
    on logical tile ``sender`` to byte address ``destination`` on every tile of
    ``receivers``.

    The keywords are the keys of the description's JSON form. ``name`` is
    optional (the transfer's index as a string by default) and unique.
    ``receivers`` may be a single tile, or a str in the tile-list syntax
    (``"1-3,5"``, kept as the tuple of its tiles; a malformed list raises
    ``ValueError`` with the JSON reader's words). ``destination`` may be a
    list of one address per receiver, in receiver order (kept as a tuple;
    one of another length is refused when the description is read, as the
    JSON reader refuses it). ``after`` names the transfers that
    must end before this one starts, by name; an int stands for its decimal
    text, as in the JSON form (so ``after=[0]`` is the unnamed first transfer).
    Ints that do not fit (16 bits for tiles, 32 for the rest) raise
    ``OverflowError`` naming the key. Range rules (unknown tiles, counts,
    addresses) are the composer's.
    """

    name: Optional[str] = None
    sender: int
    receivers: tuple
    words: int
    source: int
    destination: Union[int, tuple]
    after: tuple = ()

    def __post_init__(self):
        if self.name is not None and not isinstance(self.name, str):
            raise TypeError("Transfer.name: expected a str, got %s" % type(self.name).__name__)
        set_ = lambda key, value: object.__setattr__(self, key, value)  # noqa: E731 (frozen)
        set_("sender", _checked("Transfer", "sender", self.sender, _TILE_BITS))
        receivers = self.receivers
        if isinstance(receivers, str):
            try:
                receivers = _velquor._tile_list(receivers)
            except ValueError as error:
                raise ValueError("Transfer.receivers: %s" % error) from None
        elif not isinstance(receivers, bytes) and not hasattr(receivers, "__iter__"):
            receivers = (receivers,)
        set_("receivers", tuple(_checked("Transfer", "receivers[%d]" % i, tile, _TILE_BITS)
                                for i, tile in enumerate(receivers)))
        for key in ("words", "source"):
            set_(key, _checked("Transfer", key, getattr(self, key), _WORD_BITS))
        destination = self.destination
        if isinstance(destination, (list, tuple)):
            set_("destination", tuple(_checked("Transfer", "destination[%d]" % i, address, _WORD_BITS)
                                      for i, address in enumerate(destination)))
        else:
            set_("destination", _checked("Transfer", "destination", destination, _WORD_BITS,
                                         "an int or a list of ints"))
        after = (self.after,) if isinstance(self.after, (str, int)) else self.after
        names = []
        for i, entry in enumerate(after):
            if isinstance(entry, str):
                names.append(entry)
            else:
                names.append(str(_checked("Transfer", "after[%d]" % i, entry, 64)))
        set_("after", tuple(names))


def _resolve(transfers):
    """The library's records of ``transfers``: default names, a destination
    list of one address per receiver, unique names, ``after`` by name to
    indices (the rules of the JSON form, in its order)."""
    names = [t.name if t.name is not None else str(i) for i, t in enumerate(transfers)]
    for i, t in enumerate(transfers):
        if isinstance(t.destination, tuple) and not t.destination:
            raise ComposeError('transfer %d (%s), key "destination": an empty list; a list gives one address per '
                               'receiver, in receiver order' % (i, _quoted(names[i])),
                               transfer=i, name=names[i], field="destination")
        if isinstance(t.destination, tuple) and t.destination and len(t.destination) != len(t.receivers):
            raise ComposeError('transfer %d (%s), key "destination": %d addresses for %d receivers: a list gives '
                               'one address per receiver, in receiver order'
                               % (i, _quoted(names[i]), len(t.destination), len(t.receivers)),
                               transfer=i, name=names[i], field="destination")
    index = {}
    for i, name in enumerate(names):
        if name in index:
            raise ComposeError('transfer %d (%s), key "name": the name is also that of transfer %d'
                               % (i, _quoted(name), index[name]), transfer=i, name=name, field="name")
        index[name] = i
    records = []
    for i, t in enumerate(transfers):
        after = []
        for entry in t.after:
            if entry not in index:
                raise ComposeError('transfer %d (%s), key "after": %s names no transfer'
                                   % (i, _quoted(names[i]), _quoted(entry)),
                                   transfer=i, name=names[i], field="after")
            after.append(index[entry])
        records.append((names[i], t.sender, t.receivers, t.words, t.source, t.destination, after))
    return records


_standard = None


def _topology(topology):
    global _standard
    if topology is not None:
        return topology
    if _standard is None:
        _standard = _velquor.Topology.quarn()
    return _standard


def _document_transfers(document):
    """The transfers of a description document, ``{"transfers": [...]}`` as
    ``json.load`` gives it; a document of other keys or types is refused in
    the words of ``velquor compose``."""
    transfers = document["transfers"]
    if len(document) == 1 and isinstance(transfers, (list, tuple)):
        return transfers
    try:
        text = json.dumps(document)
    except (TypeError, ValueError):
        text = json.dumps({key: None for key in map(str, document)})
    _velquor._read_records(text)
    raise ComposeError('the description: expected {"transfers": [...]}')


def _listed(transfers, argument):
    """The items of ``transfers``, a list or other iterable of transfers, or
    a description document, in a new list."""
    if isinstance(transfers, Mapping) and "transfers" in transfers:
        transfers = _document_transfers(transfers)
    if not isinstance(transfers, (str, bytes, bytearray, Mapping, Transfer)):
        try:
            items = iter(transfers)
        except TypeError:
            pass
        else:
            return list(items)
    raise TypeError("%s: expected a list (sequence) of Transfer objects or of dicts in the description's "
                    "JSON form, or the document {\"transfers\": [...]}, got %s" % (argument, type(transfers).__name__))


def _description(transfers, argument="transfers"):
    """Transfer objects, or dicts of the JSON form, as the library reads them.

    Well-formed descriptions are read straight by the extension; the rest go
    the long way, whose checks raise the errors."""
    items = _listed(transfers, argument)
    description = _velquor._describe(items, Transfer)
    if description is not None:
        return description
    if all(isinstance(t, Transfer) for t in items):
        return _velquor._Description(_resolve(items))
    if all(isinstance(t, Mapping) for t in items):
        return _velquor._Description(_velquor._read_records(json.dumps({"transfers": items})))
    for i, t in enumerate(items):
        if not isinstance(t, (Transfer, Mapping)):
            raise TypeError("%s[%d]: expected a Transfer or a dict in the description's JSON form, got %s"
                            % (argument, i, type(t).__name__))
    first = isinstance(items[0], Transfer)
    other = next(i for i, t in enumerate(items) if isinstance(t, Transfer) != first)
    raise TypeError("%s: expected Transfer objects, or dicts in the description's JSON form, not a mix, got %s "
                    "at [0] and %s at [%d]" % (argument, type(items[0]).__name__, type(items[other]).__name__, other))


def read_exchange(text):
    """Reads the JSON form of an exchange description (``{"transfers": [...]}``,
    as ``velquor compose`` reads it) into a list of ``Transfer``.

    Raises ComposeError, naming the transfer and the key, for malformed JSON,
    an unknown, repeated or missing key, a number that does not fit its type,
    a repeated name, or an ``after`` naming no transfer.
    """
    records = _velquor._read_records(text)
    names = [record[0] for record in records]
    return [Transfer(name=name, sender=sender, receivers=receivers, words=words, source=source,
                     destination=destination, after=tuple(names[j] for j in after))
            for name, sender, receivers, words, source, destination, after in records]


def write_exchange(transfers):
    """The JSON form of ``transfers`` (Transfer objects or dicts), on one line."""
    return _velquor._write_exchange(_description(transfers))


DEFAULT_EFFORT = _velquor.DEFAULT_EFFORT


class ComposeProgress(NamedTuple):
    """Where a composition stands, as ``compose_exchange`` tells its ``progress``.

    ``phase``: ``"planning"`` (planning and patching every piece),
    ``"scheduling"`` (the greedy strategies), ``"searching"`` (the searches
    for a shorter horizon, within the effort) or ``"laying"`` (laying every
    tile's program), in that order. ``step`` and ``steps``: while
    scheduling, the strategies tried so far (1 to ``steps``) and in all.
    ``horizon``: the best horizon so far, once a strategy has placed the
    exchange; else None. ``spent`` and ``budget``: while searching, the
    units of work spent and those the effort gives (twice the effort);
    ``bound``: while searching, the lower bound so far; else 0.
    """

    phase: str
    step: int
    steps: int
    horizon: Optional[int]
    spent: int = 0
    budget: int = 0
    bound: int = 0


class BusyTile(NamedTuple):
    """The tile whose roles occupy the most cycles, and those cycles: a send
    its words' cycles, a receive from the cycle after its mux wait to the end
    of its final delay. Roles on one tile never overlap, so no schedule ends
    before ``cycles``. ``tile`` is the logical tile, the lowest of equals.
    """

    tile: int
    cycles: int


class ChainLink(NamedTuple):
    """One role of the chain that ends on the horizon: the ``transfer`` (its
    index in the description; ``name`` is its name) and ``piece``, the
    logical ``tile``, ``role`` ("send" or "receive"), the cycles it runs
    (from ``begin`` up to ``end``, where it ends), and the ``reason`` it
    starts on ``begin``: "earliest" (its piece's earliest cycle), "tile"
    (its tile was busy with the link before until then), "after" (the cycle
    after the link before ends, which its transfer follows), "piece"
    (another role of the link before's piece) or "later" (the search placed
    it later than anything requires).
    """

    transfer: int
    piece: int
    tile: int
    role: str
    begin: int
    end: int
    reason: str
    name: Optional[str] = None


class BoundWitness(NamedTuple):
    """What the lower bound is made of: ``kind`` "tile" (``tile``'s
    ``roles`` run ``load`` cycles from cycle ``head``, a cycle apart, and
    the exchange runs ``ahead`` more: ``value == head + load + roles - 1 +
    ahead``), "piece" (the piece ``piece`` of ``transfers[0]`` alone),
    "after_path" (the ``transfers`` of a path of ``after``),
    "window_search" or "exact_search" (``refused`` is the horizon refused,
    ``value - 1``), or "neighbourhood" (the exact search refused
    ``refused`` on the ``transfers`` that touch ``tile`` and its
    neighbours, ``tiles`` with ``tile`` first, their roles on those tiles
    alone). ``value`` is the bound. The fields of the other kinds are
    None.
    """

    kind: str
    value: int
    tile: Optional[int]
    head: Optional[int]
    load: Optional[int]
    ahead: Optional[int]
    roles: Optional[int]
    transfers: Optional[tuple]
    piece: Optional[int]
    refused: Optional[int]
    tiles: Optional[tuple] = None


class TileWait(NamedTuple):
    """Where the busiest ``tile`` waits: ``idle`` cycles up to the horizon
    that none of its roles holds, its longest gap (``gap_cycles`` cycles from
    ``gap_begin``), and ``waits_for``: the ChainLinks that end at the role
    after that gap, from what it waited for.
    """

    tile: int
    idle: int
    gap_begin: int
    gap_cycles: int
    waits_for: tuple


def _count(argument, value):
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise TypeError(f"{argument} must be a whole number of 0 or more, not {value!r}")
    return value


def compose_exchange(transfers, *, topology=None, effort=DEFAULT_EFFORT, jobs=None, progress=None, cache=None):
    """Composes a whole exchange: every transfer planned, patched and placed on
    its tiles' timelines so that no tile plays two roles at once, and one
    program for every tile of the topology, all ending on one cycle.

    ``transfers``: a list of ``Transfer`` objects, or of dicts in the JSON
    form that ``velquor compose`` reads (``{"sender": 0, "receivers": [1],
    "words": 64, "source": "0x1000", "destination": "0x50000"}``), or the
    whole document, ``{"transfers": [...]}``, as ``json.load`` gives it.
    ``topology``: the standard board by default. ``effort``: the work spent searching for a
    shorter horizon (never time; more never gives a later horizon; 0 runs
    only the greedy strategies). ``jobs``: the threads the greedy strategies
    may run on, None or 0 for the hardware's. The same description and effort give the
    same programs on every machine, whatever ``jobs``. ``progress``: None, or
    a callable called with a ``ComposeProgress`` as the composition moves
    on, on the calling thread; if it raises, the composition's result is
    dropped and its exception raised once the composer returns. The composer
    runs without the GIL, taking it only to call ``progress``. ``cache``:
    None, or a directory (str or path) where composed exchanges are kept,
    keyed by the description's canonical form, the effort and the library's
    build, as ``velquor compose --cache`` keeps them: a description composed
    before is read back, the same exchange, without composing (nor calling
    ``progress``); an entry that cannot be written is a ``RuntimeWarning``.

    Returns a ``ComposedExchange``; its ``optimal`` is true when the horizon
    is proven minimal. Raises ``ComposeError`` naming the
    transfer, the field and, where two are involved, the other transfer; its
    ``cause`` is the library's ``ExchangeError`` where one caused it.
    """
    _count("effort", effort)
    jobs = 0 if jobs is None else _count("jobs", jobs)
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be None or a callable, not {progress!r}")
    if cache is not None:
        cache = os.fsdecode(cache)
        if not cache:
            raise ValueError("cache: a directory name is required")
    return _velquor._compose(_description(transfers), _topology(topology), effort, jobs, progress, cache)


def _programs(programs, argument="programs"):
    """A ComposedExchange as it is, else a list of TileProgram from a dict
    {logical tile: words} or a sequence of TileProgram or (logical tile,
    words) pairs."""
    if isinstance(programs, _velquor.ComposedExchange):
        return programs
    if isinstance(programs, Mapping):
        programs = programs.items()
    elif isinstance(programs, (str, bytes, bytearray)) or not hasattr(programs, "__iter__"):
        raise TypeError("%s: expected a ComposedExchange, a dict {logical tile: words} or a list of TileProgram "
                        "or (logical tile, words) pairs, got %s" % (argument, type(programs).__name__))
    listed = []
    for i, p in enumerate(programs):
        if not isinstance(p, _velquor.TileProgram):
            if isinstance(p, (str, bytes, bytearray, Mapping)) or not hasattr(p, "__len__"):
                raise TypeError("%s[%d]: expected a TileProgram or a (logical tile, words) pair, got %s"
                                % (argument, i, type(p).__name__))
            if len(p) not in (2, 3):
                raise TypeError("%s[%d]: expected a TileProgram or a (logical tile, words) pair, got a %s of %d"
                                % (argument, i, type(p).__name__, len(p)))
            p = _velquor.TileProgram(*p)
        listed.append(p)
    return listed


def verify_exchange(programs, transfers=None, *, form=None, topology=None):
    """Proves from the words alone that every word a tile waits for is sent on
    the right cycle. Never raises for bad programs: findings come out instead.
    A description the composer would refuse raises ``ComposeError``, with the
    composer's own message, before any program is read.

    ``programs``: a ``ComposedExchange`` as it is (verified against the
    description it was composed from, unless ``transfers`` is given), a dict
    {logical tile: words}, or a list of ``TileProgram`` or (logical tile,
    words) pairs. ``transfers``: the description the programs must carry out
    (Transfer objects or dicts, or the document ``{"transfers": [...]}``), or
    None. ``form``: ``ProgramForm.Whole``
    (default) or ``ProgramForm.Rows`` for single nine-word rows, or the
    strings "whole" and "rows". The verifier runs without the GIL.

    Returns an ``ExchangeReport``.
    """
    description = None if transfers is None else _description(transfers)
    return _velquor._verify(_programs(programs), description, _form(form), _topology(topology))


def write_timeline(source, path=None, format="html", *, title="", all_tiles=False, form=None, topology=None):
    """Draws an exchange: one lane per tile that takes part, each role a bar
    on the cycles it occupies, a line from each send to its receives, and the
    verifier's findings in red.

    ``source``: a ``ComposedExchange``; a description (a list of ``Transfer``
    objects or of dicts in the JSON form, or the document ``{"transfers":
    [...]}``), which is composed first; or
    programs, as ``verify_exchange`` takes them. ``format``: ``"html"`` (one
    self-contained page), ``"svg"`` (a static picture, for up to some
    thousands of roles) or ``"trace"`` (Trace Event Format JSON), as
    ``velquor timeline --format`` writes them. ``all_tiles`` shows idle tiles
    too. Writes the document to ``path`` (UTF-8) and returns None, or returns
    it as a str when ``path`` is None.

    Raises ``ComposeError`` for a description the composer refuses, and
    ``ValueError`` for an unknown format or an SVG of too many roles.
    """
    if isinstance(source, Mapping) and "transfers" in source:
        source = compose_exchange(source, topology=topology)
    if not isinstance(source, (_velquor.ComposedExchange, Mapping)):
        if isinstance(source, (str, bytes, bytearray)) or not hasattr(source, "__iter__"):
            raise TypeError("source: expected a ComposedExchange, a description or programs, got %s"
                            % type(source).__name__)
        source = list(source)
        if source and all(isinstance(t, (Transfer, Mapping)) for t in source):
            source = compose_exchange(source, topology=topology)
    text = _velquor._timeline(_programs(source, "source"), None, _form(form), _topology(topology), format, title,
                              all_tiles)
    if path is None:
        return text
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    return None


def _form(form):
    from ._enums import ProgramForm

    if isinstance(form, str):
        forms = {"whole": ProgramForm.Whole, "rows": ProgramForm.Rows}
        if form.lower() not in forms:
            raise ValueError('form: expected "whole" or "rows", got %r' % form)
        return forms[form.lower()]
    return ProgramForm.Whole if form is None else form
