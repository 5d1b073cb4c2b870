#!/usr/bin/python3
"""`play`'s terminal view driven through a pseudo-terminal: the keys, the screen read back
through a small terminal model, and the terminal as the run leaves it.
Usage: tty_tests.py EMULATOR [unittest arguments]."""
import codecs
import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time
import unicodedata
import unittest

import emu_tests
from emu_tests import MUSIC, SETTINGS, Device

SHOW_CURSOR = b"\x1b[?25h"
HIDE_CURSOR = b"\x1b[?25l"


class Terminal:
    """What a terminal shows of the view's output: text placed by cursor moves, erased by
    ESC [ K and ESC [ J; colours are ignored. A character past the right edge wraps, which the
    view must never make happen."""

    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.cells = [[" "] * columns for _ in range(rows)]
        self.row = self.column = 0
        self.wrapped = False
        self.pending = ""

    def resize(self, columns, rows):
        self.cells = [(line + [" "] * columns)[:columns] for line in self.cells[:rows]]
        self.cells += [[" "] * columns for _ in range(rows - len(self.cells))]
        self.columns, self.rows = columns, rows
        self.row, self.column = min(self.row, rows - 1), min(self.column, columns - 1)

    def feed(self, text):
        text = self.pending + text
        self.pending = ""
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                match = re.compile(r"\x1b\[([0-9;?]*)([A-Za-z])").match(text, i)
                if not match:
                    self.pending = text[i:]
                    return
                self.control(match.group(1), match.group(2))
                i = match.end()
                continue
            if c == "\r":
                self.column = 0
            elif c == "\n":
                self.row = min(self.row + 1, self.rows - 1)
            else:
                self.put(c)
            i += 1

    def control(self, parameters, final):
        numbers = [int(n) if n.isdigit() else 0 for n in parameters.split(";")]
        if final == "H":
            row, column = (numbers + [1, 1])[:2] if parameters else (1, 1)
            self.row, self.column = max(row, 1) - 1, max(column, 1) - 1
        elif final == "K":
            self.cells[self.row][self.column:] = [" "] * (self.columns - self.column)
        elif final == "J":
            first = 0 if numbers[0] == 2 else self.row + 1
            if numbers[0] != 2:
                self.control("", "K")
            for row in range(first, self.rows):
                self.cells[row] = [" "] * self.columns

    def put(self, c):
        width = 2 if unicodedata.east_asian_width(c) in "WF" else 1
        if self.column + width > self.columns:
            self.wrapped = True
            self.row, self.column = min(self.row + 1, self.rows - 1), 0
        self.cells[self.row][self.column] = c
        if width == 2:
            self.cells[self.row][self.column + 1] = ""
        self.column += width

    def lines(self):
        return ["".join(line).rstrip() for line in self.cells]


class ViewSession:
    """`play --tty` on a pseudo-terminal of the given size; stdin is the terminal too unless
    keys_from_terminal is false (then it is /dev/null)."""

    def __init__(self, device, songs, columns=80, rows=24, keys_from_terminal=True):
        self.terminal = Terminal(columns, rows)
        self.output = b""
        self.decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                if not keys_from_terminal:
                    null = os.open(os.devnull, os.O_RDONLY)
                    os.dup2(null, 0)
                os.chdir(device.folder)
                os.execv(emu_tests.EMU, [emu_tests.EMU, "--device", device.root, "play",
                                         "--clock", "real", "--tty", *songs])
            finally:
                os._exit(127)
        self.modes = termios.tcgetattr(self.fd)
        self.status = None

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # the other side has closed
            data = b""
        if not data:
            return False
        self.output += data
        self.terminal.feed(self.decoder.decode(data))
        return True

    def read_for(self, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline and self.read(deadline - time.time()):
            pass

    def wait_for(self, pattern, timeout=20):
        """The screen's first line that matches the pattern, once one does."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for line in self.terminal.lines():
                if re.search(pattern, line):
                    return line
            if not self.read(0.05):
                break
        raise AssertionError("no line matches %r:\n%s" % (pattern,
                                                           "\n".join(self.terminal.lines())))

    def type(self, keys):
        os.write(self.fd, keys)

    def resize(self, columns, rows):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.terminal.resize(columns, rows)

    def finish(self, timeout=30):
        """The exit code, once the program has ended and its output is read."""
        deadline = time.time() + timeout
        while time.time() < deadline and self.read(0.1):
            pass
        _, status = os.waitpid(self.pid, 0)
        self.modes_after = termios.tcgetattr(self.fd)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            os.close(self.fd)
        except OSError:
            pass


class TerminalView(emu_tests.DeviceTest):
    def setUp(self):
        super().setUp()
        self.device.run("install", check=0)

    def start(self, songs, **options):
        session = ViewSession(self.device, [MUSIC + song for song in songs], **options)
        self.addCleanup(session.kill)
        return session

    def assert_terminal_restored(self, session, code):
        self.assertEqual(code, 0, session.output[-2000:])
        self.assertTrue(session.output.endswith(SHOW_CURSOR), session.output[-200:])
        self.assertEqual(session.modes_after, session.modes)
        self.assertFalse(session.terminal.wrapped)

    def delay(self):
        return self.device.run("reg", "get", SETTINGS, "Lyrics Delay Time", check=0).stdout

    def test_keys_drive_the_player(self):
        session = self.start(["Window Seat.mp3", "Paper Boats.mp3"])
        session.wait_for(r"^playing  Window Seat - The Tin Kettles +00:0[1-9] / 00:\d\d")
        self.assertIn(HIDE_CURSOR, session.output)
        session.wait_for(r"q quit")
        session.type(b" ")
        paused = session.wait_for(r"^paused  Window Seat")
        # Once the paused picture has settled, frames that change nothing write nothing.
        session.read_for(0.3)
        written = len(session.output)
        session.read_for(0.5)
        self.assertEqual(session.output[written:], b"")
        seconds = int(re.search(r"00:(\d\d) /", paused).group(1))
        session.type(b"\x1b[C")
        session.wait_for(r"^paused  Window Seat .* 00:%02d /" % (seconds + 5))
        # A resize is followed: the view fits the narrower terminal, still without wrapping.
        session.resize(50, 20)
        narrow = session.wait_for(r"^paused  Window Seat .* 00:%02d /" % (seconds + 5))
        self.assertLessEqual(len(narrow), 49)
        # The next song takes the delay of its lyrics' offset tag (500 ms); + makes it later.
        session.type(b"n")
        session.wait_for(r"Paper Boats\.mp3")
        self.assertEqual(self.delay(), "dword:000001f4\n")
        session.type(b"+")
        session.wait_for(r"lyrics delay \+600 ms")
        session.type(b"q")
        self.assert_terminal_restored(session, session.finish())
        self.assertEqual(self.delay(), "dword:00000258\n")

    def test_status_names_title_and_artist_from_tags(self):
        # (song, what the status line names): ID3v2, APE, ID3v1, no tags at all.
        cases = [("Window Seat.mp3", "Window Seat - The Tin Kettles"),
                 ("Morning Tram.mp3", "Morning Tram"),
                 ("Quiet Room.mp3", "Quiet Room - The Tin Kettles"),
                 ("Harbour Lights.mp3", "Harbour Lights.mp3")]
        session = self.start([song for song, _ in cases], columns=100)
        for song, named in cases:
            with self.subTest(song=song):
                line = session.wait_for(r"^playing  %s +\d\d:\d\d / \d\d:\d\d" % re.escape(named))
                self.assertNotIn("--:--", line)
                self.assertRegex(line, "[\u2588\u2591]{10,}$")
            session.type(b"n")
        session.type(b"q")
        self.assert_terminal_restored(session, session.finish())

    def test_ctrl_c_ends_the_run_and_restores_the_terminal(self):
        # (stdin is the terminal, how Ctrl-C arrives): without a terminal on stdin no key is
        # read and the terminal's modes are not touched.
        for keys_from_terminal in (True, False):
            with self.subTest(keys_from_terminal=keys_from_terminal):
                session = self.start(["Harbour Lights.mp3"], keys_from_terminal=keys_from_terminal)
                try:
                    session.wait_for(r"^playing  Harbour Lights\.mp3 +00:0[1-9]")
                    if keys_from_terminal:
                        session.wait_for(r"q quit")
                        session.type(b"\x03")
                    else:
                        session.type(b" ")
                        time.sleep(0.5)
                        session.read(0.1)
                        self.assertFalse(any("q quit" in line
                                             for line in session.terminal.lines()))
                        session.wait_for(r"^playing  Harbour Lights\.mp3")
                        os.kill(session.pid, signal.SIGINT)
                    self.assert_terminal_restored(session, session.finish())
                finally:
                    session.kill()

if __name__ == "__main__":
    emu_tests.EMU = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
