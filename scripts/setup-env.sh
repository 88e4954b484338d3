#!/usr/bin/env bash
# Makes the environments the project runs in, each a venv beside it, and
# installs the project into them. `setup-env.sh [ENV...]`, ENV one of
#   main     .venv          every extra (demo, tests, benchmarks), newest pandas
#   pandas2  .venv-pandas2  the tests' extra and pyarrow, newest pandas 2.x
#   oldest   .venv-oldest   the oldest end of pyproject.toml's ranges: the
#                           oldest Python that requires-python allows, every
#                           runtime dependency at its lower bound (the newest
#                           patch release of it), the tests' extra and pyarrow
#   pandas21 .venv-pandas21 pandas 2.1.x and 2.2.x, where pandas' handling of
#   pandas22 .venv-pandas22 read-only memory changes
#   asan     .venv-asan     the tests' extra and pyarrow, modules built with
#                           AddressSanitizer
# (main when none is named). Every environment but oldest and asan installs
# one wheel, built once into build/wheels/release/ (CMake's build in
# build/release/); oldest's is built for its Python (build/wheels/release-
# pyX.Y/), asan's apart (build/asan/, build/wheels/asan/).
# A wheel is built and an environment installed again only when the sources
# changed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- main

python_version() {  # PYTHON: its X.Y
  "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])'
}

make_venv() {  # VENV [PYTHON]
  local python=${2:-python3}
  if [ -x "$1/bin/python" ]; then
    [ "$(python_version "$1/bin/python")" = "$(python_version "$python")" ] && return
    rm -rf "$1"  # made with another Python
  fi
  if ! "$python" -m venv "$1" 2>/dev/null; then
    # Debian's python3 ships venv separately.
    echo "installing python3-venv, python3-dev, g++ and cmake with apt-get" >&2
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-venv python3-dev g++ cmake >/dev/null
    rm -rf "$1"
    "$python" -m venv "$1"
  fi
  "$1/bin/python" -m pip install -q --upgrade pip
}

# The lowest Python version requires-python allows (">=3.9": 3.9).
requires_python_floor() {
  sed -n 's/^requires-python *= *">= *\([0-9]*\.[0-9]*\)".*/\1/p' pyproject.toml
}

# The oldest Python that requires-python allows: python3.X on the PATH or
# pyenv's (whose shims on the PATH run only the version pyenv has selected),
# with venv, the oldest version found from the floor up; nothing (the default
# python3) where none is found below the default one.
oldest_python() {
  local floor default
  floor="$(requires_python_floor)"
  default="$(python_version python3)"
  local major=${floor%%.*} minor last=${default#*.}
  [ "$last" -gt "${floor#*.}" ] || last=$((${floor#*.} + 20))  # a default older than the floor is no fallback
  for ((minor = ${floor#*.}; minor < last; minor++)); do
    local version="$major.$minor" candidate
    while IFS= read -r candidate; do
      if [ "$(python_version "$candidate" 2>/dev/null)" = "$version" ] && "$candidate" -c 'import venv, ensurepip' 2>/dev/null; then
        echo "$candidate"
        return
      fi
    done < <(echo "python$version"
             printf '%s\n' "${PYENV_ROOT:-$HOME/.pyenv}/versions/$version".*/bin/"python$version" | sort -V -r)
  done
}

# Each runtime dependency of pyproject.toml at its lower bound, a line each:
# "pandas>=2.0,<4" gives "pandas==2.0.*", the newest patch release of the
# oldest version allowed. A dependency whose lower bound this cannot read
# fails it, rather than going unpinned.
dependency_floors() {
  local listed floors
  mapfile -t listed < <(sed -n '/^dependencies = \[/,/^\]/p' pyproject.toml | grep '^ *"')
  mapfile -t floors < <(printf '%s\n' "${listed[@]}" |
    sed -n 's/^ *"\([A-Za-z0-9_.-]*\) *>= *\([0-9.]*\)[,"].*/\1==\2.*/p')
  if [ "${#listed[@]}" = 0 ] || [ "${#listed[@]}" != "${#floors[@]}" ]; then
    echo "setup-env.sh: every runtime dependency in pyproject.toml needs a lower bound written NAME>=X.Y; these are:" >&2
    printf '%s\n' "${listed[@]}" >&2
    return 1
  fi
  printf '%s\n' "${floors[@]}"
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
# Each Python's wheel is built in a builder of that Python.
build_wheel() {  # VARIANT: release or asan; [PYTHON]
  local python=${2:-python3} out="build/wheels/$1" builder=build/venv
  if [ -n "${2:-}" ]; then
    out+="-py$(python_version "$python")"
    builder+="-py$(python_version "$python")"
  fi
  if [ -f "$out/.sources" ] && [ "$(cat "$out/.sources")" = "$key" ]; then
    return
  fi
  # pyproject.toml's build requirements, and Ninja for a parallel build.
  local tools=("scikit-build-core>=0.10,<2" "pybind11>=3.0,<4" ninja)
  if [ ! -f "$builder/.tools" ] || [ "$(cat "$builder/.tools")" != "${tools[*]}" ] ||
     [ "$(python_version "$builder/bin/python" 2>/dev/null)" != "$(python_version "$python")" ]; then
    make_venv "$builder" "$python"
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
  echo "building the $1 wheel of vexo for $("$builder/bin/python" -V) (about $takes minutes)" >&2
  local start=$SECONDS
  rm -rf "$out"
  "$builder/bin/python" -m pip wheel -q --no-deps --no-build-isolation "${settings[@]}" -w "$out" .
  echo "$key" > "$out/.sources"
  echo "built the $1 wheel in $((SECONDS - start)) s" >&2
}

install_env() {  # VENV VARIANT EXTRAS [REQUIREMENT...]; PYTHON in the environment names another Python
  local venv=$1 variant=$2 extras=$3 python=${PYTHON:-}
  shift 3
  local stamp="$venv/.vexo-install" wheels="build/wheels/$variant"
  [ -z "$python" ] || wheels+="-py$(python_version "$python")"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key ${python:-python3}" ]; then
    return
  fi
  build_wheel "$variant" ${python:+"$python"}
  echo "installing vexo with its extras $extras into $venv" >&2
  local start=$SECONDS
  make_venv "$venv" "${python:-python3}"
  # The wheel's version stays 0.1.0 from one build to the next: pip would
  # keep the installed one.
  if "$venv/bin/python" -m pip show -q vexo >/dev/null 2>&1; then
    "$venv/bin/python" -m pip uninstall -q -y vexo
  fi
  "$venv/bin/python" -m pip install -q "$(ls "$wheels"/vexo-*.whl)[$extras]" "$@"
  echo "$key ${python:-python3}" > "$stamp"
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
    oldest)
      floors_read="$(dependency_floors)"
      mapfile -t floors <<<"$floors_read"
      python="$(oldest_python)"
      # What the run of its tests says of it, where it is not the oldest end.
      note=""
      floor="$(requires_python_floor)"
      if [ "$(python_version "${python:-python3}")" != "$floor" ]; then
        note="no Python $floor with venv on this machine (python$floor on the PATH, or pyenv's): made with $("${python:-python3}" -V)"
        echo "$note" >&2
      fi
      PYTHON="$python" install_env .venv-oldest release test "${floors[@]}" "pyarrow<26"
      if [ -n "$note" ]; then echo "$note" > .venv-oldest/.vexo-note; else rm -f .venv-oldest/.vexo-note; fi ;;
    # The versions between, where pandas' handling of read-only memory
    # changes (2.1 builds on NumPy 1 only). pandas up to 2.1 hands a float
    # column's median to bottleneck where it is installed (Anaconda ships it):
    # the frames' tests take it both ways there. Elsewhere pandas' own code is
    # taken, as on a plain pip install.
    pandas21) install_env .venv-pandas21 release test "pandas==2.1.*" "numpy<2" "pyarrow<26" bottleneck ;;
    pandas22) install_env .venv-pandas22 release test "pandas==2.2.*" pyarrow ;;
    asan) install_env .venv-asan asan test pyarrow ;;
    *) echo "setup-env.sh: unknown environment $env (main, pandas2, oldest, pandas21, pandas22 or asan)" >&2; exit 2 ;;
  esac
done
