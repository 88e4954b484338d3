#!/usr/bin/env bash
# Creates .venv beside the project (once) and installs the project into it with
# every extra (demo, tests, benchmarks), so that one environment serves every
# command. An install of unchanged sources is not repeated.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x .venv/bin/python ]; then
  if ! python3 -m venv .venv 2>/dev/null; then
    # Debian's python3 ships venv separately.
    echo "installing python3-venv, python3-dev, g++ and cmake with apt-get" >&2
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-venv python3-dev g++ cmake >/dev/null
    rm -rf .venv
    python3 -m venv .venv
  fi
fi

# What the install is made of: the build files and the sources as they are now.
sources_key() {
  find pyproject.toml CMakeLists.txt src -type f -print0 2>/dev/null | sort -z | xargs -0 sha1sum | sha1sum | cut -d' ' -f1
}
stamp=.venv/.vexo-install
key="$(sources_key)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  exit 0
fi
# pip stays quiet while it compiles the extension modules.
echo "building and installing vexo with its extras into .venv (about 2 minutes)" >&2
.venv/bin/python -m pip install -q --upgrade pip
.venv/bin/python -m pip install -q ".[demo,test,bench]"
echo "$key" > "$stamp"
echo "vexo installed into .venv" >&2
