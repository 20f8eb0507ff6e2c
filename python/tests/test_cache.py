"""compose_exchange(..., cache=DIR): the same exchange as composing, read
back from an entry only when it is whole and its own."""

import os

import pytest

import velquor
from velquor import Transfer

RELAY = [
    Transfer(name="weights", sender=0, receivers=[1, 2, 3], words=64, source=0x1000, destination=0x50000),
    Transfer(name="relay", sender=3, receivers=1286, words=5000, source=0x50000, destination=0x51000,
             after=["weights"]),
]
RELAY_JSON = [
    {"name": "weights", "sender": 0, "receivers": "1-3", "words": 64, "source": "0x1000",
     "destination": "0x50000"},
    {"name": "relay", "sender": "3", "receivers": 1286, "words": 5000, "source": "0x50000",
     "destination": "0x51000", "after": ["weights"]},
]


def compose(transfers=RELAY, **options):
    """The exchange, and whether the composer ran (it reports progress)."""
    steps = []
    exchange = velquor.compose_exchange(transfers, progress=steps.append, **options)
    return exchange, bool(steps)


def same(a, b):
    assert a.to_json() == b.to_json()
    for field in ("horizon", "lower_bound", "optimal", "critical_chain", "bound_witness", "busiest_wait",
                  "busiest_tile"):
        assert getattr(a, field) == getattr(b, field), field


@pytest.fixture(scope="module")
def plain():
    return velquor.compose_exchange(RELAY)


def test_a_miss_stores_and_a_hit_reads_the_same_exchange(plain, tmp_path):
    first, composed = compose(cache=tmp_path)
    assert composed
    same(first, plain)
    [entry] = list(tmp_path.iterdir())
    written = entry.stat().st_ino
    again, composed = compose(cache=str(tmp_path))
    assert not composed
    same(again, plain)
    assert entry.stat().st_ino == written
    assert velquor.verify_exchange(again).clean


@pytest.mark.parametrize("transfers, options, hit", [
    (RELAY, {"jobs": 1}, True),
    (RELAY_JSON, {}, True),
    ({"transfers": RELAY_JSON}, {"effort": velquor.DEFAULT_EFFORT}, True),
    (RELAY, {"effort": 0}, False),
    (RELAY[:1], {}, False),
])
def test_the_key_is_the_canonical_description_and_the_effort(tmp_path, transfers, options, hit):
    compose(cache=tmp_path)
    exchange, composed = compose(transfers, cache=tmp_path, **options)
    assert composed != hit
    assert len(list(tmp_path.iterdir())) == (1 if hit else 2)
    same(exchange, velquor.compose_exchange(transfers, **options))


@pytest.mark.parametrize("damage", [
    lambda good: good[:len(good) // 2],
    lambda good: good[:20],
    lambda good: b"",
    lambda good: good.replace(b'"horizon":', b'"horizon":1', 1),
    lambda good: good + b"\n",
], ids=["truncated", "truncated-header", "empty", "corrupt", "longer"])
def test_a_damaged_entry_is_composed_again_and_rewritten(plain, tmp_path, damage):
    compose(cache=tmp_path)
    [entry] = list(tmp_path.iterdir())
    good = entry.read_bytes()
    entry.write_bytes(damage(good))
    exchange, composed = compose(cache=tmp_path)
    assert composed
    same(exchange, plain)
    assert entry.read_bytes() == good


def test_an_unwritable_cache_warns_and_composes(plain, tmp_path):
    blocked = tmp_path / "file"
    blocked.write_text("not a directory")
    with pytest.warns(RuntimeWarning, match="cannot create the cache directory"):
        exchange = velquor.compose_exchange(RELAY, cache=os.fspath(blocked / "entries"))
    same(exchange, plain)
    with pytest.raises(TypeError):
        velquor.compose_exchange(RELAY, cache=3)
    with pytest.raises(ValueError, match="^cache: a directory name is required$"):
        velquor.compose_exchange(RELAY, cache="")
