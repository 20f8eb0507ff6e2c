#!/usr/bin/env bash
# The Python benchmark: builds the module and the C++ helper optimised (in
# build/python-bench), then times a point-to-point plan from Python against
# the C++ call and the composing of the random-traffic exchange.
#   Extra arguments go to python/bench/bench.py (--calls, --rounds).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base bench python
build=build/python-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELQUOR_BUILD_PYTHON=ON \
      -DVELQUOR_BUILD_BENCH=ON -DVELQUOR_BUILD_CLI=OFF -DVELQUOR_BUILD_EXAMPLES=OFF \
      -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" -j2 --target _velquor velquor-python-bench-helper >/dev/null
PYTHONPATH="$build/python" exec /usr/bin/python3 python/bench/bench.py "$build/python/bench/velquor-python-bench-helper" "$@"
