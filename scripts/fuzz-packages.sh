#!/usr/bin/env bash
# The package-loader fuzzer alone (scripts/fuzz.sh runs every target):
#   scripts/fuzz-packages.sh [SECONDS]     explore for SECONDS (default 60) with a random seed
#   scripts/fuzz-packages.sh --fixed [RUNS]
#                                          the inputs of fuzz/regressions/packages/, then RUNS
#                                          (default 1000000) inputs from a fixed seed, the same
#                                          on every machine (see scripts/fuzz.sh)
# Exits non-zero on a crash, hang, sanitizer report or leak the target finds. A failing run with
# VEXLIN_FUZZ_HISTORY=<folder> set writes the inputs that led to it there (see the target).
set -euo pipefail
here=$(dirname "$0")
if [[ "${1:-}" == --fixed ]]; then
  VEXLIN_FUZZ_RUNS="${2:-1000000}" exec bash "$here/fuzz.sh" --fixed packages
fi
exec bash "$here/fuzz.sh" packages "${1:-60}"
