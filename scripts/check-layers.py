#!/usr/bin/env python3
"""Checks that no include of the program's code runs up the layers of ARCHITECTURE.md section 1.

A folder includes only its own headers and those of folders below it:

  app/                                   the composition root, over everything
  game/                                  game code
  sdk/                                   the console SDK libraries game code calls
  nv2a/ overrides/ renderer/ present/ audio/ altgfx/
                                         the host devices (NV2A and its back ends, presentation,
                                         audio, the alternative graphics layer) and the host
                                         overrides of game routines, side by side
  kernel/                                the kernel replacement
  runtime/                               the runtime core
  platform/                              the OS services

Devices side by side talk through ports, so an include from one device folder into another is
allowed only where the design joins them directly (SIDEWAYS, each with its reason). An upward
include that the tree still has and that is to move is named in KNOWN_UPWARD with the file that
makes it; the list only shrinks (a listed include that is gone is a problem too).

Inside a folder, BOUNDARIES draw the seams the design names: the files under a boundary's
folder include nothing under its barred folder but the headers it allows.
Exits 1 and lists the places when a rule is broken.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
RANK = {
    "platform": 0,
    "runtime": 1,
    "kernel": 2,
    "nv2a": 3, "overrides": 3, "renderer": 3, "present": 3, "audio": 3, "altgfx": 3,
    "sdk": 4,
    "game": 5,
    "app": 6,
}
SIDEWAYS = {
    ("renderer", "nv2a"): "a back end implements the executor's BackendOps and reads the batches it is given",
    ("altgfx", "nv2a"): "the layer decodes surfaces and textures with the NV2A's own format tables",
    ("altgfx", "renderer"): "the layer draws through the Direct3D 11 back end's shader, state and SMAA code",
    ("present", "altgfx"): "the frame window's video path draws through the layer's device",
    ("altgfx", "present"): "the layer's device presents into the frame window's video path",
}
KNOWN_UPWARD = {
    # The movie library reads guest texts with the system library's reader (to move below sdk/).
    ("sdk/movie/movie.cpp", "game/system_library/guest_text.h"),
}
# (files under, barred folder, allowed headers, reason); a file under the barred folder itself is free.
BOUNDARIES = [
    ("nv2a/", "nv2a/cpu_backend/", set(),
     "the executor reaches the CPU rasteriser only through BackendOps (its cpu path)"),
    ("renderer/", "nv2a/", {"nv2a/nv2a_backend.h", "nv2a/combiner/nv2a_combiner.h"},
     "a back end is given what nv2a_backend.h holds and evaluates combiners with nv2a_combiner.h, and includes "
     "nothing else of the executor"),
]
# Includes across a boundary that the tree still has, with the file that makes them; the list only
# shrinks (a listed include that is gone is a problem too).
KNOWN_ACROSS = set()
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main():
    errors, seen, checked = [], set(), 0
    for folder in RANK:
        base = ROOT / folder
        if not base.is_dir():
            continue
        for path in sorted(p for p in base.rglob("*") if p.suffix in (".h", ".cpp")):
            name = str(path.relative_to(ROOT))
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                for under, barred, allowed, reason in BOUNDARIES:
                    if (name.startswith(under) and not name.startswith(barred) and target.startswith(barred)
                            and target not in allowed):
                        if (name, target) in KNOWN_ACROSS:
                            seen.add((name, target))
                            continue
                        line = text.count("\n", 0, match.start()) + 1
                        errors.append(f"include across a boundary at {name}:{line}: \"{target}\" ({reason})")
                to = target.split("/", 1)[0]
                if to not in RANK or to == folder:
                    continue
                checked += 1
                if RANK[to] < RANK[folder] or (folder, to) in SIDEWAYS:
                    continue
                if (name, target) in KNOWN_UPWARD:
                    seen.add((name, target))
                    continue
                line = text.count("\n", 0, match.start()) + 1
                way = "up the layers" if RANK[to] > RANK[folder] else "sideways between devices"
                errors.append(f"include {way} at {name}:{line}: {folder}/ includes \"{target}\" "
                              f"(reach it through a port, or move what both need below them)")
    for name, target in sorted(KNOWN_ACROSS - seen):
        errors.append(f"check-layers.py lists {name} including \"{target}\" across a boundary, which it no "
                      f"longer does: take it off KNOWN_ACROSS")
    for name, target in sorted(KNOWN_UPWARD - seen):
        errors.append(f"check-layers.py lists {name} including \"{target}\", which it no longer does: "
                      f"take it off KNOWN_UPWARD")
    for line in errors:
        print(line)
    print(f"[layers] {checked} includes across folders checked; {len(errors)} problem(s)")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
