#!/usr/bin/env bash
# Installs what is missing (the base group alone), builds the tool preset,
# runs the self-checks, then the main job: composes the small exchange of
# examples/exchanges/small.json and prints its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base
cmake --preset tool >/dev/null
cmake --build --preset tool --parallel "$(nproc)" --target velquor-selfcheck velquor-cli
./build/tool/velquor/tests/velquor-selfcheck
echo
echo "$ velquor compose examples/exchanges/small.json"
./build/tool/cli/velquor compose examples/exchanges/small.json
