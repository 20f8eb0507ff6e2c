#!/usr/bin/env bash
# Installs what is missing (the base group alone), builds the tool preset and
# runs the main job: the self-checks, then a point-to-point plan through the
# command-line tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base
cmake --preset tool >/dev/null
cmake --build --preset tool --parallel "$(nproc)" --target velquor-selfcheck velquor-cli
./build/tool/velquor/tests/velquor-selfcheck
./build/tool/cli/velquor p2p 0 1286 --words 3
