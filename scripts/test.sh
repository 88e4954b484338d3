#!/usr/bin/env bash
# Installs everything and runs the test suite in six environments (made by
# scripts/setup-env.sh):
#   main     .venv          newest pandas (3.x): every test, the browser test too
#   pandas2  .venv-pandas2  newest pandas 2.x: every test but the browser test
#   oldest   .venv-oldest   the oldest end of pyproject.toml's ranges (the
#                           oldest Python allowed, every runtime dependency at
#                           its lower bound): every test but the browser test
#   pandas21 .venv-pandas21 pandas 2.1.x and 2.2.x, where pandas' handling of
#   pandas22 .venv-pandas22 read-only memory changes: the tests of the frames
#                           over the registration's rows
#   asan     .venv-asan     modules built with AddressSanitizer and checked
#                           standard containers: the service's tests, the
#                           refit tests and the frames' tests
# VEXO_TEST_MAIN_ONLY=1 makes and runs the main one alone. Arguments go to
# every pytest run. Every run is made; the script fails if any of them failed.
set -euo pipefail
cd "$(dirname "$0")/.."
envs=(main)
[ "${VEXO_TEST_MAIN_ONLY:-}" = 1 ] || envs+=(pandas2 oldest pandas21 pandas22 asan)
# An environment that cannot be made (the oldest versions may not install on
# this machine's Python) is a failed run; the others still run.
# Without the main environment, whose wheel the others share, nothing runs.
unmade=()
for env in "${envs[@]}"; do
  if ! bash scripts/setup-env.sh "$env"; then
    [ "$env" != main ] || exit 1
    unmade+=("$env")
  fi
done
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
cd tests
results=() failures=0
run() {  # ENV VENV WHAT PYTEST-ARGUMENT...
  local env=$1 venv=$2 what=$3
  shift 3
  if [[ " ${unmade[*]} " == *" $env "* ]]; then
    results+=("$env, $what: FAILED (the environment could not be made: see setup-env.sh's errors above)")
    failures=$((failures + 1))
    return
  fi
  local versions
  versions="$("$venv/bin/python" -c 'import platform, IPython, ipywidgets, matplotlib, numpy, pandas, sklearn
print(f"Python {platform.python_version()}, pandas {pandas.__version__}, NumPy {numpy.__version__}, "
      f"scikit-learn {sklearn.__version__}, matplotlib {matplotlib.__version__}, "
      f"ipywidgets {ipywidgets.__version__}, IPython {IPython.__version__}")')"
  # Said by the environment itself where it is not what it stands for.
  if [ -s "$venv/.vexo-note" ]; then what+=" ($(cat "$venv/.vexo-note"))"; fi
  echo
  echo "==== vexo tests in the $env environment (${venv#../}: $versions): $what ===="
  local start=$SECONDS status=0
  "$@" || status=$?
  local outcome=passed
  if [ $status != 0 ]; then
    outcome="FAILED (pytest exit $status)"
    failures=$((failures + 1))
  fi
  results+=("$env ($versions), $what: $outcome in $((SECONDS - start)) s")
  echo "==== end of the $env environment's tests: $outcome ===="
}
pytest=(-m pytest -q -p no:cacheprovider)

run main ../.venv "every test" ../.venv/bin/python "${pytest[@]}" "$@"
if [ "${#envs[@]}" -gt 1 ]; then
  for env in pandas2 oldest; do
    run $env ../.venv-$env "every test but the browser test" \
      ../.venv-$env/bin/python "${pytest[@]}" --ignore=test_browser_demo.py "$@"
  done
  # What a frame over the registration's rows keeps sealed, and what it hands
  # out, follows what each pandas can do with read-only memory.
  frames=(test_private_rows.py test_handed_out_frames.py test_service_column_kinds.py test_pipeline.py
    test_setting_tab.py test_service_differential.py)
  for env in pandas21 pandas22; do
    run $env ../.venv-$env "the frames' tests" ../.venv-$env/bin/python "${pytest[@]}" "${frames[@]}" "$@"
  done
  # Python itself is not instrumented, so it loads the ASan runtime first, and
  # the C++ runtime with it: ASan finds the exceptions' entry points only in a
  # library loaded at start-up. pytest must leave the error stream alone
  # (--capture=sys): ASan writes its report there and ends the process.
  # Leaks are not looked for: the interpreter never frees much of what it holds.
  # A fault aborts, so that Python prints the test's stack, then ASan the C++
  # one (of a failed container check too).
  run asan ../.venv-asan "the service's tests, the refit tests and the frames' tests" env \
    LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:handle_abort=1 \
    ../.venv-asan/bin/python "${pytest[@]}" --capture=sys test_service_*.py test_refit.py test_private_rows.py test_handed_out_frames.py "$@"
fi

echo
echo "==== vexo test runs ===="
printf '%s\n' "${results[@]}"
exit $((failures > 0))
