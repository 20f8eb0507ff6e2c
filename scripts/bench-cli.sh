#!/usr/bin/env bash
# The whole road through the tool: random exchanges of 10 thousand, 100
# thousand and 1 million transfers and the all-to-all (2,165,312 transfers),
# each read, composed and written by `velquor compose --jobs 1 --format json`
# at the default effort, three times. Prints one table of medians: the CPU
# seconds of each phase (the tool's --timings), the whole process's CPU
# seconds (user + system), its peak resident memory, the CPU time per
# transfer, and the horizon.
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
import os, re, subprocess, sys

tool, work, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
runs = [("random 10k", "random-10000", 10000), ("random 100k", "random-100000", 100000),
        ("random 1M", "random-1000000", 1000000), ("all-to-all", "all-to-all", 2165312)]
print("| exchange | transfers | input MB | read s | compose s | write s | process CPU s | peak MiB | µs per transfer | horizon |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
per = []
for label, name, transfers in runs:
    source = os.path.join(work, name + ".json")
    target = os.path.join(work, name + ".out.json")
    trials = []
    for _ in range(3):
        with open(target, "wb") as out:
            child = subprocess.Popen([tool, "compose", "--jobs", "1", "--timings", "--quiet", "--format", "json", source]
                                     + extra, stdout=out, stderr=subprocess.PIPE)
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
    micro = cpu / transfers * 1e6
    per.append(micro)
    print("| %s | %d | %.0f | %.2f | %.2f | %.2f | %.2f | %.0f | %.2f | %s |" % (
        label, transfers, os.path.getsize(source) / 1e6, laps["read"], laps["compose"], laps["write"], cpu,
        peak, micro, horizon))
print("\ntime per transfer, largest against smallest: %.2f" % (per[-1] / per[0]))
PY
