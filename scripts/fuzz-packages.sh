#!/usr/bin/env bash
# Builds the package-loader fuzzer (fuzz preset, clang) and runs it from the writer-made seeds.
#   scripts/fuzz-packages.sh [SECONDS]   explore for SECONDS (default 60) with a random seed
#   scripts/fuzz-packages.sh --fixed [RUNS]
#                                        the test run: the inputs of fuzz/regressions/, then RUNS
#                                        (default 1000000) inputs from a fixed seed with address
#                                        randomisation off, so every machine runs the same inputs
# Exits non-zero on a crash, hang, sanitizer report or leak the target finds. A failing run with
# VEXLIN_FUZZ_HISTORY=<folder> set writes the inputs that led to it there (see the target).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=explore
if [[ "${1:-}" == --fixed ]]; then mode=fixed; shift; fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
fuzzer=build/fuzz/fuzz/vexlin_fuzz_packages
# The target reads every input as a file of a temporary game folder: keep that folder in memory
# where the machine has a memory file system.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
corpus=build/fuzz/corpus
options=(-timeout=10 -rss_limit_mb=4096 -artifact_prefix=build/fuzz/)

if [[ "$mode" == explore ]]; then
  mkdir -p "$corpus"
  build/fuzz/fuzz/vexlin_fuzz_seeds "$corpus"
  exec "$fuzzer" -max_total_time="${1:-60}" "${options[@]}" "$corpus"
fi

runs="${1:-1000000}"
if compgen -G "fuzz/regressions/*" >/dev/null; then
  echo "[fuzz] replaying fuzz/regressions"
  "$fuzzer" "${options[@]}" fuzz/regressions/*
fi
# A fresh corpus from the seeds alone, so that earlier runs on this machine change nothing.
rm -rf "$corpus"
mkdir -p "$corpus"
build/fuzz/fuzz/vexlin_fuzz_seeds "$corpus"
fixed=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed=(setarch "$(uname -m)" -R)
else
  echo "[fuzz] address randomisation cannot be turned off here; the run may differ between machines"
fi
"${fixed[@]}" "$fuzzer" -seed=1 -runs="$runs" "${options[@]}" "$corpus"
