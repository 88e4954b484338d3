#!/usr/bin/env bash
# Makes the environments the project runs in, each a venv beside it, and
# installs the project into them. `setup-env.sh [ENV...]`, ENV one of
#   main     .venv          every extra (demo, tests, benchmarks), newest pandas
#   pandas2  .venv-pandas2  the tests' extra and pyarrow, newest pandas 2.x
#   oldest   .venv-oldest   the tests' extra and pyarrow, the oldest pandas and
#                           NumPy that pyproject.toml allows (2.0.x, 1.x)
#   asan     .venv-asan     the tests' extra and pyarrow, modules built with
#                           AddressSanitizer
# (main when none is named). main, pandas2 and oldest install one wheel, built
# once into build/wheels/release/ (CMake's build in build/release/); asan's is
# built apart (build/asan/, build/wheels/asan/).
# A wheel is built and an environment installed again only when the sources
# changed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- main

make_venv() {
  [ -x "$1/bin/python" ] && return
  if ! python3 -m venv "$1" 2>/dev/null; then
    # Debian's python3 ships venv separately.
    echo "installing python3-venv, python3-dev, g++ and cmake with apt-get" >&2
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-venv python3-dev g++ cmake >/dev/null
    rm -rf "$1"
    python3 -m venv "$1"
  fi
  "$1/bin/python" -m pip install -q --upgrade pip
}

# What a wheel and an install are made of: the build files, the sources and
# this script, as they are now.
sources_key() {
  find pyproject.toml CMakeLists.txt cmake src scripts/setup-env.sh -type f -print0 2>/dev/null |
    sort -z | xargs -0 sha1sum | sha1sum | cut -d' ' -f1
}
key="$(sources_key)"

# The wheels are built in a venv of their own without build isolation, so that
# its CMake build directory stays valid from one build to the next and a change
# rebuilds only what it touches.
builder=build/venv
build_wheel() {  # VARIANT: release or asan
  local out="build/wheels/$1"
  if [ -f "$out/.sources" ] && [ "$(cat "$out/.sources")" = "$key" ]; then
    return
  fi
  # pyproject.toml's build requirements, and Ninja for a parallel build.
  local tools=("scikit-build-core>=0.10,<2" "pybind11>=3.0,<4" ninja)
  if [ ! -f "$builder/.tools" ] || [ "$(cat "$builder/.tools")" != "${tools[*]}" ]; then
    make_venv "$builder"
    "$builder/bin/python" -m pip install -q "${tools[@]}"
    echo "${tools[*]}" > "$builder/.tools"
  fi
  local settings=(-C build-dir="build/$1/{wheel_tag}")
  if [ "$1" = asan ]; then
    settings+=(-C cmake.define.VEXO_SANITIZE=ON -C cmake.build-type=RelWithDebInfo)
  fi
  # pip stays quiet while it compiles the extension modules.
  local takes=4
  [ "$1" = release ] || takes=7
  echo "building the $1 wheel of vexo (about $takes minutes)" >&2
  local start=$SECONDS
  rm -rf "$out"
  "$builder/bin/python" -m pip wheel -q --no-deps --no-build-isolation "${settings[@]}" -w "$out" .
  echo "$key" > "$out/.sources"
  echo "built the $1 wheel in $((SECONDS - start)) s" >&2
}

install_env() {  # VENV VARIANT EXTRAS [REQUIREMENT...]
  local venv=$1 variant=$2 extras=$3
  shift 3
  local stamp="$venv/.vexo-install"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
    return
  fi
  build_wheel "$variant"
  echo "installing vexo with its extras $extras into $venv" >&2
  local start=$SECONDS
  make_venv "$venv"
  # The wheel's version stays 0.1.0 from one build to the next: pip would
  # keep the installed one.
  if "$venv/bin/python" -m pip show -q vexo >/dev/null 2>&1; then
    "$venv/bin/python" -m pip uninstall -q -y vexo
  fi
  "$venv/bin/python" -m pip install -q "$(ls "build/wheels/$variant"/vexo-*.whl)[$extras]" "$@"
  echo "$key" > "$stamp"
  echo "vexo installed into $venv in $((SECONDS - start)) s" >&2
}

for env in "$@"; do
  case "$env" in
    main) install_env .venv release demo,test,bench ;;
    # Arrow-backed columns are tested where pyarrow is: everywhere but in
    # main, whose pandas 3 keeps its text dtype in Python objects (wherever
    # pyarrow is installed, pandas 3 keeps text in Arrow memory).
    pandas2) install_env .venv-pandas2 release test "pandas<3" pyarrow ;;
    # pyarrow 26 needs NumPy 2 without telling pip.
    oldest) install_env .venv-oldest release test "pandas==2.0.*" "numpy<2" "pyarrow<26" ;;
    # The versions between, where pandas' handling of read-only memory
    # changes (2.1 builds on NumPy 1 only).
    pandas21) install_env .venv-pandas21 release test "pandas==2.1.*" "numpy<2" "pyarrow<26" ;;
    pandas22) install_env .venv-pandas22 release test "pandas==2.2.*" pyarrow ;;
    asan) install_env .venv-asan asan test pyarrow ;;
    *) echo "setup-env.sh: unknown environment $env (main, pandas2, oldest, pandas21, pandas22 or asan)" >&2; exit 2 ;;
  esac
done
