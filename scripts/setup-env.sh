#!/usr/bin/env bash
# Creates .venv beside the project (once) and installs the project into it with
# the given extras, e.g. `scripts/setup-env.sh test`. An install of the same
# sources with the same extras is not repeated.
set -euo pipefail
cd "$(dirname "$0")/.."
extras="${1:-}"
if [ ! -x .venv/bin/python ]; then
  if ! python3 -m venv .venv 2>/dev/null; then
    # Debian's python3 ships venv separately.
    apt-get update -qq && apt-get install -y -qq python3-venv python3-dev g++ cmake >/dev/null
    rm -rf .venv
    python3 -m venv .venv
  fi
fi

# What the install is made of: the build files and the sources as they are now.
sources_key() {
  find pyproject.toml CMakeLists.txt src -type f -print0 2>/dev/null | sort -z | xargs -0 sha1sum | sha1sum | cut -d' ' -f1
}
stamp=.venv/.vexo-install
key="$(sources_key) ${extras}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  exit 0
fi
.venv/bin/python -m pip install -q --upgrade pip
.venv/bin/python -m pip install -q ".${extras:+[$extras]}"
echo "$key" > "$stamp"
