#!/usr/bin/env bash
# Builds the package-loader fuzzer (fuzz preset, clang) and runs it for a bounded time from the
# writer-made seeds. Usage: scripts/fuzz-packages.sh [SECONDS]   (default 60)
# Exits non-zero on a crash, hang, sanitizer report or leak the target finds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j3
corpus=build/fuzz/corpus
mkdir -p "$corpus"
build/fuzz/fuzz/vexlin_fuzz_seeds "$corpus"
build/fuzz/fuzz/vexlin_fuzz_packages -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix=build/fuzz/ "$corpus"
