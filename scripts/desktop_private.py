#!/usr/bin/env python3
"""Two desktop windows play a private room through one ludo-server, as two friends would.

desktop_private.py BUILD_DIR [SHOTS_FOLDER]: starts Xvfb, a ludo-server on 127.0.0.1 and two
`ludo --server 127.0.0.1` windows with data folders of their own; both log in as guests, the
first creates a private room, the second opens the private room screen, presses "Enter the room
code", types the code shown to the first and joins; the first starts and both reach the match.
Screenshots go to SHOTS_FOLDER (default shots/private). Exits 0 when every step was seen, 1 when
one was not, 77 when Xvfb, xdotool or ImageMagick is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_run as d  # noqa: E402


class ServerGame(d.Game):
    """A window of the game that plays through the given server instead of embedded services."""

    def __init__(self, *args, server):
        super().__init__(*args)
        self.server = server

    def start(self, size=None):
        if os.path.exists(self.tree_path):
            os.remove(self.tree_path)
        cmd = [self.ludo, "--data", self.data, "--dump-tree", self.tree_path, "--speed", str(self.speed),
               "--server", self.server]
        self.proc = subprocess.Popen(cmd, env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.data, "stderr.txt"), "a"))
        end = time.time() + 30
        while time.time() < end:
            out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "^Ludo$"],
                                 env=self.env, capture_output=True, text=True, timeout=30).stdout.split()
            if out:
                self.window = out[-1]
                break
            time.sleep(0.2)
        d.check(self.window is not None, "a window opened")
        self.wait(lambda t: t is not None, "the first frame", 20)


def tappable(name):
    return lambda t: d.shown(t, name) and d.Game.node(t, name).get("tappable")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else "shots/private"
    for tool in ("Xvfb", "xdotool", "import"):
        if shutil.which(tool) is None:
            d.log("skipped: %s is not installed" % tool)
            return 77
    os.makedirs(shots, exist_ok=True)
    display = os.environ.get("LUDO_DISPLAY", ":84")
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1200x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server_data = tempfile.mkdtemp(prefix="ludo-server-")
    # The game finds the realtime and chat ports at the backend's +2 and +3.
    base = int(os.environ.get("LUDO_PORT", "18470"))
    server = subprocess.Popen([os.path.join(build, "apps", "ludo-server"), "--data", server_data, "--host",
                               "127.0.0.1", "--backend-port", str(base), "--social-port", str(base + 1),
                               "--realtime-port", str(base + 2), "--chat-port", str(base + 3)],
                              stdout=open(os.path.join(server_data, "server.log"), "w"), stderr=subprocess.STDOUT)
    games = []
    try:
        # Its log goes to a file, never a pipe nobody reads once it is up (a full pipe stops it).
        ready = False
        end = time.time() + 20
        while not ready and time.time() < end and server.poll() is None:
            with open(os.path.join(server_data, "server.log")) as f:
                ready = any(line.strip() == "ready" for line in f)
            time.sleep(0.1)
        d.check(ready, "the server is ready on 127.0.0.1:%d" % base)
        address = "127.0.0.1:%d" % base
        time.sleep(0.5)
        for i in range(2):
            g = ServerGame(os.path.join(build, "apps", "ludo"), tempfile.mkdtemp(prefix="ludo-friend-"), shots,
                           display, 2, server=address)
            g.start()
            games.append(g)
            if i == 1:
                # Side by side, and only then clicked: a click placed before the move lands on
                # the first window.
                subprocess.run(["xdotool", "windowmove", "--sync", g.window, "620", "0"], env=g.env, timeout=10)
                time.sleep(0.5)
            g.wait(tappable("PrivacyOkButton"), "the privacy notice")
            g.click("PrivacyOkButton")
            g.wait(tappable("GuestLoginButton"), "the login choices")
            g.click("GuestLoginButton")
            d.wait_menu(g)
        creator, friend = games
        d.start_online(creator, "PrivateRoomButton")
        t = creator.wait(lambda t: d.shown(t, "RoomIDText") and d.Game.node(t, "RoomIDText").get("text", "").isdigit(),
                         "the room code", 30)
        code = d.Game.node(t, "RoomIDText")["text"]
        d.check(len(code) == 8, "the creator is shown an 8-digit room code (%s)" % code)
        creator.shot("01-creator-waiting")
        friend.click("PrivateRoomButton")
        friend.wait(tappable("PrivateRoomJoinButton"), "the private room screen's code area")
        friend.shot("02-friend-private-room-screen")
        friend.click("PrivateRoomJoinButton")
        t = friend.wait(lambda t: d.shown(t, "RoomCodeInput"), "the join panel")
        d.check(not d.Game.node(t, "JoinByCodeButton").get("tappable"), "Join waits for a whole code")
        subprocess.run(["xdotool", "windowfocus", friend.window], env=friend.env)
        subprocess.run(["xdotool", "type", "--delay", "60", code], env=friend.env, check=True)
        t = friend.wait(tappable("JoinByCodeButton"), "Join after the eighth digit", 10)
        d.check(d.Game.node(t, "RoomCodeInput").get("text") == code, "the typed code is in the field")
        friend.shot("03-friend-typed-code")
        friend.click("JoinByCodeButton")
        creator.wait(tappable("StartPrivateButton"), "the creator's start once the friend is in", 30)
        creator.shot("04-creator-friend-arrived")
        creator.click("StartPrivateButton")
        for g, who in ((creator, "creator"), (friend, "friend")):
            g.wait(lambda t: d.shown(t, "LeaveButton"), "the %s's match" % who, 30)
            g.shot("05-%s-match" % who)
        d.log("all checks passed; screenshots in", shots)
        return 0
    except d.CheckFailed as e:
        d.log("FAILED:", e)
        for i, g in enumerate(games):
            g.shot("failed-%d" % i)
        return 1
    finally:
        for g in games:
            g.stop()
        server.terminate()
        xvfb.terminate()
        shutil.rmtree(server_data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
