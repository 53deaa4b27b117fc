#!/usr/bin/env bash
# Builds and runs every test: the Linux build, the AddressSanitizer/UBSan build, and the Windows
# cross build under wine. Usage: scripts/test.sh [linux] [asan] [windows] [fuzz]   (default: the
# first three; fuzz builds the libFuzzer targets with clang and runs them for 60 s)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
((${#presets[@]})) || presets=(linux asan windows)
deps=linux
for p in "${presets[@]}"; do [[ "$p" == windows ]] && deps=windows; done
bash scripts/setup-deps.sh "$deps"
for p in "${presets[@]}"; do [[ "$p" == fuzz ]] && bash scripts/setup-deps.sh fuzz; done

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vexlin/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=$(nproc)

for preset in "${presets[@]}"; do
  start=$(date +%s)
  if [[ "$preset" == fuzz ]]; then
    echo "=== fuzz: package loader, 60 s"
    bash scripts/fuzz-packages.sh 60
    continue
  fi
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests"
  if [[ "$preset" == windows ]]; then
    xvfb-run -a bash -c 'source scripts/wine-env.sh && wine_start && { ctest --preset windows -j "$0"; rc=$?; wine_stop; exit $rc; }' "$jobs"
  else
    ctest --preset "$preset" -j "$jobs"
  fi
  echo "=== $preset: done in $(( $(date +%s) - start )) s"
done
