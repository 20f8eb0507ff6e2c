#!/usr/bin/env bash
# CI smoke test of the benchmark suite: installs what is missing, builds the
# bench preset and runs every benchmark for a single short iteration. It
# checks that each benchmark runs and reports; it asserts no timing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base bench
cmake --preset bench
cmake --build --preset bench --target velquor-bench velquor-compose-bench velquor-optima-bench
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
./build/bench/bench/velquor-bench --benchmark_min_time=0 --benchmark_format=console | tee "$out"
# A benchmark that failed its setup reports an error instead of figures.
if grep -q "ERROR OCCURRED" "$out"; then
  echo "ci-bench-smoke: a benchmark reported an error" >&2
  exit 1
fi
expected="$(./build/bench/bench/velquor-bench --benchmark_list_tests | wc -l)"
ran="$(grep -cE '^[a-z_/:0-9]+ +[0-9.]+ [mun]?s ' "$out" || true)"
if [[ "$ran" -ne "$expected" ]]; then
  echo "ci-bench-smoke: $ran of $expected benchmarks reported figures" >&2
  exit 1
fi
echo "ci-bench-smoke: all $expected benchmarks ran"

# The composer's tables on two small patterns: the tools that print them build and run.
./build/bench/bench/velquor-compose-bench --effort 0 ring relay-tree

# The whole road through the tool on a random exchange of 20,000 transfers:
# described, composed on two threads, and the document verified against it.
cmake --build --preset bench --target velquor-cli velquor-describe
road="$(mktemp -d)"
trap 'rm -f "$out"; rm -rf "$road"' EXIT
./build/bench/bench/velquor-describe random 20000 >"$road/random.json"
./build/bench/cli/velquor compose --jobs 2 --quiet --format json "$road/random.json" >"$road/composed.json"
./build/bench/cli/velquor verify --expect "$road/random.json" "$road/composed.json"
