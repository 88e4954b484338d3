#!/usr/bin/env bash
# Installs everything and opens the demo dashboard in JupyterLab.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-env.sh
# JupyterLab saves outputs and widget state into the notebook it shows, so it
# works on a copy of the tracked notebook (made once; delete it to start over).
cd demo
[ -f my_fairness_demo.ipynb ] || cp fairness_demo.ipynb my_fairness_demo.ipynb
exec ../.venv/bin/jupyter lab --ip=127.0.0.1 --no-browser --allow-root my_fairness_demo.ipynb "$@"
