#!/usr/bin/python3
"""quillora-emu's live window on a desktop display of its own: a private Xvfb started here,
real pointer and key events through XTest, screenshots from the X server compared with the
device's screen. Usage: window_tests.py EMULATOR WINDOW_TESTS [unittest arguments], where
WINDOW_TESTS is the window's own test program, run on the same display."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image
from Xlib import X, display
from Xlib.ext import xtest
from Xlib.protocol import event

EMU = None
WINDOW_TESTS = None
MUSIC = "\\My Documents\\My Music\\"
SETTINGS = "HKLM\\SOFTWARE\\Tarvex\\LyricsSetting"
SCALE = 2


class Xvfb:
    """An X server on the first free display number, with a scratch folder for its clients."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "800x800x24"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.runtime = tempfile.mkdtemp(prefix="emu-xdg-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, DISPLAY=self.name, XDG_RUNTIME_DIR=self.runtime)
        self.env.pop("WAYLAND_DISPLAY", None)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        shutil.rmtree(self.runtime, ignore_errors=True)


SERVER = None


def setUpModule():
    global SERVER
    SERVER = Xvfb()


def tearDownModule():
    SERVER.close()


def wait_for(what, condition, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Desktop:
    """A client of the test's X server: finds the emulator's window, moves the pointer,
    presses buttons and keys, takes screenshots and closes windows as a desktop would."""

    def __init__(self):
        self.display = display.Display(SERVER.name)
        self.root = self.display.screen().root
        self.name_atom = self.display.intern_atom("_NET_WM_NAME")
        self.utf8 = self.display.intern_atom("UTF8_STRING")

    def title(self, window):
        value = window.get_full_property(self.name_atom, self.utf8)
        return value.value.decode("utf-8") if value else ""

    def emulator_window(self):
        return wait_for("the window", lambda: next(
            (w for w in self.root.query_tree().children
             if self.title(w).endswith("quillora-emu")), None))

    def pointer(self, window, x, y):
        origin = window.translate_coords(self.root, 0, 0)
        xtest.fake_input(self.display, X.MotionNotify, x=x - origin.x, y=y - origin.y)
        self.display.sync()

    def button(self, down):
        xtest.fake_input(self.display, X.ButtonPress if down else X.ButtonRelease, 1)
        self.display.sync()

    def key(self, name):
        code = self.display.keysym_to_keycode(ord(name))
        for kind in (X.KeyPress, X.KeyRelease):
            xtest.fake_input(self.display, kind, code)
        self.display.sync()

    def screenshot(self, window):
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        return Image.frombytes("RGB", (geometry.width, geometry.height), image.data, "raw",
                               "BGRX")

    def close(self, window):
        protocols = self.display.intern_atom("WM_PROTOCOLS")
        delete = self.display.intern_atom("WM_DELETE_WINDOW")
        window.send_event(event.ClientMessage(window=window, client_type=protocols,
                                              data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        self.display.sync()

    def disconnect(self):
        self.display.close()


class Device:
    """A fresh device made from the sample template, with the plug-in installed."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="emu-window-test-")
        self.root = os.path.join(self.folder, "device")
        self.run("install", check=0)

    def command(self, *args):
        return [EMU, "--device", self.root, *args]

    def run(self, *args, check=None, env=None):
        result = subprocess.run(self.command(*args), cwd=self.folder, capture_output=True,
                                text=True, timeout=120, env=env or SERVER.env)
        if check is not None and result.returncode != check:
            raise AssertionError("%s: exit %d\n%s%s" % (args, result.returncode, result.stdout,
                                                       result.stderr))
        return result

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class ViewOnTheDisplay(unittest.TestCase):
    def test_the_window_views_own_tests(self):
        result = subprocess.run([WINDOW_TESTS], env=SERVER.env, capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class Window(unittest.TestCase):
    def setUp(self):
        self.device = Device()
        self.addCleanup(self.device.close)

    def test_drag_screenshot_keys_and_close(self):
        shot = os.path.join(self.device.folder, "shot.png")
        # The song pauses at 6 s of the run, and the screen stands still from then on.
        player = subprocess.Popen(
            self.device.command("--overlay", "no", "play", "--window", "--no-tty",
                                "--script", "6000:pause", "--snapshot", "7000:" + shot,
                                MUSIC + "Harbour Lights.mp3"),
            cwd=self.device.folder, env=SERVER.env, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: player.poll() is None and player.kill())
        desktop = Desktop()
        self.addCleanup(desktop.disconnect)
        window = desktop.emulator_window()
        geometry = window.get_geometry()
        self.assertEqual((geometry.width, geometry.height), (240 * SCALE, 320 * SCALE))
        wait_for("the song to play", lambda: "(playing)" in desktop.title(window))

        # The lyrics window, at RECT(30, 3, 210, 23) on the screen, dragged 50 pixels down.
        desktop.pointer(window, 100 * SCALE, 10 * SCALE)
        desktop.button(True)
        for step in range(1, 11):
            time.sleep(0.03)
            desktop.pointer(window, 100 * SCALE, (10 + 5 * step) * SCALE)
        desktop.button(False)

        wait_for("the snapshot", lambda: os.path.exists(shot) and readable_png(shot))
        self.assertIn("(paused)", desktop.title(window))
        screen = Image.open(shot).convert("RGB")
        expected = screen.resize((240 * SCALE, 320 * SCALE), Image.NEAREST)
        self.assertEqual(desktop.screenshot(window).tobytes(), expected.tobytes())

        desktop.key(" ")  # the player's key: play on
        wait_for("the song to play on", lambda: "(playing)" in desktop.title(window))
        desktop.close(window)
        out, err = player.communicate(timeout=30)
        self.assertEqual(player.returncode, 0, err)
        values = self.device.run("reg", "get", SETTINGS, "Lyrics Rect", check=0).stdout
        self.assertEqual(values.strip(), '"RECT(30,53,210, 73)"')

    def test_without_a_display_or_with_a_bad_scale(self):
        song = MUSIC + "Harbour Lights.mp3"
        headless = {k: v for k, v in SERVER.env.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # (arguments, environment, exit code, the one line on stderr)
        cases = [
            (["play", "--window", song], headless, 1,
             "quillora-emu: --window needs a desktop display, and neither DISPLAY nor "
             "WAYLAND_DISPLAY is set"),
            (["play", "--scale", "3", song], SERVER.env, 2,
             "quillora-emu: play: --scale requires --window (see quillora-emu play --help)"),
            (["play", "--window", "--scale", "0", song], SERVER.env, 2,
             'quillora-emu: play: --scale: "0" is not a whole number of 1 to 8 '
             "(see quillora-emu play --help)"),
        ]
        for args, env, code, line in cases:
            with self.subTest(args=args):
                result = self.device.run(*args, env=env)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stderr, line + "\n")


class FollowStrip(unittest.TestCase):
    """follow --window: the lyrics area alone in a borderless window, which opens where it
    was last left."""

    def setUp(self):
        self.device = Device()
        self.addCleanup(self.device.close)
        self.music = os.path.join(self.device.folder, "music")
        os.makedirs(self.music)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(bus.stdout.close)
        self.addCleanup(bus.wait)
        self.addCleanup(bus.terminate)
        self.env = dict(SERVER.env, DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip())
        player = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              "mpris_test_player.py"), "quillora_test"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.env)
        self.addCleanup(player.stdout.close)
        self.addCleanup(player.stdin.close)
        self.addCleanup(player.wait)
        self.addCleanup(player.kill)
        self.assertEqual(player.stdout.readline(), "ready\n")

    def follow(self, desktop):
        emu = subprocess.Popen(
            self.device.command("follow", "--player", "quillora_test", "--music", self.music,
                                "--window"),
            cwd=self.device.folder, env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: emu.poll() is None and emu.kill())
        window = desktop.emulator_window()
        # The title names the player's state once the run has started (and takes Ctrl-C).
        wait_for("the run to start", lambda: "(" in desktop.title(window))
        return emu, window

    def stop(self, emu):
        emu.send_signal(signal.SIGINT)
        _, err = emu.communicate(timeout=30)
        self.assertEqual(emu.returncode, 0, err)

    def test_the_strip_is_the_lyrics_area_and_keeps_its_place(self):
        desktop = Desktop()
        self.addCleanup(desktop.disconnect)
        emu, window = self.follow(desktop)
        geometry = window.get_geometry()
        # The sample device's lyrics area, RECT(30, 3, 210, 23), scaled.
        self.assertEqual((geometry.width, geometry.height), (180 * SCALE, 20 * SCALE))
        window.configure(x=123, y=456)
        desktop.display.sync()
        wait_for("the place to be kept", lambda: "RECT(123,456," in self.device.run(
            "reg", "get", "HKCU\\Software\\Quillora\\Desktop", "Lyrics Window Rect").stdout)
        self.stop(emu)

        emu, window = self.follow(desktop)
        origin = window.translate_coords(desktop.root, 0, 0)
        self.assertEqual((-origin.x, -origin.y), (123, 456))
        self.stop(emu)


def readable_png(path):
    try:
        with Image.open(path) as image:
            image.load()
        return True
    except (OSError, SyntaxError):
        return False


if __name__ == "__main__":
    EMU, WINDOW_TESTS = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
