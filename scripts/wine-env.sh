# Environment for running the Windows build's tests under wine. Source it, then bracket the test
# run with wine_start / wine_stop:
#
#   xvfb-run -a bash -c 'source scripts/wine-env.sh; wine_start;
#                        ctest --test-dir build/windows --output-on-failure; rc=$?;
#                        wine_stop; exit $rc'
#
# Variables already set by the caller (WINEPREFIX, VEXLIN_CACHE_DIR) are kept.
#
# The prefix is the tree's own by default (build/wine-prefix in the clone this script lies in):
# two clones on one machine never share one, so that one run's wine_stop, which ends its prefix's
# wine server, never ends the server another clone's run is using.

VEXLIN_CACHE_DIR="${VEXLIN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vexlin}"
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX="$(cd "$(dirname "${BASH_SOURCE[0]:-$0}")/.." && pwd)/build/wine-prefix"
fi
export WINEPREFIX
# Wine's debug channels stay quiet (its error and fixme lines), but not its own messages: "-all"
# would also silence what wine says when a process cannot start (a library or the program that
# cannot be loaded, the server that cannot be reached), and a test process that died at its start
# would end with no word of why.
export WINEDEBUG=fixme-all,err-all
export WINEARCH=win64
# Tests must never wait on a message box.
export VEXLIN_NO_MSGBOX=1
# No gecko/mono install dialogs while the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Audio through a null ALSA device: wine's audio layer fails without a sound device.
mkdir -p "$VEXLIN_CACHE_DIR"
_vexlin_alsa_conf="$VEXLIN_CACHE_DIR/alsa-null.conf"
if [ ! -s "$_vexlin_alsa_conf" ]; then
  printf 'pcm.!default { type null }\nctl.!default { type null }\n' > "$_vexlin_alsa_conf"
fi
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$_vexlin_alsa_conf"
unset _vexlin_alsa_conf

# Make the prefix once (several seconds); later runs find it ready.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# A persistent server keeps each test from paying for wine's start-up. The first wine program
# also starts wine's helper processes (services, device and RPC hosts), which live as long as the
# server and keep the standard handles they were started with: start them here, detached from
# our output, or every test runner that reads a test's output through a pipe (CTest) waits for
# them until it times out.
wine_start() {
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

# Ends the persistent server and waits until wine has exited. Under xvfb-run this must finish
# before the script ends, or Xvfb is taken down while wine still uses it.
wine_stop() {
  wineserver -k
  wineserver -w
}
