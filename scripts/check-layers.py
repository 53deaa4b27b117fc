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

Game code is laid out by folder in layers of its own, GAME_LAYERS, from the ground up: a game
folder includes only its own headers and those of the game folders below it. A routine of a higher
folder is reached the way the guest reaches it: through the object framework's class rows and
messages, or a routine word in guest data called with guest_call; or through a call table of the
lower folder that the higher folder fills at start-up (runtime/call_table.h). A game include that
still runs up the game layers is named in KNOWN_UPWARD too.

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
# The game folders from the ground up: the ground services (maths, the system library, the USB
# stack, resources, the object framework, the scene, the render front end, the shell's devices and
# main loop, models, the camera), the drawing and motion services (control pipelines, terrain,
# effect and drawable kinds), the gameplay layer (the terrain object, the entity base, entity motion,
# gameplay services, behaviours, the level), the entity classes (effect classes, weapons, the entity
# families), the level's objects and script (world objects, the level script), and at the top the
# front end and its screens.
GAME_LAYERS = [
    "math", "system_library", "usb_stack", "resources", "object_framework", "scene_objects",
    "render_front_end", "game_shell", "models", "player_camera", "control_pipelines", "terrain",
    "effect_kinds", "drawable_kinds",
    "terrain_object", "entity_base", "entity_motion", "gameplay_services", "behaviours", "level",
    "effect_classes", "weapon_classes", "entities",
    "world_objects", "level_script",
    "front_end_flow", "screens",
]
KNOWN_UPWARD = {
    # The movie library reads guest texts with the system library's reader (to move below sdk/).
    ("sdk/movie/movie.cpp", "game/system_library/guest_text.h"),
    # Game includes that still run up GAME_LAYERS, to move down or to reach through class rows.
    ("game/behaviours/behaviour_family_frame.cpp", "game/level_script/conditions/script_condition_records.h"),
    ("game/entities/family_a/phase_routines.cpp", "game/level_script/level_script.h"),
    ("game/entities/family_a/phase_routines.cpp", "game/level_script/prop_records.h"),
    ("game/game_shell/shell_neighbours.h", "game/front_end_flow/front_end_flow.h"),
    ("game/game_shell/shell_neighbours.h", "game/level/level.h"),
    ("game/game_shell/shell_neighbours.h", "game/player_camera/player_camera.h"),
    ("game/gameplay_services/unit_orders.cpp", "game/behaviours/behaviour_records.h"),
    ("game/gameplay_services/unit_orders.cpp", "game/behaviours/behaviours.h"),
    ("game/models/model_scene.cpp", "game/drawable_kinds/lights.h"),
    ("game/object_framework/neighbour_routines.h", "game/entities/families_c_to_g/family_d.h"),
    ("game/object_framework/neighbour_routines.h", "game/entities/families_c_to_g/projectile_budget.h"),
    ("game/object_framework/neighbour_routines.h", "game/entity_base/entity_services.h"),
    ("game/object_framework/neighbour_routines.h", "game/front_end_flow/front_end_flow.h"),
    ("game/object_framework/neighbour_routines.h", "game/game_shell/game_main.h"),
    ("game/object_framework/neighbour_routines.h", "game/game_shell/pad_records.h"),
    ("game/object_framework/neighbour_routines.h", "game/game_shell/replay.h"),
    ("game/object_framework/neighbour_routines.h", "game/game_shell/sound_layer.h"),
    ("game/object_framework/neighbour_routines.h", "game/game_shell/vibration.h"),
    ("game/object_framework/neighbour_routines.h", "game/gameplay_services/gameplay_services.h"),
    ("game/object_framework/neighbour_routines.h", "game/models/anim_channel.h"),
    ("game/object_framework/neighbour_routines.h", "game/render_front_end/camera_view_record.h"),
    ("game/object_framework/neighbour_routines.h", "game/scene_objects/scene_instances.h"),
    ("game/object_framework/screens.cpp", "game/game_shell/gameplay_mode.h"),
    ("game/object_framework/screens.h", "game/render_front_end/screen_view_records.h"),
    ("game/render_front_end/backdrop.cpp", "game/models/model_instance.h"),
    ("game/render_front_end/camera_view_record.h", "game/drawable_kinds/lens_flares.h"),
    ("game/render_front_end/draw_records.h", "game/models/model_instance.h"),
    ("game/render_front_end/model_parts.h", "game/drawable_kinds/lights.h"),
    ("game/resources/effect_param_block_type.h", "game/effect_kinds/decal_set.h"),
    ("game/resources/group_type.cpp", "game/game_shell/sound_layer.h"),
    ("game/scene_objects/scene_instances.h", "game/drawable_kinds/lights.h"),
    ("game/terrain/lit_mesh_type.cpp", "game/drawable_kinds/meshes.h"),
    ("game/terrain/terrain_seams.h", "game/drawable_kinds/lights.h"),
    ("game/terrain/terrain_seams.h", "game/effect_kinds/decal_set.h"),
    ("game/terrain/water_type.cpp", "game/effect_kinds/effect_kinds.h"),
    ("game/terrain_object/fade_element.cpp", "game/screens/elements/screen_elements.h"),
    ("game/weapon_classes/weapon_mount_set.cpp", "game/entities/family_a/entity_family_a.h"),
    ("game/weapon_classes/weapon_mount_set.cpp", "game/entities/family_a/family_a_body.h"),
    ("game/world_objects/world_object_family.cpp", "game/level_script/actions/script_action_records.h"),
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


def game_folder(path):
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else ""


def check_game_include(name, target, text, match, seen, errors):
    """Checks one include between game folders against GAME_LAYERS; returns 1 when it crossed folders."""
    here, there = game_folder(name), game_folder(target)
    if not there or here == there:
        return 0
    line = text.count("\n", 0, match.start()) + 1
    for folder in (here, there):
        if folder not in GAME_LAYERS:
            errors.append(f"game folder {folder}/ at {name}:{line} has no layer: place it in GAME_LAYERS")
            return 1
    if GAME_LAYERS.index(there) > GAME_LAYERS.index(here):
        if (name, target) in KNOWN_UPWARD:
            seen.add((name, target))
        else:
            errors.append(f"include up the game layers at {name}:{line}: game/{here}/ includes \"{target}\" "
                          f"(move what both need below them, or reach it through class rows and messages or a call table)")
    return 1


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
                if folder == "game" and to == "game":
                    checked += check_game_include(name, target, text, match, seen, errors)
                    continue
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
