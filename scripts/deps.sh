#!/usr/bin/env bash
# Installs the Debian packages that velquor needs to build and test (as root).
# With --clang also clang-19, for the sanitizer and fuzz presets.
set -euo pipefail
# libclang-rt-19-dev provides fuzzer/FuzzedDataProvider.h: every build
# replays the fuzz corpora. The Python module is built with pybind11 for
# Debian's own interpreter, which has pytest; chromium runs the timeline
# page's tests headless; doxygen builds the API reference.
packages=(g++ cmake make pkg-config libspdlog-dev libfmt-dev libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev
          libbenchmark-dev libclang-rt-19-dev pybind11-dev python3-pybind11 python3-dev python3-pytest chromium doxygen)
if [[ "${1:-}" == "--clang" ]]; then
  packages+=(clang-19)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
