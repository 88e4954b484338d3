#!/usr/bin/env bash
# Installs everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-env.sh test
# Run from tests/ so that the source tree never shadows the installed package.
cd tests && exec ../.venv/bin/python -m pytest -q -p no:cacheprovider "$@"
