#!/usr/bin/env bash
# Installs everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-env.sh
# The browser test drives the system's Chromium; run as root on Debian, this
# installs it when missing. Of its recommended packages (desktop daemons among
# them) only the fonts are wanted: the test measures text set in them. Where
# Chromium is not installed, that test skips and says why.
if ! command -v chromium >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
  echo "installing Chromium for the browser test" >&2
  { apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium fonts-liberation >/dev/null; } ||
    echo "Chromium could not be installed: the browser test will skip" >&2
fi
# Run from tests/ so that the source tree never shadows the installed package.
cd tests && exec ../.venv/bin/python -m pytest -q -p no:cacheprovider "$@"
