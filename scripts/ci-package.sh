#!/usr/bin/env bash
# Installs velquor, static and shared, into staging prefixes and builds two
# outside programs against each: one through its CMake package, one through
# pkg-config. The shared library must export the velquor namespace only, and
# its installed executables must run from a prefix moved elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base package
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  echo "== $kind library"
  cmake -S . -B "$work/build-$kind" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared \
        -DBUILD_TESTING=OFF -DVELQUOR_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build "$work/build-$kind" -j2 >/dev/null
  cmake --install "$work/build-$kind" --prefix "$work/stage-$kind" >/dev/null
  prefix="$work/stage-$kind"

  cmake -S tests/consumer -B "$work/consumer-$kind" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/consumer-$kind" >/dev/null
  LD_LIBRARY_PATH="$prefix/lib:${LD_LIBRARY_PATH:-}" "$work/consumer-$kind/consumer"

  libdir=$(dirname "$(find "$prefix" -name velquor.pc)")
  # shellcheck disable=SC2046
  g++ -std=c++23 tests/consumer/main.cpp -o "$work/pkg-consumer-$kind" \
      $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs velquor)
  LD_LIBRARY_PATH="$(dirname "$libdir"):${LD_LIBRARY_PATH:-}" "$work/pkg-consumer-$kind"

  if [ "$kind" = shared ]; then
    symbols=$(nm -D --defined-only -C "$(find "$prefix" -name 'libvelquor.so.*' | head -n 1)" \
              | awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }')
    if grep -v '^velquor::' <<<"$symbols" | grep -q . || grep -q '^velquor::detail' <<<"$symbols"; then
      echo "the shared library exports more than its public API:"
      grep -v '^velquor::' <<<"$symbols" || grep '^velquor::detail' <<<"$symbols"
      exit 1
    fi

    # The executables find the library through their relative run path, not
    # through the prefix they were installed to nor the environment.
    moved="$work/moved/elsewhere"
    mkdir -p "$work/moved"
    mv "$prefix" "$moved"
    plan=$(cd / && env -u LD_LIBRARY_PATH "$moved/bin/velquor" p2p 0 1286 --words 3)
    checks=$(cd / && env -u LD_LIBRARY_PATH "$moved/bin/velquor-selfcheck")
    head -n 1 <<<"$plan"
    tail -n 1 <<<"$checks"
    mv "$moved" "$prefix"
  fi
done
echo "consumers: 4 passed, 0 failed; the moved shared install runs"
