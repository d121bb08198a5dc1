#!/usr/bin/env python3
"""Plays the desktop game as a first-time player would, under Xvfb, and checks what it shows.

From a fresh data folder: the privacy notice, a guest login, the menu, a two-seat match found
online (a bot after the wait; mouse), the leave question, a four-seat match, a team match, a
whole two-seat match played with the keyboard alone and its result window, the configuration
screen at its fullest in both text sizes, the larger-text switch, and a landscape window after a restart (the remembered login logs in by itself). A screenshot is saved at each step and
checked against the scene tree the game dumps (ludo --dump-tree): buttons are found by node
name, never by pixel position, so the run follows the menu wherever its buttons move.

usage: desktop_run.py LUDO_BINARY SHOTS_FOLDER [--speed K]
Exits 0 when every check passed, 1 when one failed, 77 when Xvfb, xdotool or ImageMagick is
missing (so a test runner can count the run as skipped).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

CONVERT = "/usr/bin/convert"  # Debian's ImageMagick, not whatever `convert` is first on PATH
IMPORT = "/usr/bin/import"


def log(*parts):
    print("desktop-run:", *parts, flush=True)


class CheckFailed(Exception):
    pass


def check(cond, what):
    if not cond:
        raise CheckFailed(what)
    log("ok:", what)


# --- pictures ---------------------------------------------------------------------------

class Picture:
    """A screenshot as rows of (r, g, b) triples."""

    def __init__(self, path):
        out = subprocess.run([CONVERT, path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
        # P6\nW H\n255\n<data>
        fields, pos = [], 0
        while len(fields) < 4:
            while out[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not out[end:end + 1].isspace():
                end += 1
            fields.append(out[pos:end])
            pos = end
        pos += 1
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = out[pos:pos + self.width * self.height * 3]

    def at(self, x, y):
        x = min(max(int(x), 0), self.width - 1)
        y = min(max(int(y), 0), self.height - 1)
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def disc(self, cx, cy, r):
        """The pixels within r of the centre, as ((dx, dy), rgb)."""
        out = []
        ri = int(r)
        for dy in range(-ri, ri + 1):
            for dx in range(-ri, ri + 1):
                if dx * dx + dy * dy <= r * r:
                    out.append(((dx, dy), self.at(cx + dx, cy + dy)))
        return out

    def save_rgb(self, path, data):
        subprocess.run([CONVERT, "-size", "%dx%d" % (self.width, self.height), "-depth", "8", "rgb:-", path],
                       input=bytes(data), check=True)


def mean(pixels):
    n = max(len(pixels), 1)
    return tuple(sum(p[i] for p in pixels) / n for i in range(3))


def distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5


# Colour-vision deficiencies at full severity (Machado, Oliveira and Fernandes, 2009), applied
# to linear RGB.
CVD = {
    "protanopia": ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216), (-0.003882, -0.048116, 1.051998)),
    "deuteranopia": ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413), (-0.011820, 0.042940, 0.968881)),
    "tritanopia": ((1.255528, -0.076749, -0.178779), (-0.078411, 0.930809, 0.147602), (0.004733, 0.691367, 0.303900)),
}


def to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(c):
    c = min(max(c, 0.0), 1.0)
    c = c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return int(round(c * 255))


LINEAR = [to_linear(float(v)) for v in range(256)]


def simulate(rgb, matrix):
    lin = [LINEAR[v] for v in rgb]
    return tuple(to_srgb(sum(m * c for m, c in zip(row, lin))) for row in matrix)


# --- the game under Xvfb ------------------------------------------------------------------

class Game:
    def __init__(self, ludo, data, shots, display, speed):
        self.ludo, self.data, self.shots, self.display, self.speed = ludo, data, shots, display, speed
        self.tree_path = os.path.join(data, "tree.json")
        self.proc = None
        self.window = None
        self.env = dict(os.environ, DISPLAY=display)
        self.env.pop("SDL_VIDEODRIVER", None)

    def start(self, size=None):
        if os.path.exists(self.tree_path):
            os.remove(self.tree_path)
        cmd = [self.ludo, "--data", self.data, "--dump-tree", self.tree_path, "--speed", str(self.speed)]
        if size:
            cmd += ["--window", size]
        self.proc = subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.data, "stderr.txt"), "a"))
        out = subprocess.run(["xdotool", "search", "--sync", "--name", "^Ludo$"], env=self.env, capture_output=True,
                             text=True, timeout=30).stdout.split()
        check(out, "the window opened")
        self.window = out[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env, timeout=10)
        self.wait(lambda t: t is not None, "the first frame", 20)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.proc = None

    def tree(self):
        try:
            with open(self.tree_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def wait(self, pred, what, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if self.proc.poll() is not None:
                raise CheckFailed("the game quit while waiting for " + what)
            t = self.tree()
            if t is not None and pred(t):
                return t
            time.sleep(0.05)
        raise CheckFailed("timed out waiting for " + what)

    @staticmethod
    def node(t, name):
        for n in t["nodes"]:
            if n["name"] == name:
                return n
        return None

    @staticmethod
    def centre(n):
        return n["x"] + n["w"] / 2, n["y"] + n["h"] / 2

    def click(self, name):
        t = self.tree()
        n = self.node(t, name)
        check(n is not None and n.get("tappable"), name + " is shown and a tap at its centre presses it")
        self.click_at(*self.centre(n))

    def click_at(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(int(x)), str(int(y)), "click", "1"],
                       env=self.env, check=True)

    def key(self, key):
        # Real key events (XTEST) to the focused window: without a window manager that is ours.
        subprocess.run(["xdotool", "windowfocus", self.window], env=self.env)
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=self.env, check=True)

    def shot(self, name):
        time.sleep(0.25)  # the frame after the last change
        path = os.path.join(self.shots, name + ".png")
        subprocess.run([IMPORT, "-window", self.window, path], env=self.env, check=True)
        log("screenshot", path)
        return path, Picture(path), self.tree()


# --- the checks ---------------------------------------------------------------------------

def shown(t, name):
    return Game.node(t, name) is not None


def under_window(t, window):
    """The buttons of the tree drawn before the window's backdrop (what lies beneath it)."""
    names = [n["name"] for n in t["nodes"]]
    at = names.index(window)
    inside = {window}
    below = []
    for n in t["nodes"][at + 1:]:
        if n["parent"] in inside:
            inside.add(n["name"])
    for n in t["nodes"][:at]:
        if n.get("button"):
            below.append(n)
    return below, inside


def check_modal(game, t, window, probe):
    below, inside = under_window(t, window)
    pressable = [n["name"] for n in below if n.get("tappable")]
    check(not pressable, "no control under %s takes a tap (%d buttons beneath it)" % (window, len(below)))
    # And a real click on one of them changes nothing.
    n = Game.node(t, probe)
    if n is not None:
        game.click_at(*Game.centre(n))
        time.sleep(0.4)
        after = game.tree()
        check(shown(after, window) and not shown(after, "HowToWindow"),
              "a click on %s under %s did nothing" % (probe, window))


def base_pawns_and_slots(t):
    pawns = [n for n in t["nodes"] if n["name"].startswith("Pawn") and n.get("picture", "").startswith("pawn_")]
    slots = [n for n in t["nodes"] if n["name"].startswith("BaseSlot")]
    return pawns, slots


def empty_slot(t):
    pawns, slots = base_pawns_and_slots(t)
    for s in slots:
        sx, sy = Game.centre(s)
        if all(distance((sx, sy), Game.centre(p)) > s["w"] * 0.3 for p in pawns):
            return s
    return None


def pawn_body(picture, n):
    """The centre and radius of a pawn's round body on screen (the picture sits high in its box)."""
    w, h = n["w"], n["h"]
    r = min(w / 2, h / 2 * 0.86)
    return n["x"] + w / 2, n["y"] + r * 1.02, r * 0.95


def saturation(pixels):
    return sum(max(c) - min(c) for c in pixels) / max(len(pixels), 1)


def check_slots_apart(pic, t):
    """An empty place is a pale, hollow socket; a pawn is a disc of its full colour."""
    s = empty_slot(t)
    check(s is not None, "a base place is empty (a pawn has left it)")
    seat = s["name"][len("BaseSlot")]
    pawns, _ = base_pawns_and_slots(t)
    mine = [p for p in pawns if p["name"].startswith("Pawn" + seat + "_")]
    sx, sy = Game.centre(s)
    slot_look = saturation([c for _, c in pic.disc(sx, sy, s["w"] * 0.3)])
    for p in mine:
        px, py, r = pawn_body(pic, p)
        pawn_look = saturation([c for _, c in pic.disc(px, py, r * 0.6)])
        check(pawn_look - slot_look > 60,
              "the empty place %s (colour strength %d) looks unlike pawn %s (%d)" %
              (s["name"], slot_look, p["name"], pawn_look))


def symbol_mask(pic, p, transform=None):
    px, py, r = pawn_body(pic, p)
    inner = r * 0.6
    mask = set()
    for (dx, dy), c in pic.disc(px, py, inner):
        if transform:
            c = transform(c)
        if min(c) > 190:  # the white mark on the seat's colour
            mask.add((dx, dy))
    if not mask:
        return mask
    # About its own centre, so that where the pawn falls between pixels does not count.
    mx = round(sum(p[0] for p in mask) / len(mask))
    my = round(sum(p[1] for p in mask) / len(mask))
    return {(x - mx, y - my) for x, y in mask}


def overlap(a, b):
    return len(a & b) / max(len(a | b), 1)


def check_colour_blind(game, pic, t, name):
    """Every two seats' pawns tell apart by their marks, whatever colours a player sees."""
    pawns, _ = base_pawns_and_slots(t)
    by_seat, twins = {}, {}
    for p in pawns:
        if p["name"][4] in by_seat:
            twins.setdefault(p["name"][4], p)
        by_seat.setdefault(p["name"][4], p)
    check(len(by_seat) == 4, "four seats have pawns on the board")
    symbols = {s: p.get("tags", {}).get("symbol") for s, p in by_seat.items()}
    check(len(set(symbols.values())) == 4 and None not in symbols.values(),
          "each seat's pawns carry a mark of their own: %s" % symbols)
    for kind, matrix in [("normal", None)] + sorted(CVD.items()):
        transform = (lambda c, m=matrix: simulate(c, m)) if matrix else None
        if matrix:
            data = bytearray()
            for i in range(0, len(pic.data), 3):
                data += bytes(simulate(tuple(pic.data[i:i + 3]), matrix))
            path = os.path.join(game.shots, "%s-%s.png" % (name, kind))
            pic.save_rgb(path, data)
            log("screenshot", path, "(simulated)")
        masks = {s: symbol_mask(pic, p, transform) for s, p in by_seat.items()}
        # The measure itself: two pawns of one seat must read as the same mark.
        for s, p in sorted(twins.items())[:1]:
            same = overlap(masks[s], symbol_mask(pic, p, transform))
            check(same >= 0.75, "%s: two pawns of seat %s read as one mark (overlap %.2f)" % (kind, s, same))
        bodies = {}
        for s, p in by_seat.items():
            px, py, r = pawn_body(pic, p)
            ring = [c for (dx, dy), c in pic.disc(px, py, r * 0.68) if dx * dx + dy * dy > (r * 0.5) ** 2]
            bodies[s] = mean([transform(c) for c in ring] if transform else ring)
        close = []
        seats = sorted(by_seat)
        for i in range(len(seats)):
            for j in range(i + 1, len(seats)):
                a, b = masks[seats[i]], masks[seats[j]]
                shared = overlap(a, b)
                check(a and b and shared < 0.75,
                      "%s: seats %s and %s differ by mark (overlap %.2f)" % (kind, seats[i], seats[j], shared))
                if distance(bodies[seats[i]], bodies[seats[j]]) < 60:
                    close.append("%s/%s" % (seats[i], seats[j]))
        log("%s: colours close enough to confuse: %s; the marks tell them apart" % (kind, ", ".join(close) or "none"))


def wait_match_started(game, seats):
    return game.wait(lambda t: t["scene"] == "GameScene" and shown(t, "Pawn0_0") and
                     (shown(t, "Timer0") or any(shown(t, "Timer%d" % p) for p in range(4))),
                     "the match to start", 30)


def leave_by_mouse(game, name):
    game.click("LeaveButton")
    t = game.wait(lambda t: shown(t, "LeaveConfirmWindow"), "the leave question")
    path, pic, t = game.shot(name)
    check("bet" in (Game.node(t, "LeaveConfirmText") or {}).get("text", ""), "the leave question names the bet")
    check_modal(game, t, "LeaveConfirmWindow", "HowToButton")
    game.click("LeaveConfirmButton")
    game.wait(lambda t: t["scene"] == "MenuScene", "the menu after leaving")


def wait_menu(game, what="the menu"):
    return game.wait(lambda t: t["scene"] == "MenuScene" and shown(t, "TwoPlayerButton") and
                     Game.node(t, "TwoPlayerButton").get("tappable"), what, 40)


def start_online(game, entry):
    """A menu entry, then Play on its configuration screen: matchmaking, bots after the wait."""
    game.click(entry)
    game.wait(lambda t: shown(t, "PlayButton") and Game.node(t, "PlayButton").get("tappable"),
              "the configuration screen of " + entry)
    game.click("PlayButton")


def check_clear_of_text(pic, t, names, what):
    """No text runs into a control: the rows just outside each named control's top and bottom
    edges hold no light (text) pixels. Captions and descriptions are light on the dark panel,
    and the controls' own labels sit well inside them."""
    for name in names:
        n = Game.node(t, name)
        check(n is not None, "%s: %s is shown" % (what, name))
        x0, x1 = int(n["x"] + n["w"] * 0.15), int(n["x"] + n["w"] * 0.85)
        top, bottom = int(n["y"]), int(n["y"] + n["h"])
        for side, rows in (("above", range(top - 3, top)), ("below", range(bottom + 1, bottom + 4))):
            ink = sum(1 for y in rows for x in range(x0, x1) if min(pic.at(x, y)) > 140)
            check(ink == 0, "%s: no text runs into %s from %s (%d light pixels)" % (what, name, side, ink))


def check_configuration(game, name):
    """The configuration screen at its fullest: a three-line mode description, the largest bet's
    description and the custom switches with a private room's code area."""
    game.click("PrivateRoomButton")
    game.wait(lambda t: shown(t, "PlayButton") and Game.node(t, "PlayButton").get("tappable"),
              "the configuration screen of a private room")
    game.click("ToggleMaster")
    game.wait(lambda t: Game.node(t, "ToggleMaster").get("tags", {}).get("on") == "1", "Master chosen")
    for _ in range(7):  # up to the largest bet, whose description is the longest
        game.click("PlusButton")
        time.sleep(0.1)
    path, pic, t = game.shot(name + "-master")
    toggles = ["ToggleClassic", "ToggleQuick", "ToggleMaster", "ToggleCustom"]
    check_clear_of_text(pic, t, toggles + ["MinusButton", "PlusButton", "PlayButton"], name + " (Master)")
    game.click("ToggleCustom")
    t = game.wait(lambda t: shown(t, "SaveRulesButton"), "the custom switches")
    path, pic, t = game.shot(name + "-custom")
    check_clear_of_text(pic, t, toggles + ["MinusButton", "PlusButton", "RuleButton0", "RuleButton2",
                                           "SaveRulesButton"], name + " (custom)")
    for _ in range(7):
        game.click("MinusButton")
        time.sleep(0.1)
    game.click("CloseConfigButton")
    wait_menu(game, "the menu after the configuration screen")


def tab_to(game, name):
    t = game.tree()
    focus = []
    for _ in range(30):
        focus = [n["name"] for n in t["nodes"] if "focus" in n.get("tags", {})]
        if focus == [name]:
            break
        game.key("Tab")
        time.sleep(0.15)
        t = game.tree()
    check(focus == [name], "Tab reaches " + name)


def run(ludo, shots, speed):
    data = tempfile.mkdtemp(prefix="ludo-desktop-run-")
    # LUDO_DISPLAY (":91") picks the display, for machines where several runs share the X
    # socket folder; otherwise the first free one from :140.
    display = os.environ.get("LUDO_DISPLAY")
    xvfb = None
    for number in range(140, 200) if not display else ():
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            display = ":%d" % number
            break
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1400x1400x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists("/tmp/.X11-unix/X" + display[1:]):
            break
        time.sleep(0.05)
    game = Game(ludo, data, shots, display, speed)
    try:
        log("display", display, "data folder", data)
        game.start()
        # A first start: the privacy notice, then the login choices; a guest plays at once.
        t = game.wait(lambda t: shown(t, "PrivacyOkButton") and Game.node(t, "PrivacyOkButton").get("tappable"),
                      "the privacy notice")
        game.shot("00-privacy-notice")
        game.click("PrivacyOkButton")
        t = game.wait(lambda t: shown(t, "GuestLoginButton") and Game.node(t, "GuestLoginButton").get("tappable"),
                      "the login choices")
        game.shot("00-login-choices")
        game.click("GuestLoginButton")
        t = wait_menu(game)
        path, pic, t = game.shot("01-menu")
        for b in ("TwoPlayerButton", "FourPlayerMenuButton", "TeamPlayButton", "PrivateRoomButton", "HowToButton",
                  "TextSizeButton"):
            check(shown(t, b), "the menu shows " + b)

        # A two-seat match with the mouse: the empty bases say so, the leave question blocks the match.
        start_online(game, "TwoPlayerButton")
        t = game.wait(lambda t: shown(t, "MatchmakingStatus"), "the matchmaking screen")
        game.shot("01-matchmaking")
        t = wait_match_started(game, 2)
        path, pic, t = game.shot("02-two-seat")
        unused = [n for n in t["nodes"] if n["name"].startswith("BaseUnused")]
        check(len(unused) == 2 and all(n.get("text") == "No player" for n in unused),
              "the two bases nobody plays from say \"No player\"")
        for n in unused:
            cx, cy = Game.centre(n)
            grey = pic.at(cx, cy - n["h"] * 0.3)
            check(max(grey) - min(grey) < 40, "%s is covered in grey %s" % (n["name"], grey))
        leave_by_mouse(game, "03-two-seat-leave-asked")
        wait_menu(game, "the menu after leaving")
        game.shot("04-menu-after-leaving")

        # Four seats: some pawns leave their bases; empty places look empty; marks for colour blindness.
        start_online(game, "FourPlayerMenuButton")
        wait_match_started(game, 4)
        t = game.wait(lambda t: empty_slot(t) is not None, "a pawn to leave its base", 120)
        game.wait(lambda t: not any(n.get("picture") == "dice_roll" for n in t["nodes"]), "a still board", 10)
        path, pic, t = game.shot("05-four-seat")
        check_slots_apart(pic, t)
        check_colour_blind(game, pic, t, "05-four-seat")
        # Escape asks before leaving, as the Leave button does.
        game.key("Escape")
        t = game.wait(lambda t: shown(t, "LeaveConfirmWindow"), "the leave question after Escape")
        game.shot("06-four-seat-escape-asks")
        check_modal(game, t, "LeaveConfirmWindow", "HowToButton")
        game.click("LeaveConfirmButton")
        wait_menu(game)

        # Team play: the partner is marked.
        start_online(game, "TeamPlayButton")
        t = wait_match_started(game, 4)
        path, pic, t = game.shot("07-team")
        tags = {n["name"]: n.get("text", "") for n in t["nodes"] if n["name"].startswith("TeamTag")}
        check(tags.get("TeamTag0") == "Your team" and tags.get("TeamTag2") == "Your partner" and
              tags.get("TeamTag1") == "Other team" and tags.get("TeamTag3") == "Other team",
              "the partner opposite is marked: %s" % tags)
        tag = Game.node(t, "TeamTag2")
        x, y = Game.centre(tag)
        behind = pic.at(tag["x"] - 6, y)
        marked = [c for _, c in pic.disc(x, y, tag["h"] * 0.3)]
        check(distance(mean(marked), behind) > 30, "the partner's mark stands out from what is behind it")
        leave_by_mouse(game, "08-team-leave-asked")

        # A whole two-seat match with the keyboard alone.
        wait_menu(game)
        tab_to(game, "TwoPlayerButton")
        game.key("Return")
        game.wait(lambda t: shown(t, "PlayButton") and Game.node(t, "PlayButton").get("tappable"),
                  "the configuration screen by keyboard")
        tab_to(game, "PlayButton")
        game.key("Return")
        wait_match_started(game, 2)
        game.shot("09-keyboard-match")
        rolls = picks = 0
        end = time.time() + 600
        mid_shot = False
        while time.time() < end:
            t = game.tree()
            if t is None:
                time.sleep(0.05)
                continue
            if shown(t, "ResultBackdrop"):
                break
            keys = [n for n in t["nodes"] if n["name"].startswith("PawnKey0_") and n.get("text")]
            dice = Game.node(t, "Dice0")
            if keys:
                game.key(keys[0]["text"])
                picks += 1
                time.sleep(0.3)
            elif dice and dice.get("interactable") and not any(n.get("picture") == "dice_roll" for n in t["nodes"]):
                game.key("space")
                rolls += 1
                time.sleep(0.3)
            else:
                time.sleep(0.1)
            if rolls == 30 and not mid_shot:
                game.shot("10-keyboard-match-under-way")
                mid_shot = True
        check(shown(game.tree(), "ResultBackdrop"), "the keyboard match ended (%d rolls, %d pawn picks by key)" %
              (rolls, picks))
        path, pic, t = game.shot("11-result")
        title = Game.node(t, "ResultTitle").get("text", "")
        coins = Game.node(t, "ResultCoins").get("text", "")
        log("result window:", repr(title), repr(coins))
        check(any(w in title.lower() for w in ("won", "win", "lost", "lose", "place")), "the result names the outcome")
        check("coin" in coins.lower(), "the result names the coins")
        tn = Game.node(t, "ResultTitle")
        x, y = Game.centre(tn)
        row = [pic.at(x + dx, y) for dx in range(-int(tn["w"] / 2), int(tn["w"] / 2))]
        check(max(sum(c) for c in row) - min(sum(c) for c in row) > 200, "the outcome is drawn (text on the window)")
        check_modal(game, t, "ResultBackdrop", "LeaveButton")
        game.key("Return")
        t = wait_menu(game, "the menu after the result (Enter)")
        game.shot("12-menu-after-result")

        # Larger text, kept for the next start; and a landscape window. The configuration
        # screen has room for either size.
        check_configuration(game, "12b-configuration")
        game.click("TextSizeButton")
        t = game.wait(lambda t: Game.node(t, "TextSizeButton").get("text") == "Text: larger", "larger text")
        game.shot("13-menu-larger-text")
        check_configuration(game, "13b-configuration-larger-text")
        game.stop()
        game.start("1280x720")
        t = wait_menu(game, "the menu in a landscape window (the remembered guest logs in by itself)")
        check(Game.node(t, "TextSizeButton").get("text") == "Text: larger", "larger text is kept across starts")
        game.shot("14-menu-landscape")
        check_configuration(game, "14b-configuration-landscape-larger-text")
        start_online(game, "FourPlayerMenuButton")
        t = wait_match_started(game, 4)
        path, pic, t = game.shot("15-landscape-four-seat")
        check(t["canvas"] == [1280.0, 720.0], "the match is laid out for the landscape window")
        board = Game.node(t, "Board")
        check(board["h"] >= 0.9 * t["height"], "the board takes the window's height (%d of %d)" %
              (board["h"], t["height"]))
        for p in range(4):
            a = Game.node(t, "Avatar%d" % p)
            check(a["x"] + a["w"] <= board["x"] or a["x"] >= board["x"] + board["w"],
                  "seat %d's panel is beside the board" % p)
        game.key("Escape")
        t = game.wait(lambda t: shown(t, "LeaveConfirmWindow"), "the leave question in landscape")
        game.shot("16-landscape-leave-asked")
        check_modal(game, t, "LeaveConfirmWindow", "HowToButton")
        log("all checks passed; screenshots in", shots)
        return 0
    except CheckFailed as e:
        log("FAILED:", e)
        try:
            game.shot("failure")
        except Exception:
            pass
        return 1
    finally:
        game.stop()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(data, ignore_errors=True)


def main():
    args = sys.argv[1:]
    speed = 3.0
    if "--speed" in args:
        i = args.index("--speed")
        speed = float(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            log("skipped: %s is not installed (scripts/install-deps.sh installs it)" % tool)
            return 77
    for tool in (CONVERT, IMPORT):
        if not os.access(tool, os.X_OK):
            log("skipped: %s is missing (Debian's imagemagick)" % tool)
            return 77
    os.makedirs(args[1], exist_ok=True)
    return run(os.path.abspath(args[0]), os.path.abspath(args[1]), speed)


if __name__ == "__main__":
    sys.exit(main())
