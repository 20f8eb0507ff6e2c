import pytest

import velquor


@pytest.fixture(scope="session")
def topology():
    return velquor.Topology.quarn()


def hexes(words):
    """Words as the eight-digit hex text the listings use."""
    return ["%08X" % word for word in words]
