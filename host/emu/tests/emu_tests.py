#!/usr/bin/python3
"""quillora-emu as a user runs it: commands, their output and exit codes on the sample
device, the JSON forms, deterministic recorded runs, post into a running emulator, and the
demo's steps. Usage: emu_tests.py EMULATOR [unittest arguments]."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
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

    def test_numbers_and_song_paths_that_do_not_fit(self):
        song = MUSIC + "Quiet Room.mp3"
        self.device.run("reg", "get", SETTINGS)  # makes the device
        colon_song = os.path.join(self.device.root, "My Documents", "Live: Tonight.mp3")
        open(colon_song, "w").close()
        not_a_time = 'quillora-emu: play: %s: "%s" is not a time of 0 to 2147483647 ms (see --help)'
        bad_name = ("quillora-emu: the song's path holds a character the device cannot hold in "
                    "a name (a control character or one of < > : \" | ? *): ")
        long_path = "\\" + "x" * 255 + ".mp3"  # 260 characters: no room for the terminator
        fitting_path = "\\" + "x" * 254 + ".mp3"
        # (arguments, exit code, the one line on stderr)
        cases = [
            (["play", "--script", "99999999999999999999:stop", song], 1,
             not_a_time % ('--script item "99999999999999999999:stop"', "99999999999999999999")),
            (["play", "--script", "100:seek=18446744073709551616", song], 1,
             not_a_time % ('--script item "100:seek=18446744073709551616"',
                           "18446744073709551616")),
            (["play", "--script", "1000:play,2147483648:pause", song], 1,
             not_a_time % ('--script item "2147483648:pause"', "2147483648")),
            (["play", "--script", "-1:stop", song], 1,
             not_a_time % ('--script item "-1:stop"', "-1")),
            (["play", "--script", "5:seek=", song], 1,
             not_a_time % ('--script item "5:seek="', "")),
            (["play", "--script", "stop", song], 1,
             'quillora-emu: play: --script item "stop" lacks the MS: before its command '
             "(see --help)"),
            (["play", "--snapshot", "1e3:shot.png", song], 1,
             not_a_time % ("--snapshot 1e3:shot.png", "1e3")),
            (["lyrics", long_path], 1,
             "quillora-emu: the song's device path is too long for the device (at most 259 "
             "characters): " + long_path),
            (["lyrics", fitting_path], 1, "quillora-emu: no such song on the device: "
             + fitting_path),
            (["lyrics", MUSIC + "a|b.mp3"], 1, bad_name + MUSIC + "a|b.mp3"),
            (["lyrics", colon_song], 1, bad_name + colon_song),
        ]
        for args, code, line in cases:
            with self.subTest(args=args):
                result = self.device.run(*args, timeout=30)
                self.assertEqual((result.returncode, result.stderr), (code, line + "\n"))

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

    def test_an_empty_lyrics_area_does_not_stall_the_virtual_clock(self):
        # Nothing the plug-in draws into it shows, so no tick may wait for the screen.
        self.device.run("reg", "set", SETTINGS, "Lyrics Rect", "sz:", check=0)
        trace = self.device.path("trace.json")
        self.device.run("play", "--clock", "virtual", "--speed", "10", "--no-tty", "--trace",
                        trace, "--script", "20000:stop", MUSIC + "Harbour Lights.mp3", check=0,
                        timeout=60)
        self.assertGreaterEqual(read_trace(trace)[-1]["pos"], 19500)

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


class Bridge(DeviceTest):
    """`post` and the playing emulator's socket when clients misbehave."""
    SONG = MUSIC + "Harbour Lights.mp3"

    def setUp(self):
        super().setUp()
        self.device.run("install", check=0)

    def play_until_listening(self, device):
        player = device.start("play", "--clock", "real", "--no-tty", "--script", "6000:stop",
                              self.SONG)
        self.addCleanup(player.kill)
        socket_path = os.path.join(device.root, ".wce", "emu.sock")
        deadline = time.time() + 20
        while not os.path.exists(socket_path) and time.time() < deadline:
            time.sleep(0.05)
        return player, socket_path

    def connect(self, path):
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(client.close)
        client.connect(path)
        return client

    def assert_ends_well(self, player):
        out, err = player.communicate(timeout=60)
        self.assertEqual(player.returncode, 0, err)

    def test_clients_that_leave_early_do_not_end_the_player(self):
        player, path = self.play_until_listening(self.device)
        for request in (b"", b"Lyrics Setting Change\n") * 5:
            client = self.connect(path)
            client.sendall(request)
            client.close()
        # A second player on the same device probes the socket and gives up.
        second = self.device.run("play", "--no-tty", self.SONG)
        self.assertEqual((second.returncode, second.stderr),
                         (1, "quillora-emu: another emulator is already playing on this "
                             "device\n"))
        self.device.run("post", "Lyrics Setting Change", check=0, timeout=20)
        self.assert_ends_well(player)

    def test_a_slow_client_holds_up_no_other(self):
        player, path = self.play_until_listening(self.device)
        slow = self.connect(path)
        stop = threading.Event()

        def drip():
            while not stop.is_set():
                try:
                    slow.sendall(b"L")
                except OSError:
                    return
                stop.wait(1.5)
        dripper = threading.Thread(target=drip)
        dripper.start()
        try:
            self.device.run("post", "Lyrics Setting Change", check=0, timeout=4)
        finally:
            stop.set()
            dripper.join()
        # The slow one is told off once its time is up.
        slow.settimeout(10)
        self.assertEqual(slow.recv(100), b"error: no message name in time\n")
        self.assert_ends_well(player)

    def test_post_to_a_socket_nobody_answers_on(self):
        self.device.run("reg", "get", SETTINGS)  # makes the device and its private folder
        path = os.path.join(self.device.root, ".wce", "emu.sock")
        # (what holds the socket, the one line on stderr)
        cases = [
            ("a socket file left behind",
             "quillora-emu: no emulator is playing on the device %s\n" % self.device.root),
            ("a listener that never accepts",
             "quillora-emu: the emulator playing on the device %s did not answer within 5 s\n"
             % self.device.root),
        ]
        for holder, line in cases:
            with self.subTest(holder=holder):
                listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                listener.bind(path)
                if holder == "a socket file left behind":
                    listener.close()
                else:
                    listener.listen(1)
                result = self.device.run("post", "Lyrics Setting Change", timeout=20)
                listener.close()
                os.unlink(path)
                self.assertEqual((result.returncode, result.stderr), (1, line))

    def test_a_device_folder_with_a_long_path(self):
        device = Device()
        self.addCleanup(device.close)
        device.root = os.path.join(device.folder, *["device-folder"] * 12)[:150]
        self.assertEqual(len(device.root), 150)
        device.run("install", check=0)
        player, path = self.play_until_listening(device)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        posted = device.run("post", "Lyrics Setting Change", check=0, timeout=20).stdout
        self.assertRegex(posted, r"^posted \"Lyrics Setting Change\" to [1-9]\d* windows\n$")
        self.assert_ends_well(player)
        self.assertFalse(os.path.exists(path))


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


class RegistryFiles(DeviceTest):
    """`reg export` and `reg import` as a pair, and a hive that cannot be used."""

    def write(self, name, text):
        with open(self.device.path(name), "w", encoding="utf-8") as f:
            f.write(text)
        return self.device.path(name)

    def hive(self):
        return os.path.join(self.device.root, ".wce", "registry.reg")

    def test_export_imports_back_exactly(self):
        d = self.device
        d.run("reg", "import", self.write("types.reg", (
            "[HKLM\\SOFTWARE\\Types]\n"
            "\"Quad\"=hex(b):01,02,03,04,05,06,07,08\n"
            "\"Expand\"=hex(2):25,00,54,00,00,00\n"
            "\"Unterminated\"=hex(1):61,00\n"
            "\"Two lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
            "@=\"default\"\n"
            "[HKCU\\Empty\\Key]\n")), check=0)
        self.assertEqual(d.run("reg", "get", "HKLM\\SOFTWARE\\Types", "Quad", check=0).stdout,
                         "hex(b):01,02,03,04,05,06,07,08\n")
        exported = d.run("reg", "export", check=0).stdout
        self.assertIn('"Quad"=hex(b):01,02', exported)
        self.assertIn("[HKEY_CURRENT_USER\\Empty\\Key]\n", exported)
        # Into a registry without those keys, roots' sections included.
        d.run("reg", "delete", "HKLM\\SOFTWARE", check=0)
        d.run("reg", "delete", "HKCU\\Empty", check=0)
        d.run("reg", "import", self.write("saved.reg", exported), check=0)
        self.assertEqual(d.run("reg", "export", check=0).stdout, exported)

    def test_import_is_all_or_nothing(self):
        d = self.device
        d.run("reg", "set", "HKLM\\SOFTWARE\\Kept", "v", "dword:1", check=0)
        before = d.run("reg", "export", check=0).stdout
        good = "[-HKLM\\SOFTWARE\\Kept]\n[HKLM\\SOFTWARE\\New]\n\"a\"=dword:00000002\n"
        # (what follows the good lines, the line named, the reason)
        cases = [
            ("\"b\"=dword:zz\n", 4, "cannot read the value dword:zz"),
            ("\"c\"=\"C:\\Temp\"\n", 4, "cannot read the value"),
            ("[HKLM\\SOFTWARE\\" + "n" * 256 + "]\n", 4, "refuses the key name"),
            ("[HKLM" + "\\k" * 513 + "]\n", 4, "512 levels"),
            ("[HKLM\\SOFTWARE\\New]\n\"" + "v" * 16384 + "\"=dword:1\n", 5,
             "refuses the value name"),
            ("[-HKLM]\n", 4, "a registry root cannot be removed"),
        ]
        for tail, line, reason in cases:
            with self.subTest(line=tail[:40]):
                result = d.run("reg", "import", self.write("bad.reg", good + tail))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("line %d of the registry file: " % line, result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(d.run("reg", "export", check=0).stdout, before)

    def test_a_hive_that_cannot_be_read_fails_every_command(self):
        d = self.device
        d.run("reg", "set", "HKLM\\SOFTWARE\\Kept", "v", "dword:1", check=0)
        deep = ("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE" + "\\k" * 600 +
                "]\n")
        reg_file = self.write("any.reg", "[HKLM\\SOFTWARE\\X]\n\"v\"=dword:1\n")
        commands = [("export",), ("export", "HKLM\\SOFTWARE"), ("get", "HKLM\\SOFTWARE\\Kept"),
                    ("get", "HKLM\\SOFTWARE\\Kept", "v"), ("set", "HKLM\\X", "v", "dword:2"),
                    ("delete", "HKLM\\SOFTWARE\\Kept"), ("import", reg_file)]
        def folder():
            os.remove(self.hive())
            os.makedirs(self.hive())

        def deep_key():
            os.rmdir(self.hive())
            with open(self.hive(), "w") as f:
                f.write(deep)

        # (what spoils the hive, in turn, and the reason shown)
        for spoil, reason in [(folder, "registry.reg: Is a directory"),
                              (deep_key, "registry.reg: line 3: a key nested more than 512 deep")]:
            spoil()
            for command in commands:
                with self.subTest(hive=spoil.__name__, command=command):
                    result = d.run("reg", *command)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertEqual(result.stdout, "")
                    self.assertIn("the registry hive cannot be read: ", result.stderr)
                    self.assertIn(reason, result.stderr)
        with open(self.hive()) as f:
            self.assertEqual(f.read(), deep)


if __name__ == "__main__":
    EMU = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
