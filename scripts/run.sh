#!/usr/bin/env bash
# Builds the program (Linux) and starts it from the repository's folder, where it looks for the
# player's game files in game_files/. Extra arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vexlin/ccache}"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target vexlin
exec build/linux/vexlin "$@"
