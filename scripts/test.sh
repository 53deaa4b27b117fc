#!/usr/bin/env bash
# Builds and runs every test: the Linux build, the AddressSanitizer/UBSan build, the
# ThreadSanitizer build (the threaded suites, one process per suite), the Windows cross build
# under wine, and the libFuzzer targets (clang; each target's saved regressions, then a fixed run
# of its inputs: scripts/fuzz.sh lists them).
# Usage: scripts/test.sh [linux] [asan] [tsan] [windows] [fuzz]   (default: all five)
# Every preset named runs even when an earlier one fails; the run ends with each preset's result
# and time, and fails when any preset failed.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
((${#presets[@]})) || presets=(linux asan tsan windows fuzz)
extras=()
for p in "${presets[@]}"; do [[ "$p" == windows || "$p" == fuzz ]] && extras+=("$p"); done
bash scripts/setup-deps.sh "${extras[@]}"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vexlin/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Parallel jobs of the builds and tests: the machine's processors, or VEXLIN_TEST_JOBS where the
# machine is shared.
jobs=${VEXLIN_TEST_JOBS:-$(nproc)}

# The suites whose code runs on more than one thread (kernel timers, DPCs and waits, overlapped
# file I/O, the push-buffer thread, the transform and raster workers, start-up's threads and the
# platform's, the interrupt gate, the graphics runtime end to end, the USB controllers' frame thread,
# the host pads' scan, the audio frame thread and outputs, the frame window, movies, frame
# publication, the USB stack on its timer and frame threads (also under the game's pad read and the
# controller-reading motion pipeline), the NV2A register-window hook's
# trapped accesses beside the frame window's reads, the particle effects' frame loop beside the
# push-buffer thread), run under ThreadSanitizer. Any report fails the run.
TSAN_SUITES=(
  KernelTimersTest KernelSyncTest KernelLibraryTest KernelBridgeTest KernelFilesTest FileCalls SystemServices
  Nv2aSubsystems Nv2aTest Nv2aKickTest XformPoolTest RasterTest SceneFrames SceneTest BatchBackendTest
  FrameLoop ObjectUpdate ServicesTest StartupTest LockedRmwTest GuestWindowTest PlatformThreads PlatformTrapTest
  KernelIrqTest Nv2aRunawayTest RenderScene EffectFrame OhciTest Nv2aHookTrap
  SdlPadsTest AudioOutputQueue AudioOutputWait SdlAudioOutput ApuThread ApuPacing ApuHostStats DsoundFrameThread
  Dsound3dFrameThread FrameWindowTest FrameWindowSceneTest SdlFrameWindow SdlWindowInputTest OverlaySdlTest
  VideoTest VideoClipTest PublishTest PublishTarget UsbEnumerationTest UsbMemoryUnitTest
  UsbTitleImageTest ApuFastDevice PadPipeline PadPipelineKeyTap ProgressSignal Nv2aFenceRecheckTest D3dWaitsAsleep
)

# Tests left out there: the thread dump signals every thread of the process for its stack, and
# ThreadSanitizer's own background thread never answers; and two tests of the frame window that
# run on one thread but take half a minute each under it (600 window passes of the dumps; 200
# screenshots killed in child processes).
TSAN_SKIP="ServicesTest.ThreadDumpListsEveryThreadWithItsStack:FrameWindowTest.ScreenshotsAndWindowDumps"
TSAN_SKIP+=":FrameWindowTest.KilledScreenshotsLeaveNoBrokenPicture"

# Runs one suite of the ThreadSanitizer build in its own process; its output is shown when it fails.
tsan_suite() {
  local suite=$1 log=build/tsan/suites/$1.log
  # As under ctest: no message boxes, and the null audio output (no host sound device).
  # The device-register traps serve a guest access inside the fault handler of the thread that made
  # it (a synchronous fault, never raised inside the allocator), and that work logs and allocates:
  # signal-unsafe calls are not reported. A suite that hangs is stopped after 15 minutes and fails
  # with its output, as ctest's time-out does for the other presets.
  if TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:report_signal_unsafe=0" VEXLIN_NO_MSGBOX=1 VEXLIN_AUDIO_OUTPUT=null \
    timeout -k 10 900 build/tsan/tests/vexlin_tests --gtest_filter="$suite.*:*/$suite.*-$TSAN_SKIP" >"$log" 2>&1; then
    echo "[tsan] $suite: $(grep -E '^\[  PASSED  \]' "$log" | tail -1)"
  else
    echo "[tsan] $suite: FAILED; the end of its output ($log):"
    tail -n 80 "$log"
    return 1
  fi
}
export -f tsan_suite
export TSAN_SKIP

# Routine, data and register addresses, method numbers and message ids are written once in the
# program's code, game code keeps its state in its folders' state structs and host code in its
# subsystems' state records (scripts/host-globals.txt lists what is left to move); no include of
# the program's code runs up the layers; the README's table of pending routines is the one the
# script prints. A failing check is reported with the presets' results, after them.
results=()
failed=0
for check in "check-names.py" "check-layers.py" "pending-table.py --check README.md"; do
  read -r -a command <<<"$check"
  if python3 "scripts/${command[0]}" "${command[@]:1}"; then
    result=passed
  else
    result=FAILED
    failed=1
  fi
  results+=("$(printf '%-8s %-7s %s' check "$result" "${command[0]}")")
done

# Runs one preset: its build and its tests (the fuzz preset: scripts/fuzz.sh builds and runs it).
run_preset() {
  local preset=$1
  if [[ "$preset" == fuzz ]]; then
    echo "=== fuzz: every target's regressions and fixed run"
    bash scripts/fuzz.sh --fixed
    return
  fi
  echo "=== $preset: configure and build"
  # A warning in the program's own code fails every build (the presets turn this on too, and
  # scripts/fuzz.sh configures the fuzz build from its preset).
  cmake --preset "$preset" -DVEXLIN_WERROR=ON >/dev/null
  # The Linux build builds everything (the benchmarks and tools too, so that a change that breaks
  # them shows); the others only what their tests run: the test program, and where the
  # whole-program test runs (not on the sanitizer builds) the program and the game-folder writer.
  local targets=()
  [[ "$preset" != linux ]] && targets=(--target vexlin_tests)
  [[ "$preset" == windows ]] && targets+=(vexlin vexlin_make_game_files)
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
  echo "=== $preset: tests"
  if [[ "$preset" == windows ]]; then
    # A wine process now and then dies at start with no output at all, and with many wine
    # processes at once a Direct3D 11 frame test now and then reads back an empty frame (the
    # trail and particle-field frames, once each in a few runs); a failed test gets two more runs
    # there (a test that fails three times still fails the run).
    # The audio outputs' test for a machine without a sound device runs once more without wine-env's
    # null ALSA device (it skips, saying so, where the machine has a sound card of its own).
    xvfb-run -a bash -c 'source scripts/wine-env.sh && wine_start && { ctest --preset windows -j "$0" --repeat until-pass:3; rc=$?;
      env -u ALSA_CONFIG_PATH VEXLIN_AUDIO_OUTPUT=null wine build/windows/tests/vexlin_tests.exe --gtest_filter=WindowsAudioOutput.NoSoundDeviceOpensNeitherOutput \
        >build/windows/no-sound-device.log 2>&1 || { echo "[windows] no-sound-device test failed:"; tail -n 30 build/windows/no-sound-device.log; rc=1; };
      wine_stop; exit $rc; }' "$jobs"
  elif [[ "$preset" == tsan ]]; then
    rm -rf build/tsan/suites
    mkdir -p build/tsan/suites
    printf '%s\n' "${TSAN_SUITES[@]}" | xargs -P "$jobs" -I{} bash -c 'tsan_suite "$1"' _ {}
  else
    # A suite that fails is run once more, as under wine, and both runs' output stays in the log:
    # a rare failure that depends on the machine's load (a host library's per-thread data caught
    # by the leak check while a stop signal ends the run) does not hold a change that is sound.
    ctest --preset "$preset" -j "$jobs" --repeat until-pass:2
  fi
}

# Every preset asked for runs, whatever an earlier one gave, so that one red build does not hide
# how the others fare; each one's result and time are listed at the end, and the command fails
# when any preset failed.
for preset in "${presets[@]}"; do
  start=$(date +%s)
  # The preset runs in a subshell that stops at its first failing command (errexit is ignored in
  # a command whose status is tested, so the status is taken after it).
  set +e
  (set -euo pipefail; run_preset "$preset")
  rc=$?
  set -e
  if ((rc == 0)); then result=passed; else result=FAILED; failed=1; fi
  seconds=$(( $(date +%s) - start ))
  echo "=== $preset: $result in $seconds s"
  # VEXLIN_TEST_PRUNE=1 (CI sets it): a preset that passed leaves its build tree, so that the
  # five trees (several gigabytes, most of it the sanitizer builds) never stand on the disk at
  # once; a failed preset's tree stays with its logs.
  # The disk's free space is told after each preset: a full disk fails builds in ways that
  # name no cause.
  echo "=== $preset: $(df -h --output=avail . | tail -1 | tr -d ' ') free on the disk"
  if [[ "${VEXLIN_TEST_PRUNE:-0}" == 1 && "$result" == passed ]]; then rm -rf "build/$preset"; fi
  results+=("$(printf '%-8s %-7s %6d s' "$preset" "$result" "$seconds")")
done
echo "=== results"
printf '  %s\n' "${results[@]}"
exit "$failed"
