#!/usr/bin/env bash
# Installs everything and opens the demo dashboard in JupyterLab.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-env.sh demo
cd demo && exec ../.venv/bin/jupyter lab --ip=127.0.0.1 --no-browser --allow-root fairness_demo.ipynb "$@"
