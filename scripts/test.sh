#!/usr/bin/env bash
# Builds and runs every test: the Linux build, the AddressSanitizer/UBSan build, the Windows cross
# build under wine, and the package-loader fuzzer (clang/libFuzzer, a fixed run of a million inputs).
# Usage: scripts/test.sh [linux] [asan] [windows] [fuzz]   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
((${#presets[@]})) || presets=(linux asan windows fuzz)
extras=()
for p in "${presets[@]}"; do [[ "$p" == windows || "$p" == fuzz ]] && extras+=("$p"); done
bash scripts/setup-deps.sh "${extras[@]}"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vexlin/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=$(nproc)

# Routine addresses and NV2A method numbers are written once in the program's code.
python3 scripts/check-names.py

for preset in "${presets[@]}"; do
  start=$(date +%s)
  if [[ "$preset" == fuzz ]]; then
    echo "=== fuzz: package loader, the fixed run"
    bash scripts/fuzz-packages.sh --fixed
    continue
  fi
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests"
  if [[ "$preset" == windows ]]; then
    # A wine process now and then dies at start with no output at all; a failed test gets one more
    # run there (a test that fails twice still fails the run).
    xvfb-run -a bash -c 'source scripts/wine-env.sh && wine_start && { ctest --preset windows -j "$0" --repeat until-pass:2; rc=$?; wine_stop; exit $rc; }' "$jobs"
  else
    ctest --preset "$preset" -j "$jobs"
  fi
  echo "=== $preset: done in $(( $(date +%s) - start )) s"
done
