#!/usr/bin/env bash
# Builds the program (Linux) and starts it. With the player's game files in game_files/ (so that
# game_files/default.xbe exists) it plays the game; without them it plays the project's built-in
# demo, a synthetic game folder that the project's own tool writes into demo_game/ once
# (scripts/start.sh). Extra arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(vexlin)
if [[ ! -f game_files/default.xbe || "${VEXLIN_PLAY_DEMO:-0}" != 0 ]]; then
  echo "[run] no game files in $PWD/game_files: this starts vexlin's built-in demo, made by the project, not the" \
       "game. To play the game, copy its files into $PWD/game_files/ (so that game_files/default.xbe exists) and" \
       "run this again."
  targets+=(vexlin_make_game_files)
fi
bash scripts/setup-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vexlin/ccache}"
echo "[run] building ${targets[*]} in build/linux (the first build takes several minutes)"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target "${targets[@]}"
exec bash scripts/start.sh build/linux "$@"
