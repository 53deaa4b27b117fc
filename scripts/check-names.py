#!/usr/bin/env python3
"""Checks that routine addresses and NV2A method numbers are written once in the program's code.

- Routine addresses: every address named by a routine-table row (`X(0x..., name, conv)` in a
  `*_routines.h`), a `GUEST_ROUTINE(0x...` line or a `PENDING_ROUTINE(0x...` line must appear as a
  literal exactly once in the program's code (tests, benchmarks and tools may repeat them).
- NV2A methods: the method table (`NV2A_METHODS(X)`) names each number once, and no `case` label in
  the NV2A emulation spells a method number as a literal.
Exits 1 and lists the places when either rule is broken.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CODE_DIRS = ["runtime", "kernel", "overrides", "generated", "sdk", "app", "renderer", "present", "audio", "altgfx"]
HEX = re.compile(r"\b0[xX]([0-9A-Fa-f]+)[uUlL]*\b")
TABLE_ROW = re.compile(r"\bX\(\s*0[xX]([0-9A-Fa-f]+)[uU]?\s*,\s*(\w+)")
DECLARING = re.compile(r"\b(?:GUEST_ROUTINE|PENDING_ROUTINE)\(\s*0[xX]([0-9A-Fa-f]+)")
COMMENT = re.compile(r"//.*$")


def code_files():
    for d in CODE_DIRS:
        base = ROOT / d
        if base.is_dir():
            yield from sorted(p for p in base.rglob("*") if p.suffix in (".h", ".cpp"))


def lines_of(path):
    text = path.read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        yield number, COMMENT.sub("", line)


def routine_addresses(files):
    found = {}
    for path in files:
        is_table = path.name.endswith("_routines.h")
        for number, line in lines_of(path):
            for m in DECLARING.finditer(line):
                found.setdefault(int(m.group(1), 16), (path, number))
            if is_table:
                for m in TABLE_ROW.finditer(line):
                    found.setdefault(int(m.group(1), 16), (path, number))
    found.pop(0, None)  # address 0: a routine without a documented address
    return found


def main():
    files = list(code_files())
    addresses = routine_addresses(files)
    places = {a: [] for a in addresses}
    method_rows = {}
    case_literals = []
    for path in files:
        in_method_table = False
        for number, line in lines_of(path):
            for m in HEX.finditer(line):
                value = int(m.group(1), 16)
                if value in places:
                    places[value].append(f"{path.relative_to(ROOT)}:{number}")
            if "#define NV2A_METHODS(" in line:
                in_method_table = True
            if in_method_table:
                for m in TABLE_ROW.finditer(line):
                    method_rows.setdefault(int(m.group(1), 16), []).append(f"{path.relative_to(ROOT)}:{number}")
                if not line.rstrip().endswith("\\"):
                    in_method_table = "#define NV2A_METHODS(" in line and line.rstrip().endswith("\\")
            if path.parts[len(ROOT.parts)] == "overrides":
                m = re.search(r"\bcase\s+0[xX]([0-9A-Fa-f]+)", line)
                if m:
                    case_literals.append((int(m.group(1), 16), f"{path.relative_to(ROOT)}:{number}"))

    errors = []
    for address, where in sorted(places.items()):
        if len(where) != 1:
            errors.append(f"routine address 0x{address:08X} written {len(where)} times: " + ", ".join(where))
    for method, where in sorted(method_rows.items()):
        if len(where) != 1:
            errors.append(f"NV2A method 0x{method:04X} has {len(where)} table rows: " + ", ".join(where))
    for method, where in case_literals:
        if method in method_rows:
            errors.append(f"NV2A method 0x{method:04X} spelled as a case literal at {where}")

    for line in errors:
        print(line)
    print(f"[names] {len(addresses)} routine addresses, {len(method_rows)} NV2A methods checked; "
          f"{len(errors)} problem(s)")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
