#!/usr/bin/env bash
# Installs the missing Debian packages of the named groups (as root), e.g.
#   bash scripts/deps.sh base test browser
# Groups:
#   base      the compiler, CMake and the libraries the tool links; GoogleTest
#             for the self-check. Enough for scripts/demo.sh.
#   test      the test suite: gmock, zlib (the browser tests' screenshots) and
#             fuzzer/FuzzedDataProvider.h, shipped with the clang runtime, for
#             the fuzz corpora's replay.
#   browser   chromium, headless, for the timeline page's tests.
#   package   pkg-config, for the consumers of the installed package.
#   bench     Google Benchmark.
#   fuzz      clang 19 and its runtime: the asan, tsan and fuzz presets.
#   python    Debian's python3 with its headers, pybind11 and pytest: the
#             Python module and its tests; also the interpreter some scripts run.
#   docs      doxygen, for the API reference.
#   valgrind  callgrind, for scripts/bench-instructions.sh.
set -euo pipefail

declare -A groups=(
  [base]="g++ cmake make libspdlog-dev libfmt-dev libcli11-dev nlohmann-json3-dev libgtest-dev"
  [test]="libgmock-dev zlib1g-dev libclang-rt-19-dev"
  [browser]="chromium"
  [package]="pkg-config"
  [bench]="libbenchmark-dev"
  [fuzz]="clang-19 libclang-rt-19-dev"
  [python]="python3 python3-dev pybind11-dev python3-pybind11 python3-pytest"
  [docs]="doxygen"
  [valgrind]="valgrind"
)

usage() {
  echo "usage: scripts/deps.sh GROUP... (groups: base test browser package bench fuzz python docs valgrind)" >&2
  exit 2
}
(($#)) || usage
packages=()
for group in "$@"; do
  [[ -n "${groups[$group]:-}" ]] || usage
  read -r -a listed <<<"${groups[$group]}"
  packages+=("${listed[@]}")
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
