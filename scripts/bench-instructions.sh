#!/usr/bin/env bash
# Instructions executed by one iteration of each benchmark's timed loop,
# counted by callgrind: figures that do not move with the load of the
# machine. Each benchmark runs twice, one iteration each; the second run,
# past the first calls' lazy binding and heap growth, is the one counted.
# Then each subject's count as a multiple of its floor's.
#   scripts/bench-instructions.sh [regex]   (default: every benchmark)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base bench valgrind
cmake --preset bench >/dev/null
cmake --build --preset bench --target velquor-bench >/dev/null
bin=./build/bench/bench/velquor-bench
declare -A counts
printf '| Benchmark | instructions per iteration |\n|---|---:|\n'
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
for name in $("$bin" --benchmark_list_tests --benchmark_filter="${1:-.}"); do
  rm -f "$profile"/out*
  valgrind --tool=callgrind --callgrind-out-file="$profile/out" "$bin" --benchmark_filter="^${name}\$" \
    --benchmark_min_time=0 --benchmark_repetitions=2 >/dev/null 2>&1
  collected="$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$profile/out.2")"
  counts[$name]="$collected"
  printf '| `%s` | %s |\n' "$name" "$collected"
done
printf '\n| Subject / floor | instruction ratio |\n|---|---:|\n'
for pair in "multicast/receivers:1471 floor/multicast_rows/receivers:1471" \
            "point_to_point/all_pairs floor/point_to_point_rows/all_pairs" \
            "plan_host_to_tile/bytes:16384 floor/host_to_tile_chunks/bytes:16384"; do
  read -r subject floor <<<"$pair"
  if [[ -n "${counts[$subject]:-}" && -n "${counts[$floor]:-}" ]]; then
    printf '| `%s` | %s |\n' "$subject" "$(awk -v s="${counts[$subject]}" -v f="${counts[$floor]}" 'BEGIN { printf "%.2f", s / f }')"
  fi
done
