#!/usr/bin/env python3
"""Starts the program many times on the synthetic game folder and stops each run with SIGTERM
shortly after start-up, counting the runs that did not end with code 0.

    start_loop.py BUILD_DIR [--starts 500] [--workers 4] [--work DIR]

Runs under an X display (xvfb-run). Each worker has its own copy of the game folder; a run that
ends otherwise than with code 0 keeps its folder (its run log and crash reports) under
WORK/failed_<n>, and its output is printed. The last line gives the figures.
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

STARTED = "[BOOT] calling the entry point"


def one_start(program, folder, env, hold_s):
    """Runs the program once; its exit code and its output lines."""
    proc = subprocess.Popen([program], cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    lines = []
    started = threading.Event()

    def read():
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            lines.append(line)
            if STARTED in line:
                started.set()
        started.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    started.wait(60)
    time.sleep(hold_s)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        code = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        code = proc.wait()
        lines.append("[start_loop] killed: no exit within 60 s of SIGTERM")
    reader.join(10)
    return code, lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--starts", type=int, default=500)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "vexlin")
    work = args.work or tempfile.mkdtemp(prefix="vexlin_start_loop_")
    game = os.path.join(work, "game_files")
    if not os.path.isdir(game):
        subprocess.run([os.path.join(os.path.abspath(args.build), "tools", "vexlin_make_game_files"), game],
                       check=True, capture_output=True)
    env = dict(os.environ)
    env.setdefault("VEXLIN_AUDIO_OUTPUT", "null")
    lock = threading.Lock()
    counts = {"started": 0, "code 0": 0, "failed": 0, "with crash report": 0}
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
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            shutil.copytree(game, os.path.join(folder, "game_files"))
            env_k = dict(env, VEXLIN_FB_SHOT_DIR=os.path.join(folder, "shots"))
            code, lines = one_start(program, folder, env_k, rng.uniform(0.0, 1.0))
            crashes = os.path.join(folder, "crashes")
            reports = [f for f in os.listdir(crashes)] if os.path.isdir(crashes) else []
            with lock:
                counts["started"] += 1
                if code == 0:
                    counts["code 0"] += 1
                    continue
                counts["failed"] += 1
                counts["with crash report"] += 1 if reports else 0
                kept = os.path.join(work, f"failed_{n}")
                shutil.rmtree(kept, ignore_errors=True)
                shutil.move(folder, kept)
                logs = os.path.join(kept, "logs")
                sizes = [(f, os.path.getsize(os.path.join(logs, f))) for f in os.listdir(logs)] if os.path.isdir(logs) else []
                print(f"start {n}: code {code}, {len(lines)} lines, run log {sizes}, crash reports {reports}; kept in {kept}")
                for line in lines[-40:]:
                    print("    " + line)
                sys.stdout.flush()

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(args.workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(", ".join(f"{v} {k}" for k, v in counts.items()))
    return 0 if counts["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
