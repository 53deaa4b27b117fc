#!/usr/bin/env python3
"""CPU per presented frame of the real program in gameplay, split by thread.

Runs the built program on the synthetic game folder (the run command's demo), takes it
through the front end into the level "lev0" with the whole-program test's own key presses (or,
with --level lev1, wins lev0 and goes on into "lev1", the folder's heaviest level), lets
gameplay settle, then reads every thread's CPU time (/proc/PID/task/TID/schedstat, nanoseconds on
a CPU) at the start and the end of a stretch of gameplay. The frames presented in between come
from the window's title, whose "FPS: N" the frame window renews every second. CPU over all
threads divided by those frames is the figure; the threads are grouped by their names (the game
thread is the process's first thread).

    xvfb-run -a python3 scripts/frame-cpu.py build/linux [--level lev1] [--seconds N] [--perf FILE] [--keep]

In lev1 the two guns destroy the player's entity, standing still under their fire, some 12 s
into the level: measure at most 6 s there.

With --perf, `perf record` samples every thread of the program by its CPU clock over the same
stretch (with call stacks) into FILE; `perf report -i FILE --sort comm,dso,sym` then shows where
each thread's CPU went.

Linux only (it reads /proc); needs xdotool and an X display, like the whole-program test. A
measurement, not a test: its figures depend on the machine and its load, so it checks nothing.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "program"))
import whole_program as wp  # noqa: E402

# The steps of the whole-program test's level run, up to the start of gameplay (its checks on the
# way included, so the keys reach each screen as they do in the test).
TO_GAMEPLAY = {"lev0": wp.steps_until("play_a_level", "gameplay starts"), "lev1": wp.INTO_LEV1}
TITLE_FPS = re.compile(r"FPS: ([0-9.]+)")
SETTLE_S = 3.0


def thread_times(pid):
    """{tid: (name, cpu_ns)} of every thread of the process now."""
    out = {}
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
        try:
            with open(f"{base}/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"{base}/{tid}/schedstat") as f:
                cpu_ns = int(f.read().split()[0])
        except OSError:
            continue  # the thread ended meanwhile
        out[int(tid)] = (name, cpu_ns)
    return out


def group(pid, tid, name):
    if tid == pid:
        return "game thread"
    # Workers of one kind share a name; a number at its end tells them apart.
    return re.sub(r"[-_ ]?\d+$", "", name)


def title_fps(run):
    found = TITLE_FPS.search(wp.xdotool("getwindowname", run.window_id()))
    return float(found.group(1)) if found else 0.0


def measure(run, seconds, perf_file):
    """(frames presented, seconds, {thread group: cpu ns}) over `seconds` of gameplay."""
    pid = run.program.proc.pid
    time.sleep(SETTLE_S)  # the level's first frames and the workers' start are not gameplay
    recorder = None
    if perf_file:
        recorder = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "997", "-g", "-p", str(pid),
                                     "-o", perf_file], stdin=subprocess.DEVNULL)
    before, t0 = thread_times(pid), time.monotonic()
    rates = []
    while time.monotonic() - t0 < seconds:
        time.sleep(1.0)
        rates.append(title_fps(run))
    after, t1 = thread_times(pid), time.monotonic()
    if recorder:
        recorder.send_signal(signal.SIGINT)  # perf writes its file and ends
        recorder.wait()
    frames = sum(rates) / max(len(rates), 1) * (t1 - t0)
    split = {}
    for tid, (name, ns) in after.items():
        key = group(pid, tid, name)
        split[key] = split.get(key, 0) + ns - before.get(tid, (name, 0))[1]
    return frames, t1 - t0, split


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--level", choices=sorted(TO_GAMEPLAY), default="lev0", help="the level played (default lev0)")
    parser.add_argument("--seconds", type=float, default=None,
                        help="gameplay measured (default 20 s in lev0, 6 s in lev1)")
    parser.add_argument("--perf", metavar="FILE", help="also record a perf profile of the stretch into FILE")
    parser.add_argument("--keep", action="store_true", help="keep the working folder")
    args = parser.parse_args()
    # The frame rate comes from the window's title, which shows it only when asked for.
    os.environ["VEXLIN_TITLE_COUNTERS"] = "1"
    ctx = wp.Context(args.build, False)
    run = None
    try:
        run = wp.Run(ctx, "frame_cpu")
        for step in TO_GAMEPLAY[args.level]:
            step(run)
        wanted = args.seconds if args.seconds is not None else (20.0 if args.level == "lev0" else 6.0)
        frames, seconds, split = measure(run, wanted, args.perf and os.path.abspath(args.perf))
    finally:
        if run:
            run.program.kill()
        if args.keep:
            print(f"working folder kept: {ctx.work}")
        else:
            shutil.rmtree(ctx.work, ignore_errors=True)
    total = sum(split.values())
    print(f"{args.level}: {frames:.0f} frames presented in {seconds:.1f} s ({frames / seconds:.1f} frames/s), "
          f"{total / 1e9 / seconds:.2f} cores busy; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"{'thread':24} {'ms/frame':>9} {'share':>7}")
    for key, ns in sorted(split.items(), key=lambda kv: -kv[1]):
        if ns <= 0:
            continue
        print(f"{key:24} {ns / 1e6 / max(frames, 1):9.3f} {100.0 * ns / max(total, 1):6.1f}%")
    print(f"{'all threads':24} {total / 1e6 / max(frames, 1):9.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
