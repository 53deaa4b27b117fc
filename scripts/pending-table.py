#!/usr/bin/env python3
"""Prints the table of the pending routines that remain: one row per PENDING_ROUTINE (or PENDING_ROW_ROUTINE) line of a
game-code folder's pending.cpp, by folder, with the owner a `// owner:` comment on the line above
names (for routines whose owner calls them by another name).

  scripts/pending-table.py               prints the table
  scripts/pending-table.py --check FILE  exits 1 when FILE's table (between the marker lines) differs
  scripts/pending-table.py --write FILE  puts the table between FILE's marker lines
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BEGIN = "<!-- pending routines: begin (scripts/pending-table.py --write README.md) -->"
END = "<!-- pending routines: end -->"
ROW = re.compile(r"^PENDING_(?:ROW_)?ROUTINE\(\s*([^,]+),\s*\w+,\s*[\w ]+?,\s*(\w+)\s*,")
OWNER = re.compile(r"^//\s*owner:\s*(.*)$")


def pending_routines():
    """(folder, routine, owner or "") of every pending line, folders and lines in file order."""
    rows = []
    for path in sorted((ROOT / "game").glob("**/pending.cpp")):
        owner = ""
        for line in path.read_text(encoding="utf-8").splitlines():
            m = OWNER.match(line.strip())
            if m:
                owner = m.group(1)
                continue
            m = ROW.match(line)
            if m:
                rows.append((path.parent.relative_to(ROOT / "game").as_posix(), m.group(2), owner))
            if line.strip():
                owner = ""
    return rows


def table():
    rows = pending_routines()
    folders = sorted({f for f, _, _ in rows})
    lines = [f"{len(rows)} pending routines in {len(folders)} folders of `game/`:", "",
             "| pending in | routine | owner, where it names the routine otherwise |", "|---|---|---|"]
    for folder, routine, owner in rows:
        lines.append(f"| `{folder}` | `{routine}` | {owner} |")
    return "\n".join(lines) + "\n"


def block_of(text, path):
    if BEGIN not in text or END not in text:
        sys.exit(f"{path}: no pending-routine table (the lines {BEGIN!r} and {END!r})")
    start = text.index(BEGIN) + len(BEGIN) + 1
    return start, text.index(END, start)


def main(argv):
    if len(argv) == 1:
        sys.stdout.write(table())
        return 0
    if len(argv) == 3 and argv[1] in ("--check", "--write"):
        path = pathlib.Path(argv[2])
        text = path.read_text(encoding="utf-8")
        start, end = block_of(text, path)
        if argv[1] == "--write":
            path.write_text(text[:start] + table() + text[end:], encoding="utf-8")
            return 0
        if text[start:end] != table():
            print(f"[pending] the table in {path} is not the one scripts/pending-table.py prints; "
                  f"run: python3 scripts/pending-table.py --write {path}")
            return 1
        print(f"[pending] {path}: {len(pending_routines())} pending routines listed")
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
