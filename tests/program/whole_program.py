#!/usr/bin/env python3
"""The whole program as a player meets it: runs the built program itself on a synthetic game folder
made by the project's own tool, on an X display (Xvfb in the test command), and drives it from
outside with real key presses and signals.

Each run is a table of steps (RUNS below); a step waits for log lines (never for a fixed time),
presses keys in the game window, takes screenshots with the program's own screenshot key and
compares them by hash, or sends a stop signal, and checks the exit code. A later step of the game
logic (the front end, a level) is one more row.

    whole_program.py BUILD_DIR [--wine] [--keep] [--run NAME ...]

BUILD_DIR holds the program (vexlin or vexlin.exe) and tools/vexlin_make_game_files; with --wine
both are the Windows build's, run under wine (the caller provides the prefix, the null sound
device and the display: scripts/wine-env.sh under xvfb-run). Needs xdotool.

Every run starts the program as the run command does (scripts/start.sh): the built-in demo, whose
game folder start.sh writes with the project's tool into a demo folder of the run's own (the
first run writes it, the later ones find it), and the demo folder as the working folder.
"""
import argparse
import hashlib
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
# build), compared whole: the level's backdrop (its clear colour and its field of triangles) behind
# the level's world seen by the follow camera from behind and above the player's entity (the
# title's view computation table names the follow camera for the follow view, and the class data
# gives the view its back distance and heights), the in-game display over it: its sprites at the
# lower left, its gauges cut from the display's picture sheets, the target marker on the target up
# the valley, and the untextured rectangles of the screens whose pictures and texts the game files
# do not hold. The backdrop clears the view at every frame, and the target stands where it landed
# (no pad drives it), so the frame is the same in every run for the same key presses. The player's
# entity lives (the title's class data gives it its hit points), so no level-end screen covers the
# frame. The Direct3D 11 back end (the Windows build, under wine) rounds and covers edges by its own
# rules: there the run checks what holds on both (gameplay_frame_shows_the_world).
GAMEPLAY_FRAME_SHA256 = "b155d4454c70b0f20772ce72662b2e5af0742c936185ccd361d7f0ab2ff70c99"

# Boxes (left, top, right, bottom, both ends inside, from the top left of the 640 x 480 frame)
# inside what the display draws in the gameplay frame, clear of the edges either back end rounds
# its own way: the two gauges at the lower left and the sprites below them, each cut from a
# picture sheet whose texels are a gradient (an untextured draw is one flat colour), and the
# target marker's frame on the target (in the marker's blue).
DISPLAY_GAUGES = [(58, 212, 72, 300), (88, 215, 108, 370)]
DISPLAY_SPRITES = (90, 380, 150, 436)
TARGET_MARKER = (300, 232, 340, 268)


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


def textured(pixels):
    """Drawn from a picture sheet: many colours (the sheet's gradient), none of them the white of
    an untextured draw."""
    return len(set(pixels)) >= 50 and (255, 255, 255) not in pixels


def display_shows(data):
    """What the gameplay frame shows of the in-game display: each box of it with the property its
    thing draws (or the first one missing)."""
    for i, box in enumerate(DISPLAY_GAUGES):
        if not textured(bmp_box(data, box)):
            return f"gauge {i + 1} is not textured"
    if not textured(bmp_box(data, DISPLAY_SPRITES)):
        return "the sprites are not textured"
    marker = bmp_box(data, TARGET_MARKER)
    if sum(b > 0xC0 and r < 0x40 and g < 0x40 for r, g, b in marker) * 10 < len(marker) * 8:
        return "no target marker on the target"
    return None


def gameplay_frame_shows_the_world(data):
    """A frame that is not the intro's still, lights a tenth of its pixels or more (it is not the
    dark frame of a level with nothing to draw), shows the terrain's grass (a few hundred pixels
    whose green stands clearly above their red and blue) and the in-game display's sprites (a few
    hundred of the picture sheet's orange pixels, red above green above blue: a level-end screen
    opened over the frame covers them)."""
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
    """The gameplay frame: the world, and the display's textured gauges and sprites and the target
    marker."""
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
]

# One generous bound for every wait: a slow machine takes longer, nothing waits for a fixed time.
WAIT_S = 60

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
        env["VEXLIN_FB_SHOT_DIR"] = ctx.host_path(self.shots)
        # The program's own pad synthesis stands in for a host gamepad (none on a test machine):
        # lines appended to this file are pad presses.
        self.live = os.path.join(ctx.work, f"pad_live_{name}.txt")
        open(self.live, "w").close()
        env["VEXLIN_PAD_LIVE"] = ctx.host_path(self.live)
        env.update(RUN_ENV.get(name, {}))
        self.program = Program(ctx.program_command(), ctx.work, env)
        self.mark = 0  # steps wait for lines after the previous step's line
        self.window = None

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

    def key(self, name):
        # Through the X server's test extension to the focused window, as a keyboard's would come.
        xdotool("windowfocus", "--sync", self.window_id())
        xdotool("key", name)


# ---------------------------------------------------------------- steps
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


def repeat_until_line(run, action, pattern, every=1):
    """Repeats `action` until a line like `pattern` comes (a game input reaches the game only once
    its pad is opened, a little after the window appears), waiting `every` seconds after each."""
    deadline = time.monotonic() + WAIT_S
    while True:
        action()
        try:
            run.mark = run.program.wait_line(pattern, run.mark, timeout=every) + 1
            return
        except Failure:
            if time.monotonic() > deadline:
                raise


def press_again(key, then_pattern, every=5):
    """Presses a key, and again every few seconds until the line comes: under wine on a loaded
    machine a key now and then never reaches the window, and a press whose line is only late
    is not repeated before `every` seconds have passed."""
    def step(run):
        repeat_until_line(run, lambda: run.key(key), then_pattern, every)
    step.what = f"press {key} (again every {every} s), then {then_pattern!r}"
    return step


def hold(key, then_pattern):
    """Holds a key down for a moment (longer than a pad report's period) until the line comes."""
    def step(run):
        def press():
            xdotool("windowfocus", "--sync", run.window_id())
            xdotool("keydown", key)
            time.sleep(0.15)
            xdotool("keyup", key)
        repeat_until_line(run, press, then_pattern)
    step.what = f"hold {key} until {then_pattern!r}"
    return step


def hold_for(key, seconds, then_pattern):
    """Holds a key down for `seconds` (again, after a second, until the line comes: under wine a key
    now and then never reaches the window)."""
    def step(run):
        def press():
            xdotool("windowfocus", "--sync", run.window_id())
            xdotool("keydown", key)
            time.sleep(seconds)
            xdotool("keyup", key)
        repeat_until_line(run, press, then_pattern)
    step.what = f"hold {key} for {seconds} s until {then_pattern!r}"
    return step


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
    """Appends a press to the live pad file until the line comes."""
    def step(run):
        def press():
            with open(run.live, "a") as f:
                f.write(line + "\n")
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
    gives the bytes of each screenshot not in `seen` (which it adds them to), oldest first."""
    repeat_until_line(run, lambda: run.key("Delete"), r"\[FBWIN\] (screenshot: |screenshot failed)", every=5)
    out = []
    for name in sorted(os.listdir(run.shots)):
        if name in seen:
            continue
        seen.add(name)
        with open(os.path.join(run.shots, name), "rb") as f:
            out.append((name, f.read()))
    return out


def screenshot_matches(sha256, what, wine_check=None, then_same=0):
    """Presses the screenshot key until a screenshot of the expected frame is written; under wine,
    with `wine_check`, until a screenshot passes that check of its bytes instead. With no `sha256`,
    the check serves on both builds. With `then_same`, that many further screenshots must pass too:
    the game draws into three frame buffers in turn, so a settled frame that holds anything of an
    earlier frame shows as one buffer's frame differing from the others'."""
    def step(run):
        matches = (wine_check if wine_check and (run.ctx.wine or sha256 is None) else
                   lambda data: hashlib.sha256(data).hexdigest() == sha256)
        deadline = time.monotonic() + WAIT_S
        earlier = set(os.listdir(run.shots))  # an earlier step's screenshots do not count here
        seen = set(earlier)
        while time.monotonic() < deadline:
            for name, data in new_screenshots(run, seen):
                if matches(data):
                    shutil.copy(os.path.join(run.shots, name), os.path.join(run.ctx.work, f"{run.name}_frame.bmp"))
                    taken = 0
                    while taken < then_same:
                        for later, data in new_screenshots(run, seen):
                            taken += 1
                            if not matches(data):
                                raise Failure(f"screenshot {later}, {taken} after the expected frame, differs from it "
                                              f"(hashing {hashlib.sha256(data).hexdigest()[:16]}; in {run.shots})")
                        time.sleep(0.3)
                    return
            time.sleep(0.3)
        hashes = []
        for name in sorted(seen - earlier)[-3:]:
            with open(os.path.join(run.shots, name), "rb") as f:
                hashes.append(hashlib.sha256(f.read()).hexdigest()[:16])
        raise Failure(f"no screenshot of the expected frame ({len(seen - earlier)} taken, the last hashing "
                      f"{', '.join(hashes)}; they are in {run.shots})")
    step.what = "screenshot of " + what
    return step


def frame_shows_the_display():
    """Checks the last screenshot step's frame for each thing the display shows in it."""
    def step(run):
        with open(os.path.join(run.ctx.work, f"{run.name}_frame.bmp"), "rb") as f:
            missing = display_shows(f.read())
        if missing:
            raise Failure(f"the gameplay frame: {missing}")
    step.what = "the display's textured gauges and sprites and the target marker"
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
        screenshot_matches(INTRO_FRAME_SHA256, "the intro's frame"),
        # The open overlay holds the game: its next flip waits and its sound is muted, until the
        # overlay closes (while the intro plays: the game flips then).
        press("F1", r"\[OVERLAY\] settings panel open"),
        lines(r"\[OVERLAY\] game held at its flip", r"\] output muted"),
        press_again("Escape", r"\[OVERLAY\] closed"),
        lines(r"\[OVERLAY\] game resumed after \d+ ms held", r"\] output unmuted"),
        hold("Return", r"\[PAD\] pad record 0: channel 15 pressed"),  # Enter is A on pad 0
        pad_press("b:200", r"\[PAD\] pad record 0: channel 17 pressed"),  # the pad's B
        press("F1", r"\[OVERLAY\] settings panel open"),
        keys("Up", "Up"),  # the tab row, then QUIT GAME (the rows wrap)
        press("Return", r"\[OVERLAY\] quit panel open"),
        keys("Right"),  # KEEP PLAYING -> QUIT GAME
        press("Return", r"\[LOG\] shut-down requested \(window\)"),
        exits(0, WAIT_S, lambda ctx: "window"),
    ],
    # The game's front end and a level: after the start-up movies the outer flow opens the flow
    # screen on the main list (the synthetic title carries the front end's tables and catalogue);
    # A (Enter) there starts a new game on the game menu, A opens the levels' chooser on its first
    # entry, A takes it to the entity selection and A there ends the front end: the outer flow
    # loads that entry's level ("lev0", a level-builder level in the game files) and A on the
    # loading screen's prompt starts gameplay. The game files hold no menu textures or texts, so the menus' frames show no words.
    # The level's start spawns the player's entity and gives the player its views: the gameplay
    # frame shows the level's world (GAMEPLAY_FRAME_SHA256). The run stops cleanly from the level.
    "play_a_level": [
        wait_log(r"\[FBWIN\] framebuffer window open"),
        wait_log(r"\[SHELL\] front end open \(page 0\)"),
        wait_log(r"\[FRONT\] the flow screen opens kind 0"),  # the main list
        hold("Return", r"\[FRONT\] the flow screen opens kind 8"),  # the game menu
        hold("Return", r"\[FRONT\] the flow screen opens kind 1"),  # the levels' chooser
        hold("Return", r"\[FRONT\] the flow screen opens kind 3"),  # the entity selection
        hold("Return", r"\[SHELL\] level 'lev0' \(entry 0\) loaded"),
        hold("Return", r"\[SHELL\] gameplay starts"),  # the loading screen's prompt
        screenshot_matches(GAMEPLAY_FRAME_SHA256, "the level's world", gameplay_frame_shows_the_display, then_same=3),
        # On both builds: the display's gauges and sprites drawn from their pictures, and the target
        # marker on the target up the valley.
        frame_shows_the_display(),
        # Two of the renderer's ten-second reports later, well past the 3 s after which a level whose
        # player is dead ends, the frame is still the level's world (no level-end screen over it).
        wait_log_after(r"\[GPU\] [0-9.]+ fps", 2),
        screenshot_matches(GAMEPLAY_FRAME_SHA256, "the level's world, later", gameplay_frame_shows_the_display,
                           then_same=3),
        # W (the left stick ahead on pad 0) drives the entity up the valley; let go, it brakes to a
        # stop, and the follow camera says that it set off and where it came to rest, its eye the
        # class's back distance behind it. How far it went depends on how long the key was down by
        # the wall clock, so the frame after the move is checked by what it shows on both builds:
        # the level's world still, and not the frame before the move.
        hold_for("w", 1.0, r"\[CAMERA\] player 0's entity sets off from \(8\.0, 2\.0\); its view follows"),
        rest_line_shows_the_follow(3.0, 6.0),
        screenshot_matches(None, "the level's world after the move", moved_frame_shows_the_world),
        stop_signal(),
        exits(0, 5, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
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
        exits(0, 5, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
    ],
    "stop_signal": [
        wait_log(r"\[FBWIN\] framebuffer window open"),
        wait_log(r"\[MOVIE\] .*intro\.vid plays"),
        stop_signal(),
        exits(0, 5, lambda ctx: "signal Ctrl+C" if ctx.wine else "signal SIGTERM"),
    ],
    "planted_crash": [
        crash_leaves_its_report(),
    ],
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
    try:
        for name, steps in RUNS.items():
            if args.run and name not in args.run:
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
                    print(f"[whole program] {name}: passed", flush=True)
                    break
                except (Failure, subprocess.CalledProcessError) as e:
                    code = run.program.proc.poll()
                    if ctx.wine and attempt == 1 and i == 0 and code not in (None, 0, 1):
                        # A wine process now and then dies at its start (no message of the program's).
                        print(f"[whole program] {name}: the program died at its start under wine (code {code}); "
                              "once more", flush=True)
                        continue
                    failed += 1
                    print(f"[whole program] {name}: FAILED at step {i + 1} ({step.what}): {e}", flush=True)
                    print("[whole program] the program's last lines:", flush=True)
                    for at, line in list(zip(run.program.times, run.program.lines))[-60:]:
                        print(f"    {at:7.2f} {line}", flush=True)
                    break
                finally:
                    run.program.kill()
    finally:
        if failed or args.keep:
            print(f"[whole program] working folder kept: {ctx.work}", flush=True)
        else:
            shutil.rmtree(ctx.work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
