#!/usr/bin/env bash
# Builds the Python module without the test suite and installs it where
# Debian's /usr/bin/python3 finds it, then imports it:
#   bash scripts/python.sh [PREFIX]     (as root; PREFIX defaults to /usr/local)
# The package goes to PREFIX/lib/python3.X/dist-packages/velquor; under a
# prefix other than /usr/local, put that folder's parent on PYTHONPATH.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}
bash scripts/deps.sh base python
python=/usr/bin/python3
version=$("$python" -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")')
site="lib/python$version/dist-packages"
cmake --preset python -DVELQUOR_PYTHON_INSTALL_DIR="$site" >/dev/null
cmake --build --preset python --parallel "$(nproc)" --target _velquor
cmake --install build/python --component python --prefix "$prefix"
cd /
PYTHONPATH="$prefix/$site${PYTHONPATH:+:$PYTHONPATH}" "$python" -c \
  'import velquor; print("velquor", velquor.__version__, "installed in", velquor.__path__[0])'
