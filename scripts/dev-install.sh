#!/usr/bin/env bash
# Developer loop: `scripts/dev-install.sh NAME` keeps a venv and an incremental
# build directory of its own under /tmp (so several developers can build from
# one work tree at once) and installs the project into that venv.
set -euo pipefail
cd "$(dirname "$0")/.."
name="${1:?usage: dev-install.sh NAME}"
venv="/tmp/venv-$name"
if [ ! -x "$venv/bin/python" ]; then
  python3 -m venv "$venv"
  "$venv/bin/pip" install -q --upgrade pip
  "$venv/bin/pip" install -q "scikit-build-core>=0.10,<2" "pybind11>=3.0,<4"
fi
"$venv/bin/pip" install -q --no-build-isolation -C build-dir="/tmp/build-$name" ".[test]"
echo "installed into $venv; run tests with: cd tests && $venv/bin/python -m pytest"
