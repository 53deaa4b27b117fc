#!/usr/bin/env python3
"""Checks that names and numbers are written once in the program's code (the folders of
CODE_DIRS; tests, benchmarks, fuzzers and tools may repeat them).

- Routine addresses: every address named by a routine-table row (`X(0x..., name, conv)` in a
  `*_routines.h`), a `GUEST_ROUTINE(0x...` line or a `PENDING_ROUTINE(0x...` line appears as a
  literal exactly once.
- Guest data and register addresses: the value of every constant written in hexadecimal within
  the game image's data range, and every literal in the device window, appears as a literal
  exactly once (the constant, used by its name); no two constants named as addresses (names ending
  in _ADDR or _ADDRESS, NV2A register offsets named NV2A_REG_) have the same value.
- NV2A methods: the method table (`NV2A_METHODS(X)`) names each number once; no `case` label in
  the NV2A emulation spells a method number as a literal, and no constant outside the table is
  named after a method of the table (its name with or without SET_).
- Audio front-end methods: the numbers named in `apumethod` (runtime/apu_register_map.h) are
  written once; the audio emulation and the sound library use the names.
- Message ids: the message table (`GAME_MESSAGES(X)` and the family lists of its file) gives each
  number one name and each name one number; no MSG_ constant is defined outside it, and no message id is spelled as a literal where
  a message is sent (`send_...`/`post_...`/`broadcast...` calls) or as a `case` label of game code.
- Object groups: the group table (`OBJECT_GROUPS(X)`, game/object_framework/object_group_ids.h)
  gives each group number one name and each name one number; no constant of game code outside
  it whose name holds GROUP is given a group number as a literal (other groups that share the
  word, the front end's catalogue and text groups, are named in OTHER_GROUPS); no constant or
  #define gives a group a second name (a constant set to a table name); and no group number is
  written as a literal where a group is asked for: the group argument of the object framework's
  routines and registration macros (those whose first parameter is `group`, and make_handle's
  second), a comparison with handle_group(...), a case of a switch over it or the group of a
  ClassRef list's pair.
- Game state: game code (game/) has no namespace-scope mutable variable; each folder keeps
  its host-side state in its state struct (`<folder>_state.h`). Thread-local words are per
  thread, not folder state, and are allowed. Nor has it a mutable function-local static
  outside the folders' state files (`<folder>_state.cpp`, whose accessor holds the struct): a
  local static outlives the guest window as folder state does, but nothing forgets it. A
  folder has one state file, and it registers what it holds with FORGET_WITH_GUEST_WINDOW
  (STATE_FILES_KEPT_WHOLE names the ones that hold only what start-up fills).
- Host state: in the host folders (every other folder of CODE_DIRS) a namespace-scope mutable
  variable is a subsystem's state record (its type's name ends in `State`: one record per file or
  stage, reset by the subsystem's reset), or one of the variables that scripts/host-globals.txt
  lists (those not moved into a record yet; the list only shrinks: a listed variable that is gone
  is a problem too, so that the list says what remains).
- Test resets: tests return host state to a fresh process's state only through their subsystem
  set (GuestTest::reset_subsystem_set, SubsystemSet::reset), never by calling a reset routine of a
  host folder (a namespace-scope function of a host header whose name holds `reset`) themselves;
  scripts/test-resets.txt lists the calls that stay, each with its reason (the list only shrinks: a
  listed call that is gone is a problem too).
Exits 1 and lists the places when a rule is broken.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CODE_DIRS = ["runtime", "kernel", "nv2a", "overrides", "game", "sdk", "app", "renderer", "present", "audio", "platform",
             "altgfx"]
HEX = re.compile(r"\b0[xX]([0-9A-Fa-f]+)[uUlL]*\b")
NUMBER = r"(0[xX][0-9A-Fa-f]+|\d+)[uUlL]*"
TABLE_ROW = re.compile(r"\bX\(\s*0[xX]([0-9A-Fa-f]+)[uU]?\s*,\s*(\w+)")
MESSAGE_ROW = re.compile(r"\bX\(\s*" + NUMBER + r"\s*,\s*(MSG_\w+)\s*\)")
DECLARING = re.compile(r"\b(?:GUEST_ROUTINE|PENDING_ROUTINE)\(\s*0[xX]([0-9A-Fa-f]+)")
CONSTANT = re.compile(r"\b(?:constexpr|const)\b[^=;()]*?\b(\w+)\s*(?:=|\{)\s*" + NUMBER + r"\s*[;},]")
MULTI_CONSTANT = re.compile(r"\b(\w+)\s*=\s*" + NUMBER + r"\s*(?=[,;])")
RAW_STRING = re.compile(r'R"([^()\\\s"]{0,16})\(')
DEFINE = re.compile(r"#\s*define\s+(\w+)\s+\(?\s*" + NUMBER + r"\s*\)?\s*$")

IMAGE_DATA = (0x00160000, 0x00300000)  # the game image's data and zero-filled sections
DEVICE_WINDOW = (0xFD000000, 0xFF000000)  # NV2A, APU, AC97, OHCI and the kernel's thunks


def parse_number(text):
    return int(text, 16) if text[:2].lower() == "0x" else int(text)


def code_files():
    for d in CODE_DIRS:
        base = ROOT / d
        if base.is_dir():
            yield from sorted(p for p in base.rglob("*") if p.suffix in (".h", ".cpp"))


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def is_digit_separator(text, i):
    """Whether the quote at i separates digits (1'000), not opens a character literal (L'x')."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] == "_"):
        j -= 1
    return j < i and text[j].isdigit()


def strip(text):
    """The text without comments and without the contents of string and character literals,
    line for line."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' and RAW_STRING.match(text, i - 1 if i else 0) and i > 0 and text[i - 1] == "R":
            # a raw string literal, R"delim( ... )delim", which may span lines
            delim = RAW_STRING.match(text, i - 1).group(1)
            j = text.find(")" + delim + '"', i)
            j = n if j < 0 else j + len(delim) + 2
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + ('"' if j <= n else ""))
            i = j
        elif c in "\"'" and not (c == "'" and is_digit_separator(text, i)):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Source:
    def __init__(self, path):
        self.path = path
        self.name = str(path.relative_to(ROOT))
        self.text = strip(path.read_text(encoding="utf-8", errors="replace"))
        self.lines = self.text.splitlines()
        self.folder = path.parts[len(ROOT.parts)]

    def where(self, number):
        return f"{self.name}:{number}"


def macro_body(src, head):
    """(line number, line) of each line of the #define that starts with `head`."""
    inside = False
    for number, line in enumerate(src.lines, 1):
        if head in line:
            inside = True
        if inside:
            yield number, line
            if not line.rstrip().endswith("\\"):
                return


# ---------------------------------------------------------------- routine addresses

def routine_addresses(sources):
    found = {}
    for src in sources:
        is_table = src.path.name.endswith("_routines.h")
        for number, line in enumerate(src.lines, 1):
            for m in DECLARING.finditer(line):
                found.setdefault(int(m.group(1), 16), src.where(number))
            if is_table:
                for m in TABLE_ROW.finditer(line):
                    found.setdefault(int(m.group(1), 16), src.where(number))
    found.pop(0, None)  # address 0: a routine without a documented address
    return found


def hex_literals(sources):
    """value -> places of each hex literal."""
    places = {}
    for src in sources:
        for number, line in enumerate(src.lines, 1):
            for m in HEX.finditer(line):
                places.setdefault(int(m.group(1), 16), []).append(src.where(number))
    return places


def check_written_once(what, values, literals, errors):
    for value in sorted(values):
        where = literals.get(value, [])
        if len(where) != 1:
            errors.append(f"{what} 0x{value:08X} written {len(where)} times: " + ", ".join(where))


# ---------------------------------------------------------------- guest data and register addresses

def constants(src):
    """(line number, name, value as written) of each named integer constant of a file."""
    for number, line in enumerate(src.lines, 1):
        m = DEFINE.search(line)
        if m:
            yield number, m.group(1), m.group(2)
            continue
        if not re.search(r"\b(?:constexpr|const)\b", line):
            continue
        for m in MULTI_CONSTANT.finditer(line):
            yield number, m.group(1), m.group(2)
        for m in re.finditer(r"\b(\w+)\s*\{\s*" + NUMBER + r"\s*\}", line):
            yield number, m.group(1), m.group(2)


def number_or_none(text):
    try:
        return parse_number(text)
    except ValueError:
        return None


def in_address_ranges(value):
    return IMAGE_DATA[0] <= value < IMAGE_DATA[1] or DEVICE_WINDOW[0] <= value < DEVICE_WINDOW[1]


def check_data_addresses(sources, literals, routines, errors):
    """The address constants' values and the device literals once each; the constants named as
    addresses once per value."""
    values = {v for v in literals if DEVICE_WINDOW[0] <= v < DEVICE_WINDOW[1]}
    named = {}
    for src in sources:
        for number, name, written in constants(src):
            value = number_or_none(written)
            if value and written[:2].lower() == "0x" and in_address_ranges(value) and value not in routines:
                values.add(value)
            if value and (name.endswith(("_ADDR", "_ADDRESS")) or name.startswith("NV2A_REG_")):
                named.setdefault(value, []).append(f"{name} ({src.where(number)})")
    for value, where in sorted(named.items()):
        if len(where) != 1:
            errors.append(f"guest address 0x{value:08X} named {len(where)} times: " + ", ".join(where))
    check_written_once("guest data or register address", values, literals, errors)
    return len(values | set(named))


# ---------------------------------------------------------------- NV2A and audio methods

def method_table(sources):
    rows = {}
    for src in sources:
        for number, line in macro_body(src, "#define NV2A_METHODS("):
            for m in TABLE_ROW.finditer(line):
                rows.setdefault(int(m.group(1), 16), []).append((m.group(2), src.where(number)))
    return rows


def check_nv2a_methods(sources, errors):
    rows = method_table(sources)
    names = {name for where in rows.values() for name, _ in where}
    table_files = {where.split(":")[0] for w in rows.values() for _, where in w}
    for method, where in sorted(rows.items()):
        if len(where) != 1:
            errors.append(f"NV2A method 0x{method:04X} has {len(where)} table rows: " + ", ".join(w for _, w in where))
    for src in sources:
        if src.name in table_files:
            continue
        for number, line in enumerate(src.lines, 1):
            if src.folder == "nv2a":
                m = re.search(r"\bcase\s+0[xX]([0-9A-Fa-f]+)", line)
                if m and int(m.group(1), 16) in rows:
                    errors.append(f"NV2A method 0x{int(m.group(1), 16):04X} spelled as a case literal at {src.where(number)}")
        for number, name, written in constants(src):
            value = number_or_none(written)
            if value in rows and (name in names or "SET_" + name in names):
                errors.append(f"NV2A method 0x{value:04X} named again as {name} at {src.where(number)}")
    return len(rows)


def apu_methods(sources):
    methods = {}
    for src in sources:
        if src.name != "runtime/apu_register_map.h":
            continue
        inside = False
        for number, line in enumerate(src.lines, 1):
            if re.match(r"\s*namespace apumethod\b", line):
                inside = True
            elif inside and line.startswith("}"):
                inside = False
            if inside:
                for m in MULTI_CONSTANT.finditer(line):
                    methods.setdefault(number_or_none(m.group(2)), []).append(src.where(number))
    return methods


def check_apu_methods(sources, errors):
    methods = apu_methods(sources)
    for value, where in sorted(methods.items()):
        if len(where) != 1:
            errors.append(f"audio method 0x{value:04X} named {len(where)} times: " + ", ".join(where))
    method_use = re.compile(r"(?:\bcase\s+|\b(?:method|m)\s*(?:==|!=|<=|>=|<|>)\s*)0[xX]([0-9A-Fa-f]+)")
    for src in sources:
        if src.folder != "audio" and not src.name.startswith("sdk/dsound/"):
            continue
        for number, line in enumerate(src.lines, 1):
            for m in method_use.finditer(line):
                errors.append(f"audio method 0x{int(m.group(1), 16):04X} spelled as a literal at {src.where(number)}")
    return len(methods)


# ---------------------------------------------------------------- message ids

def message_table(sources):
    by_number, by_name, table_files = {}, {}, set()
    for src in sources:
        if not any("#define GAME_MESSAGES(" in line for line in src.lines):
            continue
        table_files.add(src.name)  # the table and the family lists it is made of
        for number, line in enumerate(src.lines, 1):
            for m in MESSAGE_ROW.finditer(line):
                value = parse_number(m.group(1))
                by_number.setdefault(value, []).append((m.group(2), src.where(number)))
                by_name.setdefault(m.group(2), []).append(src.where(number))
    return by_number, by_name, table_files


def check_table_rows(table, number_what, name_what, by_number, by_name, errors):
    """A table of rows X(number, name): there is one, each number has one name, each name one row."""
    if not by_number:
        errors.append(f"no {table} found")
    for value, rows in sorted(by_number.items()):
        if len(rows) != 1:
            errors.append(f"{number_what} {value} has {len(rows)} names: " + ", ".join(f"{n} ({w})" for n, w in rows))
    for name, where in sorted(by_name.items()):
        if len(where) != 1:
            errors.append(f"{name_what} {name} has {len(where)} rows: " + ", ".join(where))


def check_messages(sources, errors):
    by_number, by_name, table_files = message_table(sources)
    check_table_rows("message table (#define GAME_MESSAGES(X))", "message id", "message name", by_number, by_name,
                     errors)
    send = re.compile(r"\b(?:send|post|broadcast)\w*\s*\(\s*" + NUMBER + r"\s*[,)]")
    case = re.compile(r"\bcase\s+" + NUMBER + r"\s*:")
    for src in sources:
        if src.name in table_files:
            continue
        for number, line in enumerate(src.lines, 1):
            m = re.search(r"(?:\b(?:constexpr|const)\b[^=;]*|#\s*define\s+)\b(MSG_\w+)\b\s*(?:=|\{|\s\(?\d|\s\(?0x)", line)
            if m:
                errors.append(f"message id {m.group(1)} defined outside the message table at {src.where(number)}")
            for m in send.finditer(line):
                if number_or_none(m.group(1)) in by_number:
                    errors.append(f"message id {m.group(1)} spelled as a literal at {src.where(number)}")
            if src.folder == "game":
                for m in case.finditer(line):
                    value = number_or_none(m.group(1))
                    if value in by_number and value >= 1000:
                        errors.append(f"message id {m.group(1)} spelled as a case literal at {src.where(number)}")
    return len(by_number)


GROUP_ROW = re.compile(r"\bX\(\s*" + NUMBER + r"\s*,\s*(\w+)\s*\)")
GROUP_CONSTANT = re.compile(r"\b(\w*GROUP\w*)\s*(?:=\s*|\{\s*|\s+\(?)" + NUMBER + r"\s*\)?\s*(?=[,;}]|$)")
# Constants named after groups that are not object groups: the catalogue's entry groups, the
# loading and results screens' text groups, the chooser's tile groups and the catalogue's by-group flag.
OTHER_GROUPS = {"GROUP_NO_SECOND_PLAYER_CHOICE", "GROUP_FIRST_ROSTER_ONLY", "GROUP_WITH_SECOND_SELECTION",
                "PLACEHOLDER_GROUP", "FIRST_TEXT_GROUP_WITHOUT_BOX", "FIRST_GROUP_WITHOUT_BLOCK", "LAST_NUMBERED_GROUP",
                "STRIP_ONLY_GROUP", "PAIR_GROUP", "LAST_CAPTION_GROUP", "RESULTS_TWO_PLAYER_GROUP",
                "CATALOGUE_BY_GROUP"}


def check_object_groups(sources, errors):
    by_number, by_name, table_files = {}, {}, set()
    for src in sources:
        if not any("#define OBJECT_GROUPS(" in line for line in src.lines):
            continue
        table_files.add(src.name)
        for number, line in enumerate(src.lines, 1):
            for m in GROUP_ROW.finditer(line):
                by_number.setdefault(parse_number(m.group(1)), []).append((m.group(2), src.where(number)))
                by_name.setdefault(m.group(2), []).append(src.where(number))
    check_table_rows("object group table (#define OBJECT_GROUPS(X))", "object group", "object group name", by_number,
                     by_name, errors)
    for src in sources:
        if src.folder != "game" or src.name in table_files:
            continue
        for number, line in enumerate(src.lines, 1):
            if not re.search(r"\b(?:constexpr|const)\b|#\s*define\b", line):
                continue
            for m in GROUP_CONSTANT.finditer(line):
                name, value = m.group(1), number_or_none(m.group(2))
                if "GROUPS" in name or name in OTHER_GROUPS or value not in by_number:
                    continue
                errors.append(f"object group constant {name} = {m.group(2)} defined outside the group table at "
                              f"{src.where(number)} (use {by_number[value][0][0]})")
    check_group_uses(sources, table_files, by_number, by_name, errors)
    return len(by_number)


# The object framework's routines and registration macros whose first argument is an object
# group (read from their headers: a first parameter named `group`), and make_handle, whose second
# argument is one.
GROUP_ARGUMENT_HEADERS = ("game/object_framework/", "game/entity_base/entity_class_kit.h",
                          "game/world_objects/world_objects.h")
GROUP_FIRST_PARAMETER = re.compile(r"\b(\w+)\s*\(\s*(?:const\s+)?u?int\d+_t\s+group\s*[,)]")
GROUP_FIRST_MACRO_PARAMETER = re.compile(r"#\s*define\s+(\w+)\(\s*group\s*[,)]")
BALANCED = r"\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\)"


def group_argument_routines(sources):
    names = set()
    for src in sources:
        if src.name.endswith(".h") and src.name.startswith(GROUP_ARGUMENT_HEADERS):
            names.update(m.group(1) for m in GROUP_FIRST_PARAMETER.finditer(src.text))
            names.update(m.group(1) for m in GROUP_FIRST_MACRO_PARAMETER.finditer(src.text))
    return names


def switch_cases(text, head):
    """(offset, label) of each `case` label of the switches whose head matches `head`, at the
    switch's own level (the cases of a switch nested inside are not its own)."""
    for m in re.finditer(r"\bswitch\s*\(\s*" + head, text):
        start = text.find("{", m.end())
        depth, i = 0, start
        while 0 <= i < len(text):
            c = text[i]
            if c == "{":
                depth += 1
            elif c == "}":
                depth -= 1
                if depth == 0:
                    break
            elif depth == 1 and text.startswith("switch", i) and not (text[i - 1].isalnum() or text[i - 1] == "_"):
                j = text.find("{", i)  # skip a nested switch whole
                inner = 0
                while 0 <= j < len(text):
                    inner += {"{": 1, "}": -1}.get(text[j], 0)
                    if inner == 0:
                        break
                    j += 1
                i = j
            elif depth == 1 and text.startswith("case", i) and not (text[i - 1].isalnum() or text[i - 1] == "_"):
                label = re.match(r"case\s+([^:]+):", text[i:])
                if label:
                    yield i, label.group(1).strip()
            i += 1


def braced(text, start):
    """The end of the braced list that opens at text[start] ('{')."""
    depth = 0
    for i in range(start, len(text)):
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        if depth == 0:
            return i + 1
    return len(text)


def class_ref_literals(text, fields):
    """(offset, group) of each {group, class} pair of a ClassRef list (a ClassRef variable or
    array, or a row's ClassRef field given by designator) whose group is a number."""
    heads = [r"\bClassRef\s+\w+\s*(?:\[[^\]]*\]\s*)?=?\s*\{", r"<\s*ClassRef\s*,[^>]*>\s*\w+\s*=?\s*\{"]
    if fields:
        heads.append(r"\.(?:" + "|".join(sorted(fields)) + r")\s*=\s*\{")
    for m in re.finditer("|".join(heads), text):
        start = m.end() - 1
        for pair in re.finditer(r"\{\s*" + NUMBER + r"\s*,", text[start:braced(text, start)]):
            yield start + pair.start(), number_or_none(pair.group(1))


def check_group_uses(sources, table_files, by_number, by_name, errors):
    """Game code names a group only by the table: no second name for a group (a constant given a
    table name), and no group number as a literal where a group is asked for: as the group
    argument of the object framework's routines and registration macros, compared with
    handle_group(...), as a case of a switch over it or in a ClassRef list."""
    names = "|".join(sorted(by_name))
    if not names:
        return
    alias = re.compile(r"(?:\b(?:constexpr|const)\b[^;{}()]*?|,\s*)\b(\w+)\s*(?:=|\{)\s*(?:::)?(" + names +
                       r")\s*\}?\s*(?=[,;])")
    define_alias = re.compile(r"#\s*define\s+(\w+)\s+\(?\s*(?:::)?(" + names + r")\s*\)?\s*$")
    routines = group_argument_routines(sources)
    literal_argument = re.compile(r"(?<![\w.>:])(" + "|".join(sorted(routines)) + r")\s*\(\s*" + NUMBER +
                                  r"\s*[,)]") if routines else None
    make_handle = re.compile(r"(?<![\w.>:])make_handle\s*\(\s*[^,()]+,\s*" + NUMBER + r"\s*[,)]")
    class_ref_fields = {m.group(1) for src in sources if src.folder == "game"
                        for m in re.finditer(r"\bClassRef\s+(\w+)\s*\[", src.text)}
    compared = re.compile(r"\bhandle_group\s*" + BALANCED + r"\s*(?:==|!=)\s*" + NUMBER + r"\b|\b" + NUMBER +
                          r"\s*(?:==|!=)\s*handle_group\s*\(")
    for src in sources:
        if src.folder != "game" or src.name in table_files:
            continue

        def where(offset):
            return src.where(src.text.count("\n", 0, offset) + 1)

        for statement in re.finditer(r"\b(?:constexpr|const)\b[^;{}]*;", src.text):
            for m in alias.finditer(statement.group(0)):
                errors.append(f"second name {m.group(1)} for the object group {m.group(2)} at "
                              f"{where(statement.start() + m.start(1))} (use {m.group(2)})")
        for number, line in enumerate(src.lines, 1):
            m = define_alias.search(line)
            if m:
                errors.append(f"second name {m.group(1)} for the object group {m.group(2)} at {src.where(number)} "
                              f"(use {m.group(2)})")
        for pattern in (literal_argument, make_handle, compared):
            for m in pattern.finditer(src.text) if pattern else []:
                value = next(number_or_none(g) for g in reversed(m.groups()) if g and g[0].isdigit())
                if value in by_number:
                    errors.append(f"object group {value} spelled as a literal at {where(m.start())}: "
                                  f"{m.group(0).strip()} (use {by_number[value][0][0]})")
        for offset, value in class_ref_literals(src.text, class_ref_fields):
            if value in by_number:
                errors.append(f"object group {value} spelled as a literal in a class list at {where(offset)} "
                              f"(use {by_number[value][0][0]})")
        for offset, label in switch_cases(src.text, r"handle_group\b"):
            value = number_or_none(re.sub(r"[uUlL]+$", "", label))
            if value in by_number:
                errors.append(f"object group {value} spelled as a case literal at {where(offset)} "
                              f"(use {by_number[value][0][0]})")


# ---------------------------------------------------------------- game state

def namespace_statements(text):
    """(line, text) of each declaration at namespace scope (inside namespaces and extern "C"
    blocks only), with the bodies of functions and classes left out."""
    stack = []  # "ns", or [head, start line] of a braced block at namespace scope, or "inner"
    buf, start, line, paren = [], None, 1, 0

    def at_namespace_scope():
        return all(k == "ns" for k in stack)

    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        if not at_namespace_scope():
            if c == "{":
                stack.append("inner")
            elif c == "}":
                top = stack.pop()
                if isinstance(top, list):
                    if is_function_head(top[0]):
                        buf, start = [], None  # a function body ends the declaration
                    else:
                        buf, start = list(top[0] + "{}"), top[1]  # a class or an initialiser: wait for ';'
            continue
        if c == "(":
            paren += 1
        elif c == ")":
            paren -= 1
            joined = "".join(buf) + ")"
            if paren == 0 and re.match(r"^\s*[A-Z][A-Z_0-9]*\s*\(", joined):
                rest = text[i + 1:text.find("\n", i + 1) if text.find("\n", i + 1) >= 0 else len(text)]
                if not rest.strip():  # a macro line without a semicolon
                    yield start, joined.strip()
                    buf, start = [], None
                    continue
        if c == "{" and paren == 0:
            head = "".join(buf).strip()
            if re.match(r"^(inline\s+)?namespace\b[\w:\s]*$", head) or re.match(r'^extern\s*"\s*"$', head):
                stack.append("ns")
                buf, start = [], None
                continue
            stack.append([head, start])
            continue
        if c == "}" and paren == 0:
            if stack:
                stack.pop()
            buf, start = [], None
            continue
        if c == ";" and paren == 0:
            yield start, "".join(buf).strip()
            buf, start = [], None
            continue
        if start is None and not c.isspace():
            start = line
        buf.append(c)


def is_function_head(head):
    if re.match(r"^(template\s*<.*>\s*)?(struct|class|union|enum)\b", head):
        return False
    plain = re.sub(r"\boperator\s*\S+?\s*\(", "f(", head)
    if "=" in re.sub(r"\(.*\)", "()", plain, flags=re.S):
        return False
    return bool(re.search(r"\)\s*(const\s*)?(noexcept\s*(\(.*\))?\s*)?(override\s*)?(->[^{}]*)?$", plain, re.S))


def is_mutable_variable(statement):
    s = re.sub(r"\s+", " ", statement).strip()
    # an alignment or attribute specifier says nothing of whether the variable changes, and its
    # parenthesis would pass it for a function declaration below
    s = re.sub(r"\balignas\s*\((?:[^()]|\([^()]*\))*\)\s*|\[\[[^\]]*\]\]\s*", "", s).strip()
    # `struct sigaction g_previous[2]`: a variable of an elaborated type (a definition, `struct X{}`,
    # and a forward declaration, `struct X`, are not)
    if re.match(r"^(?:struct|class|union|enum) (?!class |struct )(?:\w+::)*\w+ [*& ]*\w+ ?(?:\[[^\]]*\] ?)*(?:=.*)?$", s):
        return True
    if not s or s.startswith(("template", "using ", "typedef ", "friend ", "static_assert", "struct ", "class ",
                              "union ", "enum ", "namespace ", "extern template", "public:", "private:")):
        return False
    if re.match(r"^[A-Z][A-Z_0-9]*\s*\(", s):
        return False  # a macro: registrations, routine rows
    head = re.split(r"=|\{", s, maxsplit=1)[0]
    if re.search(r"\b(constexpr|consteval)\b", head) or re.match(r"^extern\b", s) and "=" not in s:
        return False
    if re.search(r"\bthread_local\b", head):
        return False  # per thread, not folder state
    if "(" in head and not re.match(r"[^(]*\(\s*[*&]", head):
        return False  # a function declaration (a pointer to a function, T (*name)(...), is a variable)
    if re.search(r"\bconst\b", head):
        # const T x and T* const x are constant; const T* x is a variable pointer
        if "*" not in head or re.search(r"\*\s*const\b", head):
            return False
    return bool(re.search(r"\w", head))


def check_game_state(sources, errors):
    count = 0
    for src in sources:
        if src.folder != "game":
            continue
        text = re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", blank, src.text)  # preprocessor lines
        for number, statement in namespace_statements(text):
            count += 1
            if is_mutable_variable(statement):
                shown = re.sub(r"\s+", " ", statement)[:100]
                errors.append(f"game-code variable at namespace scope (keep it in the folder's state struct) at "
                              f"{src.where(number)}: {shown}")
    return count


LOCAL_STATIC = re.compile(r"(?m)^[ \t]+static\s+(?!_)([^;{]*(?:[;{]|$))")


def check_local_statics(sources, errors):
    """Mutable statics inside the functions of game code, outside the folders' state files."""
    for src in sources:
        if src.folder != "game" or src.name.endswith("_state.cpp"):
            continue
        text = re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", blank, src.text)
        depth = 0
        for number, line in enumerate(text.splitlines(), 1):
            m = LOCAL_STATIC.match(line)
            if m and depth > 0 and is_mutable_variable(m.group(1).rstrip(";{")):
                shown = re.sub(r"\s+", " ", line.strip())[:100]
                errors.append(f"game-code function-local static (keep it in the folder's state struct) at "
                              f"{src.where(number)}: {shown}")
            depth += line.count("{") - line.count("}")


# State files that register nothing with the guest window's release: what they hold is filled once
# at start-up and outlives every window, as the dispatch rows do.
STATE_FILES_KEPT_WHOLE = {
    "game/control_pipelines/control_pipelines_state.cpp": "the upper routines' call table, filled at start-up",
}


def check_state_files(sources, errors):
    """A folder of game code has one state file, and the guest window's release forgets what it holds."""
    by_folder = {}
    for src in sources:
        if src.folder != "game" or not src.name.endswith("_state.cpp"):
            continue
        rel = src.path.relative_to(ROOT).as_posix()
        by_folder.setdefault(src.path.parent, []).append(rel)
        registers = "FORGET_WITH_GUEST_WINDOW(" in src.text
        if rel in STATE_FILES_KEPT_WHOLE:
            if registers:
                errors.append(f"state file {rel} registers with the guest window's release: take it out of "
                              f"STATE_FILES_KEPT_WHOLE")
        elif not registers:
            errors.append(f"state file {rel} registers nothing with FORGET_WITH_GUEST_WINDOW (a new window would "
                          f"start with the last one's state)")
    for files in by_folder.values():
        if len(files) > 1:
            errors.append(f"more than one state file in one folder (one struct per folder): {', '.join(sorted(files))}")
    for rel in STATE_FILES_KEPT_WHOLE:
        if not (ROOT / rel).exists():
            errors.append(f"STATE_FILES_KEPT_WHOLE names {rel}, which is gone")
    return len(by_folder)


HOST_GLOBALS = ROOT / "scripts" / "host-globals.txt"


def declarator_names(statement):
    """The names a namespace-scope variable declaration declares, one per declarator
    (`T a, b[N], (*c)(int)`), initialisers left out."""
    pieces, depth, cur = [], 0, []
    for c in statement:
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        if c == "," and depth == 0:
            pieces.append("".join(cur))
            cur = []
        else:
            cur.append(c)
    pieces.append("".join(cur))
    names = []
    for piece in pieces:
        head = re.sub(r"\s+", " ", re.split(r"=|\{", piece, maxsplit=1)[0]).strip()
        pointer = re.search(r"\(\s*[*&]\s*(\w+)\s*\)", head)
        if pointer:
            names.append(pointer.group(1))
            continue
        found = re.findall(r"\w+", re.sub(r"\[[^\]]*\]", "", head))
        if found:
            names.append(found[-1])
    return names


def is_state_record(statement, name):
    head = re.split(r"=|\{", statement, maxsplit=1)[0]
    kind = head[:head.rfind(name)] if name in head else head
    return bool(re.search(r"\w*State\b", kind))


def host_globals_listed():
    if not HOST_GLOBALS.is_file():
        return set()
    listed = set()
    for line in HOST_GLOBALS.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            listed.add(tuple(line.split()[:2]))
    return listed


def check_host_state(sources, errors):
    """A host folder's namespace-scope mutable variable is a state record or a listed leftover."""
    listed, seen = host_globals_listed(), set()
    for src in sources:
        if src.folder == "game":
            continue
        text = re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", blank, src.text)
        for number, statement in namespace_statements(text):
            if not is_mutable_variable(statement):
                continue
            names = declarator_names(statement)
            if names and is_state_record(statement, names[0]):
                continue
            for name in names:
                key = (src.name, name)
                if key in listed:
                    seen.add(key)
                    continue
                shown = re.sub(r"\s+", " ", statement)[:100]
                errors.append(f"host variable {name} at namespace scope outside a subsystem's state record (keep "
                              f"it in the file's ...State record, reset by the subsystem's reset) at "
                              f"{src.where(number)}: {shown}")
    for path, name in sorted(listed - seen):
        errors.append(f"scripts/host-globals.txt lists {path} {name}, which is no longer a namespace-scope variable "
                      f"there: take it off the list")
    return len(seen)


TEST_RESETS = ROOT / "scripts" / "test-resets.txt"
TEST_DIRS = ["tests"]
# The set's own entry points (what tests are to call) and the state records' members.
SET_ROUTINES = {"reset", "reset_subsystem_set"}


def host_reset_routines(sources):
    """The reset routines the host folders' headers declare at namespace scope."""
    names = set()
    for src in sources:
        if src.folder == "game" or not src.name.endswith(".h"):
            continue
        text = re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", blank, src.text)
        for _, statement in namespace_statements(text):
            head = re.sub(r"\s+", " ", statement).strip()
            m = re.match(r"^[^(=]*?\b(\w*reset\w*)\s*\(", head)
            if m and m.group(1) not in SET_ROUTINES and not re.match(r"^[A-Z][A-Z_0-9]*\s*\(", head) \
                    and not re.match(r"^(using|typedef)\b", head):
                names.add(m.group(1))
    return names


def test_resets_listed():
    listed = set()
    if TEST_RESETS.is_file():
        for line in TEST_RESETS.read_text(encoding="utf-8").splitlines():
            line = line.split("#", 1)[0].strip()
            if line:
                listed.add(tuple(line.split()[:2]))
    return listed


def check_test_resets(sources, errors):
    """No test calls a host reset routine directly, but for the listed calls."""
    routines = host_reset_routines(sources)
    call = re.compile(r"(?<![\w.>:])(" + "|".join(sorted(routines)) + r")\s*\(") if routines else None
    listed, seen, places = test_resets_listed(), set(), 0
    for d in TEST_DIRS:
        base = ROOT / d
        for path in sorted(base.rglob("*")) if base.is_dir() else []:
            if path.suffix not in (".h", ".cpp"):
                continue
            src = Source(path)
            for number, line in enumerate(src.lines, 1):
                for m in call.finditer(line) if call else []:
                    key = (src.name, m.group(1))
                    places += 1
                    if key in listed:
                        seen.add(key)
                        continue
                    errors.append(f"test calls the host reset {m.group(1)} directly at {src.where(number)} (reset "
                                  f"through the test's subsystem set with the subsystem that owns the state: "
                                  f"reset_subsystem_set)")
    for path, name in sorted(listed - seen):
        errors.append(f"scripts/test-resets.txt lists {path} {name}, which that file no longer calls: take it off "
                      f"the list")
    return len(routines), len(seen), places


def main():
    sources = [Source(p) for p in code_files()]
    errors = []
    literals = hex_literals(sources)

    routines = routine_addresses(sources)
    check_written_once("routine address", routines, literals, errors)

    data = check_data_addresses(sources, literals, routines, errors)

    methods = check_nv2a_methods(sources, errors)
    audio_methods = check_apu_methods(sources, errors)
    messages = check_messages(sources, errors)
    groups = check_object_groups(sources, errors)
    check_game_state(sources, errors)
    check_local_statics(sources, errors)
    state_folders = check_state_files(sources, errors)
    leftovers = check_host_state(sources, errors)
    resets, kept, places = check_test_resets(sources, errors)

    for line in errors:
        print(line)
    print(f"[names] {len(routines)} routine addresses, {data} data and register addresses, "
          f"{methods} NV2A methods, {audio_methods} audio methods, {messages} message ids, {groups} object groups checked; "
          f"{state_folders} game folders' state files; "
          f"{leftovers} host variables left to move into state records; {resets} host resets, "
          f"{places} direct calls of them in tests ({kept} listed file and routine pairs kept); {len(errors)} problem(s)")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
