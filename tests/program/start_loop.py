#!/usr/bin/env python3
"""Starts the program many times on the synthetic game folder and stops each run with SIGTERM
shortly after start-up, counting the runs that did not end with code 0.

    start_loop.py BUILD_DIR [--starts 500] [--workers 4] [--work DIR] [--display NAME]

The runs share an X server of the script's own (Xvfb, started with -noreset; --display names
another instead): an X server that resets when its last client leaves refuses the connections
made while it resets, and runs ending together on a shared display would leave the next run
without its window. Each worker has its own copy of the game folder; a run that ends otherwise
than with code 0 keeps its folder (its run log and crash reports) under WORK/failed_<n>, with its
whole output in output.txt, and its last lines are printed. A run that dies silently (a run log
missing or empty, or neither a crash report nor the run's own "[LOG] exit" line), one that never
reaches the game's entry point, one still running 60 s after its stop signal and one that leaves a
process of its group running (killed then) are counted apart. On a sanitizer build the runs get
what sanitizer_env says. The last line gives the figures; the exit code is 0 only when every start
was made and ended with code 0. A work folder made by the script is removed when nothing failed.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from whole_program import own_display
import traceback

STARTED = "[BOOT] calling the entry point"
START_WAIT_S = 60
STOP_WAIT_S = 60


def sanitized_build(build):
    """Whether the build is one of the sanitizer presets (its CMake cache says so)."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            cache = f.read()
    except OSError:
        return False
    return any(f"{switch}:BOOL=ON" in cache for switch in ("VEXLIN_SANITIZE", "VEXLIN_TSAN"))


def sanitizer_env(env, work):
    """What a sanitizer build's runs need beside the plain environment. Without a session bus the
    message-bus library forks the program to start its launcher; a child forked while another
    thread holds the sanitizer's own lock spins on it for ever, so the runs get a bus address that
    does not answer. The leak check at the end gets whole stacks, so that the suppressions
    (SUPPRESSIONS) can name the system library whose own leak a report is: the graphics driver,
    built without frame pointers and unloaded before the check, leaves a stack of one frame
    otherwise."""
    env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + os.path.join(work, "no_session_bus"))
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "fast_unwind_on_malloc=0"]))
    env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), "suppressions=" + SUPPRESSIONS]))


SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "system_library_leaks.supp")


def end_group(pgid):
    """Kills what is left of a run's process group (processes the program forked): whether any was."""
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        return False
    return True


def one_start(program, folder, env, hold_s):
    """Runs the program once, in a process group of its own: its exit code (None when it had to
    be killed), its output lines, whether it reached the game's entry point and whether it left a
    process behind."""
    proc = subprocess.Popen([program], cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)
    lines = []
    started = threading.Event()
    reached = [False]

    def read():
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            lines.append(line)
            if STARTED in line:
                reached[0] = True
                started.set()
        started.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    code = None
    try:
        started.wait(START_WAIT_S)
        time.sleep(hold_s)
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        try:
            code = proc.wait(timeout=STOP_WAIT_S)
        except subprocess.TimeoutExpired:
            lines.append(f"[start_loop] killed: no exit within {STOP_WAIT_S} s of SIGTERM")
    finally:
        # Whatever went wrong here, no run outlives its start.
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        left = end_group(proc.pid)
        reader.join(10)
        proc.stdout.close()
    if left:
        lines.append("[start_loop] the run left a process of its group running: killed")
    return code, lines, reached[0], left


def run_log_sizes(folder):
    logs = os.path.join(folder, "logs")
    if not os.path.isdir(logs):
        return []
    return [(f, os.path.getsize(os.path.join(logs, f))) for f in sorted(os.listdir(logs))]


def crash_reports(folder):
    crashes = os.path.join(folder, "crashes")
    return sorted(os.listdir(crashes)) if os.path.isdir(crashes) else []


# Lines of the run log by which a run tells that it ends (so a code other than 0 with one of them
# and no crash report is an end the run explained, not a silent death).
TOLD_ENDS = ("[LOG] exit (", "[LOG] another stop signal while the run shuts down")


def run_log_tells_its_end(folder, logs):
    for name, size in logs:
        if size:
            with open(os.path.join(folder, "logs", name), encoding="utf-8", errors="replace") as f:
                if any(told in f.read() for told in TOLD_ENDS):
                    return True
    return False


def classify(code, reached, reports, logs, told, left):
    """The counts a run adds to beside "started": a list of keys of COUNTS. A silent death ends
    otherwise than with code 0 (not killed by the loop) with a run log missing or empty, or with
    neither a crash report nor its end told in the run log."""
    if code == 0 and reached and not left:
        return ["code 0"]
    keys = ["failed"]
    if left:
        keys.append("left a process")
    if code is None:
        keys.append("hung")
    if not reached:
        keys.append("not at the entry point")
    if reports:
        keys.append("with crash report")
    if code is not None and code != 0 and (not any(size for _, size in logs) or not (reports or told)):
        keys.append("silent deaths")
    return keys


COUNTS = ["started", "code 0", "failed", "with crash report", "silent deaths", "hung", "not at the entry point",
          "left a process", "loop errors"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--starts", type=int, default=500)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--work", default=None)
    parser.add_argument("--display", default=None, help="an X display to use instead of the loop's own")
    args = parser.parse_args()
    begin = time.monotonic()
    program = os.path.join(os.path.abspath(args.build), "vexlin")
    made_work = args.work is None
    work = args.work or tempfile.mkdtemp(prefix="vexlin_start_loop_")
    game = os.path.join(work, "game_files")
    if not os.path.isdir(game):
        subprocess.run([os.path.join(os.path.abspath(args.build), "tools", "vexlin_make_game_files"), game],
                       check=True, capture_output=True)
    env = dict(os.environ)
    env.setdefault("VEXLIN_AUDIO_OUTPUT", "null")
    if sanitized_build(args.build):
        sanitizer_env(env, work)
    xvfb = None
    if args.display:
        env["DISPLAY"] = args.display
    else:
        xvfb, env["DISPLAY"] = own_display(24, noreset=True)
        env.pop("XAUTHORITY", None)
    lock = threading.Lock()
    counts = {k: 0 for k in COUNTS}
    next_start = [0]

    def worker(k):
        folder = os.path.join(work, f"w{k}")
        rng = random.Random(k)
        while True:
            with lock:
                n = next_start[0]
                if n >= args.starts:
                    return
                next_start[0] += 1
            try:
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                shutil.copytree(game, os.path.join(folder, "game_files"))
                env_k = dict(env, VEXLIN_FB_SHOT_DIR=os.path.join(folder, "shots"))
                code, lines, reached, left = one_start(program, folder, env_k, rng.uniform(0.0, 1.0))
                reports, logs = crash_reports(folder), run_log_sizes(folder)
                told = run_log_tells_its_end(folder, logs)
            except Exception:
                with lock:
                    counts["loop errors"] += 1
                    print(f"start {n}: the loop failed:\n{traceback.format_exc()}")
                    sys.stdout.flush()
                continue
            keys = classify(code, reached, reports, logs, told, left)
            with lock:
                counts["started"] += 1
                for key in keys:
                    counts[key] += 1
                done = counts["started"]
                if done % 50 == 0:
                    print(f"[start_loop] {done} of {args.starts} starts, {counts['failed']} failed, "
                          f"{time.monotonic() - begin:.0f} s")
                    sys.stdout.flush()
                if keys == ["code 0"]:
                    continue
                kept = os.path.join(work, f"failed_{n}")
                shutil.rmtree(kept, ignore_errors=True)
                shutil.move(folder, kept)
                with open(os.path.join(kept, "output.txt"), "w", encoding="utf-8") as f:
                    f.write("\n".join(lines) + "\n")
                print(f"start {n}: code {code} ({', '.join(keys)}), {len(lines)} lines, run log {logs}, "
                      f"crash reports {reports}; kept in {kept}")
                for line in lines[-40:]:
                    print("    " + line)
                sys.stdout.flush()

    try:
        threads = [threading.Thread(target=worker, args=(k,)) for k in range(args.workers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        if xvfb:
            xvfb.terminate()
            try:
                xvfb.wait(10)
            except subprocess.TimeoutExpired:
                xvfb.kill()
                xvfb.wait()
    whole = counts["started"] == args.starts and counts["failed"] == 0 and counts["loop errors"] == 0
    print(", ".join(f"{counts[k]} {k}" for k in COUNTS) + f"; {time.monotonic() - begin:.0f} s")
    if whole and made_work:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if whole else 1


if __name__ == "__main__":
    sys.exit(main())
