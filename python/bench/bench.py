"""The cost of the Python layer, against the C++ calls it wraps.

1. A point-to-point plan (3 words) from Python, per call, over the same
   sender and receiver pairs as the C++ loop of the helper.
2. Composing the random-traffic exchange of the composer's benchmark (each
   of the 1472 tiles sends to 8 random others, 1 to 200 words: 11776
   transfers) from Python: from Transfer objects, from dicts in the JSON
   form, and the C++ call alone; plus the whole round trip's other steps.
3. Dicts against Transfer objects: one larger random exchange (16 receivers
   per tile by default: 23552 transfers) composed from Transfer objects,
   from dicts of its JSON form with ints, and from dicts with the addresses
   as "0x" strings; each dict figure with its ratio to the objects' figure.

Run through scripts/bench-python.sh, which builds an optimised module and
the helper first. Prints one line per figure; best of several rounds.
"""

import argparse
import json
import subprocess
import threading
import time

import velquor


def best_of(rounds, run):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def pairs(calls):
    # The helper's pairs: sender i mod 1472, receiver 1 to 1471 tiles on.
    senders = [i % 1472 for i in range(calls)]
    receivers = [(s + 1 + (i * 7919) % 1471) % 1472 for i, s in enumerate(senders)]
    return list(zip(senders, receivers))


def point_to_point(helper, calls):
    topology = velquor.Topology.quarn()
    work = pairs(calls)

    def plan_all():
        for sender, receiver in work:
            topology.point_to_point(sender, receiver, 3)

    def loop_only():
        for sender, receiver in work:
            pass

    python_ns = best_of(5, plan_all) / calls * 1e9
    loop_ns = best_of(5, loop_only) / calls * 1e9
    cpp_ns = float(subprocess.run([helper, "p2p", str(calls)], check=True, capture_output=True, text=True).stdout)
    print(f"point_to_point from Python: {python_ns:8.1f} ns per plan (the Python loop alone {loop_ns:.1f} ns)")
    print(f"point_to_point in C++:      {cpp_ns:8.1f} ns per plan ({python_ns / cpp_ns:.0f} x)")


def compose_random(helper, rounds):
    description = subprocess.run([helper, "random"], check=True, capture_output=True, text=True).stdout
    transfers = velquor.read_exchange(description)
    dicts = json.loads(description)["transfers"]
    cpp_ms = float(subprocess.run([helper, "compose-random", str(rounds)], check=True, capture_output=True,
                                  text=True).stdout)
    objects_ms = best_of(rounds, lambda: velquor.compose_exchange(transfers)) * 1e3
    dicts_ms = best_of(rounds, lambda: velquor.compose_exchange(dicts)) * 1e3
    exchange = velquor.compose_exchange(transfers)
    print(f"random traffic: {len(transfers)} transfers, horizon {exchange.horizon}, "
          f"lower bound {exchange.lower_bound}")
    print(f"compose_exchange in C++:                  {cpp_ms:8.1f} ms")
    print(f"compose_exchange from Transfer objects:   {objects_ms:8.1f} ms")
    print(f"compose_exchange from dicts (JSON form):  {dicts_ms:8.1f} ms")
    build_ms = best_of(rounds, lambda: velquor.read_exchange(description)) * 1e3
    print(f"read_exchange of its JSON text:           {build_ms:8.1f} ms")
    verify_ms = best_of(rounds, lambda: velquor.verify_exchange(exchange)) * 1e3
    print(f"verify_exchange of the composed exchange: {verify_ms:8.1f} ms")
    words_ms = best_of(rounds, lambda: [p.words for p in velquor.compose_exchange(transfers).programs]) * 1e3
    print(f"compose, then every program's words:      {words_ms:8.1f} ms")
    # Two threads compose at once: the GIL is released while composing.
    def both():
        threads = [threading.Thread(target=velquor.compose_exchange, args=(transfers,)) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    both_ms = best_of(rounds, both) * 1e3
    print(f"two composes on two threads:              {both_ms:8.1f} ms ({2 * objects_ms / both_ms:.2f} x one thread)")


def dicts_against_objects(helper, rounds, fan):
    description = subprocess.run([helper, "random", str(fan)], check=True, capture_output=True, text=True).stdout
    transfers = velquor.read_exchange(description)
    dicts = json.loads(description)["transfers"]
    hex_dicts = [d | {"source": hex(d["source"]), "destination": hex(d["destination"])} for d in dicts]
    expected = velquor.compose_exchange(transfers).to_json()
    assert all(velquor.compose_exchange(items).to_json() == expected for items in (dicts, hex_dicts))
    objects_ms = best_of(rounds, lambda: velquor.compose_exchange(transfers)) * 1e3
    print(f"random traffic, {fan} receivers per tile: {len(transfers)} transfers")
    print(f"compose_exchange from {'Transfer objects:':<20}{objects_ms:8.1f} ms")
    for label, items in (("dicts, ints:", dicts), ('dicts, "0x" strings:', hex_dicts)):
        dicts_ms = best_of(rounds, lambda items=items: velquor.compose_exchange(items)) * 1e3
        print(f"compose_exchange from {label:<20}{dicts_ms:8.1f} ms ({dicts_ms / objects_ms:.2f} x Transfer objects)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("helper", help="path of velquor-python-bench-helper")
    parser.add_argument("--calls", type=int, default=200000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--fan", type=int, default=16, help="receivers per tile of the dicts-against-objects exchange")
    args = parser.parse_args()
    point_to_point(args.helper, args.calls)
    compose_random(args.helper, args.rounds)
    dicts_against_objects(args.helper, args.rounds, args.fan)


if __name__ == "__main__":
    main()
