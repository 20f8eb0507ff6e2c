"""velquor: the exchange programs of a tiled processor, from Python.

Plans, patches and lays out exchange rows, builds host packets and host
programs, and encodes and decodes instruction words, with the exactness and
the errors of the C++ library: every refusal raises ``ExchangeError``, and an
int that does not fit the library's type raises ``OverflowError`` naming the
argument. Rows are lists of nine ints; programs are ``array('I')``.

    >>> import velquor
    >>> topology = velquor.Topology.quarn()
    >>> plan = topology.point_to_point(0, 1286, 3)
    >>> [f"{word:08X}" for word in plan.sender[:4]]
    ['41800003', '40A00086', '78400001', '43A00000']
"""

from ._enums import ErrorKind, FindingKind, HostPacketSize, InstructionKind, ProgramForm, RoleKind
from ._errors import ComposeError, ExchangeError
from . import _velquor
from ._velquor import *  # noqa: F401,F403  (the bindings, named as in C++)
from ._exchange import (BoundWitness, BusyTile, ChainLink, ComposeProgress, TileWait, Transfer, compose_exchange,
                        read_exchange, verify_exchange, write_exchange, write_timeline)

__version__ = _velquor.__version__

for _class in (Transfer, BusyTile, ChainLink, BoundWitness, TileWait, ComposeProgress, ErrorKind, FindingKind, HostPacketSize, InstructionKind, ProgramForm, RoleKind, ComposeError, ExchangeError):
    _class.__module__ = __name__
del _class


def _record_repr(self):
    fields = [name for name, value in vars(type(self)).items() if isinstance(value, property) and name[0] != "_"]
    return "%s(%s)" % (type(self).__name__, ", ".join("%s=%r" % (name, getattr(self, name)) for name in fields))


for _class in (VerifiedProgram, FoundSend, FoundReceive, Role, Match):  # noqa: F405 (from _velquor)
    _class.__repr__ = _record_repr
del _class
