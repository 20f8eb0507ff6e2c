#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, ending with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base test browser python docs
cmake --workflow --preset dev --fresh
