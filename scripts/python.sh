#!/usr/bin/env bash
# Builds the Python module without the test suite, in the build of
# scripts/demo.sh (build/tool) when there is one, and installs it where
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
# The tool preset's build, which scripts/demo.sh made: the module links the
# library built there (position-independent for this), so it is not built
# twice.
cmake --preset tool -DVELQUOR_BUILD_PYTHON=ON -DPython3_EXECUTABLE="$python" \
  -DVELQUOR_PYTHON_INSTALL_DIR="$site" >/dev/null
cmake --build --preset tool --parallel "$(nproc)" --target _velquor
cmake --install build/tool --component python --prefix "$prefix"
cd /
PYTHONPATH="$prefix/$site${PYTHONPATH:+:$PYTHONPATH}" "$python" -c \
  'import velquor; print("velquor", velquor.__version__, "installed in", velquor.__path__[0])'
