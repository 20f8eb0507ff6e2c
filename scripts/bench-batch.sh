#!/usr/bin/env bash
# A compiler's many exchanges through one batch: 1,000 compose requests that
# hold 50 distinct exchanges (6 to 42 transfers among 48 tiles, the default
# effort), each exchange 20 times in a shuffled order. Measures, as the whole
# process's CPU seconds (median of 3), the batch of the 50 alone, the batch of
# the 1,000, and the 1,000 with --cache into an empty directory and again
# into the one that run filled, and checks every run answers the same bytes.
#   Extra arguments go to every batch run, e.g. --jobs 2.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base
cmake --preset tool >/dev/null
cmake --build build/tool --target velquor-cli >/dev/null
work=build/bench-batch
mkdir -p "$work"
exec /usr/bin/python3 - build/tool/cli/velquor "$work" "$@" <<'PY'
import json, os, random, shutil, statistics, subprocess, sys

tool, work, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
rng = random.Random(34)


def exchange():
    tiles = rng.sample(range(1472), 48)
    transfers = []
    for t in range(rng.randint(6, 42)):
        sender = rng.choice(tiles)
        receivers = rng.sample([tile for tile in tiles if tile != sender], rng.randint(1, 3))
        transfer = {"name": "t%d" % t, "sender": sender, "receivers": receivers, "words": rng.randint(1, 128),
                    "source": 0x1000 + 512 * t, "destination": 0x50000 + 512 * t}
        if t and rng.random() < 0.2:
            transfer["after"] = ["t%d" % rng.randrange(t)]
        transfers.append(transfer)
    return {"transfers": transfers}


distinct = [json.dumps({"command": "compose", "description": exchange()}) for _ in range(50)]
requests = distinct * 20
rng.shuffle(requests)
files = {"50": os.path.join(work, "distinct.jsonl"), "1000": os.path.join(work, "requests.jsonl")}
for name, lines in (("50", distinct), ("1000", requests)):
    with open(files[name], "w") as out:
        out.write("\n".join(lines) + "\n")
cache = os.path.join(work, "cache")


def batch(requests_file, *options):
    """The answers, and the process's CPU seconds."""
    with open(requests_file, "rb") as source:
        child = subprocess.Popen([tool, "batch", *options, *extra], stdin=source, stdout=subprocess.PIPE)
        answers = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit("batch failed (%d) on %s" % (status, requests_file))
    return answers, usage.ru_utime + usage.ru_stime


runs = {"the 50, each once": [], "the 1,000": [], "the 1,000, --cache, first run": [],
        "the 1,000, --cache, second run": []}
answers = {}
for _ in range(3):
    answers["50"], cpu = batch(files["50"])
    runs["the 50, each once"].append(cpu)
    answers["1000"], cpu = batch(files["1000"])
    runs["the 1,000"].append(cpu)
    shutil.rmtree(cache, ignore_errors=True)
    first, cpu = batch(files["1000"], "--cache", cache)
    runs["the 1,000, --cache, first run"].append(cpu)
    second, cpu = batch(files["1000"], "--cache", cache)
    runs["the 1,000, --cache, second run"].append(cpu)
    if first != answers["1000"] or second != answers["1000"]:
        sys.exit("the cache changed the answers")
by_request = dict(zip(distinct, answers["50"].splitlines()))
if answers["1000"].splitlines() != [by_request[line] for line in requests]:
    sys.exit("the 1,000 requests were not answered as the 50")

print("| batch | CPU s (median of 3) | runs |")
print("|---|---:|---|")
median = {name: statistics.median(cpu) for name, cpu in runs.items()}
for name, cpu in runs.items():
    print("| %s | %.2f | %s |" % (name, median[name], ", ".join("%.2f" % c for c in cpu)))
print("\nthe 1,000 against the 50: %.2f" % (median["the 1,000"] / median["the 50, each once"]))
print("second --cache run against the first: %.1f %%" % (
    100 * median["the 1,000, --cache, second run"] / median["the 1,000, --cache, first run"]))
PY
