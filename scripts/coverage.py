#!/usr/bin/env python3
"""Lines of the game code and the device layer that the unit tests never execute.

Build and run the tests with the coverage preset first:
    cmake --preset coverage && cmake --build --preset coverage -j4
    ctest --test-dir build/coverage -j4 -E WholeProgram
    python3 scripts/coverage.py [build/coverage] [--out DIR]

Writes, into DIR (default build/coverage/report): SUMMARY.txt (one line a folder: executed lines
of all lines with code), and one file a folder (game/<folder>, altgfx) listing each source file's
share and the line ranges no test executed. Counts accumulate across runs; delete the build's
.gcda files (or `--reset`) before a fresh measure.
"""
import argparse
import json
import os
import subprocess
import sys
from collections import defaultdict

ROOTS = ("game/", "altgfx/")


def gcda_files(build):
    found = []
    for top, _dirs, files in os.walk(build):
        found += [os.path.join(top, f) for f in files if f.endswith(".gcda")]
    return sorted(found)


def read_counts(build, source_root):
    """Per source file (relative to the tree), line number -> summed execution count."""
    counts = defaultdict(lambda: defaultdict(int))
    files = gcda_files(build)
    for i in range(0, len(files), 64):
        batch = files[i:i + 64]
        out = subprocess.run(["gcov", "--json-format", "--stdout", *batch], cwd=build,
                             capture_output=True, text=True, check=False)
        if out.returncode != 0:
            sys.stderr.write(out.stderr)
            raise SystemExit("coverage: gcov failed on %s" % batch[0])
        for text in out.stdout.splitlines():
            if not text.strip():
                continue
            doc = json.loads(text)
            cwd = doc.get("current_working_directory", build)
            for entry in doc["files"]:
                path = os.path.relpath(os.path.normpath(os.path.join(cwd, entry["file"])), source_root)
                if not path.startswith(ROOTS):
                    continue
                lines = counts[path]
                for line in entry["lines"]:
                    lines[line["line_number"]] += line["count"]
    return counts


def ranges(numbers):
    spans, start, prev = [], None, None
    for n in numbers:
        if start is None:
            start = prev = n
        elif n == prev + 1:
            prev = n
        else:
            spans.append((start, prev))
            start = prev = n
    if start is not None:
        spans.append((start, prev))
    return ", ".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in spans)


def folder_of(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "game" and len(parts) > 2 else parts[0]


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build", nargs="?", default=os.path.join(here, "build", "coverage"))
    ap.add_argument("--out", help="report folder (default BUILD/report)")
    ap.add_argument("--reset", action="store_true", help="delete the counts and stop")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    if args.reset:
        for f in gcda_files(build):
            os.remove(f)
        return 0
    counts = read_counts(build, here)
    if not counts:
        raise SystemExit("coverage: no counts under %s (build the coverage preset and run its tests)" % build)
    out = os.path.abspath(args.out or os.path.join(build, "report"))
    os.makedirs(out, exist_ok=True)
    by_folder = defaultdict(list)
    for path, lines in counts.items():
        by_folder[folder_of(path)].append(path)
    summary = []
    for folder in sorted(by_folder):
        rows, run_all, code_all = [], 0, 0
        for path in sorted(by_folder[folder]):
            lines = counts[path]
            idle = sorted(n for n, c in lines.items() if c == 0)
            code, run = len(lines), len(lines) - len(idle)
            if code == 0:
                continue
            run_all += run
            code_all += code
            rows.append("%s  %d/%d  %.0f%%\n" % (path, run, code, 100.0 * run / code))
            if idle:
                rows.append("  never executed: %s\n" % ranges(idle))
        share = 100.0 * run_all / code_all
        summary.append("%-32s %6d/%-6d %5.1f%%\n" % (folder, run_all, code_all, share))
        with open(os.path.join(out, folder.replace("/", "_") + ".txt"), "w") as f:
            f.write("%s: %d of %d lines with code executed by the unit tests (%.1f%%)\n\n"
                    % (folder, run_all, code_all, share))
            f.writelines(rows)
    with open(os.path.join(out, "SUMMARY.txt"), "w") as f:
        f.writelines(summary)
    sys.stdout.writelines(summary)
    print("coverage: report in %s" % out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
