#!/usr/bin/env python3
"""The whole program as a player meets it: runs the built program itself on a synthetic game folder
made by the project's own tool, on an X display (on Linux an Xvfb of its own), and drives it from
outside with real key presses and signals.

Each run is a table of steps (RUNS below); a step waits for log lines (never for a fixed time),
presses keys in the game window, takes screenshots with the program's own screenshot key and
compares them by hash, or sends a stop signal, and checks the exit code. A later step of the game
logic (the front end, a level) is one more row.

    whole_program.py BUILD_DIR [--wine] [--keep] [--run NAME ...]

BUILD_DIR holds the program (vexlin or vexlin.exe) and tools/vexlin_make_game_files; with --wine
both are the Windows build's, run under wine (the caller provides the prefix, the null sound
device and the display: scripts/wine-env.sh under xvfb-run). On Linux the script starts the X
server the runs share (an Xvfb of its own). Needs Xvfb and xdotool.

Every run starts the program as the run command does (scripts/start.sh): the built-in demo, whose
game folder start.sh writes with the project's tool into a demo folder of the run's own (the
first run writes it, the later ones find it), and the demo folder as the working folder.
"""
import argparse
import array
import hashlib
import math
import operator
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# The intro movie's still picture as the game draws it into its 640 x 480 frame, as the
# screenshot key writes it (a 24-bit BMP): the same bytes on every build, since the movie's I420
# frames reach the game's texture without a colour conversion of the decoder's own.
INTRO_FRAME_SHA256 = "decf913f1baf69ed0e5e453ab7a146ddc5a31ed50f309faf995f61392c266591"

# The frame of gameplay in "lev0" once it settles, as the CPU rasteriser draws it (the Linux
# build), compared whole: the sky's backdrop (its clear colour and its field of triangles, each a
# faint pale speck of the sky's picture blended over it) behind the level's world seen by the follow camera from behind and above
# the player's entity (the title's view computation table names the follow camera for the follow
# view, and the class data gives the view its back distance and heights), whose turret and barrel
# show at the foot of the frame up its middle: the valley's level floor
# between its banks, and the in-game display over it: its sprites at the lower left, its gauges cut
# from the display's picture sheets (the hit-point gauge full in its green: the players' entities
# have no shield in their first mode, so no shield gauge covers it) and the target marker on the target (whose model stands under
# the marker) up the valley floor. The backdrop clears the view at every frame, and the target
# stands where it landed (its class has no drive of its own), so the frame is the same in every run
# for the same key presses. The player's entity lives (the title's class data gives it its hit
# points), so no level-end screen covers the frame. The Direct3D 11 back end (the Windows build,
# under wine) rounds and covers edges by its own rules: there the run checks what holds on both
# (gameplay_frame_shows_the_world).
GAMEPLAY_FRAME_SHA256 = "5e79d9f4897332ca06aaa2190525a9a2c9a84210f8a5a8eb39c531522bf84699"

# Boxes (left, top, right, bottom, both ends inside, from the top left of the 640 x 480 frame)
# inside what the display draws in the gameplay frame, clear of the edges either back end rounds
# its own way: the hit-point gauge's fill at the lower left and the two sides of its frame (three
# columns each, where either back end puts the frame's light outline), the counter's column of
# pips beside it, the supply gauge's fill between them (its amber, full at the level's start),
# the panel below them (the amber plate and the dark panel with its light outline over it),
# and round the target the four corners of the target marker's frame (in the marker's blue; the
# view turns the frame by a quarter, so its corners point left, up, right and down) with the
# target's model in the clear middle.
HIT_GAUGE_FILL = (60, 212, 68, 300)
HIT_GAUGE_SIDES = [(57, 215, 59, 300), (70, 215, 72, 300)]
COUNTER_PIPS = (92, 215, 104, 370)
SUPPLY_GAUGE_FILL = (76, 285, 83, 365)
DISPLAY_PANEL = (90, 380, 150, 436)
TARGET_MARKER_CORNERS = [(272, 294, 292, 322), (305, 263, 336, 279), (348, 294, 368, 322), (305, 338, 336, 354)]
TARGET_MARKER_MIDDLE = (306, 304, 336, 324)

# Boxes (as above) round words that the front end's screens write with the game's font, from the
# UI text table of the game files (tools/front_end_texts.cpp), by screen. On each a box holds
# letter strokes that stand off their ground (screen_shows_words).
MENU_WORDS = {
    "the main list": [(110, 161, 240, 182), (110, 206, 240, 227), (120, 251, 230, 272), (460, 415, 540, 435)],
    # The game menu: ONE PLAYER, TRAINING and its last item, QUIT, and the B and A prompts.
    "the game menu": [(100, 176, 245, 197), (115, 226, 235, 247), (140, 276, 210, 297), (365, 415, 425, 435)],
    "the levels' chooser": [(195, 42, 445, 72), (165, 105, 270, 125), (425, 235, 585, 295)],
    # The entity selection: the banner at the screen's top; down the column at its right, the
    # level's description under its picture, the choices' panel under it (VEHICLE, SCOUT, COLOUR,
    # STEEL, one line each) and the accept button (READY) under that, above the prompts.
    "the entity selection": [(200, 40, 440, 68), (434, 193, 612, 222), (470, 250, 575, 268), (490, 270, 555, 288),
                             (478, 292, 568, 309), (492, 314, 553, 331), (480, 374, 565, 396)],
    "the loading screen": [(230, 22, 410, 50), (75, 115, 560, 240), (460, 415, 525, 435)],
    # The pause screen opens on its goals page: the banner, the page's title and the three tabs.
    "the pause screen": [(265, 50, 375, 75), (90, 103, 165, 127), (105, 402, 160, 422), (290, 402, 345, 422),
                         (470, 402, 530, 422)],
    # Its menu page: the list's four items in the panel.
    "the pause menu": [(260, 149, 380, 170), (265, 193, 375, 214), (230, 237, 410, 258), (250, 281, 390, 302)],
    # The question the pause menu's quit item asks, and the captions of its answers (YES and NO)
    # right of their button pictures.
    "the quit question": [(190, 320, 480, 357), (273, 395, 313, 414), (366, 395, 396, 414)],
    # The pause options: the three pages' names.
    "the pause options": [(250, 145, 390, 166), (280, 190, 360, 211), (260, 235, 380, 256)],
    # The results screen: its caption, its list's going-on item, the play time and the status
    # heading each on a line of its own, the first section's heading (the ranks) below the status
    # value, the next level's heading and its note below it, and the A prompt.
    "the results screen": [(200, 18, 440, 62), (90, 160, 200, 185), (360, 110, 470, 128), (378, 136, 455, 151),
                           (384, 172, 448, 187), (350, 200, 480, 215), (272, 219, 560, 234), (460, 415, 540, 435)],
    # The results screen after lev1, the last level: its caption, its list's item back to the main
    # menu, the play time, the status heading, the rank the level gave and the A prompt.
    "lev1's results screen": [(200, 18, 440, 62), (90, 160, 200, 185), (360, 110, 470, 128), (378, 136, 455, 151),
                              (350, 172, 482, 187), (460, 415, 540, 435)],
    # The level-end screen of a lost level: its banner (the level failed) and its two choices, to
    # play the level again and to quit it.
    "the level-end screen": [(200, 45, 440, 78), (150, 402, 275, 424), (450, 402, 510, 424)],
    # The two-player results: the outcome's title, the subtitle and the play time one under another,
    # the first row's label, both players' values in its two columns and the third row's, and the
    # list's going-on item.
    "the match results": [(292, 112, 540, 130), (310, 130, 522, 147), (362, 148, 470, 165), (244, 182, 310, 199),
                          (244, 204, 345, 221), (418, 204, 515, 221), (244, 292, 370, 309), (418, 292, 535, 309),
                          (90, 160, 200, 185)],
}


# Boxes between the results screen's lines that no letter reaches: below the status value line, and
# between the ranks heading and the next level's heading (a line drop of 0 after the status value
# puts the headings below it over these).
RESULTS_GAPS = [(340, 166, 500, 171), (340, 188, 500, 199)]
# The box of the status value line, which fades in and out.
RESULTS_STATUS_VALUE = (380, 152, 450, 165)


# The two-player results' two top headings, the banner strip (the arena's title) and the heading
# line below it, and the gap between them that neither reaches (a heading drop of 0 puts the line
# over the strip).
MATCH_HEADINGS = [(238, 24, 400, 48), (280, 64, 360, 85)]
MATCH_HEADINGS_GAP = (240, 50, 400, 62)


def blank(data, box):
    """No pixel of the box stands 40 or more off the box's middle brightness (no letter in it)."""
    levels = [0.299 * r + 0.587 * g + 0.114 * b for r, g, b in bmp_box(data, box)]
    middle = sorted(levels)[len(levels) // 2]
    return not any(abs(v - middle) >= 40 for v in levels)


# The inside of the loading screen's frame round its text block: the subtitle, the title and the
# hint, with the wide bar between the first two and the small yellow line between the last two.
LOADING_BLOCK = (75, 110, 560, 300)


# The rows a letter keeps clear above and below the bar and the line.
LOADING_CLEARANCE = 3


def loading_sprites_apart(data):
    """The loading screen's words (its boxes of MENU_WORDS), its bar and its line both shown, and
    no row of the text block that holds a letter within LOADING_CLEARANCE rows of either of them
    (a bar's y offset of 0 puts the bar over the title's first line; a hint that starts on its
    first row has its letters' tops right under the line, which stands in the rows above it)."""
    left, top, right, bottom = LOADING_BLOCK
    pixels = bmp_box(data, LOADING_BLOCK)
    width = right - left + 1
    letters, bar, line = set(), set(), set()
    for i, (r, g, b) in enumerate(pixels):
        y = top + i // width
        if r > 150 and g > 150 and abs(b - r) < 30:
            letters.add(y)  # the texts' grey
        elif b >= 80 and b - r >= 45:
            bar.add(y)  # the bar's blue over the panel
        elif r > 200 and g > 150 and b < 120:
            line.add(y)  # the line's yellow
    near = {y + d for y in bar | line for d in range(-LOADING_CLEARANCE, LOADING_CLEARANCE + 1)}
    return (screen_shows_words("the loading screen")(data) and bool(bar) and bool(line)
            and not letters & near and loading_lines_flush_left(data))


# The column left of which every line of the loading screen's text block starts: the block's texts
# stand at its left edge (about 76), the briefing's first line too (its 94-pixel indent, taken by
# a text that does not start with a line break, puts it at about 170). The block's lines lie 16
# rows apart, a line's descenders touching the next one's capitals, so a line is told by its rows:
# a line that starts at the left edge has a letter there in most of its 14 rows, and only a
# letter's foot (a descender, a full stop) leaves a few rows whose first ink stands further right.
LOADING_LINE_START = 90
LOADING_INDENTED_ROWS = 8


def loading_lines_flush_left(data):
    """The loading screen's text block holds the texts' grey, and no LOADING_INDENTED_ROWS rows in a
    row of it have their first grey at or right of LOADING_LINE_START (no line starts indented)."""
    left, top, right, bottom = LOADING_BLOCK
    pixels = bmp_box(data, LOADING_BLOCK)
    width = right - left + 1
    starts = {}
    for i, (r, g, b) in enumerate(pixels):
        if r > 150 and g > 150 and abs(b - r) < 30:
            y, x = top + i // width, left + i % width
            starts[y] = min(x, starts.get(y, x))
    run = longest = 0
    for y in range(top, bottom + 1):
        run = run + 1 if y in starts and starts[y] >= LOADING_LINE_START else 0
        longest = max(longest, run)
    return bool(starts) and longest < LOADING_INDENTED_ROWS


# The game menu's panel between its last item, QUIT, and the strip over the panel's lower edge,
# which no letter reaches (rows laid out without regard to their text size put QUIT half under
# the strip).
GAME_MENU_BELOW_LAST_ITEM = (120, 300, 230, 320)


def game_menu_above_its_strip(data):
    """The game menu's words (its boxes of MENU_WORDS), the last item's among them, and nothing
    below that item down to the strip."""
    return screen_shows_words("the game menu")(data) and blank(data, GAME_MENU_BELOW_LAST_ITEM)


# The two-player results' value lines of the first and third rows, each column's: the player's name
# ("PLAYER 1") and then the value.
MATCH_VALUES = [(270, 204, 415, 221), (418, 204, 540, 221), (270, 292, 415, 309), (418, 292, 540, 309)]


def ink_runs(data, box, contrast=40):
    """The runs of a box's columns that hold ink (pixels whose brightness stands `contrast` or more
    off the box's middle brightness), left to right, each as (first column, last column) counted
    from the box's left."""
    left, top, right, bottom = box
    width = right - left + 1
    levels = [0.299 * r + 0.587 * g + 0.114 * b for r, g, b in bmp_box(data, box)]
    middle = sorted(levels)[len(levels) // 2]
    runs = []
    for x in range(width):
        if any(abs(levels[y * width + x] - middle) >= contrast for y in range(bottom - top + 1)):
            if runs and runs[-1][1] == x - 1:
                runs[-1] = (runs[-1][0], x)
            else:
                runs.append((x, x))
    return runs


def value_apart(data, box):
    """A value line of the two-player results reads as the player's name and a value: after the
    name's seven marks (the six letters and the player's number) a narrow mark (a colon, at most 5
    columns) and then 6 blank columns or more before the value's ink. Written one space after the
    number, the value's digits stand closer to it than the number to the name."""
    runs = ink_runs(data, box)
    return len(runs) >= 9 and runs[7][1] - runs[7][0] < 5 and runs[8][0] - runs[7][1] > 6


# The two-player results' four row labels, each alone in its box, by their ink widths: SHOTS,
# SALVOS, ACCURACY (the shots' share that hit) and SALVO ACCURACY.
MATCH_LABELS = [(236, y - 4, 560, y + 16) for y in (184, 228, 272, 316)]
MATCH_LABEL_WIDTHS = [58, 70, 94, 159]


def match_results_apart(data):
    """The two-player results' words (their boxes of MENU_WORDS), each top heading in its own box
    and nothing between them, each value apart from its player's name, and the rows' labels."""
    return (screen_shows_words("the match results")(data) and all(words_in_box(data, box) for box in MATCH_HEADINGS)
            and blank(data, MATCH_HEADINGS_GAP) and all(value_apart(data, box) for box in MATCH_VALUES)
            and all(lines_show(box, [width])(data) for box, width in zip(MATCH_LABELS, MATCH_LABEL_WIDTHS)))


def results_lines_apart(data):
    """The results screen's words (its boxes of MENU_WORDS), the status value line shown in its
    own box, and nothing in the gaps between the lines."""
    return (screen_shows_words("the results screen")(data) and words_in_box(data, RESULTS_STATUS_VALUE)
            and all(blank(data, box) for box in RESULTS_GAPS))


def bmp_pixels(data):
    """The (r, g, b) of each pixel of a 24-bit BMP as the screenshot key writes it."""
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = abs(int.from_bytes(data[22:26], "little", signed=True))
    row = (width * 3 + 3) & ~3
    for y in range(height):
        at = offset + y * row
        for x in range(width):
            b, g, r = data[at + 3 * x:at + 3 * x + 3]
            yield r, g, b


def bmp_box(data, box):
    """The (r, g, b) of each pixel of the box of a 24-bit BMP as the screenshot key writes it."""
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    row = (width * 3 + 3) & ~3
    left, top, right, bottom = box
    out = []
    for y in range(top, bottom + 1):
        at = offset + (abs(height) - 1 - y if height > 0 else y) * row  # bottom-up unless the height is negative
        for x in range(left, right + 1):
            b, g, r = data[at + 3 * x:at + 3 * x + 3]
            out.append((r, g, b))
    return out


def is_marker_blue(p):
    r, g, b = p
    return b > 0xC0 and r < 0x40 and g < 0x40


def is_model_red(p):
    r, g, b = p
    return r > 0x90 and g < 0x50 and b < 0x50


def is_amber(p):
    r, g, b = p
    return r > g + 40 and g > b + 40


def supply_fill_shows(pixels):
    """The supply gauge's fill drawn from its picture in its own colour: nine tenths of the box in
    the fill's amber (a gauge with no colours of the game's draws black), in five shades or more."""
    amber = [p for p in pixels if is_amber(p)]
    return len(amber) * 10 >= len(pixels) * 9 and len(set(amber)) >= 5


def gauge_fill_shows(pixels):
    """A gauge's fill drawn from its picture: nine tenths of the box in the fill's green (an
    untextured draw would be the white of no texture), in five shades or more (the fill's picture
    is lit down its middle, shaded to its sides and notched every eight rows; a flat fill is one)."""
    green = [p for p in pixels if p[1] > p[0] + 40 and p[1] > p[2] + 40]
    return len(green) * 10 >= len(pixels) * 9 and len(set(green)) >= 5


def frame_side_shows(data, box):
    """A side of a gauge's frame: nine rows in ten of the box hold a pixel of the frame's light
    outline, a grey (the frame's colour over the sky or the ground: no channel far from the others)."""
    left, top, right, bottom = box
    width = right - left + 1
    pixels = bmp_box(data, box)
    grey = [min(p) >= 0x60 and max(p) - min(p) < 0x30 for p in pixels]
    rows = sum(any(grey[y * width:(y + 1) * width]) for y in range(bottom - top + 1))
    return rows * 10 >= (bottom - top + 1) * 9


def pips_show(data, box):
    """A column of the counter's pips: down the middle of the box ten or more separate runs of the
    pips' cream, each parted from the next by the pips' dark outline."""
    left, top, right, bottom = box
    column = bmp_box(data, ((left + right) // 2, top, (left + right) // 2, bottom))
    cream = [r > 0xB0 and g > 0xA8 and b > 0x90 and r > b + 16 for r, g, b in column]
    return sum(1 for a, b in zip([False] + cream, cream) if b and not a) >= 10


def panel_shows(pixels):
    """The display's panel: the amber of its plate, the dark of the panel over it (a quarter of the
    box or more) and that panel's light grey outline."""
    amber = sum(is_amber(p) for p in pixels)
    dark = sum(max(p) < 0x50 for p in pixels)
    outline = sum(min(p) > 0xD0 and max(p) - min(p) < 0x10 for p in pixels)
    return amber >= 20 and dark * 4 >= len(pixels) and outline >= 20


def target_marked(data, corners, middle):
    """The target marker's frame on a target: each of its corners' boxes holds some of the marker's
    blue, its middle next to none of it (the frame's middle is clear: a marker drawn whole in its
    colour covers it) and the target's red model there."""
    if any(sum(is_marker_blue(p) for p in bmp_box(data, box)) < 15 for box in corners):
        return False
    inside = bmp_box(data, middle)
    return sum(is_marker_blue(p) for p in inside) * 20 < len(inside) and sum(is_model_red(p) for p in inside) * 4 >= len(inside)


def display_shows(data):
    """What the gameplay frame shows of the in-game display: each box of it with the property its
    thing draws (or the first one missing)."""
    if not gauge_fill_shows(bmp_box(data, HIT_GAUGE_FILL)):
        return "no hit-point gauge's fill from its picture"
    if not all(frame_side_shows(data, box) for box in HIT_GAUGE_SIDES):
        return "no hit-point gauge's frame"
    if not pips_show(data, COUNTER_PIPS):
        return "no column of the counter's pips"
    if not supply_fill_shows(bmp_box(data, SUPPLY_GAUGE_FILL)):
        return "no supply gauge's fill in its colour"
    if not panel_shows(bmp_box(data, DISPLAY_PANEL)):
        return "no panel under the gauges"
    if not target_marked(data, TARGET_MARKER_CORNERS, TARGET_MARKER_MIDDLE):
        return "no target marker's frame round the target"
    return None


def words_in_box(data, box, contrast=40):
    """Whether a box shows words: between a twentieth and three fifths of its pixels ink (letters
    whose brightness stands `contrast` or more off the box's middle brightness, light on a dark
    panel or dark on the sky), and eight rows or more that cross between ink and ground eight times
    or more (several letters' strokes side by side). A flat fill, a gradient or an empty panel has
    no such rows."""
    left, top, right, bottom = box
    width = right - left + 1
    levels = [0.299 * r + 0.587 * g + 0.114 * b for r, g, b in bmp_box(data, box)]
    middle = sorted(levels)[len(levels) // 2]
    ink = [abs(v - middle) >= contrast for v in levels]
    busy = 0
    for y in range(bottom - top + 1):
        row = ink[y * width:(y + 1) * width]
        busy += sum(a != b for a, b in zip(row, row[1:])) >= 8
    return len(ink) <= 20 * sum(ink) <= 12 * len(ink) and busy >= 8


# The name entry's keys: ten a row, 39 pixels apart, the first key's caption centred on x = 140;
# the three rows of letters and digits at these heights (top and bottom of the captions).
NAME_ENTRY_KEY_ROWS = [(192, 210), (232, 250), (272, 290)]
NAME_ENTRY_FIRST_KEY_X, NAME_ENTRY_KEY_PITCH = 140, 39


def name_entry_shows_its_keys(data):
    """Each key of the letter rows draws one caption in its own cell: ink (strokes 20 or more off
    the panel, as the keys that are not highlighted draw them dimmed) at each key's middle, and
    none on the lines between the keys. Captions missing, a panel out of place or texts that run
    across the keys fail."""
    for top, bottom in NAME_ENTRY_KEY_ROWS:
        row = bmp_box(data, (100, top, 540, bottom))
        levels = [0.299 * r + 0.587 * g + 0.114 * b for r, g, b in row]
        ground = sorted(levels)[len(levels) // 2]

        def inked(left, right):
            box = bmp_box(data, (left, top, right, bottom))
            return sum(abs(0.299 * r + 0.587 * g + 0.114 * b - ground) >= 20 for r, g, b in box)

        for k in range(10):
            middle = NAME_ENTRY_FIRST_KEY_X + NAME_ENTRY_KEY_PITCH * k
            if inked(middle - 6, middle + 6) < 8:
                return False
            if k < 9 and inked(middle + 18, middle + 21):
                return False
    return True


# The entity selection's stats panel in its roster row: its five labels (SPEED, ARMOUR and the
# rest) one under another at its left; and the choices' panel's lines, which show in every row.
ENTITY_STATS_LABELS = [(118, 119 + 25 * i, 232, 137 + 25 * i) for i in range(5)]


# Each label's bar, 5 rows high from x 240 at the rows 125 + 25 i, its green ending well inside the
# panel's right edge (x 370): the roster's first entry has a full armour bar (110 pixels, to x 349).
STAT_BAR_ROWS = [(236, 126 + 25 * i, 372, 128 + 25 * i) for i in range(5)]
STAT_BAR_START, STAT_BAR_END_BEFORE = 240, 356


def stat_bar_columns(data, box):
    """The columns of the box (counted from the screen's left) that hold a stat bar's green."""
    left, top, right, bottom = box
    pixels = bmp_box(data, box)
    width = right - left + 1
    return sorted({left + i % width for i, (r, g, b) in enumerate(pixels) if g >= 180 and r <= 120 and b <= 100})


def stat_bars_inside(data):
    ends = []
    for box in STAT_BAR_ROWS:
        columns = stat_bar_columns(data, box)
        if not columns or columns[0] != STAT_BAR_START:
            return False
        ends.append(columns[-1])
    return max(ends) >= STAT_BAR_END_BEFORE - 10 and max(ends) < STAT_BAR_END_BEFORE


def entity_stats_show(data):
    return (all(words_in_box(data, box) for box in ENTITY_STATS_LABELS + MENU_WORDS["the entity selection"][2:6])
            and stat_bars_inside(data))


def screen_shows_words(screen):
    """The check of a screenshot of a menu: every box of MENU_WORDS[screen] shows words."""
    return lambda data: all(words_in_box(data, box) for box in MENU_WORDS[screen])


# The entity selection's level description: its two lines in the picture panel's frame, under the
# picture, whose bottom rim (a row of the frame's blue-grey across the panel) stands in these rows.
# The letters (light, every channel above 150) end 3 rows or more above the rim; a frame cut to
# the lines' height has the last line on its rim.
DESCRIPTION_COLUMNS = (436, 606)
DESCRIPTION_RIM_ROWS = (215, 245)


def description_clear_of_its_rim(data):
    """The entity selection's words, and the description's letters clear of its frame's bottom rim."""
    left, right = DESCRIPTION_COLUMNS
    top, bottom = DESCRIPTION_RIM_ROWS
    rows = {y: bmp_box(data, (left, y, right, y)) for y in range(top - 30, bottom + 1)}
    rims = [y for y in range(top, bottom + 1) if sum(p[2] > 160 and p[0] < 150 for p in rows[y]) * 10 >= 9 * len(rows[y])]
    letters = [y for y, row in rows.items() if any(min(p) > 150 for p in row) and (not rims or y <= rims[0])]
    return (screen_shows_words("the entity selection")(data) and bool(rims) and bool(letters)
            and max(letters) <= rims[0] - 4)


# The chooser's first tile, where it shows its pair of level pictures (the one in front over the
# other's edge): the pictures' greens (the valley, the training ground) or the pass's browns fill
# most of it, where an empty tile shows the panel's dark blue. The tiles show once the chooser's
# panel has opened, on every visit (after a level the front end is set up anew).
CHOOSER_TILE_BOX = (70, 125, 145, 180)
# The chooser's caption (its group's name) on the selector bar's strip: light letters on a dark
# ground, over the menus' backdrop whose sky is as light as the letters.
CHOOSER_CAPTION_BOX = MENU_WORDS["the levels' chooser"][1]


def luminance(pixel):
    r, g, b = pixel
    return 0.299 * r + 0.587 * g + 0.114 * b


# The chooser's panel is open along its top between its corners, and the caption's strip closes it:
# the box between the strip's right half and the panel's top right corner, which the strip covers
# to its end, shows the strip's blue, none of the backdrop behind the panel (the valley's greens or
# the sky's light blue).
CHOOSER_PANEL_TOP_BOX = (366, 110, 378, 124)


def chooser_shows_its_tile_and_caption(data):
    """The chooser's words, a level picture on its first tile, its caption light on a dark strip and
    the panel's top closed by the strip."""
    tile = bmp_box(data, CHOOSER_TILE_BOX)
    pictured = sum((g > r + 15 and g > b + 15) or r > b + 25 for r, g, b in tile)
    caption = sorted(luminance(p) for p in bmp_box(data, CHOOSER_CAPTION_BOX))
    ground, ink = caption[len(caption) // 2], sum(v >= 150 for v in caption)
    closed = all(b > r + 20 and b > g + 10 and luminance((r, g, b)) < 90
                 for r, g, b in bmp_box(data, CHOOSER_PANEL_TOP_BOX))
    return (screen_shows_words("the levels' chooser")(data) and 2 * pictured >= len(tile) and ground < 80 and
            ink >= 60 and closed)


# The menus' backdrop beside the main list: the valley the backdrop level's camera point looks up
# fills the lower right of the frame in its ground's greens, under its sky's blue at the top (a
# view the camera point gives no placement shows the sky's clear blue alone).
BACKDROP_GROUND_BOX = (340, 300, 620, 400)
BACKDROP_SKY_BOX = (340, 0, 620, 60)


def menus_over_their_backdrop(data):
    ground = bmp_box(data, BACKDROP_GROUND_BOX)
    sky = bmp_box(data, BACKDROP_SKY_BOX)
    green = sum(g > r + 15 and g > b + 15 for r, g, b in ground)
    blue = sum(b > r + 30 and b > g + 20 for r, g, b in sky)
    return 10 * green >= 9 * len(ground) and 10 * blue >= 9 * len(sky)


# The goals page (the pause screen's first page and the level-end screen's panel) inside its
# panel: its title (GOALS) and under it the level's goals, a line each, by their ink widths:
# lev0's "Destroy the vehicle up the valley" and lev1's "Destroy both guns" (a page listing no
# goal shows its title alone).
GOALS_PAGE_BOX = (80, 100, 560, 340)
GOALS_TITLE_WIDTH = 73
LEV0_GOALS = [301]
LEV1_GOALS = [165]


def goals_page_shows(goals):
    return lines_show(GOALS_PAGE_BOX, [GOALS_TITLE_WIDTH] + goals)


def words_and_goals(screen, goals):
    """A screen's words (screen_shows_words) with the level's goals on its goals page."""
    return lambda data: screen_shows_words(screen)(data) and goals_page_shows(goals)(data)


def gameplay_frame_shows_the_world(data):
    """A frame that is not the intro's still, lights a tenth of its pixels or more (it is not the
    dark frame of a level with nothing to draw), shows the terrain's grass (a few hundred pixels
    whose green stands clearly above their red and blue) and the in-game display's panel (a few
    hundred pixels of its plate's amber, red above green above blue: a level-end screen opened over
    the frame covers them)."""
    if hashlib.sha256(data).hexdigest() == INTRO_FRAME_SHA256:
        return False
    lit = grass = sprites = total = 0
    for r, g, b in bmp_pixels(data):
        total += 1
        lit += r + g + b > 48
        grass += g > r + 12 and g > b + 12
        sprites += r > g + 40 and g > b + 40
    return lit * 10 >= total and grass >= 400 and sprites >= 400


def gameplay_frame_shows_the_display(data):
    """The gameplay frame: the world, and the display's gauge, pips and panel and the target marker."""
    return gameplay_frame_shows_the_world(data) and display_shows(data) is None


def moved_frame_shows_the_world(data):
    """The frame after the move: the level's world, drawn from another place than the frame before."""
    return hashlib.sha256(data).hexdigest() != GAMEPLAY_FRAME_SHA256 and gameplay_frame_shows_the_world(data)


# Lines that must never reach the log of a run on a machine without a sound card or Wayland: the
# sound libraries' and the display libraries' own complaints, faults the program once had, and an
# indirect call that reached no routine (a routine word of the title's data without a row: a unit
# condition or action of the title's unit tables among them, where it would answer 0 unseen).
FORBIDDEN = [
    "skipped, result 0",
    "ALSA lib",
    "pw.conf",
    "XDG_RUNTIME_DIR",
    "failed to enumerate",
    "settings: not part of this build",
    "did not finish closing",
    "[CRASH]",
    # A routine the game calls that is not written.
    "[PENDING]",
]
# No line of the game's may come more than ten times in any minute of a run (a log flood hides
# what matters). The lines of the run's own doing are left out: its pad presses, which it repeats
# until the game takes them, and its screenshots.
REPEATS_PER_MINUTE = 10
REPEATS_EXEMPT = ("[PAD] pad record ", "[KEY] ", "[screenshot]", "  [FBWIN] wrote ", "  [FBWIN] screenshot: ")


def flooding_line(lines, times):
    """The first line that comes more than REPEATS_PER_MINUTE times within 60 s, or None."""
    seen = {}
    for line, at in zip(lines, times):
        if line.startswith(REPEATS_EXEMPT):
            continue
        ats = seen.setdefault(line, [])
        ats.append(at)
        while ats[0] < at - 60:
            ats.pop(0)
        if len(ats) > REPEATS_PER_MINUTE:
            return line
    return None

# One generous bound for every wait: a slow machine takes longer, nothing waits for a fixed time.
WAIT_S = 60

# The program's own bound on its orderly shut-down after a stop signal (VEXLIN_SHUTDOWN_SECS'
# default): a shut-down that outlasts it is cut short by the program itself, with exit code 1 and a
# line that says so. A loaded machine takes several seconds of it (the game's outer flow ending,
# every subsystem stopping in turn); exit code 0 within it is the orderly end.
SHUTDOWN_S = 10


# The demo's window title: its certificate's name and what the program adds for the demo.
DEMO_WINDOW_TITLE = "vexlin demo - built-in demo, not the game"

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Program:
    """The running program: its stderr lines as they come, its exit code."""

    def __init__(self, command, cwd, env):
        self.lines = []
        self.times = []  # seconds since the start, per line (for the report of a failure)
        self.start = time.monotonic()
        self.cond = threading.Condition()
        self.proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self.cond:
                self.lines.append(line)
                self.times.append(time.monotonic() - self.start)
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def wait_line(self, pattern, since=0, timeout=WAIT_S):
        """The index of the first line from `since` on that matches, or raises."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(since, len(self.lines)):
                    if rx.search(self.lines[i]):
                        return i
                if self.proc.poll() is not None and not self.reader.is_alive():
                    raise Failure(f"the program ended (code {self.proc.returncode}) before a line like {pattern!r}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"no line like {pattern!r} within {timeout} s")
                self.cond.wait(min(left, 0.5))

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Failure(Exception):
    pass


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def own_display(depth, noreset=False):
    """Starts an X server of its own (Xvfb) whose screen has `depth` bits a pixel (with `noreset`,
    one that never resets when its last client leaves): the process and its display name."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"1280x1024x{depth}", "-nolisten",
                             "tcp"] + (["-noreset"] if noreset else []), pass_fds=(write,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        xvfb.wait()
        raise Failure("no X server of its own could start")
    return xvfb, ":" + number


class Run:
    """One run of the program and the state its steps share."""

    def __init__(self, ctx, name):
        self.ctx, self.name = ctx, name
        self.shots = os.path.join(ctx.work, "shots_" + name)
        os.makedirs(self.shots, exist_ok=True)
        env = dict(os.environ)
        # The demo, as the run command starts it where no game files are, from the demo folder of
        # this run (a run that prepares its own folder names it in DEMO_FOLDERS).
        env["VEXLIN_PLAY_DEMO"] = "1"
        env["VEXLIN_DEMO_DIR"] = ctx.demo_dir(name)
        env["VEXLIN_PAD_LOG"] = "1"
        env["VEXLIN_KEY_TRACE"] = "1"  # a "[KEY]" line for each press that reached the program
        env["VEXLIN_FB_SHOT_DIR"] = ctx.host_path(self.shots)
        # The program's own pad synthesis stands in for a host gamepad (none on a test machine):
        # lines appended to this file are pad presses.
        self.live = os.path.join(ctx.work, f"pad_live_{name}.txt")
        open(self.live, "w").close()
        env["VEXLIN_PAD_LIVE"] = ctx.host_path(self.live)
        env.update(RUN_ENV.get(name, {}))
        setup = RUN_SETUP.get(name, {})
        # The program's WAV dump records every period its sound output is handed, beside the output.
        self.sound = os.path.join(ctx.work, f"sound_{name}.wav") if setup.get("sound") else None
        if self.sound:
            env["VEXLIN_AUDIO_WAV"] = ctx.host_path(self.sound)
        self.xvfb = None
        if "display" in setup:
            env.pop("WAYLAND_DISPLAY", None)
            if setup["display"] is None:
                env.pop("DISPLAY", None)
            else:
                self.xvfb, env["DISPLAY"] = own_display(setup["display"])
        if "before" in setup:
            setup["before"](self)
        self.started = time.monotonic()
        self.started_wall = time.time()  # beside files' times (the clock they are stamped by)
        self.program = Program(ctx.program_command(), ctx.work, env)
        self.mark = 0  # steps wait for lines after the previous step's line
        self.window = None

    def close(self):
        self.program.kill()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.kill()
            self.xvfb.wait()

    def window_id(self):
        """The game window, once it carries the title's name (its first title refresh)."""
        deadline = time.monotonic() + WAIT_S
        while self.window is None:
            found = subprocess.run(["xdotool", "search", "--name", DEMO_WINDOW_TITLE], capture_output=True, text=True)
            ids = found.stdout.split()
            if ids:
                self.window = ids[0]
            elif time.monotonic() > deadline:
                raise Failure("no window whose title says it is the built-in demo")
            else:
                time.sleep(0.1)
        return self.window

    def focus(self):
        """Gives the game window the keyboard focus and waits until the X server says it has it.
        On a loaded machine xdotool's own wait for the focus now and then runs out (it fails) while
        wine is slow to take the focus: the focus is asked for again until it is there."""
        deadline = time.monotonic() + WAIT_S
        while True:
            try:
                xdotool("windowfocus", "--sync", self.window_id())
                return
            except subprocess.CalledProcessError as e:
                if time.monotonic() > deadline:
                    raise Failure(f"the game window never took the keyboard focus: {e.stderr.strip()}")

    def key(self, name):
        # Through the X server's test extension to the focused window, as a keyboard's would come.
        self.focus()
        xdotool("key", name)


# ---------------------------------------------------------------- steps
def log_lacks(pattern, what):
    """No line of the log so far matches `pattern`."""
    def step(run):
        for line in run.program.lines:
            if re.search(pattern, line):
                raise Failure(f"the log holds: {line}")
    step.what = what
    return step


def wait_log(pattern):
    """Waits for a line anywhere in the run's log (start-up lines come in any order)."""
    def step(run):
        run.mark = max(run.mark, run.program.wait_line(pattern, 0) + 1)
    step.what = f"wait for {pattern!r}"
    return step


def wait_log_after(pattern, times):
    """Waits for the `times`-th line matching `pattern` after the last step's line."""
    def step(run):
        for _ in range(times):
            run.mark = run.program.wait_line(pattern, run.mark) + 1
    step.what = f"wait for {pattern!r} {times} times"
    return step


def press(key, then_pattern):
    def step(run):
        run.key(key)
        run.mark = run.program.wait_line(then_pattern, run.mark) + 1
    step.what = f"press {key}, then {then_pattern!r}"
    return step


# The key trace's line for a key that went down in the program, the pad record's lines for a
# channel the game read pressed and let go, and how long the program keeps a press the game has not
# read (its key latch's bound: a press the game never reads in that time is dropped).
KEY_LINE = r"^\[KEY\] key 0x[0-9A-F]{2} pressed"
PAD_PRESSED_LINE = r"^\[PAD\] pad record (\d+): channel (\d+) pressed"
KEY_LATCH_S = 10


def press_taken_and_let_go(run, begin):
    """Whether the game has read the press made at line `begin` and its release: the key's trace
    line, a pad record's press after it and that channel's release after that."""
    lines = run.program.lines
    key = next((i for i in range(begin, len(lines)) if re.search(KEY_LINE, lines[i])), None)
    if key is None:
        return None
    pressed = next((i for i in range(key, len(lines)) if re.search(PAD_PRESSED_LINE, lines[i])), None)
    if pressed is None:
        return False
    record, channel = re.search(PAD_PRESSED_LINE, lines[pressed]).groups()
    released = re.compile(rf"^\[PAD\] pad record {record}: channel {channel} released")
    return any(released.search(lines[i]) for i in range(pressed, len(lines)))


def wait_let_go(run):
    """Waits (up to the key latch's bound) until the game has read the last game key's press let go:
    on a game that draws a few frames a second the release of a key let go a moment ago still
    lies ahead of the game, and a press made meanwhile reaches it with the other key still down
    (a list that opens with a direction held moves on from its first item), where a player lets
    go of one key before pressing the next."""
    begin = getattr(run, "last_key_at", None)
    deadline = time.monotonic() + KEY_LATCH_S
    while (begin is not None and press_taken_and_let_go(run, begin) is False and time.monotonic() < deadline
           and run.program.proc.poll() is None):
        time.sleep(0.05)


def repeat_until(run, action, pattern, since, every=1, game_key=False):
    """Repeats `action` until a line like `pattern` comes from line `since` on (a game input
    reaches the game only once its pad is opened, a little after the window appears), for WAIT_S
    in all: the index of the line. The action is made again when `every` seconds have passed
    without the line; with `game_key` (the action presses a key the game reads as a pad's), the
    first press waits until the last game key is let go in the game (wait_let_go), and a press is
    made again only once it is done with: it never reached the program (no key trace line), or the game
    read it and its release and did nothing (a screen not yet taking presses), or the program
    dropped it unread. A press the game has not read yet is waited for: a game that draws a few
    frames a second, or loads a level, reads it late, and a second press would be a second input
    (one more A on the loading screen that follows starts the level)."""
    deadline = time.monotonic() + WAIT_S
    times = 0
    if game_key:
        wait_let_go(run)
    while True:
        begin = len(run.program.lines)
        pressed_at = time.monotonic()
        action()
        times += 1
        if game_key:
            run.last_key_at = begin
        while True:
            try:
                return run.program.wait_line(pattern, since, timeout=every)
            except Failure:
                if run.program.proc.poll() is not None or time.monotonic() > deadline:
                    raise Failure(f"no line like {pattern!r} within {WAIT_S} s ({times} times done, at least "
                                  f"{every} s apart)")
            if (not game_key or time.monotonic() - pressed_at > KEY_LATCH_S
                    or press_taken_and_let_go(run, begin) is not False):
                break


def repeat_until_line(run, action, pattern, every=1, game_key=False):
    """repeat_until from the last step's line on; the next step waits from the line that came."""
    run.mark = repeat_until(run, action, pattern, run.mark, every, game_key) + 1


def press_again(key, then_pattern, every=5):
    """Presses a key, and again every few seconds until the line comes: under wine on a loaded
    machine a key now and then never reaches the window, and a press whose line is only late
    is not repeated before `every` seconds have passed."""
    def step(run):
        repeat_until_line(run, lambda: run.key(key), then_pattern, every)
    step.what = f"press {key} (again every {every} s), then {then_pattern!r}"
    return step


def hold(key, then_pattern):
    """Holds a key down for a moment (longer than a pad report's period), again a second after a
    press the game is done with (repeat_until), until the line comes."""
    def step(run):
        def press():
            run.focus()
            xdotool("keydown", key)
            time.sleep(0.15)
            xdotool("keyup", key)
        repeat_until_line(run, press, then_pattern, game_key=True)
    step.what = f"hold {key} until {then_pattern!r}"
    return step


def hold_for(key, seconds, then_pattern):
    """Holds a key down for `seconds` (again, a second after a press the game is done with, until
    the line comes: under wine a key now and then never reaches the window)."""
    def step(run):
        def press():
            run.focus()
            xdotool("keydown", key)
            time.sleep(seconds)
            xdotool("keyup", key)
        repeat_until_line(run, press, then_pattern, game_key=True)
    step.what = f"hold {key} for {seconds} s until {then_pattern!r}"
    return step


# The follow view's back distance in the title's class data (title_player::FOLLOW_BACK of
# tools/title_image.h): the rest line's eye stands that far behind the entity across the ground.
FOLLOW_BACK = 10.0


def rest_line_shows_the_follow(moved_at_least, behind):
    """Waits for the follow camera's line that the player's entity came to rest, and checks it:
    the entity came at least `moved_at_least` from where it set off, and the view's eye is
    `behind` across the ground behind it."""
    pattern = (r"\[CAMERA\] player 0's entity comes to rest at \(.*\), ([0-9.]+) from where it set off; "
               r"its view's eye is at \(.*\), ([0-9.]+) behind it")

    def step(run):
        at = run.program.wait_line(pattern, run.mark)
        run.mark = at + 1
        moved, eye = (float(v) for v in re.search(pattern, run.program.lines[at]).groups())
        if moved < moved_at_least:
            raise Failure(f"the entity came only {moved} from where it set off")
        if abs(eye - behind) > 0.05:
            raise Failure(f"the view's eye is {eye} behind the entity, not {behind}")
    step.what = f"the entity at rest at least {moved_at_least} on, the view's eye {behind} behind it"
    return step


def pad_press(line, then_pattern):
    """Appends a press to the live pad file until the line comes, once the game has read the last
    game key let go: on a game that draws a few frames a second, a pad-file press made while a
    key's release still lies ahead of the game can open the next screen with that key still down
    (the match options, opened by the second player's A with the first player's A still held,
    started the match at once)."""
    def step(run):
        def press():
            with open(run.live, "a") as f:
                f.write(line + "\n")
        wait_let_go(run)
        repeat_until_line(run, press, then_pattern)
    step.what = f"pad press {line!r} until {then_pattern!r}"
    return step


def lines(*patterns):
    """Waits for a line like each pattern after the previous step's line, in any order (the
    program's threads write them)."""
    def step(run):
        run.mark = max(run.program.wait_line(p, run.mark) for p in patterns) + 1
    step.what = "lines like " + ", ".join(repr(p) for p in patterns)
    return step


def keys(*names):
    """Presses keys in order (the window takes them in that order) with no line to wait for."""
    def step(run):
        for name in names:
            run.key(name)
    step.what = "press " + " ".join(names)
    return step


def new_screenshots(run, seen):
    """Presses the screenshot key (again every few seconds until the program says it took the
    screenshot: under wine on a loaded machine a key now and then never reaches the window) and
    gives the bytes of each screenshot not in `seen` (which it adds them to), oldest first.
    The screenshots' lines are followed by a mark of their own: a screenshot looks at the game and
    does nothing to it, so the next step waits for the game's lines from where the last action
    left them (a level's end that came while the frame after its last shot was taken is still
    waited for after it)."""
    since = max(run.mark, getattr(run, "shot_mark", 0))
    run.shot_mark = repeat_until(run, lambda: run.key("Delete"), r"\[FBWIN\] (screenshot: |screenshot failed)",
                                 since, every=5) + 1
    out = []
    for name in sorted(os.listdir(run.shots)):
        if name in seen:
            continue
        seen.add(name)
        with open(os.path.join(run.shots, name), "rb") as f:
            out.append((name, f.read()))
    return out


def screenshots_since_mark(run):
    """The names of the screenshots the program told after the last step's line (an earlier step
    may have taken them while it waited for frames of its own)."""
    names = set()
    for line in run.program.lines[run.mark:]:
        found = re.search(r"\[FBWIN\] screenshot: (.*)$", line)
        if found:
            names.add(re.split(r"[\\/]", found.group(1).strip())[-1])
    return names


def screenshot_matches(sha256, what, wine_check=None, then_same=0, pause=0.3, since_mark=False):
    """Presses the screenshot key until a screenshot of the expected frame is written; under wine,
    with `wine_check`, until a screenshot passes that check of its bytes instead. With no `sha256`,
    the check serves on both builds. With `then_same`, that many further screenshots must be the
    same frame, byte for byte: the game draws into three frame buffers in turn, so a settled frame
    that holds anything of an earlier frame shows as one buffer's frame differing from the others',
    and a view that still moves as frames that differ from one another (which a check of what a
    frame shows can pass one by one). `pause` is the wait between one screenshot and the next
    press (a frame that shows for a tenth of a second, such as a muzzle flash, asks for a short one:
    with the program's own turn-around, screenshots taken a third of a second apart can fall on the
    same moment of each shot of a weapon that fires three times a second). With `since_mark`, the
    screenshots taken after the last step's line count too, oldest first, though an earlier step
    took them (a frame that shows for a moment after a line the last step waited for)."""
    def step(run):
        matches = (wine_check if wine_check and (run.ctx.wine or sha256 is None) else
                   lambda data: hashlib.sha256(data).hexdigest() == sha256)
        deadline = time.monotonic() + WAIT_S
        present = set(os.listdir(run.shots))
        # An earlier step's screenshots do not count here (but those after the mark, when asked).
        earlier = present - screenshots_since_mark(run) if since_mark else present
        seen = set(present)
        pending = []
        for name in sorted(present - earlier):
            with open(os.path.join(run.shots, name), "rb") as f:
                pending.append((name, f.read()))
        while time.monotonic() < deadline:
            for name, data in pending or new_screenshots(run, seen):
                if matches(data):
                    shutil.copy(os.path.join(run.shots, name), os.path.join(run.ctx.work, f"{run.name}_frame.bmp"))
                    first, taken = data, 0
                    while taken < then_same:
                        for later, data in new_screenshots(run, seen):
                            taken += 1
                            if data != first:
                                raise Failure(f"screenshot {later}, {taken} after the expected frame, differs from it "
                                              f"(hashing {hashlib.sha256(data).hexdigest()[:16]}; in {run.shots})")
                        time.sleep(0.3)
                    return
            if pending:
                pending = []
                continue
            time.sleep(pause)
        hashes = []
        for name in sorted(seen - earlier)[-3:]:
            with open(os.path.join(run.shots, name), "rb") as f:
                hashes.append(hashlib.sha256(f.read()).hexdigest()[:16])
        raise Failure(f"no screenshot of the expected frame within {WAIT_S} s ({len(seen - earlier)} taken, the last "
                      f"hashing {', '.join(hashes)}; they are in {run.shots})")
    step.what = "screenshot of " + what
    return step


def frame_shows_the_display():
    """Checks the last screenshot step's frame for each thing the display shows in it."""
    def step(run):
        with open(os.path.join(run.ctx.work, f"{run.name}_frame.bmp"), "rb") as f:
            missing = display_shows(f.read())
        if missing:
            raise Failure(f"the gameplay frame: {missing}")
    step.what = "the display's hit-point gauge, counter pips and panel and the target marker"
    return step


def stop_signal():
    """Sends the run a stop signal: SIGTERM; under wine SIGINT, which wine hands to the program as
    Ctrl+C (its SIGTERM ends the process without telling it)."""
    def step(run):
        run.program.proc.send_signal(signal.SIGINT if run.ctx.wine else signal.SIGTERM)
        run.signalled = time.monotonic()
    step.what = "stop signal"
    return step


def exits(code, within, reason):
    def step(run):
        start = getattr(run, "signalled", None) or time.monotonic()
        got = run.program.wait_exit(max(within - (time.monotonic() - start), 0.1))
        if got != code:
            raise Failure(f"exit code {got}, not {code}")
        if time.monotonic() - start > within:
            raise Failure(f"ended {time.monotonic() - start:.1f} s after, not within {within} s")
        run.program.reader.join(5)
        run.program.wait_line(re.escape(f"[LOG] exit ({reason(run.ctx)})"), 0, timeout=1)
    step.what = f"exit code {code} within {within} s"
    return step


def title_is(name):
    """The game window's title: the title's name, with no counters after it."""
    def step(run):
        got = xdotool("getwindowname", run.window_id()).strip()
        if got != name:
            raise Failure(f"the window is titled {got!r}, not {name!r}")
    step.what = f"the window is titled {name!r}"
    return step


def frame_rate_at_most(limit):
    """The renderer's next report of a rate (the run's first report has no interval yet: the one
    after it): flips were shown, and no more of them a second than the frame limit lets through."""
    pattern = r"\[GPU\] ([0-9.]+) fps \((\d+) flips\)"

    def step(run):
        at = run.program.wait_line(pattern, run.mark)
        if at == run.program.wait_line(pattern, 0):
            at = run.program.wait_line(pattern, at + 1)
        run.mark = at + 1
        fps, flips = re.search(pattern, run.program.lines[at]).groups()
        if int(flips) == 0 or float(fps) == 0:
            raise Failure(f"the report counts no flips: {run.program.lines[at]}")
        if float(fps) > limit:
            raise Failure(f"{fps} frames a second, more than {limit}")
    step.what = f"at most {limit} frames a second"
    return step


def taps(key, then_pattern, times):
    """Taps a key (pressed and let go at once, as the X server's test extension sends it) `times`
    times, a third of a second apart (as quick as a player taps); each tap reaches the game as one
    press. A tap reads as down for a tenth of a second, which holds a pad read of the game's on a
    machine that draws its frames at its frame limit; a loaded machine under wine draws one to six
    frames a second, and there a tap now and then falls between two reads: a tap the game is done
    with (repeat_until) whose press has not come within a few seconds is tapped once more."""
    def step(run):
        for i in range(times):
            time.sleep(0.3)
            try:
                repeat_until_line(run, lambda: run.key(key), then_pattern, every=5, game_key=True)
            except Failure as e:
                raise Failure(f"tap {i + 1} of {times} did not reach the game: {e}")
    step.what = f"{times} taps of {key}, each then {then_pattern!r}"
    return step


def destroy_window():
    """Another X client destroys the game's window."""
    def step(run):
        import ctypes
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x.XOpenDisplay(None)
        if not display:
            raise Failure("no connection to the X server")
        x.XDestroyWindow(display, int(run.window_id()))
        x.XSync(display, 0)
        x.XCloseDisplay(display)
    step.what = "another client destroys the window"
    return step


def end_display():
    """The run's own X server ends."""
    def step(run):
        run.xvfb.terminate()
        run.xvfb.wait()
    step.what = "the X server ends"
    return step


def run_log_holds(pattern):
    """The run's log file (logs/run_*.log in the working folder) holds a line like `pattern`."""
    def step(run):
        logs = os.path.join(run.ctx.demo_dir(run.name), "logs")  # the run's working folder
        names = sorted(n for n in os.listdir(logs) if n.startswith("run_")) if os.path.isdir(logs) else []
        for name in names:
            with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as f:
                if os.path.getmtime(os.path.join(logs, name)) >= run.started_wall - 2 and re.search(pattern, f.read()):
                    return
        raise Failure(f"no run log holds a line like {pattern!r}")
    step.what = f"the run log holds {pattern!r}"
    return step


# What a killed screenshot leaves (its temporary file), planted before the stop_signal run starts,
# and a file of the player's beside it that only looks alike.
UNFINISHED_SHOT = "shot_20250101_120000_000.bmp.~new"
PLAYERS_FILE = "notes.~new"


def plant_unfinished_shot(run):
    for name in (UNFINISHED_SHOT, PLAYERS_FILE):
        with open(os.path.join(run.shots, name), "wb") as f:
            f.write(b"BM\0\0")


def unfinished_shot_removed():
    def step(run):
        run.program.wait_line(r"\[FBWIN\] removed 1 unfinished screenshot", 0)  # at start-up
        left = sorted(os.listdir(run.shots))
        if UNFINISHED_SHOT in left or PLAYERS_FILE not in left:
            raise Failure(f"the screenshots' folder holds {left}")
    step.what = "the unfinished screenshot removed, nothing else"
    return step


def crash_leaves_its_report():
    """The run faults at its start (VEXLIN_TEST_CRASH_AT_START): it ends by the fault, its crash report
    is whole and ends with the run log's last lines, and the run log holds the lines before the fault
    and the crash's own."""
    def step(run):
        code = run.program.wait_exit(WAIT_S)
        if code == 0:
            raise Failure("the program ended with code 0 after its planted fault")
        run.program.reader.join(5)
        # The program runs in its demo folder: its crash reports and logs are there.
        crashes = os.path.join(run.ctx.demo_dir(run.name), "crashes")
        reports = sorted(f for f in os.listdir(crashes) if f.endswith(".txt")) if os.path.isdir(crashes) else []
        if not reports:
            raise Failure(f"no crash report in {crashes} (exit code {code})")
        with open(os.path.join(crashes, reports[-1]), encoding="utf-8", errors="replace") as f:
            report = f.read()
        for needed in ("[CRASH] unhandled ", "[CRASH] report written to ", "[CRASH] the run log's last lines:",
                       "[BUILD] vexlin built", "VEXLIN_TEST_CRASH_AT_START: faulting now"):
            if needed not in report:
                raise Failure(f"the crash report lacks {needed!r}:\n{report[-3000:]}")
        logs = os.path.join(run.ctx.demo_dir(run.name), "logs")
        newest = max((os.path.join(logs, f) for f in os.listdir(logs)), key=os.path.getmtime)
        with open(newest, encoding="utf-8", errors="replace") as f:
            log = f.read()
        faulting = log.find("VEXLIN_TEST_CRASH_AT_START: faulting now")
        if faulting < 0 or log.find("[CRASH] unhandled ", faulting) < 0 or "[BOOT] working folder" not in log:
            raise Failure(f"the run log {newest} lacks the lines before the fault or the crash's:\n{log[-3000:]}")
    step.what = "a fault at start leaves its whole crash report and the run log's tail"
    return step


# The runs: each a list of steps.
RUNS = {
    "quit_game": [
        # The run command's start without game files: the demo's folder written by the project's
        # tool, the program saying (and the window's title, which every key press looks for) that
        # this is the built-in demo and not the game, and the demo's files found whole.
        wait_log(r"^\[run\] writing the built-in demo's game folder"),
        wait_log(r"\[BOOT\] this is the built-in demo made by the vexlin project \('vexlin demo'\), not the game: "
                 r"to play the game, copy its files into a folder named game_files"),
        wait_log(r"\[BOOT\] game files: the demo's files are all there and whole"),
        wait_log(r"\[FBWIN\] framebuffer window open"),
        wait_log(r"\[MOVIE\] .*intro\.vid plays"),
        title_is(DEMO_WINDOW_TITLE),
        screenshot_matches(INTRO_FRAME_SHA256, "the intro's frame"),
        # The open overlay holds the game: its next flip waits and its sound is muted, until the
        # overlay closes (while the intro plays: the game flips then).
        press("F1", r"\[OVERLAY\] settings panel open"),
        lines(r"\[OVERLAY\] game held at its flip", r"\] output muted"),
        press_again("Escape", r"\[OVERLAY\] closed"),
        lines(r"\[OVERLAY\] game resumed after \d+ ms held", r"\] output unmuted"),
        hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),  # Enter is A on pad 0
        pad_press("b:200", r"\[PAD\] pad record 0: channel 17 pressed"),  # the pad's B
        # The frame limit (60 frames a second by default) holds the front end and its movies.
        frame_rate_at_most(63),
        taps("v", r"\[PAD\] pad record 0: channel 16 pressed", 5),  # V is Y
        # Shift and Ctrl are the stick clicks (channels 4 and 5 of the pad record).
        hold_for("shift", 0.5, r"\[PAD\] pad record 0: channel 4 pressed"),
        hold_for("ctrl", 0.5, r"\[PAD\] pad record 0: channel 5 pressed"),
        press("F1", r"\[OVERLAY\] settings panel open"),
        keys("Up", "Up"),  # the tab row, then QUIT GAME (the rows wrap)
        press("Return", r"\[OVERLAY\] quit panel open"),
        keys("Right"),  # KEEP PLAYING -> QUIT GAME
        press("Return", r"\[LOG\] shut-down requested \(window\)"),
        exits(0, WAIT_S, lambda ctx: "window"),
    ],
    # The game's front end and a level: after the start-up movies the outer flow opens the flow
    # screen on the main list (the synthetic title carries the front end's tables and catalogue,
    # the game files its texts, font and pictures); A (Enter) there starts a new game on the game
    # menu, A opens the levels' chooser on its first entry, A takes it to the entity selection and
    # A there ends the front end: the outer flow loads that entry's level ("lev0") and A on the
    # loading screen's prompt starts gameplay. Each of those screens shows its words. The level's
    # start spawns the player's entity and gives the player its views: the gameplay frame shows the
    # level's world (GAMEPLAY_FRAME_SHA256). START pauses it: the pause screen opens on its goals
    # page; right takes it to the menu page, down and A open the options, B goes back to the menu,
    # left to the goals page, and A there resumes the game, whose frame is the level's world again,
    # unchanged. After a drive, the pause menu's quit item and its question take the player back to
    # the front end's levels' chooser. The run stops cleanly from there.
    "play_a_level": [
        wait_log(r"\[FBWIN\] framebuffer window open"),
        wait_log(r"\[OBJ\] class registries built: "),
        log_lacks(r"are not built yet", "no group of classes with classes not built"),
        wait_log(r"\[SHELL\] front end open \(page 0\)"),
        wait_log(r"\[FRONT\] the flow screen opens kind 0"),  # the main list
        screenshot_matches(None, "the main list's words over the valley of the menus' backdrop",
                           lambda data: screen_shows_words("the main list")(data) and menus_over_their_backdrop(data)),
        hold("Return", r"\[FRONT\] the flow screen opens kind 8"),  # the game menu
        screenshot_matches(None, "the game menu's words, its last item clear of its strip", game_menu_above_its_strip),
        hold("Return", r"\[FRONT\] the flow screen opens kind 1"),  # the levels' chooser
        screenshot_matches(None, "the levels' chooser's words, tile and caption", chooser_shows_its_tile_and_caption),
        hold("Return", r"\[FRONT\] the flow screen opens kind 3"),  # the entity selection
        screenshot_matches(None, "the entity selection's words, the description clear of its frame's rim",
                           description_clear_of_its_rim),
        # Down takes the selection to the roster row, where the stats panel shows in place of the
        # level's picture, left of the choices; up takes it back to the accept row.
        hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
        screenshot_matches(None, "the entity selection's stats beside its choices", entity_stats_show),
        hold("Up", r"\[PAD\] pad record 0: channel 6 pressed"),
        hold("Return", r"\[SHELL\] level 'lev0' \(entry 0\) loaded"),
        screenshot_matches(None, "the loading screen's words, its bar and line clear of them", loading_sprites_apart),
        hold("Return", r"\[SHELL\] gameplay starts"),  # the loading screen's prompt
        # The level's start loads the players' class's package (the image's class package table
        # names it), which holds the class's model: the folder has no file of that model beside it,
        # so the vehicle at the foot of the gameplay frame below is the package's.
        wait_log(r"\[OBJ\] spawn_player_entity: class 26's package \"ent26_kit\" loaded for player slot 0"),
        # The level's first steps move the view (the entity settles onto the ground and the follow
        # camera eases to its class's distances): its frames differ from one another until the
        # camera says the view has come to rest. A loaded machine under wine draws those steps so
        # slowly that a frame taken before that line can pass the frame's check and one taken
        # after it fail it.
        wait_log_after(r"\[CAMERA\] player 0's view comes to rest", 1),
        screenshot_matches(GAMEPLAY_FRAME_SHA256, "the level's world", gameplay_frame_shows_the_display, then_same=3),
        # On both builds: the display's hit-point gauge, counter pips and panel drawn from their
        # pictures, and the target marker's frame round the target up the valley.
        frame_shows_the_display(),
        # Two of the renderer's ten-second reports later, well past the 3 s after which a level whose
        # player is dead ends, the frame is still the level's world (no level-end screen over it).
        # Those reports count the gameplay's flips, held to the frame limit.
        frame_rate_at_most(63),
        wait_log_after(r"\[GPU\] [0-9.]+ fps", 1),
        screenshot_matches(GAMEPLAY_FRAME_SHA256, "the level's world, later", gameplay_frame_shows_the_display,
                           then_same=3),
        # The pause screen and its pages (pad record 0's channels: 20 START, 9 right, 7 down, 8 left,
        # 15 A, 17 B).
        hold("space", r"\[PAD\] pad record 0: channel 20 pressed"),
        screenshot_matches(None, "the pause screen's words and lev0's goal on its goals page",
                           words_and_goals("the pause screen", LEV0_GOALS)),
        hold("Right", r"\[PAD\] pad record 0: channel 9 pressed"),
        screenshot_matches(None, "the pause menu's words", screen_shows_words("the pause menu")),
        hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
        hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
        screenshot_matches(None, "the pause options' words", screen_shows_words("the pause options")),
        hold("x", r"\[PAD\] pad record 0: channel 17 pressed"),
        screenshot_matches(None, "the pause menu's words again", screen_shows_words("the pause menu")),
        hold("Left", r"\[PAD\] pad record 0: channel 8 pressed"),
        screenshot_matches(None, "the pause screen's goals page again", screen_shows_words("the pause screen")),
        hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
        screenshot_matches(GAMEPLAY_FRAME_SHA256, "the level's world after the pause", gameplay_frame_shows_the_display,
                           then_same=3),
        # W (the left stick ahead on pad 0) drives the entity up the valley; let go, it brakes to a
        # stop, and the follow camera says that it set off and where it came to rest, its eye the
        # class's back distance behind it. How far it went depends on how long the key was down by
        # the wall clock, and on how many of the game's 33 ms steps that second held (a loaded
        # machine under wine draws so slowly that the frame loop drops steps: 2.3 units where a quiet
        # one drives 3.6), so the rest line is checked for a distance well below either, and the
        # frame after the move by what it shows on both builds: the level's world still, and not the
        # frame before the move.
        hold_for("w", 1.0, r"\[CAMERA\] player 0's entity sets off from \(8\.0, 2\.0\); its view follows"),
        rest_line_shows_the_follow(1.0, FOLLOW_BACK),
        screenshot_matches(None, "the level's world after the move", moved_frame_shows_the_world),
        # The stick clicks reach the game in gameplay too.
        hold_for("ctrl", 0.5, r"\[PAD\] pad record 0: channel 5 pressed"),
        hold_for("shift", 0.5, r"\[PAD\] pad record 0: channel 4 pressed"),
        # Y (V), the action button, in the level: its routine runs without a call through a
        # non-code address and without a line at every frame (the log's checks at the run's end),
        # until the renderer's next report. It takes the entity through a transition into its next
        # state, and while that lasts the controls are held: the game reads START and does not
        # pause. The transition lasts a set span of game time, which a game drawing two frames a
        # second (a loaded machine under wine) takes many seconds of the wall clock to run through:
        # the pause waits for the controls' line that the pad drives the entity again.
        hold("v", r"\[PAD\] pad record 0: channel 16 pressed"),
        wait_log_after(r"\[CAMERA\] player 0's controls: link code \d+, held ", 1),
        wait_log_after(r"\[CAMERA\] player 0's controls: link code \d+, the pad drives the entity", 1),
        wait_log_after(r"\[GPU\] [0-9.]+ fps", 1),
        # Paused again, the menu's last item (up from the first: the list wraps) asks whether to
        # leave the level; A answers yes, and the front end opens again on the levels' chooser.
        # Each press waits for the screen it is meant for: a game that draws a frame or two a
        # second (a loaded machine under wine) reads the next press in the very next frame, and
        # one read before the screen has opened goes elsewhere (to the goals page, whose A
        # resumes the game).
        hold("space", r"\[PAD\] pad record 0: channel 20 pressed"),
        lines(r"\[SHELL\] game paused for pad 0$"),
        screenshot_matches(None, "the pause screen's words again", screen_shows_words("the pause screen")),
        hold("Right", r"\[PAD\] pad record 0: channel 9 pressed"),
        screenshot_matches(None, "the pause menu's words before the quit", screen_shows_words("the pause menu")),
        hold("Up", r"\[PAD\] pad record 0: channel 6 pressed"),
        hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
        screenshot_matches(None, "the quit question's words", screen_shows_words("the quit question")),
        hold("Return", r"\[SHELL\] front end open \(page 10\)"),
        wait_log_after(r"\[FRONT\] the flow screen opens kind 1", 1),
        screenshot_matches(None, "the levels' chooser's words, tile and caption after the level",
                           chooser_shows_its_tile_and_caption),
        stop_signal(),
        exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
    ],
    # A demo folder with its level gone and its effects image cut short: start-up's check tells
    # both on screen (the overlay's notice panel, which holds the game until Enter) and in the
    # log; the game goes on, and the level the levels' chooser starts is told again when its load
    # fails, on screen as well. The demo folder is this run's own (DEMO_FOLDERS).
    "damaged_demo": [
        wait_log(r"\[BOOT\] game files: The file media/pak/lev0\.lvl is missing\."),
        wait_log(r"\[BOOT\] game files: The file media/effects\.bin is damaged"),
        wait_log(r"\[NOTICE\] The game folder .* is not complete:"),
        wait_log(r"\[OVERLAY\] notice panel open"),
        lines(r"\[OVERLAY\] game held at its flip"),
        press_again("Return", r"\[OVERLAY\] closed"),
        lines(r"\[OVERLAY\] game resumed after \d+ ms held"),
        wait_log(r"\[FRONT\] the flow screen opens kind 0"),  # the main list
        hold("Return", r"\[FRONT\] the flow screen opens kind 8"),
        hold("Return", r"\[FRONT\] the flow screen opens kind 1"),
        hold("Return", r"\[FRONT\] the flow screen opens kind 3"),
        hold("Return", r"\[SHELL\] level 'lev0' \(entry 0\) could not be loaded"),
        lines(r"\[NOTICE\] The level 'lev0' could not be loaded", r"\[OVERLAY\] notice panel open"),
        press_again("Return", r"\[OVERLAY\] closed"),
        stop_signal(),
        exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
    ],
    "stop_signal": [
        wait_log(r"\[FBWIN\] framebuffer window open"),
        unfinished_shot_removed(),
        wait_log(r"\[MOVIE\] .*intro\.vid plays"),
        stop_signal(),
        exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
    ],
    # The window lost while the game runs (another client destroys it; the X server ends): the run
    # ends in order, says why, and ends with code 1.
    "window_destroyed": [
        wait_log(r"\[FBWIN\] framebuffer window open"),
        wait_log(r"\[MOVIE\] .*intro\.vid plays"),
        destroy_window(),
        lines(r"\[FATAL\] .*The game's window is gone: .*the window no longer exists"),
        exits(1, WAIT_S, lambda ctx: "window lost"),
    ],
    "display_ends": [
        wait_log(r"\[FBWIN\] framebuffer window open"),
        wait_log(r"\[MOVIE\] .*intro\.vid plays"),
        end_display(),
        lines(r"\[FATAL\] .*The game's window is gone: the connection to the X server is lost"),
        exits(1, WAIT_S, lambda ctx: "window lost"),
    ],
    # A display the game cannot be shown on, or none at all: the run says so and ends with code 1.
    "palette_display": [
        lines(r"\[FATAL\] .*cannot open: the display shows 8 bits a pixel"),
        exits(1, WAIT_S, lambda ctx: "no window"),
    ],
    "no_display": [
        lines(r"\[FATAL\] .*cannot open: no display is available"),
        exits(1, WAIT_S, lambda ctx: "no window"),
        run_log_holds(r"\[FATAL\] .*cannot open: no display is available"),
    ],
    "planted_crash": [
        crash_leaves_its_report(),
    ],
}

# What a run needs beyond the plain start: "linux", it runs on the Linux build alone (its X display
# is the program's own there; under wine it is wine's); "display", none at all (None) or an X
# server of its own of that depth; "before", what is done in its working folder first; "sound",
# the program writes what it plays into a WAV file of the run's (Run.sound).
RUN_SETUP = {
    "attract_music": {"sound": True},
    "stop_signal": {"before": plant_unfinished_shot},
    "window_destroyed": {"linux": True},
    "display_ends": {"linux": True, "display": 24},
    "palette_display": {"linux": True, "display": 8},
    "no_display": {"linux": True, "display": None},
}

# Environment switches of one run only.
RUN_ENV = {"planted_crash": {"VEXLIN_TEST_CRASH_AT_START": "1"}}
# Runs whose log may hold what FORBIDDEN lists.
FORBIDDEN_ALLOWED = {"planted_crash": ["[CRASH]"]}


def damaged_demo_folder(ctx, folder):
    """The first run's demo folder, copied with its times (so that start.sh keeps it), less the
    level and with the effects image cut short."""
    if os.path.exists(folder):
        return
    os.makedirs(folder)
    source = os.path.join(ctx.work, "demo_game", "game_files")
    if not os.path.exists(source):  # this run alone: the tool's folder, as start.sh writes it
        exe = ".exe" if ctx.wine else ""
        tool = os.path.join(ctx.build, "tools", "vexlin_make_game_files" + exe)
        source = os.path.join(folder, "written")
        subprocess.run((["wine"] if ctx.wine else []) + [tool, "written", "--title", "vexlin demo"], check=True,
                       cwd=folder, stdin=subprocess.DEVNULL, capture_output=True)
    shutil.copytree(source, os.path.join(folder, "game_files"))
    os.remove(os.path.join(folder, "game_files", "media", "pak", "lev0.lvl"))
    effects = os.path.join(folder, "game_files", "media", "effects.bin")
    stat = os.stat(effects)
    with open(effects, "r+b") as f:
        f.truncate(stat.st_size // 2)
    os.utime(effects, ns=(stat.st_atime_ns, stat.st_mtime_ns))


# Runs whose demo folder is prepared before they start: (prepare(ctx, folder), folder name).
DEMO_FOLDERS = {"damaged_demo": (damaged_demo_folder, "damaged_demo")}



# ---------------------------------------------------------------- winning lev0
# A box of the valley floor in the gameplay frame: beside the player's vehicle at the foot of the
# frame (to its right, clear of the display's sprites), below the target and clear of where its
# bolts strike.
VALLEY_FLOOR = (380, 430, 600, 470)


def floor_shows_its_texture(data):
    """The valley floor in the colours of the terrain's patch texture, the grass its data names
    (two greens): its green stands clearly above its red and blue over all the box. A patch drawn
    with no texture bound shows the lamps' warm light, one drawn with the sky's texture its blue."""
    floor = bmp_box(data, VALLEY_FLOOR)
    return sum(g > r + 12 and g > b + 12 for r, g, b in floor) * 100 >= len(floor) * 98


def marker_on_target(data):
    """The target marker's frame round the target (it stands there, marked and alive)."""
    return target_marked(data, TARGET_MARKER_CORNERS, TARGET_MARKER_MIDDLE)


def target_gone(data):
    """The level's world with nothing left where the target stood: none of the marker's blue at its
    frame's corners and none of the target model's red in its middle (a destroyed entity leaves the
    scene, and its marker goes with it)."""
    corners = [p for box in TARGET_MARKER_CORNERS for p in bmp_box(data, box)]
    middle = bmp_box(data, TARGET_MARKER_MIDDLE)
    return (gameplay_frame_shows_the_world(data) and sum(is_marker_blue(p) for p in corners) * 100 < len(corners)
            and sum(is_model_red(p) for p in middle) * 20 < len(middle))


# Boxes of lev1's gameplay frame on the gun straight ahead of the player's start while it stands
# (near, so its marker is large): inside its orange model, and round it where the target marker
# draws its frame's corners and its ring (in the marker's blue, or its red on a target that aims
# at the player).
LEV1_GUN_AHEAD = (317, 415, 337, 440)
LEV1_GUN_MARKER = (270, 368, 370, 468)


def marker_share(data, box):
    """The share of the box's pixels in the target marker's colours (its blue, its red)."""
    pixels = bmp_box(data, box)
    return sum(is_marker_blue(p) or (p[0] > 0xB0 and p[1] < 0x50 and p[2] < 0x50) for p in pixels) / len(pixels)


def gun_ahead_gone(data):
    """The world with nothing left where the gun ahead stood: none of the gun's orange in its box
    and no marker round it (a destroyed entity leaves the scene, and the marker goes with it)."""
    pixels = bmp_box(data, LEV1_GUN_AHEAD)
    orange = sum(r > 0xB0 and 0x50 < g < 0xA0 and b < 0x40 for r, g, b in pixels)
    return gameplay_frame_shows_the_world(data) and marker_share(data, LEV1_GUN_MARKER) < 0.01 and orange * 20 < len(pixels)


def hold_until_destroyed(run, key, seconds, destroyed, count):
    """Holds the fire key for `seconds`, again while fewer than `count` lines like `destroyed`
    followed the first press (a level whose last one falls ends soon after)."""
    begin = run.mark
    hold_for(key, seconds, destroyed)(run)
    while sum(1 for line in run.program.lines[begin:] if re.search(destroyed, line)) < count:
        hold_for(key, seconds, destroyed)(run)


def shoot_down(key, seconds, cls, count, what):
    """Holds the fire key for `seconds` (again until the `count`-th entity of class `cls` is
    destroyed) and checks the lines that led there, in order: the shooter's shot, and for each of
    `count` entities of that class one after another, a shot of the shooter's hits the entity for
    the weapon's damage and the entity is destroyed by the shooter. The player's first weapon's
    (group 3 class 0) first shot of the run names the shooter (the run's log tells the first shot
    and then the powers of two, whoever fires them), and the hit follows that line."""
    fired = r"\[WEAPON\] weapon [0-9A-F]{8} \(group 3 class 0\) of ([0-9A-F]{8}) fires \(1 shots so far\)"
    hit = rf"\[ENTITY\] ([0-9A-F]{{8}}) \(group 2 class {cls}\) takes 8\.0 of damage from ([0-9A-F]{{8}})"
    destroyed = rf"\[ENTITY\] ([0-9A-F]{{8}}) \(group 2 class {cls}\) is destroyed by ([0-9A-F]{{8}})"

    def step(run):
        begin = run.mark
        hold_until_destroyed(run, key, seconds, destroyed, count)
        lines = run.program.lines
        at = run.program.wait_line(fired, begin)
        shooter = re.search(fired, lines[at]).group(1)
        # The first hit the log tells (it tells a run's first four hits, then the powers of two)
        # is the shooter's on an entity of the class, which the shooter then destroys; then the
        # others of the class are destroyed by the shooter one after another.
        at = run.program.wait_line(hit, at)
        target, attacker = re.search(hit, lines[at]).groups()
        if attacker != shooter:
            raise Failure(f"{target} was hit by {attacker}, not by the shooter {shooter}: {lines[at]}")
        gone = []
        for _ in range(count):
            at = run.program.wait_line(destroyed, at)
            victim, by = re.search(destroyed, lines[at]).groups()
            if by != shooter or victim in gone:
                raise Failure(f"not another of them destroyed by the shooter {shooter}: {lines[at]}")
            gone.append(victim)
            at += 1
        if target not in gone:
            raise Failure(f"the entity {target} the shooter hit was not destroyed")
        run.mark = at
    step.what = what
    return step


def shoot_the_target(key, seconds):
    """lev0's target (class 28) shot down by the player's first weapon."""
    return shoot_down(key, seconds, 28, 1,
                      f"hold {key}: a shot of the player's first weapon, its hit on the target, the target destroyed")


def clean_level_log(since_pattern):
    """The log from the level's load on: no pending routine reached, no indirect call skipped, and
    no line (its numbers aside) more than ten times within any minute."""
    def step(run):
        lines, times = run.program.lines, run.program.times
        start = run.program.wait_line(since_pattern, 0, timeout=1)
        seen = {}
        for at in range(start, len(lines)):
            line = lines[at]
            if "[PENDING]" in line or ("[ICALL]" in line and "skipped" in line):
                raise Failure(f"the level's log holds: {line}")
            key = re.sub(r"[0-9A-Fa-f]{8}|[0-9]+", "#", line)
            stamps = seen.setdefault(key, [])
            stamps.append(times[at])
            while stamps and stamps[-1] - stamps[0] > 60:
                stamps.pop(0)
            # Not the test's own screenshots and pad presses (as for the whole log), nor the host
            # audio output's count of underruns, which wine's null sound device (taking buffers as
            # fast as it is fed) makes once a second.
            host = key.startswith(("[screenshot]", "  [FBWIN] ", "[PAD] pad record ", "[KEY] ")) or re.match(
                r"\[[\w#-]+\] underrun x#$", key)
            if len(stamps) > 10 and not host:
                raise Failure(f"more than ten lines like {line!r} within a minute")
    step.what = "no pending routine, no skipped indirect call and no line ten times a minute in the level's log"
    return step


def steps_until(run, what):
    """The steps of a run up to and with the first whose description holds `what`: a later run
    starts as that one does, however many checks the earlier run makes on its way."""
    for i, step in enumerate(RUNS[run]):
        if what in step.what:
            return RUNS[run][:i + 1]
    raise KeyError(f"no step of {run} holds {what!r}")


# ---------------------------------------------------------------- the options' and pause menu's pages
# The pages behind the options hub (its settings list, the difficulty page, the controls page and
# the credits roll), the pause menu's controls page and the save screen's information lines, read by
# the lines of writing they show: each found where its ink stands, so that a list laid out a few
# rows higher or lower still passes, and told apart by the width of each line's ink, so that a page
# showing other words, or a line without its number, fails.
def ink_lines(data, box, contrast=40):
    """The lines of writing in a box, top to bottom, as (top, bottom, left, right) of their ink:
    runs of rows (a gap of one row at most), six rows or more, that each cross six times or more
    between ink (pixels whose brightness stands `contrast` or more off the row's middle brightness)
    and ground; a line's ink spans the columns inked in a third of its rows or more (three at least). A panel's edge or
    a bar's outline crosses a row twice or four times and is no line, and a faint rule behind a
    translucent panel that lights a row or two across the box widens no line."""
    left, top, right, bottom = box
    width = right - left + 1
    levels = [0.299 * r + 0.587 * g + 0.114 * b for r, g, b in bmp_box(data, box)]
    runs = []
    for y in range(bottom - top + 1):
        row = levels[y * width:(y + 1) * width]
        middle = sorted(row)[width // 2]
        ink = [abs(v - middle) >= contrast for v in row]
        if sum(a != b for a, b in zip(ink, ink[1:])) < 6:
            continue
        if runs and y - runs[-1][-1][0] <= 2:
            runs[-1].append((y, ink))
        else:
            runs.append([(y, ink)])
    found = []
    for rows in runs:
        if rows[-1][0] - rows[0][0] < 5:
            continue
        least = max(3, (len(rows) + 2) // 3)
        columns = [x for x in range(width) if sum(ink[x] for _, ink in rows) >= least]
        if columns:
            found.append((top + rows[0][0], top + rows[-1][0], left + columns[0], left + columns[-1]))
    return found


# How far a line's ink width may stand off the width its words take in the font (a back end's own
# rounding of the glyphs' edges).
LINE_WIDTH_SLACK = 6


def lines_show(box, widths):
    """The check of a screenshot: the box holds as many lines as `widths`, each as wide as given
    (None: a line of any width)."""
    def check(data):
        lines = ink_lines(data, box)
        return len(lines) == len(widths) and all(w is None or abs(r - l + 1 - w) <= LINE_WIDTH_SLACK
                                                 for (_, _, l, r), w in zip(lines, widths))
    return check


def highlighted_line(data, box, lines):
    """Which of the lines stands on the list's highlight: the one whose rows are brightest in the
    box's left margin (the highlight band runs across the panel behind its row's words), by 15 or
    more over every other; None when none stands out."""
    left = box[0]
    shades = []
    for top, bottom, _, _ in lines:
        levels = sorted(0.299 * r + 0.587 * g + 0.114 * b for r, g, b in bmp_box(data, (left, top, left + 15, bottom)))
        shades.append(levels[len(levels) // 2])
    best = max(range(len(shades)), key=shades.__getitem__) if shades else None
    if best is None or any(k != best and shades[best] - s < 15 for k, s in enumerate(shades)):
        return None
    return best


def list_shows(box, widths, highlighted, title=None):
    """A list page's check: its lines (lines_show) with line `highlighted` on the highlight, and
    with `title` (a box and a width) the screen's title above it."""
    def check(data):
        if not lines_show(box, widths)(data):
            return False
        if title and not lines_show(*title)(data):
            return False
        return highlighted_line(data, box, ink_lines(data, box)) == highlighted
    return check


# The options hub's title at the top of the screen (OPTIONS), and the credits roll's own (CREDITS)
# in its place while the roll is open: the box round either, clear of their banners' edges, and the
# width of each one's letters.
SCREEN_TITLE_BOX = (215, 38, 425, 76)
OPTIONS_TITLE = (SCREEN_TITLE_BOX, [164])
CREDITS_TITLE = (SCREEN_TITLE_BOX, [123])
# The options hub's list (SETTINGS, DISPLAY, CONTROLS, CREDITS) and the settings list
# (CONTROLLER, SOUND, MESSAGES, DIFFICULTY), each four rows in the panel under the title, and the
# difficulty page's three (EASY, NORMAL, HARD), by each line's ink width; the box stands inside
# the panels, its left margin on the panel clear of the words, where the highlight shows.
OPTIONS_LIST_BOX = (208, 95, 428, 348)
HUB_ROWS = [107, 92, 106, 93]
SETTINGS_ROWS = [134, 66, 106, 132]
DIFFICULTY_ROWS = [53, 71, 52]
# The controls page's key lines beside the picture's place in its frame (W DRIVE, A D STEER, C
# FIRE, X WEAPON 2, START PAUSE), the same from the hub and from the pause menu.
CONTROLS_BOX = (415, 95, 580, 335)
CONTROLS_LINES = [73, 92, 61, 103, 121]
# The controls page's own title (CONTROLS) at its frame's top left, on the title strip the
# picture holds there (x 74 to 209, y 93 to 113: the strip's blue left and right of the words,
# its top rows brighter than the frame's inside), and the picture below it: the player's vehicle
# seen from above (a box of its hull's blue behind the turret) and the four key caps about it (W
# ahead, A and D at its sides, C behind), each a box of the caps' light grey beside its letter.
CONTROLS_TITLE = ((77, 86, 206, 118), [106])
CONTROLS_TITLE_STRIP = [(76, 95, 84, 104), (198, 95, 206, 104)]
# The frame's inside below the picture's middle, between the C key cap and the prompts: one even
# colour. Over a level (the pause menu's page) the player's entity stands there behind the page,
# and a see-through frame showed it as a dark shape.
CONTROLS_BELOW_PICTURE = (285, 336, 355, 385)
CONTROLS_PICTURE_HULL = (195, 262, 290, 288)
# The right trigger prompt's caption, left of its picture at the frame's bottom right corner (what
# the trigger does in play: SLIDE RIGHT); a prompt whose caption has no text shows the picture alone.
CONTROLS_RIGHT_CAPTION = (440, 362, 520, 382)
# The left trigger prompt's caption, right of its picture at the frame's bottom left corner, by its
# ink's width: SLIDE LEFT, what the left trigger does in play.
CONTROLS_LEFT_CAPTION = ((88, 362, 250, 382), [107])
CONTROLS_PICTURE_KEYS = [(226, 131, 232, 145), (122, 235, 128, 249), (330, 235, 336, 249), (226, 314, 232, 328)]


def controls_page_shows(data):
    """The controls page: its key lines, its title and its picture."""
    def hull_blue(p):
        return abs(p[0] - 48) <= 24 and abs(p[1] - 96) <= 24 and abs(p[2] - 192) <= 24

    def key_grey(p):
        return min(p) >= 180 and max(p) - min(p) <= 20

    def strip_blue(p):
        return p[2] >= 85 and p[2] - p[0] >= 40
    return (lines_show(CONTROLS_BOX, CONTROLS_LINES)(data) and lines_show(*CONTROLS_TITLE)(data)
            and all(share(data, box, strip_blue) >= 0.9 for box in CONTROLS_TITLE_STRIP)
            and all(max(c) - min(c) <= 6 for c in zip(*bmp_box(data, CONTROLS_BELOW_PICTURE)))
            and share(data, CONTROLS_PICTURE_HULL, hull_blue) >= 0.9 and words_in_box(data, CONTROLS_RIGHT_CAPTION)
            and lines_show(*CONTROLS_LEFT_CAPTION)(data)
            and all(share(data, box, key_grey) >= 0.9 for box in CONTROLS_PICTURE_KEYS))
# The save screen's information panel beside the list: the chosen row's name (NEW SAVE), the
# caption over the block counts (BLOCKS), the blocks the save needs (NEEDED 3) and the blocks free
# (FREE MANY: past 50000 blocks, a host disk), each a line of its own, whole (a line that wraps
# puts a word on a line of its own and the count fails) and apart from the next by SAVE_INFO_GAP
# blank rows or more.
SAVE_INFO_BOX = (412, 240, 575, 385)
SAVE_INFO_LINES = [86, 70, 75, 87]
SAVE_INFO_GAP = 8


def lines_apart(box, widths, gap):
    """lines_show, with `gap` blank rows or more between each line's ink and the next's."""
    def check(data):
        lines = ink_lines(data, box)
        return lines_show(box, widths)(data) and all(b[0] - a[1] - 1 >= gap for a, b in zip(lines, lines[1:]))
    return check
# The credits roll's text area under its title, and the least width of a line of it.
CREDITS_ROLL_BOX = (100, 80, 540, 420)
CREDITS_LINE_LEAST = 40


# The credits' backdrop: a box of the night sky's picture, fading in and out, over the menus'
# backdrop. In the box left of the roll, where the menus' backdrop shows its pale sky, the frame is
# darker and bluer than that sky once the backdrop has faded in.
CREDITS_BACKDROP_BOX = (20, 120, 100, 180)
MENUS_SKY = (96, 128, 176)


def credits_backdrop_shows(data):
    """The credits roll's title over its backdrop: the box's mean colour well off the menus' sky."""
    pixels = bmp_box(data, CREDITS_BACKDROP_BOX)
    mean = [sum(p[c] for p in pixels) / len(pixels) for c in range(3)]
    return lines_show(*CREDITS_TITLE)(data) and max(abs(m - s) for m, s in zip(mean, MENUS_SKY)) >= 40


def hub_shows(highlighted):
    """The options hub's list under its title, the list's `highlighted` row on the highlight."""
    return list_shows(OPTIONS_LIST_BOX, HUB_ROWS, highlighted, OPTIONS_TITLE)


def settings_show(highlighted):
    return list_shows(OPTIONS_LIST_BOX, SETTINGS_ROWS, highlighted, OPTIONS_TITLE)


def difficulty_shows(highlighted):
    return list_shows(OPTIONS_LIST_BOX, DIFFICULTY_ROWS, highlighted, OPTIONS_TITLE)


def roll_lines(data):
    """The credits roll's lines in a screenshot that shows its own title and not the hub's: their
    tops, or None for a frame without the roll's title or without a line of the roll."""
    if not lines_show(*CREDITS_TITLE)(data):
        return None
    lines = [line for line in ink_lines(data, CREDITS_ROLL_BOX) if line[3] - line[2] + 1 >= CREDITS_LINE_LEAST]
    return [top for top, _, _, _ in lines] or None


def credits_roll_moves(moves=2):
    """Screenshots until one shows the credits roll's title over a line of the roll (the first lines
    fade in from the area's foot), then until a later one shows the title and its lines standing
    elsewhere, `moves` times in turn: the roll moves, and goes on moving (a roll that stops once its
    first line has faded in moves only once). Under the hub's title, with no line or with lines that
    stay put within the wait, it fails."""
    def step(run):
        deadline = time.monotonic() + WAIT_S
        seen = set(os.listdir(run.shots))
        places = []
        while time.monotonic() < deadline:
            for name, data in new_screenshots(run, seen):
                tops = roll_lines(data)
                if tops and (not places or tops != places[-1]):
                    places.append(tops)
                    if len(places) > moves:
                        return
            time.sleep(0.3)
        raise Failure(f"the credits roll's lines stood in {len(places)} places in turn within {WAIT_S} s, not "
                      f"{moves + 1} ({places or 'no line of the roll under its title'}; in {run.shots})")
    step.what = "the credits roll's title and its lines moving in three screenshots in turn"
    return step


# The pages behind the options hub, from the main list: OPTIONS (down twice, A) opens the hub on
# SETTINGS under its title; A opens the settings list, whose fourth row (down three times, A) opens
# the difficulty page on the stored level, EASY; down and A store NORMAL and go back to the
# settings list on DIFFICULTY, and B to the hub on SETTINGS, which closes the settings list and its
# pages. A opens a new settings list, and its difficulty page opens on NORMAL, the level the page
# stored (the game writes no line for it); B goes back to the settings list, B again to the hub.
# Down twice and A open the controls page under the hub's title, B the hub again on CONTROLS; down
# and A open the credits roll, its own title in place of the hub's, and its lines roll up; B takes
# the player back to the hub on CREDITS under the hub's title.
A_TAKEN = r"\[PAD\] pad record 0: channel 15 pressed"
B_TAKEN = r"\[PAD\] pad record 0: channel 17 pressed"
DOWN_TAKEN = r"\[PAD\] pad record 0: channel 7 pressed"
RUNS["options_pages"] = [
    wait_log(r"\[FBWIN\] framebuffer window open"),
    wait_log(r"\[FRONT\] the flow screen opens kind 0"),  # the main list
    hold("Down", DOWN_TAKEN),
    hold("Down", DOWN_TAKEN),
    hold("Return", r"\[FRONT\] the flow screen opens kind 6"),  # the options hub
    screenshot_matches(None, "the options hub's words on SETTINGS", hub_shows(0)),
    hold("Return", A_TAKEN),
    screenshot_matches(None, "the settings list's words on CONTROLLER", settings_show(0)),
    hold("Down", DOWN_TAKEN),
    hold("Down", DOWN_TAKEN),
    hold("Down", DOWN_TAKEN),
    hold("Return", A_TAKEN),
    screenshot_matches(None, "the difficulty page's words on EASY", difficulty_shows(0)),
    hold("Down", DOWN_TAKEN),
    hold("Return", A_TAKEN),
    screenshot_matches(None, "the settings list's words on DIFFICULTY", settings_show(3)),
    hold("x", B_TAKEN),
    screenshot_matches(None, "the options hub's words on SETTINGS after B", hub_shows(0)),
    hold("Return", A_TAKEN),
    screenshot_matches(None, "the settings list's words on CONTROLLER again", settings_show(0)),
    hold("Down", DOWN_TAKEN),
    hold("Down", DOWN_TAKEN),
    hold("Down", DOWN_TAKEN),
    hold("Return", A_TAKEN),
    screenshot_matches(None, "the difficulty page's words on NORMAL, the level stored", difficulty_shows(1)),
    hold("x", B_TAKEN),
    screenshot_matches(None, "the settings list's words on DIFFICULTY after B", settings_show(3)),
    hold("x", B_TAKEN),
    screenshot_matches(None, "the options hub's words on SETTINGS after B again", hub_shows(0)),
    hold("Down", DOWN_TAKEN),
    hold("Down", DOWN_TAKEN),
    hold("Return", A_TAKEN),
    screenshot_matches(None, "the controls page's words, title and picture under the hub's title",
                       lambda data: controls_page_shows(data) and lines_show(*OPTIONS_TITLE)(data)),
    hold("x", B_TAKEN),
    screenshot_matches(None, "the options hub's words on CONTROLS after B", hub_shows(2)),
    hold("Down", DOWN_TAKEN),
    hold("Return", A_TAKEN),
    credits_roll_moves(),
    screenshot_matches(None, "the credits roll's title over its backdrop", credits_backdrop_shows),
    log_lacks(r"backdrop model .* cannot be made", "no line saying the credits' backdrop cannot be made"),
    hold("x", B_TAKEN),
    screenshot_matches(None, "the options hub's words on CREDITS after B", hub_shows(3)),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]


# lev0 won with key presses: from the front end into the level as play_a_level goes, the target up
# the valley floor marked; C (the pad's X, the primary fire) held sends bolts of the player's first
# weapon down the floor, which hit the target until it is destroyed and gone from the frame; the
# level's script then ends the level won and the outer flow opens the results screen, whose words
# show once its first two frames (the backdrop alone) are past. The frames are checked for what
# they show on both builds.
RUNS["win_a_level"] = steps_until("play_a_level", r"gameplay starts") + [
    screenshot_matches(None, "the target marked up the valley floor, the floor in its texture's greens",
                       lambda data: gameplay_frame_shows_the_world(data) and marker_on_target(data)
                       and floor_shows_its_texture(data)),
    shoot_the_target("c", 3.0),
    screenshot_matches(None, "the valley floor without the target", target_gone),
    wait_log_after(r"\[SHELL\] level 'lev0' ends won", 1),
    wait_log_after(r"\[SHELL\] results screen open", 1),
    # The results screen: its caption, the level's time and status, and its list, which opens on
    # going on after a won level that another follows; A takes the player on to that level, lev1.
    screenshot_matches(None, "the results screen's words, each line clear of the next", results_lines_apart),
    hold("Return", r"\[FRONT\] the results screen's choice: go on"),
    wait_log_after(r"\[SHELL\] level 'lev1' \(entry 1\) loaded", 1),
    screenshot_matches(None, "lev1's loading screen's words, its bar and line clear of them", loading_sprites_apart),
    clean_level_log(r"\[SHELL\] level 'lev0' \(entry 0\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]


def save_folder_written():
    """The folder the save line names holds the save's data file under the run's SaveData/, as
    long as the line says, beside the bytes the save layer adds in front of them."""
    pattern = r"\[SAVE\] save written to (.*) \((\d+) bytes of data\)"

    def step(run):
        at = run.program.wait_line(pattern, 0)
        where, size = re.search(pattern, run.program.lines[at]).groups()
        root = os.path.join(run.ctx.demo_dir(run.name), "SaveData")
        found = [os.path.join(d, f) for d, _, files in os.walk(root) for f in files]
        if not any(os.path.getsize(f) > int(size) for f in found):
            raise Failure(f"no file of more than {size} bytes under {root} (the save went to {where}): {found}")
    step.what = "the save's data file under the run's SaveData/"
    return step


# lev0 won as win_a_level goes, then saved from the results screen: down to its save item, A opens
# the save screen on its new-save row, A there opens the name entry with the progress's name, and
# A on its done key writes the save, whose files land under the demo folder's SaveData/.
RUNS["save_after_a_win"] = steps_until("win_a_level", "results screen open") + [
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
    hold("Return", r"\[FRONT\] the results screen's choice: save"),
    # The save screen on its new-save row: the information panel's lines beside the list.
    screenshot_matches(None, "the save screen's information lines, each whole and apart",
                       lines_apart(SAVE_INFO_BOX, SAVE_INFO_LINES, SAVE_INFO_GAP)),
    hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
    # The name entry opens: each key draws its caption from the key-text table.
    screenshot_matches(None, "the name entry's key captions", name_entry_shows_its_keys),
    hold("Return", r"\[SAVE\] save written to"),
    save_folder_written(),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

# A second run in the same demo folder (save_after_a_win's): the front end's scan of the save device
# reads the save that run wrote; the main list's load item opens the load screen, A loads the save
# (and A again answers its question), and the flow goes on to the game menu. The levels' chooser
# then opens on lev1, open since the save holds lev0 won, and A takes the player into lev1, where
# the run goes on to lose the level (its steps from there are with the training ground's run).
RUNS["load_the_save"] = [
    wait_log(r"\[FBWIN\] framebuffer window open"),
    wait_log(r"\[FRONT\] the flow screen opens kind 0"),  # the main list
    wait_log(r"\[SAVE\] save 0 of device 0 read \(\d+ bytes of data\)"),
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
    hold("Return", r"\[FRONT\] the flow screen opens kind 5"),  # the load screen
    hold("Return", r"\[FRONT\] the flow screen opens kind 8"),  # the game menu, the save loaded
    hold("Return", r"\[FRONT\] the flow screen opens kind 1"),  # the levels' chooser
    lines(r"\[FRONT\] the chooser selects entry 1"),
    screenshot_matches(None, "the levels' chooser's words, tile and caption on lev1", chooser_shows_its_tile_and_caption),
    hold("Return", r"\[FRONT\] the flow screen opens kind 3"),
    hold("Return", r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    hold("Return", r"\[SHELL\] gameplay starts"),
    clean_level_log(r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]


# ---------------------------------------------------------------- lev1's guns
# lev1 as win_a_level reaches it (lev0 won, the results screen's going-on item), its loading
# screen's prompt taken: the two guns of the other side take the player's entity (class 26) as
# their target and fire at it; the player, standing still, is hit.
# Its view comes to rest anew, though its entity may have the handle lev0's entity had.
INTO_LEV1_GAMEPLAY = steps_until("win_a_level", "lev1's loading screen") + [
    hold("Return", r"\[SHELL\] gameplay starts"),
]
INTO_LEV1 = INTO_LEV1_GAMEPLAY + [wait_log_after(r"\[CAMERA\] player 0's view comes to rest", 1)]
# The player's entity is the one entity of its class (26) in lev1, and a handle tells its group
# and class: the log names the player's entity without a line that only some runs tell (the
# units' requests, the hits and the locks are told at the first and then at the powers of two).
PLAYER_CLASS = 26


def handle_is_players(handle):
    """A handle of the entity group (2) and the players' class."""
    h = int(handle, 16)
    return (h >> 18) & 0x1F == 2 and (h >> 11) & 0x7F == PLAYER_CLASS


# A hit on the player's entity: a gun's bolt (its share, 6), a guided sub-projectile's strike (3) or
# the blast of one about it (a share of that).
PLAYER_HIT = r"\[ENTITY\] ([0-9A-F]{8}) \(group 2 class 26\) takes \d+\.\d of damage from ([0-9A-F]{8})"
PLAYER_DESTROYED = r"\[ENTITY\] ([0-9A-F]{8}) \(group 2 class 26\) is destroyed by ([0-9A-F]{8})"


def gun_hits_the_player(pattern, what, timeout=WAIT_S):
    """Waits (within `timeout`) for the line like `pattern` (a hit on the player's entity or its
    destruction): the entity it names is the player's, and the attacker is another entity, not of
    the player's class (the other side's guns and launcher)."""
    def step(run):
        lines = run.program.lines
        at = run.program.wait_line(pattern, run.mark, timeout=timeout)
        hit, attacker = re.search(pattern, lines[at]).groups()
        if not handle_is_players(hit):
            raise Failure(f"the line names {hit}, not the player's entity: {lines[at]}")
        if handle_is_players(attacker):
            raise Failure(f"the player's entity is its own attacker: {lines[at]}")
        run.mark = at + 1
    step.what = what
    return step


# A column down the middle of the player's hit-point gauge at the lower left (its fill from the
# gauge's bottom up): the hit points in green, and above them what the hits took: the frame's dark
# inside, or the trail's red while it drains down to the hit points (the trail drains with the
# image's drain step, in a few frames).
HIT_GAUGE_COLUMN = (66, 205, 66, 440)
# The row above which the column passes over the sky alone (below it lie the display's panel and
# its dark panels, which an emptied gauge with no frame would show too).
HIT_GAUGE_OVER_THE_SKY = 368


def hit_gauge_rows(data):
    """The gauge column's green rows (the hit points left) and the rows above the highest green one
    and above the display's panel that show the gauge emptied (its frame's dark inside or the
    trail's red, where the sky would show if no frame were drawn)."""
    column = bmp_box(data, HIT_GAUGE_COLUMN)
    is_green = [g > r + 40 and g > b + 40 for r, g, b in column]
    green = sum(is_green)
    top = min(is_green.index(True) if green else len(column), HIT_GAUGE_OVER_THE_SKY - HIT_GAUGE_COLUMN[1])
    emptied = sum(max(p) < 0x60 or (p[0] > p[1] + 40 and p[0] > p[2] + 40) for p in column[:top])
    return green, emptied


def hit_gauge_check(gauge, after_hits):
    """A frame check of the hit-point gauge: first (`after_hits` false) a gauge drawn green at its
    full length or near it, nothing emptied above it, whose green rows it keeps in `gauge`; then a
    gauge whose frame's sides show (a screen opened over the level covers them) and whose green has
    shrunk by at least 20 rows (a bolt's share is 13.5 rows) under at least as many emptied ones."""
    def check(data):
        green, emptied = hit_gauge_rows(data)
        if not after_hits:
            gauge["green"] = green
            return green >= 150 and emptied < 10
        sides = all(frame_side_shows(data, box) for box in HIT_GAUGE_SIDES)
        return green + 20 <= gauge.get("green", 0) and emptied >= 20 and sides
    return check


FIGHT_GAUGE = {}
RUNS["fight_in_lev1"] = INTO_LEV1 + [
    screenshot_matches(None, "the player's hit-point gauge full in green", hit_gauge_check(FIGHT_GAUGE, False)),
    gun_hits_the_player(PLAYER_HIT, "a shot of the other side hits the player's entity"),
    gun_hits_the_player(PLAYER_HIT, "another hit on the player's entity"),
    screenshot_matches(None, "the hit-point gauge's green shrunk under what the hits emptied",
                       hit_gauge_check(FIGHT_GAUGE, True)),
    clean_level_log(r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    stop_signal(),
    exits(0, 5, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

# lev1's launcher unit (class 27), hovering high over the valley floor, launches salvos of
# guided projectiles (class 70) at the player's entity, the target the guns aim at too: each group
# leaves the launcher along its forward axis, away from the player's entity, turns about under its
# guidance and homes on it, and its sub-projectiles strike it; the hit-point gauge's green shrinks
# under what the strikes and the guns' bolts emptied.
GUIDED_LAUNCH = (r"\[ENTITY\] ([0-9A-F]{8}) \(group 2 class 70\) launches \d+ guided sub-projectiles of "
                 r"([0-9A-F]{8}) at ([0-9A-F]{8})")
GUIDED_STRIKE = r"\[ENTITY\] a guided sub-projectile of ([0-9A-F]{8}) strikes ([0-9A-F]{8}) for \d+\.\d of damage"


def guided_projectiles_strike_the_player(what):
    """Waits for the launch of a group of guided projectiles at the player's entity by another
    entity, and for a strike of a guided sub-projectile on it."""
    def step(run):
        lines = run.program.lines
        at = run.program.wait_line(GUIDED_LAUNCH, run.mark)
        while True:
            _, owner, aimed_at = re.search(GUIDED_LAUNCH, lines[at]).groups()
            if not handle_is_players(aimed_at):
                raise Failure(f"the guided projectiles are launched at {aimed_at}, not at the player's entity: {lines[at]}")
            if handle_is_players(owner):
                raise Failure(f"the player's entity launches at itself: {lines[at]}")
            at_strike = run.program.wait_line(GUIDED_STRIKE, at + 1)
            at_next = next((i for i in range(at + 1, at_strike) if re.search(GUIDED_LAUNCH, lines[i])), None)
            if at_next is None:
                break
            at = at_next
        # (The log tells the first launches and then the powers of two: the group that strikes
        # first need not be one it told.)
        victim = re.search(GUIDED_STRIKE, lines[at_strike]).group(2)
        if not handle_is_players(victim):
            raise Failure(f"the guided projectiles strike {victim}, not the player's entity: {lines[at_strike]}")
        run.mark = at_strike + 1
    step.what = what
    return step


GUIDED_GAUGE = {}
RUNS["guided_projectiles"] = INTO_LEV1 + [
    screenshot_matches(None, "the player's hit-point gauge full in green", hit_gauge_check(GUIDED_GAUGE, False)),
    guided_projectiles_strike_the_player("the launcher unit's guided projectiles launch at the player's entity and strike it"),
    screenshot_matches(None, "the hit-point gauge's green shrunk under what the strikes and bolts emptied",
                       hit_gauge_check(GUIDED_GAUGE, True)),
    clean_level_log(r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    stop_signal(),
    exits(0, 5, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

GUN_DESTROYED = r"\[ENTITY\] ([0-9A-F]{8}) \(group 2 class 29\) is destroyed by ([0-9A-F]{8})"


def player_destroys_both_guns(key, seconds, what):
    """Holds the fire key for `seconds` (again until both guns are destroyed), then checks that the
    two guns of lev1 were destroyed from the first press on, each once and each by the player's
    entity (the log tells every entity's destruction, but only some of the hits). A gun destroyed
    by anyone else (the launcher unit's projectiles or their blasts) fails the check."""
    def step(run):
        begin = run.mark
        hold_until_destroyed(run, key, seconds, GUN_DESTROYED, 2)
        lines = run.program.lines
        gone = [(i, *re.search(GUN_DESTROYED, lines[i]).groups()) for i in range(begin, len(lines))
                if re.search(GUN_DESTROYED, lines[i])]
        for _, gun, by in gone:
            if not handle_is_players(by):
                raise Failure(f"the gun {gun} was destroyed by {by}, not by the player's entity")
        if len(gone) != 2 or gone[0][1] == gone[1][1]:
            raise Failure(f"not each of the two guns destroyed once: {[lines[i] for i, _, _ in gone]}")
        run.mark = gone[-1][0] + 1
    step.what = what
    return step


# lev1 won with key presses: C (the primary fire) held from the start of the level sends the
# player's bolts up the valley into the gun straight ahead until it is destroyed and gone from the
# frame; the target lock then takes the second gun, to the right, which the aimed bolts destroy
# too, while the guns' own bolts and the launcher unit's guided projectiles hit the player's entity
# (it lives, with its 100 hit points). The guns are the level's objective: its script
# ends the level won, and the results screen opens.
RUNS["win_lev1"] = INTO_LEV1 + [
    player_destroys_both_guns("c", 3.0, "hold c: the player's entity destroys each of the two guns"),
    screenshot_matches(None, "the valley without the gun ahead", gun_ahead_gone),
    wait_log_after(r"\[SHELL\] level 'lev1' ends won", 1),
    wait_log_after(r"\[SHELL\] results screen open", 1),
    screenshot_matches(None, "lev1's results screen's words", screen_shows_words("lev1's results screen")),
    clean_level_log(r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

# The shots' effects in lev1: C held, each shot of the player's first weapon shows its muzzle flash
# at the barrel's end, at the foot of the frame up its middle where the frame before the fire
# showed none (and the log tells the flash's part shown), and its bolts' hits on the gun ahead and
# on the ground beyond it throw their impact classes' sparks, which the frame shows in their pale
# yellow about the gun where the frame before the fire showed none, each a round dot (the dot's
# picture cuts its point's square, on both builds). The log shows the hits by a
# gun's destruction by the player's entity, which the log tells every time: the burst log and the
# hits' tell only the first and then the powers of two of a counter all classes (all entities)
# share, and in a run where the guns' destruction and the other side's bolts take those counts
# the level is won before another impact burst or hit of the player's bolts is told. The gun's
# destruction then throws its blast, whose balls of fire the frame shows round and graded from a
# white-hot middle to a red rim (a plain picture shows flat discs or squares of one colour).
SPARKS_BOX = (230, 260, 430, 390)
SPARKS_BEFORE = {}


def is_hot_spark(pixel):
    """A pixel in the sparks' pale yellow (nothing else of the level is as light and as yellow: the
    sky's blue, the ground's greens, the guns' orange, the marker's blue)."""
    r, g, b = pixel
    return r > 0xE8 and g > 0xD8 and 0x70 < b < 0xC8


def hot_sparks(data):
    """The pixels of SPARKS_BOX in the sparks' pale yellow."""
    return sum(map(is_hot_spark, bmp_box(data, SPARKS_BOX)))


# A spark alone shows as a patch of its yellow of SPARK_PIXELS (a few dozen to a few hundred
# pixels at the follow camera's distance); sparks that overlap make larger patches.
SPARK_PIXELS = (40, 400)


def roundest_spark(data):
    """The roundness of the roundest lone spark in SPARKS_BOX: of each patch of the sparks' yellow
    (pixels side by side) of SPARK_PIXELS, its area over that of the disc as wide as the patch's
    widest span. A round dot comes near 1, a square at any turn to about 0.65 at most."""
    left, top, right, _ = SPARKS_BOX
    width = right - left + 1
    hot = {(i % width, i // width) for i, p in enumerate(bmp_box(data, SPARKS_BOX)) if is_hot_spark(p)}
    best = 0.0
    while hot:
        patch, todo = [], [hot.pop()]
        while todo:
            x, y = todo.pop()
            patch.append((x, y))
            for q in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if q in hot:
                    hot.remove(q)
                    todo.append(q)
        if SPARK_PIXELS[0] <= len(patch) <= SPARK_PIXELS[1]:
            span = max(math.dist(a, b) for a in patch for b in patch)
            best = max(best, len(patch) / (math.pi / 4 * (span + 1) ** 2))
    return best


def destroyed_by_the_player(pattern, what):
    """Waits for the line like `pattern` (an entity's destruction, naming the entity and its
    destroyer) after the previous step's line, and checks that the destroyer is the player's entity."""
    def step(run):
        at = run.program.wait_line(pattern, run.mark)
        by = re.search(pattern, run.program.lines[at]).group(2)
        if not handle_is_players(by):
            raise Failure(f"destroyed by {by}, not by the player's entity: {run.program.lines[at]}")
        run.mark = at + 1
    step.what = what
    return step


def with_key_down(key, inner):
    """Runs the steps of `inner` with `key` held down, and lets it go after them (also when one
    fails)."""
    def step(run):
        run.focus()
        xdotool("keydown", key)
        try:
            for s in inner:
                s(run)
        finally:
            xdotool("keyup", key)
    step.what = f"with {key} held: " + "; ".join(s.what for s in inner)
    return step


# The box of the frame about the end of the barrel of the player's vehicle, at the foot of the
# frame up its middle (the follow camera looks ahead level from behind and above it), where the
# muzzle flash shows along the shot: a flash shows a patch of the sparks' pale yellow there, and
# nothing else of the level is of that colour in the box (the vehicle's grey turret and blue hull,
# the grass; the sparks fly about the gun ahead, above the box).
MUZZLE_FLASH_BOX = (296, 395, 344, 425)
# A flash's pixels of that yellow in the box, at the least (the flash's middle, where its picture
# is nearly opaque).
MUZZLE_FLASH_PIXELS = 12


def muzzle_flash_pixels(data):
    return sum(map(is_hot_spark, bmp_box(data, MUZZLE_FLASH_BOX)))


# A gun's destruction throws its blast's balls of fire about the gun ahead, each drawn with the
# explosions' round picture: white-hot at its middle through yellow and orange to a dull red at a
# soft rim, blended over the world. The box of the frame about the gun where the balls fly (above
# the muzzle flash's), a ball's pixels of fire (warm: light red to yellow, or the near-white middle),
# and the size of a lone ball's patch at the follow camera's distance (a dozen to a few dozen pixels
# across; smaller patches are the bolts seen end on and balls far gone).
BLAST_BOX = (200, 180, 460, 392)
BLAST_BALL_PIXELS = (80, 3000)


def is_fire(pixel):
    r, g, b = pixel
    return (r >= 0xA0 and r - b >= 0x50 and g <= r) or (r >= 0xF0 and g >= 0xE0)


def graded_ball(patch):
    """Whether a patch of fire pixels ((x, y, (r, g, b)) each) is one ball of the blast picture:
    round, as many pixels as the disc its box holds (a cluster of balls or of sparks over a gun
    fills much less, a square more) and the corners of that box mostly empty (of the box's pixels
    outside the circle a little wider than the box's inscribed one, a disc fills none and a
    square all), and graded,
    its middle third a bright warm white or yellow and its outer third falling off to orange and
    red (less green for the red in it: a plain picture keeps one colour from middle to edge)."""
    xs = [x for x, _, _ in patch]
    ys = [y for _, y, _ in patch]
    left, top, width, height = min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
    if not 0.75 <= width / height <= 1.33 or not 0.8 <= len(patch) / (math.pi / 4 * width * height) <= 1.1:
        return False

    def in_corner(x, y):
        return ((x + 0.5 - left) / width * 2 - 1) ** 2 + ((y + 0.5 - top) / height * 2 - 1) ** 2 > 1.3
    box_corner = sum(in_corner(left + i, top + j) for i in range(width) for j in range(height))
    if sum(1 for x, y, _ in patch if in_corner(x, y)) > 0.25 * box_corner:
        return False
    cx, cy = sum(xs) / len(patch), sum(ys) / len(patch)
    reach = max(math.hypot(x - cx, y - cy) for x, y, _ in patch) + 0.5
    inner = [c for x, y, c in patch if math.hypot(x - cx, y - cy) < reach / 3]
    outer = [c for x, y, c in patch if math.hypot(x - cx, y - cy) > 2 * reach / 3]
    if not inner or not outer:
        return False
    r_in, g_in, b_in = (sum(c[k] for c in inner) / len(inner) for k in range(3))
    r_out, g_out, _ = (sum(c[k] for c in outer) / len(outer) for k in range(3))
    return (r_in >= 0xE0 and g_in >= 0xB0 and b_in < g_in and g_in - g_out >= 0x30
            and g_out / r_out <= g_in / r_in - 0.15)


def graded_balls(data):
    """The lone patches of fire pixels in BLAST_BOX (pixels side by side) of BLAST_BALL_PIXELS that
    are each one graded round ball of the blast picture."""
    left, top, right, _ = BLAST_BOX
    width = right - left + 1
    pixels = bmp_box(data, BLAST_BOX)
    lit = {(i % width, i // width) for i, p in enumerate(pixels) if is_fire(p)}
    found = 0
    while lit:
        patch, todo = [], [lit.pop()]
        while todo:
            x, y = todo.pop()
            patch.append((x, y, pixels[y * width + x]))
            for q in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if q in lit:
                    lit.remove(q)
                    todo.append(q)
        if BLAST_BALL_PIXELS[0] <= len(patch) <= BLAST_BALL_PIXELS[1] and graded_ball(patch):
            found += 1
    return found


RUNS["shot_effects"] = INTO_LEV1 + [
    screenshot_matches(None, "lev1's world with no sparks about the gun ahead and no muzzle flash before a shot",
                       lambda data: gameplay_frame_shows_the_world(data) and hot_sparks(data) == 0
                       and muzzle_flash_pixels(data) == 0),
    with_key_down("c", [
        # A flash lasts a few frames of each shot: the screenshots start with the first shot and go
        # on until one shows it.
        screenshot_matches(None, "the muzzle flash at the end of the barrel",
                           lambda data: muzzle_flash_pixels(data) >= MUZZLE_FLASH_PIXELS, pause=0.02),
        # The flashes are told at the first and then at the powers of two, lev0's too: lev1's first
        # shots reach the next power of two.
        lines(r"\[SPAWNFX\] a flash of effect class 39 shows 1 parts at "),
        screenshot_matches(None, "the hits' sparks about the gun ahead, round dots",
                           lambda data: hot_sparks(data) >= 40 and roundest_spark(data) >= 0.75),
        destroyed_by_the_player(GUN_DESTROYED, "a gun destroyed by the player's entity's hits"),
        # The blast's balls show for a few tenths of a second: the screenshots from the
        # destruction on (the sparks' step may still have been taking them) and on until one
        # shows a ball (the fire held on, the second gun's destruction throws another blast).
        screenshot_matches(None, "the gun's blast, a round ball of fire graded from a white-hot middle to a red rim",
                           lambda data: graded_balls(data) >= 1, pause=0.02, since_mark=True),
    ]),
    clean_level_log(r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

# ---------------------------------------------------------------- lev1's yard
# The yard to the left of lev1's start (tools/level_yard.cpp): a crate, a fuel drum and, behind the
# drum on the same line from the start, a stone hut, drawn in flat colours none of the level's
# other things takes: the hut's pale stone and its ruin's dark rubble.
def hut_stone(pixel):
    r, g, b = pixel
    return 0xB0 <= r <= 0xE0 and 0xA8 <= g <= 0xD8 and 0x90 <= b <= 0xC0 and r >= g >= b


def ruin_rubble(pixel):
    r, g, b = pixel
    return 0x28 <= r <= 0x58 and 0x24 <= g <= 0x50 and 0x1E <= b <= 0x4A and r >= g >= b


def share(data, box, colour):
    pixels = bmp_box(data, box)
    return sum(1 for p in pixels if colour(p)) / len(pixels)


# The column of the frame up the middle, below the horizon and above the player's vehicle at the
# foot of the frame, where the follow camera shows what lies ahead of the player's entity on the
# line of its bolts, and the band across the frame at that height where the hut stands as the
# entity turns on its start (right of the display's sprites, whose counter pips are as pale as the
# hut's stone).
LINE_OF_FIRE = (300, 300, 340, 400)
HUT_BAND = (160, 300, 639, 400)


def hut_centre(data):
    """The middle column of the hut's stone in HUT_BAND, or None when it shows too little of it."""
    left, top, right, bottom = HUT_BAND
    width = right - left + 1
    columns = [i % width for i, p in enumerate(bmp_box(data, HUT_BAND)) if hut_stone(p)]
    return left + sum(columns) / len(columns) if len(columns) >= 200 else None


# The hut's place across the ground (YARD_HUT_AT of tools/level_yard.h), and the follow camera's
# line at the end of each turn of the player's entity: where it stands, how far it turned and the
# heading it faces (degrees from +z towards +x).
HUT_AT = (3.65, 7.1)
TURN_LINE = (r"\[CAMERA\] player 0's entity at \((-?[0-9.]+), (-?[0-9.]+)\) turns (-?[0-9.]+) degrees and faces "
             r"heading ([0-9.]+)")


def heading_change(frm, to):
    """`to` less `frm` in degrees, the short way round."""
    d = (to - frm) % 360.0
    return d - 360.0 if d > 180.0 else d


# The turn's pushes are held for a count of the game's update steps (a live line's "<n>steps"
# hold), not for a time: on a machine so loaded that wine draws two frames a second the game's
# steps fall behind the wall clock (four steps a frame at most), and a push timed by the wall clock
# turns the entity by what the frame rate of the moment gives, so a turn sized by the last one
# over- or undershoots and takes more pushes, each with its wait for the turn's end while the
# guns and the launcher unit fire on the entity. Counted in steps, a push turns as far on a slow
# run as on a quick one. The longest push: ten seconds of game time.
STEP_S = 0.033
LONGEST_PUSH_STEPS = 300
# The slowest pace of the game's steps the waits allow: a tenth of the wall clock's.
SLOWEST_STEP_PACE = 0.1
# The pad record's lines for the left stick's sideways channel read pushed and let go.
STICK_X_PRESSED = r"^\[PAD\] pad record 0: channel 0 pressed"
STICK_X_RELEASED = r"^\[PAD\] pad record 0: channel 0 released"


def turn_to_face(place, within, tries=20, what="the hut"):
    """Turns the player's entity on its start until it faces `place` (x, z across the ground)
    within `within` degrees, by the game's own word:
    each turn is the left stick pushed through the live pad file, a share of the way for a count
    of game steps, and the follow camera's line at the turn's end says the heading the entity
    faces; the next push is sized by the turn the last push of that share made. The turn goes by
    the game's heading, not by screenshots or the frame rate: a push that turned short, or a turn
    that another cause added, is measured and made up by the next push. The first push, to the
    left, finds where the entity stands and faces (the stick pushed left turns it to lower
    headings). Far off, the stick goes 60 % of the way; near, less, for a finer turn, and further
    again after a push too slight to turn the entity at all (on the ground a slight push can fail
    to overcome the entity's grip)."""
    def push(run, way, share, steps):
        with open(run.live, "a") as f:
            f.write(f"l{way}={share}:{steps}steps\n")

    def step(run):
        # Degrees a game step that a push of each share turns, first guessed (the turn demand goes
        # with the square of the stick's share of the class's 90 degrees a second, and less than
        # about 31 % is the pad layer's dead zone), then measured by each push after the first (the
        # first is read from the level's first frames, where the entity's motion has not settled).
        rate = {}
        first = True
        way, share, steps = "left", 60, 12
        fine = 45  # the share of a near turn
        error = None
        for i in range(tries):
            begin = len(run.program.lines)
            push(run, way, share, steps)
            pressed = run.program.wait_line(STICK_X_PRESSED, begin, timeout=WAIT_S / 4)
            # The turn's end is waited for from the push's release in the game on, so that the next
            # push never comes while the entity still turns.
            run.program.wait_line(STICK_X_RELEASED, pressed, timeout=steps * STEP_S / SLOWEST_STEP_PACE + WAIT_S / 4)
            try:
                at = run.program.wait_line(TURN_LINE, begin, timeout=WAIT_S / 4)
            except Failure:
                # Read, but too slight or too short to turn the entity: longer, and a near one further.
                print(f"[whole program] {run.name}: pushed {way} at {share}% for {steps} steps: no turn", flush=True)
                steps = min(steps * 2, LONGEST_PUSH_STEPS)
                if share == fine and fine < 60:
                    fine = share = min(fine + 10, 60)
                continue
            x, z, turned, heading = (float(v) for v in re.search(TURN_LINE, run.program.lines[at]).groups())
            print(f"[whole program] {run.name}: pushed {way} at {share}% for {steps} steps: turned {turned} to {heading}",
                  flush=True)
            run.mark = at + 1
            if not first:
                rate[share] = abs(turned) / steps
            first = False
            bearing = math.degrees(math.atan2(place[0] - x, place[1] - z)) % 360.0
            error = heading_change(heading, bearing)
            if abs(error) <= within:
                return
            way = "left" if error < 0 else "right"
            share = 60 if abs(error) > 8 else fine
            guess = 90.0 * STEP_S * (share / 100) ** 2
            steps = int(min(max(round(abs(error) / rate.get(share, guess)), 3), LONGEST_PUSH_STEPS))
        raise Failure(f"the player's entity never faced {what} within {within} degrees in {tries} pushes "
                      f"(the last {error} degrees off)")
    step.what = f"turn the player's entity with the left stick until the game says it faces {what}"
    return step


def turn_to_the_hut():
    """The hut within 2.5 degrees: the drum before it, 4.6 from the start and 0.9 across, spans 11
    degrees; the hut, 6.7 off and 1.8 across, 15."""
    return turn_to_face(HUT_AT, 2.5, what="the hut")


def hut_up_the_middle(within=40):
    """A screenshot shows the hut's stone up the middle of the frame, within `within` columns."""
    def check(data):
        x = hut_centre(data)
        return x is not None and abs(x - 320) <= within
    return check


# lev1's yard as a player meets it: A and D (the left stick) tapped turn the player's entity on its
# start to the left until the hut stands in its pale stone on the line of its bolts, up the middle
# of the frame, with the drum between (in front of the hut's foot, near the entity); C held then sends the bolts into the
# drum, which explodes, and on into the hut behind it, which the player's entity destroys: its
# ruin shows where it stood, and its stone is gone from the line.
RUNS["lev1_yard"] = INTO_LEV1 + [
    turn_to_the_hut(),
    screenshot_matches(None, "the hut up the middle of the frame", hut_up_the_middle()),
    with_key_down("c", [
        lines(r"\[PROP\] [0-9A-F]{8} \(group 6 class 3\) explodes at \(5\.0, 1\.0, 5\.5\)"),
        lines(r"\[OBJECT\] [0-9A-F]{8} \(group 5 class 1\) is destroyed by [0-9A-F]{8} \(group 2 class 26\)"),
        lines(r'\[OBJECT\] [0-9A-F]{8} shows its destroyed model "hut_ruin" at \(3\.7, 1\.0, 7\.1\)'),
    ]),
    screenshot_matches(None, "the hut's ruin on the line of fire, its stone gone",
                       lambda data: share(data, LINE_OF_FIRE, hut_stone) < 0.02 and share(data, LINE_OF_FIRE, ruin_rubble) > 0.05),
    clean_level_log(r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

# The crate in lev1's yard, carried as a player carries it: the d-pad's down (the Down key) asks the
# player's entity for its carrying mode, then Y (V) on its start takes the crate beside it, and Y
# again lets it go: it falls to the valley floor. The Down waits until the entity has landed on its
# start (the view at rest): asked in the air, the carrying mode holds it there, out of the crate's
# reach. Each press is made again until its line comes (a press read while the entity is still
# changing mode, or while the last action lasts, is not taken).
PROP_PICKED_UP = r"\[PROP\] [0-9A-F]{8} \(group 6 class 0\) is picked up by [0-9A-F]{8}"
PROP_LANDS = r"\[PROP\] [0-9A-F]{8} \(group 6 class 0\) lands at \([0-9.-]+, 1\.0, [0-9.-]+\)"

# The view's one rest line of the level, with the entity on its start (not still falling to it).
RUNS["carry_the_crate"] = INTO_LEV1_GAMEPLAY + [
    wait_log_after(r"\[CAMERA\] player 0's view comes to rest: .* its entity at \(8\.0, 2\.0, 2\.0\)", 1),
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
    hold("v", PROP_PICKED_UP),
    hold("v", PROP_LANDS),
    clean_level_log(r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

# ---------------------------------------------------------------- the watchtower
# lev1's watchtower (tools/level_yard.h), to the right of the start: a large object whose body, at the
# height of the player's bolts, breaks in two stages, and whose teal none of the level's other
# things takes, nor its wreck's dark slate.
TOWER_AT = (12.0, 6.8)


def tower_teal(pixel):
    r, g, b = pixel
    return r <= 0x70 and g >= 0x60 and b >= 0x58 and g >= r + 0x30 and abs(g - b) <= 0x30


def roof_violet(pixel):
    r, g, b = pixel
    return 0x40 <= r <= 0xA8 and 0x20 <= g <= 0x68 and 0x80 <= b <= 0xE8 and b >= r + 0x20 and r >= g + 0x18


def wreck_slate(pixel):
    r, g, b = pixel
    return 0x10 <= r <= 0x48 and 0x10 <= g <= 0x48 and 0x30 <= b <= 0x78 and b >= r + 0x14 and b >= g + 0x14


TOWER_STAGE = r"\[OBJECT\] ([0-9A-F]{8}) \(group 5 class 0\) loses stage node %d of group 0 to [0-9A-F]{8} \(group 2 class 26\); node %d shows"
TOWER_DOWN = r"\[OBJECT\] [0-9A-F]{8} \(group 5 class 0\) is brought down by [0-9A-F]{8} \(group 2 class 26\)"
TOWER_WRECK = r"\[OBJECT\] [0-9A-F]{8} \(group 5 class 0\) shows its wreck at \(12\.0, 1\.0, 6\.8\); it is removed in 4000 ms"

# The watchtower as a player meets it: the left stick pushed right turns the player's entity on
# its start until the follow camera says it faces the tower (its teal up the middle of the frame); C
# held then sends the bolts into its body, which breaks stage by stage (whole, cracked, the stump)
# and, at its eighth bolt, is brought down by the player's entity; it collapses and shows its
# wreck, and the frame's column up the middle shows the wreck's slate where the teal stood.
# Where the follow camera shows the tower ahead of the entity: below the horizon, about the middle
# of the frame, above the player's vehicle at its foot.
TOWER_BAND = (200, 290, 440, 410)

RUNS["lev1_watchtower"] = INTO_LEV1 + [
    turn_to_face(TOWER_AT, 5.0, what="the watchtower"),
    screenshot_matches(None, "the watchtower's teal body and violet roof low in the middle of the frame",
                       lambda data: share(data, TOWER_BAND, tower_teal) > 0.1 and share(data, TOWER_BAND, roof_violet) > 0.02),
    with_key_down("c", [
        lines(TOWER_STAGE % (0, 1)),
        lines(TOWER_STAGE % (1, 2) + ", the group's last stage"),
        lines(TOWER_DOWN),
        lines(TOWER_WRECK),
    ]),
    screenshot_matches(None, "the tower's slate wreck where it stood, its teal and violet gone",
                       lambda data: share(data, TOWER_BAND, tower_teal) < 0.01 and share(data, TOWER_BAND, roof_violet) < 0.01
                       and share(data, TOWER_BAND, wreck_slate) > 0.05),
    clean_level_log(r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

# Standing under the guns' fire until the player's entity is destroyed: the level-end screen opens
# and says the level failed; its second choice (right, then A) quits the level, which ends lost,
# and the front end opens again on the levels' chooser (a quit level shows no results screen).
RUNS["lose_a_level"] = INTO_LEV1 + [
    # Seventeen hits of the guns' paced fire: under wine on a machine loaded far beyond its cores
    # the game draws two frames a second and its clock falls behind the wall clock's, so this
    # wait has three times the common bound.
    gun_hits_the_player(PLAYER_DESTROYED, "a gun's shot destroys the player's entity", timeout=3 * WAIT_S),
    # The level-end screen opens a moment later over the level: its banner says the level failed.
    screenshot_matches(None, "the level-end screen's words and lev1's goal on its goals page",
                       words_and_goals("the level-end screen", LEV1_GOALS)),
    hold("Right", r"\[PAD\] pad record 0: channel 9 pressed"),
    hold("Return", r"\[SHELL\] level 'lev1' ends lost"),
    wait_log_after(r"\[SHELL\] front end open \(page 10\)", 1),
    wait_log_after(r"\[FRONT\] the flow screen opens kind 1", 1),
    screenshot_matches(None, "the levels' chooser's words, tile and caption after the lost level", chooser_shows_its_tile_and_caption),
    clean_level_log(r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]


# ---------------------------------------------------------------- a two-player match
# The split screen's halves: player 0's view over the top half, player 1's over the bottom, the
# black divider between them, and in each half its own display's panel (the amber plate and the
# dark panel over it that the kill counter writes on) at the lower left.
SPLIT_DIVIDER = (0, 238, 639, 241)
SPLIT_PANELS = [(95, 165, 145, 215), (95, 380, 145, 430)]
# In each half, the rows of the hit-point and supply gauges' tops (their frames' light grey caps
# over the fills' green and amber), and the sky above them down from the half's top edge.
SPLIT_GAUGE_TOPS = [(56, 56, 88, 64), (56, 270, 88, 278)]
SPLIT_GAUGE_SKIES = [(56, 0, 88, 50), (56, 246, 88, 264)]


def is_gauge_ink(p):
    """A pixel of a gauge: its frame's light grey, the hit points' green or the supply's amber."""
    r, g, b = p
    return (min(p) > 0xA0 and max(p) - min(p) < 0x10) or (g > r + 80 and g > b + 80) or is_amber(p)


# In each half, the box about the end of its player's barrel, up the half's middle near its foot
# (with a second player the follow camera eases out to twice the class's back distance), where the
# muzzle flash shows along the player's shot (its face across the shot over the turret); before a
# shot nothing there is of its colour. Below it, the top of the player's own vehicle's blue hull, at
# the foot of the half.
SPLIT_MUZZLE_FLASH_BOXES = [(304, 204, 336, 215), (304, 444, 336, 455)]
SPLIT_OWN_HULLS = [(302, 231, 338, 234), (302, 471, 338, 474)]


def split_muzzle_flash_pixels(data, half):
    return sum(map(is_hot_spark, bmp_box(data, SPLIT_MUZZLE_FLASH_BOXES[half])))


def is_hull_blue(p):
    """A pixel of the players' vehicles' blue hull (0x3060C0, lit)."""
    r, g, b = p
    return b > 150 and b > g + 60 and g > r + 25


def own_vehicles_without_flash(data):
    """Each half shows its player's own vehicle at its foot, and no muzzle flash at its barrel's end."""
    return (all(sum(map(is_hull_blue, bmp_box(data, box))) * 5 >= len(bmp_box(data, box)) * 4 for box in SPLIT_OWN_HULLS)
            and split_muzzle_flash_pixels(data, 0) == 0 and split_muzzle_flash_pixels(data, 1) == 0)


def with_pad_held(line, then_pattern, released, inner):
    """A press of the live pad file (`line`, a hold counted in the game's update steps) until its
    line comes, then the inner steps while it is held: made again whenever the game lets it go
    (its `released` line) before they are done, and waited for until the game lets go of the last,
    so the next step starts with the button up at the same moment of the game in every run. A hold
    timed by the wall clock ends early in the game's own time when the game runs slowly or stalls
    under load, and the frames the inner steps look for may all fall before their first screenshot
    or after the hold; a hold in steps lasts as long in the game on a slow machine as on a quick
    one."""
    def press(run):
        with open(run.live, "a") as f:
            f.write(line + "\n")

    def step(run):
        # Written once: the game in play reads the pad file's presses, and a second line written
        # while the first is still held would wait behind it and hold on into the next steps.
        wait_let_go(run)
        last = [len(run.program.lines)]  # the line from which the last press's release is looked for
        press(run)
        run.mark = run.program.wait_line(then_pattern, run.mark) + 1
        done = threading.Event()

        def keep_held():
            while not done.wait(0.05):
                lines = run.program.lines
                if any(re.search(released, lines[i]) for i in range(last[0], len(lines))):
                    last[0] = len(lines)
                    press(run)

        keeper = threading.Thread(target=keep_held, daemon=True)
        keeper.start()
        try:
            for s in inner:
                s(run)
        finally:
            done.set()
            keeper.join()
        run.mark = max(run.mark, run.program.wait_line(released, last[0]) + 1)
    step.what = f"with {line!r} held (again until done, then let go): " + "; ".join(s.what for s in inner)
    return step


# In each half, the valley's floor and its east bank right of the vehicle, below the far banks'
# tops: the ground's greens, where a vehicle still dropping from above its start would show sky.
SPLIT_GROUND_BOXES = [(400, 195, 600, 230), (400, 435, 600, 470)]


def split_views_show_the_ground(data):
    return all(sum(g > b for r, g, b in bmp_box(data, box)) * 10 >= len(bmp_box(data, box)) * 9
               for box in SPLIT_GROUND_BOXES)


def split_divider_shows(data):
    divider = bmp_box(data, SPLIT_DIVIDER)
    return sum(r + g + b < 30 for r, g, b in divider) * 10 >= len(divider) * 9


def first_split_screenshot_shows(what, check):
    """The first screenshot from here that shows the split views (their divider) passes `check`:
    what a later frame would show, once the game has moved on, does not count."""
    def step(run):
        seen = set(os.listdir(run.shots))
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            for name, data in new_screenshots(run, seen):
                if not split_divider_shows(data):
                    continue
                if not check(data):
                    raise Failure(f"the first screenshot of the split views ({name}) does not show {what} "
                                  f"(in {run.shots})")
                return
            time.sleep(0.1)
        raise Failure(f"no screenshot of the split views within {WAIT_S} s (in {run.shots})")
    step.what = "the first screenshot of the split views shows " + what
    return step


def split_views_show_both_displays(data):
    """Both halves of a split screen: the divider black across the frame, each display's panel in
    its own half, and its gauges whole in it: their tops below the half's top edge, with the sky
    and no gauge above them."""
    if not split_divider_shows(data):
        return False
    return (all(panel_shows(bmp_box(data, box)) for box in SPLIT_PANELS)
            and all(sum(map(is_gauge_ink, bmp_box(data, box))) >= 40 for box in SPLIT_GAUGE_TOPS)
            and not any(is_gauge_ink(p) for box in SPLIT_GAUGE_SKIES for p in bmp_box(data, box)))


# A second pad joins the run (a line of the live pad file that names pad 2: the pad synthesis plugs
# it in, the USB stack announces it and the game opens it), and pad record 1 takes its presses. The
# game menu's TWO PLAYERS item, selectable once two pads are connected, opens the match's chooser on
# the arena (catalogue entry 59); A there opens player 1's entity selection, A the second player's,
# which pad 2's A confirms, and the match options, where left lowers the score limit from 5 to 3
# and A starts the match. The arena's two starts give each player an entity and a view: the split
# screen shows both displays. C (player 1's primary fire) held in bursts destroys player 2's entity,
# which respawns at its start three seconds on, three times: the match ends at its score limit, and
# the results screen shows both players' totals and the outcome.
RUNS["two_player_match"] = [
    wait_log(r"\[FBWIN\] framebuffer window open"),
    wait_log(r"\[FRONT\] the flow screen opens kind 0"),  # the main list
    pad_press("P2-white:200", r"PAD: live input plugs in pad 2"),
    hold("Return", r"\[FRONT\] the flow screen opens kind 8"),  # the game menu
    pad_press("P2-white:200", r"\[PAD\] pad record 1: channel \d+ pressed"),
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),  # ONE PLAYER -> TWO PLAYERS
    hold("Return", r"\[FRONT\] the flow screen opens kind 12"),  # the match's chooser
    lines(r"\[FRONT\] the chooser selects entry 59"),
    hold("Return", r"\[FRONT\] the flow screen opens kind 3"),  # player 1's entity selection
    hold("Return", r"\[FRONT\] the flow screen opens kind 9"),  # player 2's
    pad_press("P2-a:200", r"\[FRONT\] the flow screen opens kind 15"),  # the match options
    hold("Left", r"\[PAD\] pad record 0: channel 8 pressed"),  # the score limit 5 -> 3
    hold("Return", r"\[SHELL\] level 'arena' \(entry 59\) loaded"),
    hold("Return", r"\[SHELL\] gameplay starts"),
    first_split_screenshot_shows("the ground in both halves (each vehicle standing on the floor from the start)",
                           split_views_show_the_ground),
    screenshot_matches(None, "the split views with both displays", split_views_show_both_displays),
    screenshot_matches(None, "each half's own vehicle at its foot, no muzzle flash at its barrel's end before a shot",
                       own_vehicles_without_flash),
    # A flash lasts a few frames of each shot: screenshots from the first shot on until one shows it.
    # Player 2 fires first, at the valley ahead (its hits' sparks fly far up its half), for 45 of
    # the game's steps (a second and a half of its time), again until a screenshot has shown its
    # flash, and lets go; then player 1, at player 2's vehicle ahead (their sparks fly about it,
    # above the top half's box).
    with_pad_held("P2-x:45steps", r"\[PAD\] pad record 1: channel 14 pressed",
                  r"\[PAD\] pad record 1: channel 14 released", [
        screenshot_matches(None, "player 2's muzzle flash at the end of its barrel in the bottom half",
                           lambda data: split_muzzle_flash_pixels(data, 1) >= MUZZLE_FLASH_PIXELS, pause=0.02),
    ]),
    with_key_down("c", [
        screenshot_matches(None, "player 1's muzzle flash at the end of its barrel in the top half",
                           lambda data: split_muzzle_flash_pixels(data, 0) >= MUZZLE_FLASH_PIXELS, pause=0.02),
    ]),
    hold_for("c", 4.0, r"\[ENTITY\] [0-9A-F]{8} \(group 2 class 26\) is destroyed by"),
    wait_log_after(r"\[CAMERA\] player 1's entity respawns at \(8\.0, 2\.0, 16\.0\)", 1),
    hold_for("c", 4.0, r"\[ENTITY\] [0-9A-F]{8} \(group 2 class 26\) is destroyed by"),
    wait_log_after(r"\[CAMERA\] player 1's entity respawns at \(8\.0, 2\.0, 16\.0\)", 1),
    hold_for("c", 4.0, r"\[ENTITY\] [0-9A-F]{8} \(group 2 class 26\) is destroyed by"),
    wait_log_after(r"\[SHELL\] level 'arena' ends", 1),
    lines(r"\[SHELL\] results screen open", r"\[FRONT\] the match ends 3 to 0 \(score limit 3\): player 1 wins"),
    screenshot_matches(None, "the match results' words, the two top headings apart", match_results_apart),
    clean_level_log(r"\[SHELL\] level 'arena' \(entry 59\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

def last_line_says(prefix, says):
    """The run's last line that starts with `prefix` goes on with `says`: the last setting the
    game made of that kind is the one the options chose."""
    def step(run):
        found = [line for line in run.program.lines if line.startswith(prefix)]
        if not found or not found[-1].startswith(prefix + says):
            raise Failure(f"the last line like {prefix!r} is {found[-1] if found else None!r}, not {says!r}")
    step.what = f"the last {prefix!r} line says {says!r}"
    return step


def next_line_says(pattern, says, timeout=WAIT_S):
    """The next line like `pattern` after the last step's line (within `timeout` seconds) holds
    `says`: the first thing of its kind the game did after the last step is the one meant."""
    def step(run):
        at = run.program.wait_line(pattern, run.mark, timeout)
        run.mark = at + 1
        if says not in run.program.lines[at]:
            raise Failure(f"the next line like {pattern!r} is {run.program.lines[at]!r}, not one that says {says!r}")
    step.what = f"the next line like {pattern!r} says {says!r}"
    return step


# ---------------------------------------------------------------- what reaches the speakers
# A run with "sound" in RUN_SETUP has the program write what it plays into a WAV file (48000 Hz,
# 16-bit stereo), on Linux and under wine alike: every period the audio processor hands the sound
# output, whichever output that is (a device, or none on a machine without one). The file is read
# in windows of 20 ms, each one of the music (both channels' loudness, their RMS, above
# SOUND_FLOOR), of silence (both below SILENCE_CEILING) or of neither (a sound starting or stopping
# within it).
SOUND_RATE = 48000
SOUND_WINDOW = SOUND_RATE // 50
SOUND_FLOOR = 500
SILENCE_CEILING = 30

# The front end's music as the game folder's tool writes it (tools/front_end_levels.cpp): the loop of
# track 0, a steady tone of 220 Hz in the left channel and a fifth above it in the right, its peaks at
# 2500 (an RMS of about 1770). The tool's blocks carry 65 samples each, of which the voices play 64,
# so the tone sounds about 1.5 % higher than the tool made it: the check allows 3 %.
MUSIC_LEFT_HZ = 220.0
MUSIC_RIGHT_RATIO = 1.5

# A track starts with a transition part (the tool's TRANSITION_PART_BLOCKS, 120 blocks of 64 samples
# played at 44100 Hz: about 0.17 s) on a buffer of its own, and the game starts the loop's buffer
# when a pass of its frame loop finds that part ended. So the sound may fall silent between the two
# for as long as the game thread is away from that poll (a frame drawn on the CPU, longer on a
# loaded machine) and as far as the audio processor renders ahead of the clock in one go after a
# stall (under a Windows output, up to its pacing queue of 4096 samples, 85 ms): 0 to 23 ms on an
# idle machine, and over 20 ms once on a loaded one under wine. A silence (or windows of neither)
# of at most MUSIC_HANDOVER_GAP_S right after a first stretch of the music about the transition
# part's length is that handover and joins the two stretches; a longer one, or a silence anywhere
# else, still ends the music.
MUSIC_TRANSITION_S = 120 * 64 / 44100
MUSIC_HANDOVER_GAP_S = 0.2


def sound_channels(path):
    """The left and the right channel of the WAV file the program wrote, as sample arrays."""
    if not os.path.exists(path):
        raise Failure(f"the program wrote no sound file {path}")
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 44 or data[:4] != b"RIFF" or data[8:16] != b"WAVEfmt " or data[36:40] != b"data":
        raise Failure(f"{path} is no WAV file")
    layout = tuple(int.from_bytes(data[at:at + size], "little") for at, size in ((22, 2), (24, 4), (34, 2)))
    if layout != (2, SOUND_RATE, 16):
        raise Failure(f"{path} holds {layout} (channels, rate, bits), not (2, {SOUND_RATE}, 16)")
    # All that was written: the header's sizes are brought up to date once a second only.
    samples = array.array("h")
    samples.frombytes(data[44:len(data) - (len(data) - 44) % 4])
    if sys.byteorder == "big":
        samples.byteswap()
    return samples[0::2], samples[1::2]


def sound_stretches(left, right):
    """The runs of like windows in order, each [kind, first window, windows]: kind "music",
    "silence" or None (neither)."""
    runs = []
    for w in range(len(left) // SOUND_WINDOW):
        a, b = w * SOUND_WINDOW, (w + 1) * SOUND_WINDOW
        loud = [math.sqrt(sum(map(operator.mul, c[a:b], c[a:b])) / SOUND_WINDOW) for c in (left, right)]
        kind = "music" if min(loud) > SOUND_FLOOR else "silence" if max(loud) < SILENCE_CEILING else None
        if runs and runs[-1][0] == kind:
            runs[-1][2] += 1
        else:
            runs.append([kind, w, 1])
    return runs


def joined_at_the_handover(runs, music):
    """`runs` (of sound_stretches) with the stretch of the music at index `music`, when it is about
    as long as the transition part, and the music after at most MUSIC_HANDOVER_GAP_S of silence or
    neither joined into one stretch of the music (see MUSIC_TRANSITION_S)."""
    seconds = SOUND_WINDOW / SOUND_RATE
    if abs(runs[music][2] * seconds - MUSIC_TRANSITION_S) > 0.05:
        return runs
    j, gap = music + 1, 0
    while j < len(runs) and runs[j][0] != "music" and (gap + runs[j][2]) * seconds <= MUSIC_HANDOVER_GAP_S + 1e-9:
        gap += runs[j][2]
        j += 1
    if j == music + 1 or j == len(runs) or runs[j][0] != "music":
        return runs
    first = runs[music][1]
    return runs[:music] + [["music", first, runs[j][1] + runs[j][2] - first]] + runs[j + 1:]


def tone_hz(channel, start, count):
    """A tone's frequency over `count` frames from frame `start`, by its rising zero crossings."""
    x = channel[start:start + count]
    ups = [i for i in range(1, len(x)) if x[i - 1] < 0 <= x[i]]
    return (len(ups) - 1) * SOUND_RATE / (ups[-1] - ups[0]) if len(ups) > 1 else 0.0


def music_tone_heard(left, right, first_window, what):
    """The second of sound from `first_window` on holds the music's two notes; their frequencies."""
    start = first_window * SOUND_WINDOW
    low, high = tone_hz(left, start, SOUND_RATE), tone_hz(right, start, SOUND_RATE)
    if abs(low / MUSIC_LEFT_HZ - 1) > 0.01 or abs(high / max(low, 1) / MUSIC_RIGHT_RATIO - 1) > 0.02:
        raise Failure(f"{what}: the left channel's tone at {low:.1f} Hz and the right's at {high:.1f} Hz, "
                      f"not {MUSIC_LEFT_HZ:.0f} Hz and {MUSIC_RIGHT_RATIO} times that")
    return low, high


def sound_grows(seconds):
    """Waits until the run's sound file holds `seconds` more of sound than at the step's start."""
    def step(run):
        if not os.path.exists(run.sound):
            raise Failure(f"the program wrote no sound file {run.sound}")
        need = os.path.getsize(run.sound) + seconds * SOUND_RATE * 4
        deadline = time.monotonic() + WAIT_S
        while os.path.getsize(run.sound) < need:
            if time.monotonic() > deadline:
                raise Failure(f"the sound file did not grow by {seconds} s of sound within {WAIT_S} s")
            time.sleep(0.1)
    step.what = f"{seconds} s more of sound written"
    return step


def music_heard_around_the_movie(play, pause, resume):
    """Read from the run's sound file once the program has ended: the music's tone from the time
    the log line like `play` came, for about as long as the log says it played (up to the line like
    `pause`, give or take the sound's lead and a loaded machine's lag), then silence while the
    movie plays (it has no sound track), about as long as the log says it played (up to the line
    like `resume`), then the music's tone again."""
    def step(run):
        at = {}
        since = 0
        for name, pattern in (("play", play), ("pause", pause), ("resume", resume)):
            found = [i for i in range(since, len(run.program.lines)) if re.search(pattern, run.program.lines[i])]
            if not found:
                raise Failure(f"no line like {pattern!r}")
            since = found[0] + 1
            at[name] = run.program.times[found[0]]
        left, right = sound_channels(run.sound)
        runs = read = sound_stretches(left, right)
        seconds = SOUND_WINDOW / SOUND_RATE

        def told():  # the stretches as read, before the handover joins any
            return "; the sound file holds " + ", ".join(
                f"{kind or 'neither'} {first * seconds:.2f}..{(first + count) * seconds:.2f} s" for kind, first, count in read[:12])

        def next_run(i, kind):
            # A stretch of `kind` after run i, past at most two windows of neither (a sound ending or starting).
            j = i + 1
            while j < len(runs) and runs[j][0] is None and runs[j][2] <= 2:
                j += 1
            return j if j < len(runs) and runs[j][0] == kind else None

        music = next((i for i, r in enumerate(runs) if r[0] == "music"), None)
        if music is None:
            raise Failure("no stretch of the music in the sound file" + told())
        runs = joined_at_the_handover(runs, music)
        quiet = next_run(music, "silence")
        again = next_run(quiet, "music") if quiet is not None else None
        if again is None:
            raise Failure("the music, then silence, then the music again are not what the sound file holds" + told())
        heard = {name: runs[i][2] * seconds for name, i in (("list", music), ("movie", quiet), ("after", again))}
        listed, movie = at["pause"] - at["play"], at["resume"] - at["pause"]
        if not listed / 2 <= heard["list"] <= listed + 2:
            raise Failure(f"the music sounds for {heard['list']:.2f} s before the movie, while the log has it "
                          f"play for {listed:.2f} s" + told())
        if not 0.2 <= heard["movie"] <= movie + 2:
            raise Failure(f"the sound is silent for {heard['movie']:.2f} s at the movie, while the log has the "
                          f"movie play for {movie:.2f} s" + told())
        if heard["after"] < 1:
            raise Failure(f"the music sounds for {heard['after']:.2f} s only after the movie" + told())
        middle = runs[music][1] + runs[music][2] // 2 - int(0.5 / seconds)
        before = music_tone_heard(left, right, middle, "the music on the main list")
        after = music_tone_heard(left, right, runs[again][1] + 1, "the music after the movie")
        print(f"[whole program] {run.name}: the music sounds for {heard['list']:.2f} s (the log: {listed:.2f} s) at "
              f"{before[0]:.1f} and {before[1]:.1f} Hz, silence for {heard['movie']:.2f} s (the log: {movie:.2f} s), "
              f"then the music at {after[0]:.1f} and {after[1]:.1f} Hz", flush=True)
    step.what = "the sound file holds the music on the main list, silence at the movie and the music after it"
    return step


# The front end's music and its attract movie: the front end starts its backdrop level's music
# (track 0) as the main list opens; after a minute on the main list without a press the list
# pauses the music, plays its attract movie, and starts the music again after it, which plays on
# from where the pause left it. The main list's words show again after the movie. What the program
# played, read from its sound file, holds the music's tone on the main list, silence while the
# movie plays and the tone again after it.
MUSIC_PLAYS = r"\[MUSIC\] the level's music plays track 0"
MUSIC_PAUSES = r"\[MUSIC\] the level's music pauses on track 0"
MUSIC_RESUMES = r"\[MUSIC\] the level's music resumes track 0"
RUNS["attract_music"] = [
    wait_log(r"\[FBWIN\] framebuffer window open"),
    wait_log(r"\[FRONT\] the flow screen opens kind 0"),  # the main list
    wait_log(MUSIC_PLAYS),
    # The idle minute counts from the main list's opening (no press since).
    next_line_says(r"^\[MUSIC\] ", "the level's music pauses on track 0", timeout=2 * WAIT_S),
    lines(r"\[MOVIE\] .*attract\.vid plays"),
    next_line_says(r"^\[MUSIC\] ", "the level's music resumes track 0"),
    screenshot_matches(None, "the main list's words after the attract movie", screen_shows_words("the main list")),
    sound_grows(2),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
    music_heard_around_the_movie(MUSIC_PLAYS, MUSIC_PAUSES, MUSIC_RESUMES),
]


# Pause, options, and what their changes reach: in lev0 START pauses the game, right opens its menu
# page, whose first item (A) opens the controls page and B closes again; down and A
# open the pause options (controller, sound, messages), down and A its sound page, where down takes
# the selection to the effects row and each step left lowers the sound level by one of its fourteen
# steps at once: the sound layer says the level and the volume it sets the voices to. A keeps it;
# up and A open the controller page, whose first row is the vibration: left turns it off at once
# (the pads' effects stop and no new one plays), right on again, which plays the page's test rumble
# on the pad, and left off again, which A keeps. B goes back to the pause menu, left to its goals
# page, and A there resumes the game, whose frame is the level's world again, with the sound level
# and the vibration as the options left them (no later line sets them again).
RUNS["pause_options_resume"] = steps_until("play_a_level", r"gameplay starts") + [
    hold("space", r"\[PAD\] pad record 0: channel 20 pressed"),
    screenshot_matches(None, "the pause screen's words", screen_shows_words("the pause screen")),
    hold("Right", r"\[PAD\] pad record 0: channel 9 pressed"),
    screenshot_matches(None, "the pause menu's words", screen_shows_words("the pause menu")),
    # The menu's first item, CONTROLS: A opens the controls page, B goes back to the menu.
    hold("Return", A_TAKEN),
    screenshot_matches(None, "the pause menu's controls page's words, title and picture", controls_page_shows),
    hold("x", B_TAKEN),
    screenshot_matches(None, "the pause menu's words after its controls page", screen_shows_words("the pause menu")),
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
    hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
    screenshot_matches(None, "the pause options' words", screen_shows_words("the pause options")),
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
    hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
    hold("Left", r"\[SOUND\] the sound level is 0\.929: voices at -4 hundredths of a decibel"),
    hold("Left", r"\[SOUND\] the sound level is 0\.857: voices at -30 hundredths of a decibel"),
    hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
    hold("Up", r"\[PAD\] pad record 0: channel 6 pressed"),
    hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
    hold("Left", r"\[PAD\] vibration off"),
    hold("Right", r"\[PAD\] vibration on"),
    hold("Left", r"\[PAD\] vibration off"),
    hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
    hold("x", r"\[PAD\] pad record 0: channel 17 pressed"),
    hold("Left", r"\[PAD\] pad record 0: channel 8 pressed"),
    hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
    screenshot_matches(None, "the level's world after the pause", gameplay_frame_shows_the_world),
    wait_log_after(r"\[GPU\] [0-9.]+ fps", 1),
    last_line_says("[SOUND] the sound level is ", "0.857:"),
    last_line_says("[PAD] vibration ", "off"),
    clean_level_log(r"\[SHELL\] level 'lev0' \(entry 0\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

def ink_span(data, box, contrast=40):
    """The width of the columns of a box that hold ink (pixels whose brightness stands `contrast`
    or more off the box's middle brightness), from the first such column to the last; 0 for none."""
    runs = ink_runs(data, box, contrast)
    return runs[-1][1] - runs[0][0] + 1 if runs else 0


# The display mode screen's row that names the current mode (the panel's second row), and the
# widths its two names take there: the first mode's name is twice as long as the second's.
DISPLAY_MODE_CURRENT_ROW = (150, 215, 490, 240)
DISPLAY_MODE_NAME_WIDTHS = {"STANDARD": (55, 110), "WIDE": (20, 50)}


# The display mode screen's panel: a column left of its caption, down which the first row of the
# panel's light top edge is found, and the box of the caption (DISPLAY) centred under that edge,
# whose letters start DISPLAY_MODE_CAPTION_CLEARANCE rows or more below the edge (a caption drop of
# half its size puts their tops on the row under the edge).
DISPLAY_MODE_EDGE_COLUMN = (200, 140, 200, 200)
DISPLAY_MODE_CAPTION_BOX = (250, 140, 390, 200)
DISPLAY_MODE_CAPTION_CLEARANCE = 4


def display_mode_caption_inside(data):
    """The display mode panel's caption shows, its letters clear below the panel's top edge."""
    left, top = DISPLAY_MODE_EDGE_COLUMN[:2]
    edge = [top + i for i, (r, g, b) in enumerate(bmp_box(data, DISPLAY_MODE_EDGE_COLUMN)) if b >= 170 and r >= 110]
    left, top, right, bottom = DISPLAY_MODE_CAPTION_BOX
    width = right - left + 1
    letters = [top + i // width for i, (r, g, b) in enumerate(bmp_box(data, DISPLAY_MODE_CAPTION_BOX))
               if r > 150 and g > 150 and abs(b - r) < 30]
    return bool(edge) and bool(letters) and min(letters) >= edge[0] + DISPLAY_MODE_CAPTION_CLEARANCE


def display_mode_says(name):
    """The display mode screen names `name` as the current mode under its caption, and the frame
    is still the game's 640 x 480 (the mode word changes nothing of the display's size)."""
    low, high = DISPLAY_MODE_NAME_WIDTHS[name]

    def check(data):
        size = (int.from_bytes(data[18:22], "little", signed=True), abs(int.from_bytes(data[22:26], "little", signed=True)))
        return (size == (640, 480) and low <= ink_span(data, DISPLAY_MODE_CURRENT_ROW) <= high and
                display_mode_caption_inside(data))
    return check


# The display mode option: from the main list, OPTIONS (down twice, A) opens the options hub, whose
# DISPLAY item (down, A) opens the display mode screen naming the current mode, STANDARD. Down and
# A choose the other mode, and A answers the question yes: the display layer stores the second mode
# (its log line), the screen asks whether to keep it and A answers yes; the screen names WIDE as
# the current mode, and no later line sets the mode back (the keep question's ten seconds are
# past at the renderer's next report but one).
RUNS["display_mode_option"] = [
    wait_log(r"\[FBWIN\] framebuffer window open"),
    wait_log(r"\[FRONT\] the flow screen opens kind 0"),  # the main list
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
    hold("Return", r"\[FRONT\] the flow screen opens kind 6"),  # the options hub
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
    hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
    screenshot_matches(None, "the display mode screen naming the standard mode", display_mode_says("STANDARD")),
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),
    hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
    hold("Return", r"\[DISPLAY\] display mode word 1 \(the second mode\)"),
    hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),
    screenshot_matches(None, "the display mode screen naming the wide mode", display_mode_says("WIDE")),
    wait_log_after(r"\[GPU\] [0-9.]+ fps", 2),
    last_line_says("[DISPLAY] display mode word ", "1 "),
    stop_signal(),
    exits(0, 5, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]

# ---------------------------------------------------------------- the training ground, and a loaded game lost
# The training ground's first stage: the game menu's TRAINING item (down from ONE PLAYER, past the
# greyed TWO PLAYERS) opens the training chooser (kind 11) on stage 1 (catalogue entry 50), whose
# title, group heading and description stand where the levels' chooser writes its own; A takes the
# player through the entity selection and the loading screen onto the training ground. W held
# drives the entity up to the beacon 8 ahead of the start: once within 5 of it the stage's script
# ends the stage won, which holds the controls at once (the entity rolls on to its rest, at least 3
# from where it set off), and the outer flow opens the results screen. Its list goes on to the next
# stage: A loads stage 2 (entry 52) through its loading screen.
# A training stage's loading screen holds its title strip and its prompt (the loading screen draws
# the text box of the levels' groups only), and its results screen no caption.
MENU_WORDS["the stage's loading screen"] = [(230, 22, 410, 50), (460, 415, 525, 435)]
MENU_WORDS["the training results"] = [(90, 160, 200, 185), (360, 110, 470, 128), (378, 136, 455, 151),
                                      (384, 172, 448, 187), (380, 200, 450, 216), (460, 415, 540, 435)]


# The stage's notice as it is won: its words on the display's subtitle strip, which opens from the
# left while the notice's spoken line plays (and closes when it stops), its light rim along the
# strip's top and bottom from its left end to its right end (x 223 to 597), over the stretched
# middle's last part too (which a filtered stretch once faded to dark from about x 492 on).
# The strip shows a page of two lines centred between its rims (their middle on row 374); a page of
# one line, as this notice is, stands in the page's first line, its letters' middle 8 rows (half a
# line) above, give or take 4 (a centring that counted the half line twice put it 19 above).
BEACON_NOTICE_WORDS = (300, 342, 480, 376)
BEACON_STRIP_RIMS = [(223, 316, 597, 317), (223, 432, 597, 433)]
BEACON_LINE_MIDDLE = 374 - 8


def beacon_notice_shows(data):
    """BEACON REACHED in the subtitle strip: its words in the page's first line, and its rims drawn."""
    rims = all(sum(min(p) > 200 for p in bmp_box(data, box)) * 20 >= 19 * len(bmp_box(data, box))
               for box in BEACON_STRIP_RIMS)
    left, _, right, _ = BEACON_NOTICE_WORDS
    letters = [y for y in range(BEACON_STRIP_RIMS[0][3] + 2, BEACON_STRIP_RIMS[1][1] - 1)
               if any(min(p) > 150 for p in bmp_box(data, (left, y, right, y)))]
    return (rims and words_in_box(data, BEACON_NOTICE_WORDS) and bool(letters)
            and abs((letters[0] + letters[-1]) / 2 - BEACON_LINE_MIDDLE) <= 4)


def stage_frame_shows_the_display(data):
    """The training ground's frame: the display's gauge with its fill and frame, the counter's pips
    and the panel (the beacon is of the player's own side: no target marker stands on it)."""
    return (gauge_fill_shows(bmp_box(data, HIT_GAUGE_FILL)) and all(frame_side_shows(data, box) for box in HIT_GAUGE_SIDES)
            and pips_show(data, COUNTER_PIPS) and panel_shows(bmp_box(data, DISPLAY_PANEL)))


RUNS["training_stage"] = [
    wait_log(r"\[FBWIN\] framebuffer window open"),
    wait_log(r"\[FRONT\] the flow screen opens kind 0"),  # the main list
    hold("Return", r"\[FRONT\] the flow screen opens kind 8"),  # the game menu
    hold("Down", r"\[PAD\] pad record 0: channel 7 pressed"),  # ONE PLAYER -> TRAINING
    hold("Return", r"\[FRONT\] the flow screen opens kind 11"),  # the training chooser
    lines(r"\[FRONT\] the chooser selects entry 50"),
    screenshot_matches(None, "the training chooser's words, tile and caption", chooser_shows_its_tile_and_caption),
    hold("Return", r"\[FRONT\] the flow screen opens kind 3"),
    hold("Return", r"\[SHELL\] level 'train1' \(entry 50\) loaded"),
    screenshot_matches(None, "the stage's loading screen's words", screen_shows_words("the stage's loading screen")),
    hold("Return", r"\[SHELL\] gameplay starts"),
    screenshot_matches(None, "the training ground's display", stage_frame_shows_the_display),
    hold_for("w", 1.5, r"\[CAMERA\] player 0's controls: link code 0, held"),
    screenshot_matches(None, "BEACON REACHED on the subtitle strip", beacon_notice_shows),
    rest_line_shows_the_follow(3.0, FOLLOW_BACK),
    wait_log_after(r"\[SHELL\] level 'train1' ends won", 1),
    wait_log_after(r"\[SHELL\] results screen open", 1),
    screenshot_matches(None, "the stage's results screen's words", screen_shows_words("the training results")),
    hold("Return", r"\[FRONT\] the results screen's choice: go on"),
    wait_log_after(r"\[SHELL\] level 'train2' \(entry 52\) loaded", 1),
    screenshot_matches(None, "stage 2's loading screen's words", screen_shows_words("the stage's loading screen")),
    clean_level_log(r"\[SHELL\] level 'train1' \(entry 50\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]


# The level-end screen's banner: its strip (x 193 to 446 at the top of the screen) with the words
# in white within it, clear of its two ends (words too wide for the strip reach both ends, their
# first and last letters cut).
LEVEL_END_BANNER = (185, 48, 455, 76)
LEVEL_END_BANNER_INSIDE = (200, 440)


def level_end_banner_whole(data):
    """The level-end screen's words, and its banner's white letters all within the strip's inside."""
    left, top, right, bottom = LEVEL_END_BANNER
    width = right - left + 1
    pixels = bmp_box(data, LEVEL_END_BANNER)
    columns = {left + i % width for i, p in enumerate(pixels) if min(p) > 0xE0}
    return (screen_shows_words("the level-end screen")(data) and bool(columns)
            and LEVEL_END_BANNER_INSIDE[0] <= min(columns) and max(columns) <= LEVEL_END_BANNER_INSIDE[1])


# load_the_save goes on in lev1 (its place among the runs stays, after save_after_a_win, whose
# save it loads): standing under the guns' fire, as lose_a_level does, the player's entity is
# destroyed and the level-end screen opens with its banner saying the level failed; its QUIT (right,
# then A) ends the level lost, and the front end opens again on the levels' chooser (a quit level
# shows no results screen), which still offers lev1: the loaded progress outlives the lost level.
RUNS["load_the_save"] = steps_until("load_the_save", "gameplay starts") + [
    gun_hits_the_player(PLAYER_DESTROYED, "a gun's shot destroys the player's entity", timeout=3 * WAIT_S),
    wait_log_after(r"\[SHELL\] game paused for pad 0 \(the level's end\)", 1),
    screenshot_matches(None, "the level-end screen's words, its banner whole on its strip, lev1's goal listed",
                       lambda data: level_end_banner_whole(data) and goals_page_shows(LEV1_GOALS)(data)),
    hold("Right", r"\[PAD\] pad record 0: channel 9 pressed"),
    hold("Return", r"\[SHELL\] level 'lev1' ends lost"),
    wait_log_after(r"\[SHELL\] front end open \(page 10\)", 1),
    wait_log_after(r"\[FRONT\] the flow screen opens kind 1", 1),
    lines(r"\[FRONT\] the chooser selects entry 1"),
    screenshot_matches(None, "the levels' chooser's words, tile and caption after the lost level", chooser_shows_its_tile_and_caption),
    clean_level_log(r"\[SHELL\] level 'lev1' \(entry 1\) loaded"),
    stop_signal(),
    exits(0, SHUTDOWN_S, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
]


def print_new_crash_reports(run):
    """Prints the head of each crash report the run wrote (in its working folder's crashes/)."""
    crashes = os.path.join(run.ctx.demo_dir(run.name), "crashes")
    for name in sorted(os.listdir(crashes)) if os.path.isdir(crashes) else []:
        path = os.path.join(crashes, name)
        if name.endswith(".txt") and os.path.getmtime(path) >= run.started_wall - 2:
            with open(path, encoding="utf-8", errors="replace") as f:
                print(f"[whole program] its crash report {path}:\n" + "".join(f.readlines()[:40]), flush=True)


def print_freeze_reports(timed):
    """The program's freeze reports among `timed` ((time, line) pairs): the game thread made no
    step and showed no frame for the freeze watch's limit, and the report's thread stacks say
    where each thread was. A run that stood still until its step's wait ran out holds its report
    far above the last lines."""
    report = [(at, line) for at, line in timed if line.startswith("[FREEZE]")]
    if report:
        print("[whole program] the program's freeze reports:", flush=True)
        for at, line in report:
            print(f"    {at:7.2f} {line}", flush=True)


def print_new_run_log(run):
    """For a program that ended before it wrote a line of its own (start.sh's "[run]" lines are
    not): the tail of the run log it wrote, if it wrote one. The program writes its lines into its
    run log and echoes them to its output from a thread of its own, so a process ended with its
    lines in that pipe leaves them in the log alone; no run log says the process never reached the
    program's first line (wine's start, not the program's)."""
    if run.program.proc.poll() is None or any(not line.startswith("[run] ") for line in run.program.lines):
        return
    logs = os.path.join(run.ctx.demo_dir(run.name), "logs")
    found = [os.path.join(logs, f) for f in os.listdir(logs)] if os.path.isdir(logs) else []
    found = [f for f in found if os.path.getmtime(f) >= run.started_wall]
    if not found:
        print(f"[whole program] the program wrote no run log in {logs}: it never reached its first line", flush=True)
        return
    newest = max(found, key=os.path.getmtime)
    with open(newest, encoding="utf-8", errors="replace") as f:
        print(f"[whole program] the program wrote no line, but its run log {newest} ends:\n" +
              "".join(f.readlines()[-30:]), flush=True)


class Context:
    def __init__(self, build, wine):
        self.build, self.wine = os.path.abspath(build), wine
        self.work = tempfile.mkdtemp(prefix="vexlin_whole_program_")

    def program_command(self):
        # The run command's own start: start.sh picks the demo, writes its folder and starts the
        # program there (under wine for the Windows build).
        return ["bash", os.path.join(REPO, "scripts", "start.sh"), self.build]

    def demo_dir(self, run_name):
        return os.path.join(self.work, DEMO_FOLDERS.get(run_name, (None, "demo_game"))[1])

    def host_path(self, path):
        # wine maps the host's root as drive Z:.
        return "Z:" + path.replace("/", "\\") if self.wine else path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the working folder")
    parser.add_argument("--run", action="append", choices=sorted(RUNS), help="only this run (repeatable)")
    args = parser.parse_args()
    ctx = Context(args.build, args.wine)
    failed = 0
    shared_x = None
    if not ctx.wine:
        # On Linux the runs share an X server of the script's own that never resets: one that
        # resets when its last client leaves (as xvfb-run's does) refuses the connections made while
        # it resets, and a run's program, starting as the run before it ends (the server's one
        # client), now and then found no display and ended at its start. Under wine, wine's own
        # processes stay connected to the caller's server.
        shared_x, os.environ["DISPLAY"] = own_display(24, noreset=True)
        os.environ.pop("WAYLAND_DISPLAY", None)
    try:
        for name, steps in RUNS.items():
            if args.run and name not in args.run:
                continue
            if ctx.wine and RUN_SETUP.get(name, {}).get("linux"):
                continue
            for attempt in (1, 2):
                prepare = DEMO_FOLDERS.get(name, (None, None))[0]
                if prepare:
                    prepare(ctx, ctx.demo_dir(name))
                run = Run(ctx, name)
                i, step = 0, steps[0]
                try:
                    for i, step in enumerate(steps):
                        step(run)
                        print(f"[whole program] {name}: step {i + 1}/{len(steps)} {step.what}: ok", flush=True)
                    for line in run.program.lines:
                        for bad in FORBIDDEN:
                            if bad in line and bad not in FORBIDDEN_ALLOWED.get(name, []):
                                raise Failure(f"the log holds {bad!r}: {line}")
                    flood = flooding_line(run.program.lines, run.program.times)
                    if flood is not None:
                        raise Failure(f"the log repeats a line more than {REPEATS_PER_MINUTE} times a minute: {flood}")
                    print(f"[whole program] {name}: passed", flush=True)
                    break
                except (Failure, subprocess.CalledProcessError) as e:
                    code = run.program.proc.poll()
                    if ctx.wine and attempt == 1 and i == 0 and code not in (None, 0, 1):
                        # A wine process now and then dies at its start (no message of the program's).
                        print(f"[whole program] {name}: the program died at its start under wine (code {code}); "
                              "once more; its lines:", flush=True)
                        for at, line in list(zip(run.program.times, run.program.lines))[-20:]:
                            print(f"    {at:7.2f} {line}", flush=True)
                        print_new_crash_reports(run)
                        print_new_run_log(run)
                        continue
                    failed += 1
                    print(f"[whole program] {name}: FAILED at step {i + 1} ({step.what}): {e}", flush=True)
                    print("[whole program] the program's last lines:", flush=True)
                    timed = list(zip(run.program.times, run.program.lines))
                    for at, line in timed[-60:]:
                        print(f"    {at:7.2f} {line}", flush=True)
                    print_freeze_reports(timed[:-60])
                    print_new_run_log(run)
                    break
                finally:
                    run.close()
    finally:
        if shared_x:
            shared_x.kill()
            shared_x.wait()
        if failed or args.keep:
            print(f"[whole program] working folder kept: {ctx.work}", flush=True)
        else:
            shutil.rmtree(ctx.work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
