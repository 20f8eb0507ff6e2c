#!/usr/bin/env bash
# The timeline page of the all-to-all exchange: every tile multicasts 4 words
# to every other tile (1472 transfers, 2.2 million roles). Builds the release
# tool, writes the page, opens it in headless chromium and prints the page's
# size, the tool's time and the time until the page has drawn.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base browser python
cmake -S . -B build/all-to-all -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELQUOR_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/all-to-all --target velquor-cli -j2 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/all-to-all.json" <<'PY'
import json, sys
tiles = 1472
transfers = [{"name": f"from-{s}", "sender": s, "receivers": [r for r in range(tiles) if r != s], "words": 4,
              "source": "0x1000", "destination": hex(0x50000 + 16 * s)} for s in range(tiles)]
with open(sys.argv[1], "w") as out:
    json.dump({"transfers": transfers}, out)
PY
start=$(date +%s%N)
build/all-to-all/cli/velquor timeline "$work/all-to-all.json" -o "$work/all-to-all.html"
end=$(date +%s%N)
echo "page: $(stat -c %s "$work/all-to-all.html") bytes, written in $(((end - start) / 1000000)) ms"
# No virtual time: the page draws while it loads, and performance.now() is the real clock.
body=$(chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --disable-background-networking \
         --disable-component-update --no-first-run --window-size=1400,900 --user-data-dir="$work/profile" \
         --dump-dom "file://$work/all-to-all.html" 2>/dev/null | grep -o '<body[^>]*>')
echo "drawn: $(grep -o 'data-drawn-bars="[0-9]*"' <<<"$body"), first frame $(grep -o 'data-draw-ms="[0-9.]*"' <<<"$body") ms"
echo "page ready (from navigation start): $(grep -o 'data-ready-ms="[0-9.]*"' <<<"$body") ms"
