#!/usr/bin/env bash
# Installs what is missing and builds the benchmark preset. Prints first the
# composer's tables: the exchange patterns (horizon, old and new lower
# bound, ratio, CPU and wall time, peak memory; velquor-compose-bench) and the
# small exchanges against their optimum (velquor-optima-bench); then runs
# every other benchmark with repetitions, interleaved at random so that a
# subject and its floor see the same load.
# Prints Google Benchmark's aggregates (mean, median, spread), then the
# summary (items per second, allocations per operation, ratios to the floors).
#   REPETITIONS (default 15), MIN_TIME in seconds (default 0.1); extra
#   arguments go to the benchmark binary, e.g. --benchmark_filter=multicast.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target velquor-bench velquor-compose-bench velquor-optima-bench >/dev/null
./build/bench/bench/velquor-compose-bench
echo
./build/bench/bench/velquor-optima-bench
echo
exec ./build/bench/bench/velquor-bench \
  --benchmark_repetitions="${REPETITIONS:-15}" \
  --benchmark_min_time="${MIN_TIME:-0.1}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  "$@"
