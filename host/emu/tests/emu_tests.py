#!/usr/bin/python3
"""quillora-emu as a user runs it: commands, their output and exit codes on the sample
device, the JSON forms, deterministic recorded runs, post into a running emulator, and the
demo's steps. Usage: emu_tests.py EMULATOR [unittest arguments]."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

EMU = None
MUSIC = "\\My Documents\\My Music\\"
PLUGIN_KEY = ("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins\\"
              "{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}")
SETTINGS = "HKLM\\SOFTWARE\\Tarvex\\LyricsSetting"


class Device:
    """A fresh device made from the sample template in a scratch folder."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="emu-test-")
        self.root = os.path.join(self.folder, "device")

    def run(self, *args, check=None, timeout=120):
        result = subprocess.run([EMU, "--device", self.root, *args], cwd=self.folder,
                                capture_output=True, text=True, timeout=timeout)
        if check is not None and result.returncode != check:
            raise AssertionError("%s: exit %d\n%s%s" % (args, result.returncode, result.stdout,
                                                       result.stderr))
        return result

    def start(self, *args):
        return subprocess.Popen([EMU, "--device", self.root, *args], cwd=self.folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class DeviceTest(unittest.TestCase):
    def setUp(self):
        self.device = Device()
        self.addCleanup(self.device.close)


class Commands(DeviceTest):
    def test_help_and_errors(self):
        # (arguments, exit code, text expected on stdout (exit 0) or the one stderr line)
        cases = [
            (["--help"], 0, "usage: quillora-emu [--device DIR]"),
            (["lyrics", "--help"], 0, "usage: quillora-emu lyrics"),
            (["reg", "--help"], 0, "usage: quillora-emu reg get"),
            (["play", "--help"], 0, "usage: quillora-emu play"),
            (["install", "--help"], 0, "usage: quillora-emu install"),
            (["post", "--help"], 0, "usage: quillora-emu post"),
            (["dance"], 1, "unknown command dance"),
            (["--locale", "fr-FR", "lyrics"], 1, "unknown locale fr-FR"),
            (["--overlay", "maybe", "lyrics"], 1, "unknown overlay mode"),
            (["lyrics", MUSIC + "Missing.mp3"], 1, "no such song on the device"),
            (["lyrics", "/etc/hostname"], 1, "song is outside the device root"),
            (["lyrics"], 1, "no song given"),
            (["reg", "get", "HKXY\\SOFTWARE"], 1, "unknown registry root"),
            (["reg", "get", "HKLM\\SOFTWARE\\Nothing"], 1, "no such registry key"),
            (["reg", "set", SETTINGS, "X", "qword:1"], 1, "unknown value type"),
            (["reg", "set", SETTINGS, "X", "dword:4294967296"], 1, "not a 32-bit number"),
            (["reg", "set", SETTINGS, "X", "hex:1,xyz"], 1, "unknown value type or bad value"),
            (["reg", "frob"], 1, "unknown verb"),
            (["play", MUSIC + "Quiet Room.mp3"], 1, "the plug-in is not installed"),
            (["play", "--clock", "sundial", MUSIC + "Quiet Room.mp3"], 1, "unknown clock"),
            (["play", "--script", "100:dance", MUSIC + "Quiet Room.mp3"], 1, "unknown script"),
            (["uninstall"], 1, "the plug-in is not installed"),
            (["post", "Lyrics Setting Change"], 1, "no emulator is playing on the device"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                result = self.device.run(*args)
                self.assertEqual(result.returncode, code, result.stderr)
                if code == 0:
                    self.assertIn(text, result.stdout)
                else:
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertTrue(result.stderr.startswith("quillora-emu: "))
                    self.assertIn(text, result.stderr)

    def test_device_folder_that_cannot_be_created(self):
        blocker = self.device.path("file")
        open(blocker, "w").close()
        result = subprocess.run([EMU, "--device", os.path.join(blocker, "device"), "lyrics",
                                 MUSIC + "Quiet Room.mp3"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot create the device folder", result.stderr)

    def test_registry_values_round_trip(self):
        d = self.device
        d.run("reg", "set", "HKLM\\SOFTWARE\\Test", "Text", "sz:港口 \"quoted\" \\", check=0)
        d.run("reg", "set", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Test", "Number", "dword:-2", check=0)
        d.run("reg", "set", "hklm\\software\\test", "Bytes", "hex:00,ff,7f", check=0)
        self.assertEqual(d.run("reg", "get", "HKLM\\SOFTWARE\\Test", "Number", check=0).stdout,
                         "dword:fffffffe\n")
        self.assertEqual(d.run("reg", "get", "HKLM\\SOFTWARE\\Test", check=0).stdout,
                         '"Text"="港口 \\"quoted\\" \\\\"\n"Number"=dword:fffffffe\n'
                         '"Bytes"=hex:00,ff,7f\n')
        exported = d.run("reg", "export", "HKLM\\SOFTWARE\\Test", check=0).stdout
        self.assertTrue(exported.startswith("Windows Registry Editor Version 5.00\n"))
        d.run("reg", "delete", "HKLM\\SOFTWARE\\Test", "Number", check=0)
        self.assertIn("no value", d.run("reg", "get", "HKLM\\SOFTWARE\\Test", "Number").stderr)
        d.run("reg", "delete", "HKLM\\SOFTWARE\\Test", check=0)
        self.assertEqual(d.run("reg", "get", "HKLM\\SOFTWARE\\Test").returncode, 1)

        # The export imports back to the same values; a bad line names its number.
        with open(d.path("saved.reg"), "w", encoding="utf-8") as f:
            f.write(exported)
        d.run("reg", "import", d.path("saved.reg"), check=0)
        self.assertEqual(d.run("reg", "export", "HKLM\\SOFTWARE\\Test", check=0).stdout, exported)
        # A file without the header line, with a removal and a value on continued lines.
        with open(d.path("plain.reg"), "w") as f:
            f.write("[HKCU\\Plain]\n\"Bin\"=hex:01,\\\n  02\n\"Gone\"=\"x\"\n\"Gone\"=-\n"
                    "[-HKLM\\SOFTWARE\\Test]\n")
        d.run("reg", "import", d.path("plain.reg"), check=0)
        self.assertEqual(d.run("reg", "get", "HKCU\\Plain", check=0).stdout, '"Bin"=hex:01,02\n')
        self.assertEqual(d.run("reg", "get", "HKLM\\SOFTWARE\\Test").returncode, 1)
        with open(d.path("bad.reg"), "w") as f:
            f.write("Windows Registry Editor Version 5.00\n\n[HKLM\\SOFTWARE\\T]\n\"A\"=dword:zz\n")
        result = d.run("reg", "import", d.path("bad.reg"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("line 4", result.stderr)

    def test_install_and_uninstall_report_the_registry(self):
        d = self.device
        installed = d.run("install", check=0).stdout
        self.assertIn("copied Quillora.dll to \\Windows", installed)
        self.assertIn("+ [%s] \"Capabilities\"=dword:00000001" % PLUGIN_KEY, installed)
        self.assertIn("InprocServer32] @=\"\\\\Windows\\\\Quillora.dll\"", installed)
        self.assertTrue(os.path.exists(os.path.join(d.root, "Windows", "QUENDAR.dll")))
        removed = d.run("uninstall", check=0).stdout
        self.assertIn("- [%s]" % PLUGIN_KEY, removed)
        self.assertFalse(os.path.exists(os.path.join(d.root, "Windows", "Quillora.dll")))
        self.assertEqual(d.run("reg", "get", PLUGIN_KEY).returncode, 1)


class Lyrics(DeviceTest):
    # (song, where its lyrics come from, a line it has)
    SONGS = [
        ("Harbour Lights.mp3", "lyrics file: \\My Documents\\My Music\\Harbour Lights.lrc",
         "[00:05.00] 海风把白天的声音吹远"),
        ("Paper Boats.mp3", "lyrics file: \\My Documents\\Lyrics\\Paper-Boats.lrc",
         "[00:08.50] one sank, one spun, one found the drain"),
        ("雨後的街燈.mp3", "lyrics file: \\My Documents\\Lyrics\\雨后的街灯.lrc",
         "[00:09.00] 腳步聲輕輕的"),
        ("Morning Tram.mp3", "lyrics: in the song's tags", "[00:13.00] I draw a sun"),
        ("Window Seat.mp3", "lyrics: in the song's tags", "[00:13.00] 下一站 还很远"),
        ("Lantern Walk.mp3", "lyrics: in the song's tags", "[00:05.00] paper moons"),
        ("Quiet Room.mp3", "no lyrics: the information screen", "Title:Quiet Room"),
    ]

    def test_where_each_sample_gets_its_lyrics(self):
        for song, source, line in self.SONGS:
            with self.subTest(song=song):
                out = self.device.run("lyrics", MUSIC + song, check=0).stdout
                self.assertEqual(out.splitlines()[0], MUSIC + song)
                self.assertIn("  " + source + "\n", out)
                self.assertIn(line, out)

    def test_json_form(self):
        # Host paths inside the device root name the same songs.
        self.device.run("reg", "get", SETTINGS)  # makes the device
        host = os.path.join(self.device.root, "My Documents", "My Music")
        out = self.device.run("lyrics", "--json", os.path.join(host, "Paper Boats.mp3"),
                              MUSIC + "Quiet Room.mp3", check=0).stdout
        songs = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(len(songs), 2)
        paper, quiet = songs
        self.assertEqual(set(paper), {"song", "hasLyrics", "delayTime", "lrcPath", "lines"})
        self.assertEqual((paper["song"], paper["hasLyrics"], paper["delayTime"]),
                         (MUSIC + "Paper Boats.mp3", 1, 500))
        self.assertEqual(paper["lrcPath"], "\\My Documents\\Lyrics\\Paper-Boats.lrc")
        self.assertIn({"timeMs": 4500, "text": "and sent them down the gutter stream"},
                      paper["lines"])
        self.assertEqual((quiet["hasLyrics"], quiet["lrcPath"]), (0, ""))
        self.assertIn("Artist:The Tin Kettles", [line["text"] for line in quiet["lines"]])

    def test_labels_come_from_the_installed_language_library(self):
        # Installed on a traditional Chinese device, the plug-in's labels are its language
        # library's, whatever language later commands give.
        self.device.run("--locale", "zh-TW", "install", check=0)
        out = self.device.run("lyrics", "--json", MUSIC + "Quiet Room.mp3", check=0).stdout
        texts = [line["text"] for line in json.loads(out)["lines"]]
        self.assertEqual(texts[0], "本歌曲暫無歌詞")
        self.assertIn("歌詞資料夾:\\My Documents\\Lyrics", texts)

    def test_settings_change_the_search(self):
        # With the lyrics folder elsewhere, the UTF-16 file is no longer found.
        self.device.run("reg", "set", SETTINGS, "Lyrics Path", "sz:\\Elsewhere", check=0)
        out = self.device.run("lyrics", "--json", MUSIC + "Paper Boats.mp3", check=0).stdout
        self.assertEqual(json.loads(out)["hasLyrics"], 0)
        # A song type outside the list gets nothing, not even the information screen.
        self.device.run("reg", "set", SETTINGS, "Lyrics File Type", "sz:wma", check=0)
        out = self.device.run("lyrics", MUSIC + "Harbour Lights.mp3", check=0).stdout
        self.assertIn("not a type of \"Lyrics File Type\"", out)
        self.assertNotIn("[00:", out)


def read_trace(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


class Play(DeviceTest):
    def setUp(self):
        super().setUp()
        self.device.run("install", check=0)

    def test_virtual_clock_runs_are_the_same(self):
        outputs = []
        for run in range(2):
            record, trace, shot = (self.device.path("%s%d" % (n, run))
                                   for n in ("run.png", "trace.json", "shot.png"))
            out = self.device.run("play", "--clock", "virtual", "--speed", "10", "--no-tty",
                                  "--record", record, "--trace", trace,
                                  "--snapshot", "6000:" + shot,
                                  "--script", "3000:seek=9000", MUSIC + "Morning Tram.mp3",
                                  check=0).stdout
            self.assertIn("recorded", out)
            with open(record, "rb") as f, open(trace, "rb") as g, open(shot, "rb") as h:
                outputs.append((f.read(), g.read(), h.read()))
        self.assertEqual(outputs[0], outputs[1])
        picture, _, shot = outputs[0]
        self.assertTrue(picture.startswith(b"\x89PNG") and b"acTL" in picture)
        self.assertTrue(shot.startswith(b"\x89PNG"))

        ticks = read_trace(self.device.path("trace.json0"))
        for tick in ticks:
            self.assertEqual(tick["song"], MUSIC + "Morning Tram.mp3")
            self.assertEqual("items" in tick, tick["drawn"])
            if tick["drawn"]:
                self.assertEqual(len(tick["items"]), 3)
                for item in tick["items"]:
                    self.assertTrue(item is None or (set(item) == {"text", "rect", "color"}
                                                     and len(item["rect"]) == 4))
        positions = [tick["pos"] for tick in ticks]
        # Steps of 500 ms, the seek at 3 s of the run going to 9 s of the song, to the end.
        self.assertEqual(positions[:7], [0, 500, 1000, 1500, 2000, 2500, 3000])
        self.assertEqual(positions[7], 9000)
        self.assertGreaterEqual(positions[-1], 17000)
        texts = [item["text"] for tick in ticks if tick["drawn"] for item in tick["items"]
                 if item]
        self.assertIn("windows fogged with everybody's breath", texts)

    def test_lyrics_show_with_every_overlay_mode(self):
        # The overlay in use, missing or failing: the sung line is on the screen each time.
        from PIL import Image
        self.device.run("reg", "set", SETTINGS, "Lyrics Use Overlay", "dword:1", check=0)
        for mode in ("yes", "no", "fail-allocate", "fail-enable"):
            with self.subTest(overlay=mode):
                shot = self.device.path("overlay-%s.png" % mode)
                self.device.run("--overlay", mode, "play", "--clock", "virtual", "--speed", "10",
                                "--no-tty", "--snapshot", "6000:" + shot, "--script",
                                "6500:stop", MUSIC + "Harbour Lights.mp3", check=0)
                image = Image.open(shot).convert("RGB")
                yellow = sum(1 for x in range(30, 210) for y in range(3, 23)
                             if image.getpixel((x, y))[0] > 200 and
                             image.getpixel((x, y))[1] > 200 and image.getpixel((x, y))[2] < 60)
                self.assertGreater(yellow, 50)

    def test_post_reaches_the_running_emulator(self):
        from PIL import Image
        d = self.device
        shot_before, shot_after = d.path("before.png"), d.path("after.png")
        player = d.start("play", "--clock", "real", "--no-tty", "--trace", d.path("trace"),
                         "--snapshot", "1500:" + shot_before, "--snapshot", "5000:" + shot_after,
                         "--script", "5500:stop", MUSIC + "Harbour Lights.mp3")
        socket = os.path.join(d.root, ".wce", "emu.sock")
        deadline = time.time() + 20
        while not os.path.exists(shot_before) and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(os.stat(socket).st_mode & 0o777, 0o600)
        d.run("reg", "set", SETTINGS, "Lyrics Back Ground Color", "sz:RGB(0,255,0)", check=0)
        posted = d.run("post", "Lyrics Setting Change", check=0).stdout
        self.assertRegex(posted, r"^posted \"Lyrics Setting Change\" to [1-9]\d* windows\n$")
        out, err = player.communicate(timeout=60)
        self.assertEqual(player.returncode, 0, err)
        self.assertFalse(os.path.exists(socket))

        def green_pixels(path):
            image = Image.open(path).convert("RGB")
            return sum(1 for x in range(30, 210) for y in range(3, 23)
                       if image.getpixel((x, y)) == (0, 255, 0))
        self.assertEqual(green_pixels(shot_before), 0)
        self.assertGreater(green_pixels(shot_after), 100)


class Demo(unittest.TestCase):
    def test_the_demo_steps(self):
        # What `make demo` does, on a scratch device: install, then the sample playlist on
        # the virtual clock with the terminal view and the recording.
        device = Device()
        self.addCleanup(device.close)
        device.run("install", check=0)
        music = os.path.join(device.root, "My Documents", "My Music")
        songs = sorted(os.path.join(music, name) for name in os.listdir(music)
                       if name.endswith(".mp3"))
        self.assertEqual(len(songs), 7)
        picture = device.path("out/demo.png")
        os.makedirs(os.path.dirname(picture))
        started = time.time()
        out = device.run("play", "--clock", "virtual", "--speed", "10", "--tty", "--record",
                         picture, *songs, check=0, timeout=300).stdout
        print("demo playlist played in %.1f s" % (time.time() - started), file=sys.stderr)
        self.assertIn("\x1b[48;2;", out)  # the terminal picture
        for line in ("海风把白天的声音吹远", "the last one sailed into a dream", "我們撐著一把傘回家"):
            self.assertIn(line, out)
        self.assertRegex(out, r"recorded \d+ frames to .*demo.png\n$")
        with open(picture, "rb") as f:
            self.assertIn(b"acTL", f.read(200))


if __name__ == "__main__":
    EMU = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
