#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (run as root). Usage:
#   scripts/setup-deps.sh            the Linux build and its tests
#   scripts/setup-deps.sh windows    also the Windows cross build and wine for its tests
#   scripts/setup-deps.sh fuzz       also clang and its libFuzzer runtime (fuzz preset)
# Several extras may be named at once (scripts/setup-deps.sh windows fuzz).
set -euo pipefail

want=(cmake ninja-build ccache g++ pkg-config python3 googletest libgtest-dev libbenchmark-dev libosmesa6-dev
      libssl-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev)
for extra in "$@"; do
  case "$extra" in
    fuzz) want+=(clang libclang-rt-14-dev) ;;
    windows) want+=(g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth libgl1-mesa-dri) ;;
    linux) ;;
    *) echo "[setup] unknown extra: $extra" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
