"""The exchange description, the composer, the verifier and the timeline
through Python: one round trip, the description's rules as the JSON reader
has them, and the errors."""

import copy
import json
import os
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest

import velquor
from velquor import ComposeError, ErrorKind, FindingKind, RoleKind, Transfer

RELAY = [
    Transfer(name="weights", sender=0, receivers=[1, 2, 3], words=64, source=0x1000, destination=0x50000),
    Transfer(name="relay", sender=3, receivers=1286, words=5000, source=0x50000, destination=0x51000,
             after=["weights"]),
]
RELAY_JSON = [
    {"name": "weights", "sender": 0, "receivers": [1, 2, 3], "words": 64, "source": "0x1000",
     "destination": "0x50000"},
    {"name": "relay", "sender": "3", "receivers": 1286, "words": 5000, "source": "0x50000",
     "destination": "0x51000", "after": ["weights"]},
]


@pytest.fixture(scope="module")
def composed():
    return velquor.compose_exchange(RELAY)


def test_compose_verify_and_draw_one_exchange(composed, tmp_path):
    assert composed.horizon >= composed.lower_bound > 0
    assert [t.name for t in composed.transfers] == ["weights", "relay"]
    # 5000 words go in two pieces, addresses advancing.
    pieces = composed.transfers[1].pieces
    assert [(p.words, p.source, p.destination) for p in pieces] == [(4148, 0x50000, 0x51000),
                                                                     (852, 0x50000 + 4 * 4148, 0x51000 + 4 * 4148)]
    assert pieces[0].start_cycle > max(composed.transfers[0].pieces[0].receive_cycles)
    assert len(composed.programs) == 1472
    assert all(velquor.plan_event_cycles(p.words) == composed.horizon for p in composed.programs)
    assert composed.programs[1286].physical_tile == velquor.quarn_logical_to_physical(1286)

    report = velquor.verify_exchange(composed)
    assert report.clean and report.findings == ()
    assert (len(report.sends), len(report.receives), len(report.matches)) == (3, 5, 5)
    assert report.horizon == composed.horizon
    assert {role.kind for role in report.roles} == {RoleKind.Send, RoleKind.Receive}

    # The JSON documents are the tool's: keys are the fields' names.
    document = json.loads(composed.to_json())
    assert document["horizon"] == composed.horizon and len(document["programs"]) == 1472
    assert document["transfers"][1]["pieces"][1]["words"] == 852
    assert json.loads(report.to_json())["clean"] is True

    page = tmp_path / "relay.html"
    assert velquor.write_timeline(composed, page) is None
    assert page.read_text(encoding="utf-8").startswith("<!DOCTYPE html>")
    svg = ElementTree.fromstring(velquor.write_timeline(RELAY, format="svg"))
    assert svg.tag.endswith("svg")
    trace = json.loads(velquor.write_timeline(composed, format="trace"))
    assert sum(event["ph"] == "X" for event in trace["traceEvents"]) == len(report.roles)


def test_busiest_tile_and_program_sizes_are_the_tools(composed, tmp_path):
    busiest = composed.busiest_tile
    # Tile 3 sends 4148 + 852 words and receives 64 on row 1 (2 * 1 + 64 + 57).
    assert busiest == (3, 5123) and isinstance(busiest, velquor.BusyTile)
    assert busiest.cycles <= composed.lower_bound
    assert velquor.verify_exchange(composed).busiest_tile == busiest
    physical = velquor.quarn_logical_to_physical(busiest.tile)
    svg = velquor.write_timeline(composed, format="svg")
    assert f"busiest tile {busiest.tile} (physical {physical}) with {busiest.cycles} busy cycles" in svg
    largest = composed.largest_program
    counts = [p.word_count for p in composed.programs]
    assert counts == [len(p.words) for p in composed.programs]
    assert counts == [p["word_count"] for p in json.loads(composed.to_json())["programs"]]
    assert largest is composed.programs[counts.index(max(counts))]

    tool = os.environ.get("VELQUOR_TOOL")
    if tool is None:
        pytest.skip("the tool is not built")
    path = tmp_path / "relay.json"
    path.write_text(velquor.write_exchange(RELAY), encoding="utf-8")
    summary = subprocess.run([tool, "compose", str(path)], capture_output=True, text=True, check=True).stdout
    assert f"\nbusiest tile: logical tile {busiest.tile}, {busiest.cycles} cycles in roles and " in summary
    assert (f"\nprograms: largest {largest.word_count} words (logical tile {largest.logical_tile}), "
            f"{sum(counts)} words in all\n") in summary


def test_the_chain_and_the_witness_are_the_documents(composed):
    chain = composed.critical_chain
    assert all(isinstance(link, velquor.ChainLink) for link in chain)
    assert chain[-1].end == composed.horizon and chain[0].reason in ("earliest", "later")
    # The relay follows the multicast: its send on tile 3 starts the cycle
    # after the last role of "weights" ends there.
    sends = [k for k, link in enumerate(chain) if link.reason == "after"]
    assert sends and chain[sends[0]].role == "send" and chain[sends[0]].tile == 3
    assert chain[sends[0]].begin == chain[sends[0] - 1].end + 1
    assert [link.name for link in chain] == [composed.transfers[link.transfer].name for link in chain]
    witness = composed.bound_witness
    assert isinstance(witness, velquor.BoundWitness) and witness.value == composed.lower_bound
    # The relay's bound is a tile's: its parts sum to it, and the fields of a
    # piece, a path and a search do not apply.
    assert witness.kind == "tile" and witness.tile is not None
    assert witness.head + witness.load + witness.roles - 1 + witness.ahead == witness.value
    assert (witness.transfers, witness.piece, witness.refused) == (None, None, None)
    # The small exchange's is its after path: no tile, cycle or count.
    small = velquor.compose_exchange([
        {"name": "weights", "sender": 0, "receivers": [1, 2, 3], "words": 64, "source": "0x1000",
         "destination": "0x50000"},
        {"name": "forward", "sender": 3, "receivers": [1286], "words": 64, "source": "0x50000",
         "destination": "0x50000", "after": ["weights"]},
        {"name": "reply", "sender": 1286, "receivers": [0], "words": 16, "source": "0x2000",
         "destination": "0x50000"}]).bound_witness
    assert small.kind == "after_path" and small.transfers == (0, 1)
    assert (small.tile, small.head, small.load, small.ahead, small.roles, small.piece,
            small.refused) == (None,) * 7
    document = json.loads(composed.to_json())
    assert document["bound_witness"]["kind"] == witness.kind
    assert [(link["tile"], link["begin"], link["end"], link["reason"]) for link in document["critical_chain"]] == [
        (link.tile, link.begin, link.end, link.reason) for link in chain]
    wait = composed.busiest_wait
    assert isinstance(wait, velquor.TileWait) and wait.tile == composed.busiest_tile.tile


def test_without_roles_there_is_no_busiest_tile():
    composed = velquor.compose_exchange([])
    assert composed.critical_chain == () and composed.bound_witness is None and composed.busiest_wait is None
    assert composed.busiest_tile is None
    assert velquor.verify_exchange(composed).busiest_tile is None
    assert velquor.verify_exchange({}).busiest_tile is None
    # The report counts the roles it finds: without tile 3's program, tile
    # 1286 still waits for both pieces (row 0: 4148 + 57 and 852 + 57).
    relay = velquor.compose_exchange(RELAY)
    programs = {p.logical_tile: p.words for p in relay.programs if p.logical_tile != 3}
    assert velquor.verify_exchange(programs).busiest_tile == (1286, 5114)


def test_effort_is_a_keyword_and_optimal_a_certificate():
    ring = [{"name": f"r{i}", "sender": i, "receivers": [(i + 1) % 16], "words": 64, "source": "0x1000",
             "destination": "0x50000"} for i in range(16)]
    composed = velquor.compose_exchange(ring, effort=0)
    assert (composed.horizon, composed.lower_bound, composed.optimal) == (244, 244, True)
    assert json.loads(composed.to_json())["optimal"] is True
    assert "optimal" in repr(composed)
    assert velquor.compose_exchange(ring).to_json() == composed.to_json()
    for effort in (-1, 1.5, "10", True):
        with pytest.raises(TypeError, match="effort"):
            velquor.compose_exchange(ring, effort=effort)


def test_dicts_in_the_json_form_compose_like_transfers(composed):
    assert velquor.compose_exchange(RELAY_JSON).to_json() == composed.to_json()
    assert velquor.read_exchange(json.dumps({"transfers": RELAY_JSON})) == RELAY
    assert velquor.read_exchange(velquor.write_exchange(RELAY)) == RELAY


def test_the_document_as_json_load_gives_it_is_a_description(composed):
    document = json.loads(json.dumps({"transfers": RELAY_JSON}))
    assert velquor.compose_exchange(document).to_json() == composed.to_json()
    assert velquor.verify_exchange(composed, document).clean
    assert velquor.write_timeline(document, format="svg") == velquor.write_timeline(composed, format="svg")


@pytest.mark.parametrize("document, message", [
    ({"transfers": RELAY_JSON, "version": 1}, r'^the description, key "version": unknown key \(known: transfers\)$'),
    ({"transfers": 5}, r'^the description, key "transfers": expected an array, got number$'),
])
def test_a_document_is_refused_in_the_readers_words(document, message):
    with pytest.raises(ComposeError, match=message):
        velquor.compose_exchange(document)


def test_programs_in_every_form_verify_alike(composed):
    as_dict = {p.logical_tile: p.words for p in composed.programs}
    as_pairs = [(p.logical_tile, list(p.words)) for p in composed.programs]
    for programs in (as_dict, as_pairs, list(composed.programs)):
        report = velquor.verify_exchange(programs, RELAY)
        assert report.clean and len(report.matches) == 5


def test_verifier_reports_a_fault_it_is_given(composed):
    programs = {p.logical_tile: list(p.words) for p in composed.programs}
    del programs[1286]  # the relay's receiver
    report = velquor.verify_exchange(programs, RELAY)
    kinds = {finding.kind for finding in report.findings}
    assert FindingKind.UnmatchedSend in kinds and FindingKind.MissingTransfer in kinds
    # A missing transfer is about no word; an unmatched send names its send word.
    for finding in report.findings:
        assert (finding.word_index is None) == (finding.kind == FindingKind.MissingTransfer)
    assert not report.clean
    assert all(finding.message for finding in report.findings)
    # Rows: a single multicast's rows, each its own horizon.
    plan = velquor.Topology.quarn().multicast(0, [1, 2], 3)
    rows = [(0, plan.sender), (1, plan.receivers[0]), (2, plan.receivers[1])]
    assert velquor.verify_exchange(rows, form="rows").clean
    assert velquor.verify_exchange(rows, form=velquor.ProgramForm.Rows).clean


def test_transfers_normalise_and_check_their_keys():
    t = Transfer(sender=0, receivers=5, words=1, source=0, destination=0x50000, after=0)
    assert (t.receivers, t.after, t.name) == ((5,), ("0",), None)
    with pytest.raises(OverflowError, match=r"^Transfer\.receivers\[1\] = 65536 does not fit unsigned 16 bits"):
        Transfer(sender=0, receivers=[1, 65536], words=1, source=0, destination=0)
    with pytest.raises(OverflowError, match=r"^Transfer\.words = -1 does not fit unsigned 32 bits"):
        Transfer(sender=0, receivers=[1], words=-1, source=0, destination=0)
    with pytest.raises(TypeError, match=r"^Transfer\.source: expected an int, got str"):
        Transfer(sender=0, receivers=[1], words=1, source="0x10", destination=0)
    with pytest.raises(TypeError):
        Transfer(0, [1], 1, 0, 0)  # keywords only


@pytest.mark.parametrize("changes, error, message", [
    ({"destination": "0x50000"}, TypeError, r"Transfer\.destination: expected an int or a list of ints, got str"),
    ({"destination": [0x50000, "0x50004"]}, TypeError, r"Transfer\.destination\[1\]: expected an int, got str"),
    ({"destination": (0, 2**32)}, OverflowError, r"Transfer\.destination\[1\] = 4294967296 does not fit"),
    ({"destination": [-1]}, OverflowError, r"Transfer\.destination\[0\] = -1 does not fit"),
])
def test_transfer_destinations_are_checked_like_the_other_keys(changes, error, message):
    keys = {"sender": 0, "receivers": [1, 2], "words": 1, "source": 0, "destination": 0x50000} | changes
    with pytest.raises(error, match="^" + message):
        Transfer(**keys)


@pytest.mark.parametrize("tiles", ["3-1", "1,,2", "", "1-x", "x", "70000", "1-70000", "0-65535,1", " 1", "1,"])
def test_a_malformed_tile_list_is_refused_with_the_readers_words(tiles):
    with pytest.raises(ValueError) as from_object:
        Transfer(sender=0, receivers=tiles, words=1, source=0, destination=0x50000)
    text = json.dumps({"transfers": [{"sender": 0, "receivers": tiles, "words": 1, "source": 0,
                                      "destination": 0x50000}]})
    with pytest.raises(ComposeError) as from_text:
        velquor.read_exchange(text)
    assert from_text.value.field == "receivers"
    prefix = 'transfer 0 ("0"), key "receivers": '
    assert str(from_text.value).startswith(prefix)
    assert str(from_object.value) == "Transfer.receivers: " + str(from_text.value)[len(prefix):]
    assert type(from_object.value) is ValueError


# A transfer as compilers write it: receivers as a tile list, each its own
# destination.
SPREAD = Transfer(name="spread", sender=0, receivers="1-3,1286", words=64, source=0x1000,
                  destination=[0x50000, 0x50100, 0x50200, 0x50300])
SPREAD_JSON = {"name": "spread", "sender": 0, "receivers": "1-3,1286", "words": 64, "source": "0x1000",
               "destination": ["0x50000", "0x50100", "0x50200", 0x50300]}


def test_each_receiver_gets_its_own_destination():
    assert (SPREAD.receivers, SPREAD.destination) == ((1, 2, 3, 1286), (0x50000, 0x50100, 0x50200, 0x50300))
    composed = velquor.compose_exchange([SPREAD])
    report = velquor.verify_exchange(composed)
    assert report.clean
    assert sorted((r.tile, r.destination) for r in report.receives) == list(zip(SPREAD.receivers, SPREAD.destination))
    # The same from dicts, from the text, and from an object that the
    # extension does not take straight (its receivers changed to a list).
    changed = copy.copy(SPREAD)
    object.__setattr__(changed, "receivers", list(changed.receivers))
    for description in ([SPREAD_JSON], velquor.read_exchange(velquor.write_exchange([SPREAD])), [changed]):
        assert velquor.compose_exchange(description).to_json() == composed.to_json()
        assert velquor.verify_exchange(composed.programs, description).clean
    assert velquor.read_exchange(json.dumps({"transfers": [SPREAD_JSON]})) == [SPREAD]
    # Receiver 3 takes the words at 0x50200: another transfer may use 0x50000 there.
    other = Transfer(name="b", sender=5, receivers=3, words=64, source=0x1000, destination=0x50000)
    assert velquor.verify_exchange(velquor.compose_exchange([SPREAD, other], effort=0)).clean


def one(name=None, after=(), sender=0):
    return {"name": name, "sender": sender, "receivers": [sender + 1], "words": 1, "source": 0,
            "destination": 0x50000 + 4 * sender, "after": list(after)}


# Descriptions that break the naming rules, or give a destination list of
# another length than the receivers, as Transfer objects and as JSON: both
# must be refused alike, with the reader's words, the reader's first fault
# first (a list's length while reading, names once all are read).
NAMING = [
    ([one(), one("0", sender=2)], 1, "name"),
    ([one("a"), one("a", sender=2)], 1, "name"),
    ([one("a"), one("b", after=["c"], sender=2)], 1, "after"),
    ([one("a"), one("b", after=[0], sender=2)], 1, "after"),
    ([one() | {"receivers": [1, 3], "destination": [0x50000]}], 0, "destination"),
    ([one() | {"destination": [0x50000, 0x50004]}], 0, "destination"),
    ([one("a", after=["c"]), one("a", sender=2) | {"destination": [0x50000] * 3}], 1, "destination"),
]


@pytest.mark.parametrize("description, transfer, field", NAMING)
def test_naming_rules_match_the_json_reader(description, transfer, field):
    objects = [Transfer(**{k: v for k, v in d.items() if v is not None}) for d in description]
    documents = [{k: v for k, v in d.items() if v is not None} for d in description]
    with pytest.raises(ComposeError) as from_objects:
        velquor.compose_exchange(objects)
    with pytest.raises(ComposeError) as from_json:
        velquor.compose_exchange(documents)
    for caught in (from_objects.value, from_json.value):
        assert (caught.transfer, caught.field) == (transfer, field)
    assert str(from_objects.value) == str(from_json.value)


COMPOSE_ERRORS = [
    ([one() | {"words": 0}], "words", ErrorKind.Count, None),
    ([one() | {"receivers": [0]}], "receivers", ErrorKind.ReceiverSet, None),
    ([one() | {"receivers": [1472]}], "receivers", ErrorKind.ReceiverSet, None),
    ([one() | {"sender": 1472, "receivers": [1]}], "sender", ErrorKind.Tile, None),
    ([one(), one(sender=2) | {"receivers": [1], "destination": 0x50000}], "destination", None, 0),
    ([one("a", after=["b"]), one("b", after=["a"], sender=2)], "after", None, None),
    # Each receiver is judged at its own address.
    ([one() | {"receivers": [1, 3], "destination": [0x50000, 0x60000]}], "destination", ErrorKind.Address, None),
    ([one() | {"receivers": [1, 3], "destination": [0x50000, 0x50100]},
      one(sender=2) | {"receivers": [3], "destination": 0x50100}], "destination", None, 0),
]


@pytest.mark.parametrize("description, field, cause, other", COMPOSE_ERRORS)
def test_composer_errors(description, field, cause, other, composed):
    documents = [{k: v for k, v in d.items() if v is not None} for d in description]
    with pytest.raises(ComposeError) as caught:
        velquor.compose_exchange(documents)
    error = caught.value
    with pytest.raises(ComposeError) as from_objects:
        velquor.compose_exchange([Transfer(**document) for document in documents])
    assert (str(from_objects.value), from_objects.value.field) == (str(error), field)
    # The verifier judges a description as the composer does, before any finding.
    with pytest.raises(ComposeError) as verified:
        velquor.verify_exchange(composed, documents)
    assert (str(verified.value), verified.value.field) == (str(error), field)
    assert isinstance(error, ValueError)
    assert error.field == field and str(error).startswith("transfer ")
    assert (error.cause.kind if error.cause else None) == cause
    if cause is ErrorKind.ReceiverSet:
        assert error.cause.detail and "receivers" in error.cause.detail
    if other is not None:
        assert error.other == other


def test_unreadable_descriptions_raise_compose_error_with_the_key():
    with pytest.raises(ComposeError) as caught:
        velquor.compose_exchange([{"sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0,
                                   "colour": "red"}])
    assert (caught.value.transfer, caught.value.field) == (0, "colour")
    with pytest.raises(ComposeError) as caught:
        velquor.compose_exchange([{"sender": 0, "receivers": [1], "words": 2**32, "source": 0, "destination": 0}])
    assert caught.value.field == "words" and "32 bits" in str(caught.value)
    with pytest.raises(ComposeError):
        velquor.read_exchange("{not json")
    with pytest.raises(TypeError, match="not a mix"):
        velquor.compose_exchange([RELAY[0], RELAY_JSON[1]])


DROP = object()  # removes the key


def edited(index, **changes):
    """Two transfers, "a" and "b", with transfer ``index`` changed; DROP removes a key."""
    description = [{"name": "a", "sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0x50000},
                   {"name": "b", "sender": 2, "receivers": [3], "words": 1, "source": 0, "destination": 0x50000}]
    for key, value in changes.items():
        if value is DROP:
            del description[index][key]
        else:
            description[index][key] = value
    return description


# Dicts the extension reads straight, or hands to the JSON reader for its
# error: both ways must agree with reading their JSON text.
DICTS = [
    edited(0),
    edited(1, name=DROP), edited(1, name=""), edited(1, name="ü\x00"), edited(1, name=None), edited(1, name=1),
    edited(1, name="\ud800"),
    edited(0, sender="0x1F"), edited(0, sender="0X1f"), edited(0, words="007"), edited(0, sender=0xFFFF),
    edited(0, destination="4294967295"), edited(0, destination=2**32 - 1),
    edited(0, sender=-1), edited(0, sender=0x10000), edited(0, words=2**32), edited(0, words=2**64),
    edited(0, words="0x100000000"), edited(0, words=1.0), edited(0, words=None), edited(0, words=True),
    edited(0, words="0x"), edited(0, words=""), edited(0, words="+1"), edited(0, words=" 1"), edited(0, words="1_0"),
    edited(0, words="٣"), edited(0, words=[1]), edited(0, words={1}), edited(0, words=DROP),
    edited(0, receivers=5), edited(0, receivers="0x5"), edited(0, receivers=(1, "2")), edited(0, receivers=[]),
    edited(0, receivers=[True]), edited(0, receivers=None), edited(0, receivers=[[1]]), edited(0, receivers=[70000]),
    edited(1, after="a"), edited(1, after=["a", "a"]), edited(1, after=()), edited(1, name=DROP, after=[1]),
    edited(0, after=1), edited(1, after=[None]), edited(1, after=[-1]), edited(1, after={"a": 1}),
    edited(1, after=["c"]), edited(1, name="a"),
    edited(0, colour="red"), [edited(0)[0] | {1: "one"}, edited(0)[1]],
    edited(0, receivers="1-3,5"), edited(0, receivers="0x1-0x3"), edited(0, receivers="7"),
    edited(0, receivers="3-1"), edited(0, receivers="1,,2"), edited(0, receivers=""), edited(0, receivers="1-x"),
    edited(0, receivers="70000"), edited(0, receivers="0-65535,1"), edited(0, receivers=" 1"),
    edited(0, destination=[0x50000]), edited(0, destination=("0x50000",)), edited(0, destination=[]),
    edited(0, receivers="1,3", destination=[0x50000, "0x50100"]), edited(0, receivers="1,3", destination=[0x50000]),
    edited(0, destination=[0x50000, 0x50004]), edited(0, destination=[2**32]), edited(0, destination=[-1]),
    edited(0, destination=[None]), edited(0, destination=[[0x50000]]), edited(0, destination=["0x"]),
    edited(0, receivers="1-3", destination=[1, 2]),
]


@pytest.mark.parametrize("description", DICTS)
def test_dicts_read_as_their_json_text(description):
    def outcome(read):
        try:
            return velquor.write_exchange(read())
        except (ComposeError, TypeError, ValueError) as error:
            return type(error), str(error), getattr(error, "transfer", None), getattr(error, "field", None)

    from_dicts = outcome(lambda: description)
    from_text = outcome(lambda: velquor.read_exchange(json.dumps({"transfers": description})))
    assert from_dicts == from_text


def test_a_transfer_changed_after_its_checks_is_still_refused():
    transfer = Transfer(sender=0, receivers=[1], words=1, source=0, destination=0x50000)
    object.__setattr__(transfer, "words", 2**32)
    with pytest.raises(OverflowError, match=r"^transfers\[0\]\.words = 4294967296 does not fit unsigned 32 bits"):
        velquor.compose_exchange([transfer])


@pytest.mark.parametrize("transfers, got", [("not a list", "str"), (b"", "bytes"), (5, "int"), (RELAY_JSON[0], "dict"),
                                            (RELAY[0], "Transfer")])
def test_transfers_must_be_a_list(transfers, got):
    expected = r"^transfers: expected a list \(sequence\) of Transfer objects .*, got %s$" % got
    with pytest.raises(TypeError, match=expected):
        velquor.compose_exchange(transfers)
    with pytest.raises(TypeError, match=r"^transfers\[1\]: expected a Transfer or a dict .*, got int$"):
        velquor.compose_exchange([RELAY[0], 5])


@pytest.mark.parametrize("function, arguments, expected", [
    ("verify_exchange", ("programs.json",), r"programs: expected a ComposedExchange, a dict .* pairs, got str"),
    ("verify_exchange", (5,), r"programs: expected a ComposedExchange, .*, got int"),
    ("verify_exchange", ([(0, [0]), 5],), r"programs\[1\]: expected a TileProgram or a \(logical tile, words\) "
                                           r"pair, got int"),
    ("verify_exchange", ([(0, [0], 1, 2)],), r"programs\[0\]: expected .* pair, got a tuple of 4"),
    ("verify_exchange", ({}, "transfers.json"), r"transfers: expected a list \(sequence\) .*, got str"),
    ("write_timeline", ("exchange.json",), r"source: expected a ComposedExchange, a description or programs, got str"),
    ("write_timeline", (None,), r"source: expected .*, got NoneType"),
    ("write_timeline", ([5],), r"source\[0\]: expected a TileProgram or a \(logical tile, words\) pair, got int"),
    ("write_exchange", (RELAY[0],), r"transfers: expected a list \(sequence\) .*, got Transfer"),
    ("compose_exchange", ([RELAY_JSON[0], RELAY_JSON[1], RELAY[1]],),
     r"transfers: expected Transfer objects, .* not a mix, got dict at \[0\] and Transfer at \[2\]"),
])
def test_a_wrong_argument_is_named_with_what_it_got(function, arguments, expected):
    with pytest.raises(TypeError, match="^%s$" % expected):
        getattr(velquor, function)(*arguments)


def test_any_iterable_of_transfers_is_taken(composed):
    for transfers in (tuple(RELAY), iter(RELAY_JSON), (t for t in RELAY)):
        assert velquor.compose_exchange(transfers).to_json() == composed.to_json()


RING = [{"name": f"r{i}", "sender": i, "receivers": [(i + 1) % 16], "words": 64, "source": "0x1000",
         "destination": "0x50000"} for i in range(16)]

# Every one of six tiles sends 16 words to each other one: the greedy
# strategies leave it to the searches.
SIX = [0, 300, 600, 900, 1200, 1400]
ALL_TO_ALL = [{"name": f"a{i}{j}", "sender": SIX[i], "receivers": [SIX[j]], "words": 16, "source": f"0x1{j}00",
               "destination": f"0x50{i}00"} for i in range(6) for j in range(6) if i != j]


def test_jobs_change_nothing_in_the_programs():
    one_thread = velquor.compose_exchange(RELAY, jobs=1).to_json()
    assert velquor.compose_exchange(RELAY, jobs=2).to_json() == one_thread
    assert velquor.compose_exchange(RELAY, jobs=None).to_json() == one_thread
    for jobs in (-1, 1.5, "2", True):
        with pytest.raises(TypeError, match="^jobs must be a whole number"):
            velquor.compose_exchange(RELAY, jobs=jobs)
    with pytest.raises(OverflowError, match="^jobs = 4294967296 does not fit unsigned 32 bits"):
        velquor.compose_exchange(RELAY, jobs=2**32)


def test_progress_goes_through_the_phases_in_order():
    seen = []
    composed = velquor.compose_exchange(RING, progress=seen.append)
    phases = [p.phase for p in seen]
    assert phases[0] == "planning" and phases[-1] == "laying"
    assert phases == sorted(phases, key=["planning", "scheduling", "searching", "laying"].index)
    scheduling = [p for p in seen if p.phase == "scheduling"]
    assert scheduling and all(1 <= p.step <= p.steps for p in scheduling)
    assert [p.step for p in scheduling] == sorted(p.step for p in scheduling)
    assert seen[-1].horizon == composed.horizon
    assert all(isinstance(p, velquor.ComposeProgress) for p in seen)
    searched = []
    velquor.compose_exchange(ALL_TO_ALL, progress=searched.append)
    searching = [p for p in searched if p.phase == "searching"]
    assert searching and all(p.budget == 2 * velquor.DEFAULT_EFFORT for p in searching)
    assert [p.spent for p in searching] == sorted(p.spent for p in searching)
    with pytest.raises(TypeError, match="^progress must be None or a callable"):
        velquor.compose_exchange(RING, progress="print")


def test_an_exception_raised_by_progress_comes_out_of_compose():
    class Stop(Exception):
        pass

    calls = []

    def stop(progress):
        calls.append(progress)
        raise Stop(progress.phase)

    with pytest.raises(Stop, match="^planning$"):
        velquor.compose_exchange(RING, progress=stop)
    assert len(calls) == 1
