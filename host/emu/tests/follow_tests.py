#!/usr/bin/python3
"""quillora-emu follow against a test media player (mpris_test_player.py) on a private
session bus that the test starts: the player's track changes, pauses, seeks and quitting
drive the plug-in, and the trace shows the lines at the player's positions.
Usage: follow_tests.py EMULATOR [unittest arguments]."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

EMU = None
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_MUSIC = os.path.join("My Documents", "My Music")
DEVICE_MUSIC = "\\Storage Card\\Music\\"
POLL_MS = 50
# How far the first poll after a change may be from the player's position: one poll, and
# the time the change takes from the player over the bus to the device.
SLACK_MS = POLL_MS + 60


def lrc_lines(path):
    """(ms, text) of each timed line of an LRC file in GB2312."""
    lines = []
    with open(path, "rb") as f:
        for line in f.read().decode("gb18030").splitlines():
            match = re.match(r"\[(\d+):(\d+)\.(\d+)\](.*)", line)
            if match:
                minutes, seconds, hundredths, text = match.groups()
                lines.append(((int(minutes) * 60 + int(seconds)) * 1000 + int(hundredths) * 10,
                              text))
    return lines


def sung_at(lines, ms):
    return [text for at, text in lines if at <= ms][-1]


class Follow(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="emu-follow-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.device = os.path.join(self.folder, "device")
        self.music = os.path.join(self.folder, "music")
        subprocess.run([EMU, "--device", self.device, "install"], check=True,
                       capture_output=True)
        os.makedirs(os.path.join(self.music, "Albums"))
        for name in ("Harbour Lights.mp3", "Harbour Lights.lrc"):
            shutil.copy(os.path.join(self.device, SAMPLE_MUSIC, name), self.music)
        shutil.copy(os.path.join(self.device, SAMPLE_MUSIC, "Quiet Room.mp3"),
                    os.path.join(self.music, "Albums"))
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(bus.stdout.close)
        self.addCleanup(bus.wait)
        self.addCleanup(bus.terminate)
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip())
        self.trace = os.path.join(self.folder, "trace.json")

    def url(self, path):
        return "file://" + urllib.parse.quote(path)

    def start_player(self, *options):
        player = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "mpris_test_player.py"), "quillora_test",
             *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.env)
        self.addCleanup(player.stdout.close)
        self.addCleanup(player.stdin.close)
        self.addCleanup(player.wait)
        self.addCleanup(player.kill)
        self.assertEqual(player.stdout.readline(), "ready\n")
        return player

    def tell(self, player, command):
        """The player's position in ms once the command is on the bus."""
        player.stdin.write(command + "\n")
        player.stdin.flush()
        answer = player.stdout.readline().split()
        self.assertEqual(answer[0], "ok")
        return int(answer[1])

    def follow(self):
        emu = subprocess.Popen([EMU, "--device", self.device, "follow", "--player",
                                "quillora_test", "--music", self.music, "--trace", self.trace],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=self.env)
        self.addCleanup(emu.kill)
        self.assertEqual(emu.stdout.readline(), "quillora_test: nothing open\n")
        return emu

    def finish(self, emu):
        emu.send_signal(signal.SIGINT)
        out, err = emu.communicate(timeout=30)
        self.assertEqual(emu.returncode, 0, err)
        with open(self.trace) as f:
            return out, [json.loads(line) for line in f]

    def test_track_changes_pauses_seeks_and_quitting_drive_the_plugin(self):
        harbour = os.path.join(self.music, "Harbour Lights.mp3")
        quiet = os.path.join(self.music, "Albums", "Quiet Room.mp3")
        lines = lrc_lines(os.path.join(self.music, "Harbour Lights.lrc"))
        player = self.start_player()
        emu = self.follow()
        self.tell(player, "open %s 60000" % self.url(harbour))
        time.sleep(1.5)
        self.tell(player, "seek 20000")
        time.sleep(1.0)
        paused = self.tell(player, "pause")
        time.sleep(0.8)
        self.tell(player, "play")
        time.sleep(0.8)
        self.tell(player, "open %s 30000" % self.url(quiet))
        time.sleep(0.8)
        self.tell(player, "quit")
        time.sleep(0.5)
        out, polls = self.finish(emu)

        song = DEVICE_MUSIC + "Harbour Lights.mp3"
        first = [p for p in polls if p["song"] == song]
        second = [p for p in polls if p["song"] == DEVICE_MUSIC + "Albums\\Quiet Room.mp3"]
        self.assertTrue(first and second, polls)
        self.assertEqual(polls, first + second)  # the track change, and nothing after quit
        self.assertLess(first[0]["pos"], SLACK_MS)
        self.assertLess(second[0]["pos"], SLACK_MS)
        positions = [p["pos"] for p in first]
        # The seek: from about 1.5 s straight to 20 s.
        seek = next(i for i, pos in enumerate(positions) if pos >= 20000)
        self.assertGreater(positions[seek - 1], 1500 - SLACK_MS)
        self.assertLess(positions[seek - 1], 1500 + SLACK_MS)
        self.assertLess(positions[seek], 20000 + SLACK_MS)
        # The pause: no polls while it lasts, and play goes on where it stopped.
        steps = [b - a for a, b in zip(positions[seek:], positions[seek + 1:])]
        self.assertTrue(all(0 <= step < 2 * POLL_MS for step in steps), steps)
        # Playing went through the paused position without a jump (the steps above), so the
        # polls pass it closely; the polls' host times are not in the trace.
        nearest = min(positions[seek:], key=lambda pos: abs(pos - paused))
        self.assertLessEqual(abs(nearest - paused), SLACK_MS)
        # The line sung at each poll is drawn.
        for poll in first[seek:]:
            if poll["drawn"]:
                texts = [item["text"] for item in poll["items"]]
                self.assertTrue(sung_at(lines, poll["pos"]) in texts or
                                sung_at(lines, poll["pos"] - POLL_MS) in texts, poll)
        # (Ctrl-C's handler also resets the terminal's colours and cursor on standard output.)
        statuses = [line for line in out.splitlines() if not line.startswith("\x1b")]
        self.assertEqual(statuses[-1], "waiting for the player quillora_test", out)

    def test_streams_files_it_cannot_see_and_players_without_position(self):
        player = self.start_player("--no-position")
        emu = self.follow()
        self.tell(player, "open %s 60000" % self.url(os.path.join(self.music,
                                                                   "Harbour Lights.mp3")))
        time.sleep(1.0)
        self.tell(player, "open http://radio.example/live 0")
        time.sleep(0.5)
        self.tell(player, "open %s 60000" % self.url("/nowhere/Song.mp3"))
        time.sleep(0.5)
        out, polls = self.finish(emu)
        # Counted from the start of the track.
        self.assertEqual({p["song"] for p in polls}, {DEVICE_MUSIC + "Harbour Lights.mp3"})
        self.assertLess(polls[0]["pos"], SLACK_MS)
        self.assertGreater(polls[-1]["pos"], 1000 - SLACK_MS)
        self.assertIn("reports no position", out)
        self.assertIn("quillora_test: a stream, not a file: http://radio.example/live", out)
        self.assertIn("quillora_test: outside the music folder: /nowhere/Song.mp3", out)


if __name__ == "__main__":
    EMU = sys.argv.pop(1)
    unittest.main()
