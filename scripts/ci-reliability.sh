#!/usr/bin/env bash
# Reliability lane, run after the normal tests: the whole test suite under the
# address and undefined-behaviour sanitizers, the threaded tests (the
# concurrency test, the composer's jobs, batch --jobs) under the thread
# sanitizer, and every fuzz target for 30 seconds from its corpus.
# Fails on any sanitizer report, test failure or fuzz finding.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base test browser fuzz
started=$SECONDS

section() { printf '\n== %s (%d s)\n' "$1" $((SECONDS - started)); }

section "asan: whole test suite"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

section "tsan: the threaded tests"
# Threads planning on one topology, the composer's crew at every job count,
# and batch --jobs answering blocks of lines: a race in the tool is a failed
# run, since the test preset's TSAN_OPTIONS halt on the first report.
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target velquor-concurrency-tests velquor-cli velquor-cli-tests
ctest --preset tsan -R '^(Concurrency|ComposerJobs)\.|^cli\.Batch|^cli\.Compose\.SameBytesForEveryJobCount$'

section "fuzz: every target for 30 s"
targets=()
for corpus in fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"
artifacts=build/fuzz/fuzz-artifacts
rm -rf "$artifacts" build/fuzz/fuzz-work
mkdir -p "$artifacts"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  # New inputs go to the first directory, so the committed corpus stays as it is.
  work=build/fuzz/fuzz-work/$target
  mkdir -p "$work"
  echo "-- fuzz_$target"
  if ! ./build/fuzz/fuzz/fuzz_"$target" -max_total_time=30 -seed=1 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$work" "fuzz/corpus/$target" \
      >"build/fuzz/fuzz-work/$target.log" 2>&1; then
    tail -n 40 "build/fuzz/fuzz-work/$target.log"
    echo "fuzz_$target: finding in $artifacts" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "build/fuzz/fuzz-work/$target.log" || true
done
if compgen -G "$artifacts/*" >/dev/null; then
  ls "$artifacts" >&2
  exit 1
fi

section "reliability lane passed"
