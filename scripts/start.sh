#!/usr/bin/env bash
# Starts a built program from the repository: the game when game_files/default.xbe is there, else
# the project's built-in demo. The demo's game folder is written by the project's own tool
# (BUILD_DIR/tools/vexlin_make_game_files) into demo_game/game_files (VEXLIN_DEMO_DIR names another
# folder than demo_game) when it is missing or older than the tool, and the demo runs with
# demo_game/ as its working folder, so its saves, logs and settings stay there.
# VEXLIN_PLAY_DEMO=1 starts the demo even where the game's files are. A Windows build (vexlin.exe)
# runs under wine. The run command and the whole-program test start the program through here.
#   scripts/start.sh BUILD_DIR [program arguments]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
cd "$(dirname "$0")/.."
root=$PWD
run=()
exe=$build/vexlin
if [[ ! -x "$exe" && -f "$build/vexlin.exe" ]]; then
  run=(wine)
  exe=$build/vexlin.exe
fi
if [[ -f game_files/default.xbe && "${VEXLIN_PLAY_DEMO:-0}" == 0 ]]; then
  exec "${run[@]}" "$exe" "$@"
fi
demo=${VEXLIN_DEMO_DIR:-$root/demo_game}
tool=$build/tools/vexlin_make_game_files${run:+.exe}
mkdir -p "$demo"
cd "$demo"
if [[ ! -f game_files/default.xbe || "$tool" -nt game_files/default.xbe ]]; then
  echo "[run] writing the built-in demo's game folder: $demo/game_files"
  rm -rf game_files.new
  # Written beside, then moved into place: a write cut short leaves no half folder behind.
  "${run[@]}" "$tool" game_files.new --title "vexlin demo"
  rm -rf game_files
  mv game_files.new game_files
fi
echo "[run] starting the built-in demo in $demo (made by the project, not the game)"
exec "${run[@]}" "$exe" "$@"
