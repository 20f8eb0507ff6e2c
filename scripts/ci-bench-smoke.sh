#!/usr/bin/env bash
# CI smoke test of the benchmark suite: installs what is missing, builds the
# bench preset and runs every benchmark for a single short iteration. It
# checks that each benchmark runs and reports; it asserts no timing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset bench
cmake --build --preset bench --target velquor-bench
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
