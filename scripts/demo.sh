#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the main job:
# the self-checks, then a point-to-point plan through the command-line tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target velquor-selfcheck velquor-cli
./build/release/velquor/tests/velquor-selfcheck
./build/release/cli/velquor p2p 0 1286 --words 3
