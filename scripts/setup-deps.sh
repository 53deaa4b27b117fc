#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (run as root). Usage:
#   scripts/setup-deps.sh            the Linux build and its tests
#   scripts/setup-deps.sh windows    also the Windows cross build and wine for its tests
#   scripts/setup-deps.sh fuzz       also clang and its libFuzzer runtime (fuzz preset)
# SDL3 (gamepads, keyboard and mouse events, audio output) comes from the system where pkg-config
# finds it; Debian 12 has none, so it is built once from Debian 13's source package as a static
# library under $HOME/.cache/vexlin/sdl3 (CMake finds it there); later runs find it and do nothing.
# Several extras may be named at once (scripts/setup-deps.sh windows fuzz).
set -euo pipefail

# xvfb, xauth and xdotool: the whole-program test runs the program on an Xvfb display and presses
# its keys. lld: the Linux builds link with it (the build falls back to the default linker without).
want=(cmake ninja-build ccache g++ pkg-config python3 googletest libgtest-dev libbenchmark-dev libosmesa6-dev
      libssl-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev xvfb xauth xdotool lld)
for extra in "$@"; do
  case "$extra" in
    fuzz) want+=(clang libclang-rt-14-dev) ;;
    # The GStreamer plugins give wine's Media Foundation its WMV, WMA and AVI decoders.
    windows) want+=(g++-mingw-w64-x86-64-posix wine wine64 libgl1-mesa-dri gstreamer1.0-libav
                    gstreamer1.0-plugins-ugly gstreamer1.0-plugins-good) ;;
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

# ---------------------------------------------------------------- SDL3
SDL3_PREFIX="$HOME/.cache/vexlin/sdl3"
sdl3_build() {
  local work list=/etc/apt/sources.list.d/vexlin-sdl3-src.sources src
  # Build dependencies: SDL loads these libraries at run time; their headers select its drivers.
  local deps=(dpkg-dev libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev libxss-dev
              libxtst-dev libxkbcommon-dev libwayland-dev wayland-protocols libegl-dev libgl-dev libasound2-dev
              libpulse-dev libpipewire-0.3-dev libudev-dev libdbus-1-dev)
  export DEBIAN_FRONTEND=noninteractive
  echo "[setup] SDL3: building a static library from Debian 13's source package into $SDL3_PREFIX"
  apt-get install -y -qq "${deps[@]}" >/dev/null
  work=$(mktemp -d)
  # The source line lives only while the source is fetched.
  trap 'rm -f "$list"; rm -rf "$work"; trap - RETURN' RETURN
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' >"$list"
  apt-get update -qq
  (cd "$work" && apt-get source -qq libsdl3 >"$work/source.log" 2>&1) || { cat "$work/source.log" >&2; rm -f "$list"; apt-get update -qq; return 1; }
  rm -f "$list"
  apt-get update -qq
  src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'libsdl3-*' | head -1)
  [[ -n "$src" ]] || { echo "[setup] SDL3: the source package did not unpack" >&2; return 1; }
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$SDL3_PREFIX" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; return 1; }
  cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; return 1; }
  rm -rf "$SDL3_PREFIX"
  cmake --install "$work/build" >/dev/null
  # Written last: a build cut short is made again by the next run.
  basename "$src" >"$SDL3_PREFIX/SOURCE"
}
if ! pkg-config --exists sdl3 2>/dev/null && [[ ! -f "$SDL3_PREFIX/SOURCE" ]]; then
  start=$(date +%s)
  sdl3_build
  echo "[setup] SDL3 built in $(( $(date +%s) - start )) s"
fi
