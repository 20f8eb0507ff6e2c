#!/usr/bin/env bash
# The whole road through the tool: random exchanges of 10 thousand, 100
# thousand and 1 million transfers and the all-to-all (2,165,312 transfers),
# each read, composed and written by `velquor compose --jobs 1 --format json`
# at the default effort, three times. Prints one table of medians: the CPU
# seconds of each phase (the tool's --timings), the whole process's CPU
# seconds (user + system), its peak resident memory, the CPU time per
# transfer, and the horizon. The random million and the all-to-all also go
# through --cache: composed into an empty cache (a miss), then found in it
# (a hit, whose compose column is the cache's lookup).
#   Extra arguments go to every compose run, e.g. --jobs 2.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base bench python
cmake --preset bench >/dev/null
cmake --build --preset bench --target velquor-cli velquor-describe >/dev/null
work=build/bench-cli
mkdir -p "$work"
describe=build/bench/bench/velquor-describe
for size in 10000 100000 1000000; do
  [[ -s "$work/random-$size.json" ]] || "$describe" random "$size" >"$work/random-$size.json"
done
[[ -s "$work/all-to-all.json" ]] || "$describe" all-to-all >"$work/all-to-all.json"
exec /usr/bin/python3 - build/bench/cli/velquor "$work" "$@" <<'PY'
import os, re, shutil, subprocess, sys

tool, work, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
runs = [("random 10k", "random-10000", 10000), ("random 100k", "random-100000", 100000),
        ("random 1M", "random-1000000", 1000000), ("all-to-all", "all-to-all", 2165312)]
cache = os.path.join(work, "cache")


def measure(name, options=(), empty_cache=False):
    """The median of three runs by CPU: CPU seconds, the tool's laps, peak MiB and the horizon."""
    source = os.path.join(work, name + ".json")
    target = os.path.join(work, name + ".out.json")
    trials = []
    for _ in range(3):
        if empty_cache:
            shutil.rmtree(cache, ignore_errors=True)
        with open(target, "wb") as out:
            child = subprocess.Popen([tool, "compose", "--jobs", "1", "--timings", "--quiet", "--format", "json", source]
                                     + list(options) + extra, stdout=out, stderr=subprocess.PIPE)
            err = child.stderr.read().decode()
            _, status, usage = os.wait4(child.pid, 0)
        if status != 0:
            sys.exit("compose failed on %s: %s" % (name, err))
        laps = dict((k, float(v)) for k, v in re.findall(r"(\w+) ([0-9.]+) s", err))
        trials.append((usage.ru_utime + usage.ru_stime, laps, usage.ru_maxrss / 1024))
    trials.sort(key=lambda trial: trial[0])
    cpu, laps, peak = trials[1]
    with open(target, "rb") as out:
        horizon = re.match(rb'{"horizon":([0-9]+)', out.read(64)).group(1).decode()
    return cpu, laps, peak, horizon


print("| exchange | transfers | input MB | read s | compose s | write s | process CPU s | peak MiB | µs per transfer | horizon |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
per = []
rows = [(label, name, transfers, (), False) for label, name, transfers in runs]
# The large two through the cache: composed into an empty one, then found in it.
for label, name, transfers in runs[2:]:
    rows.append((label + ", cache miss", name, transfers, ("--cache", cache), True))
    rows.append((label + ", cache hit", name, transfers, ("--cache", cache), False))
for label, name, transfers, options, empty_cache in rows:
    cpu, laps, peak, horizon = measure(name, options, empty_cache)
    micro = cpu / transfers * 1e6
    if not options:
        per.append(micro)
    composed = laps.get("compose", laps.get("hit"))
    print("| %s | %d | %.0f | %.2f | %.2f | %.2f | %.2f | %.0f | %.2f | %s |" % (
        label, transfers, os.path.getsize(os.path.join(work, name + ".json")) / 1e6, laps["read"], composed,
        laps["write"], cpu, peak, micro, horizon))
shutil.rmtree(cache, ignore_errors=True)
print("\ntime per transfer, largest against smallest: %.2f" % (per[-1] / per[0]))
PY
