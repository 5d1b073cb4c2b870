#!/usr/bin/python3
"""quillora-emu as a user runs it: commands, their output and exit codes on the sample
device, the JSON forms, deterministic recorded runs, post into a running emulator, and the
demo's steps. Usage: emu_tests.py EMULATOR [unittest arguments]."""
import json
import os
import shutil
import socket
import struct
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
            (["--help"], 0, "Usage: quillora-emu [OPTIONS] [SUBCOMMAND]"),
            (["--help"], 0, "--audio auto|none"),
            (["lyrics", "--help"], 0, "Usage: quillora-emu lyrics [OPTIONS] SONG..."),
            (["reg", "--help"], 0, "Usage: quillora-emu reg [OPTIONS] [SUBCOMMAND]"),
            (["reg", "set", "--help"], 0, "Usage: quillora-emu reg set [OPTIONS] KEY NAME VALUE"),
            (["play", "--help"], 0, "Usage: quillora-emu play [OPTIONS] SONG..."),
            (["install", "--help"], 0, "Usage: quillora-emu install"),
            (["post", "--help"], 0, "Usage: quillora-emu post [OPTIONS] NAME"),
            (["lyrics", MUSIC + "Missing.mp3"], 1, "no such song on the device"),
            (["lyrics", "/etc/hostname"], 1, "song is outside the device root"),
            (["reg", "get", "HKLM\\SOFTWARE\\Nothing"], 1, "no such registry key"),
            (["play", MUSIC + "Quiet Room.mp3"], 1, "the plug-in is not installed"),
            (["uninstall"], 1, "the plug-in is not installed"),
            (["post", "Lyrics Setting Change"], 1, "no emulator is playing on the device"),
            (["--audio", "bogus", "play", MUSIC + "Quiet Room.mp3"], 2,
             "--audio: bogus not in {auto,none}"),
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
        not_a_time = ('quillora-emu: play: %s: "%s" is not a time of 0 to 2147483647 ms '
                      "(see quillora-emu play --help)")
        bad_name = ("quillora-emu: the song's path holds a character the device cannot hold in "
                    "a name (a control character or one of < > : \" | ? *): ")
        long_path = "\\" + "x" * 255 + ".mp3"  # 260 characters: no room for the terminator
        fitting_path = "\\" + "x" * 254 + ".mp3"
        # (arguments, exit code, the one line on stderr)
        cases = [
            (["play", "--script", "99999999999999999999:stop", song], 2,
             not_a_time % ('--script: item "99999999999999999999:stop"',
                           "99999999999999999999")),
            (["play", "--script", "100:seek=18446744073709551616", song], 2,
             not_a_time % ('--script: item "100:seek=18446744073709551616"',
                           "18446744073709551616")),
            (["play", "--script", "1000:play,2147483648:pause", song], 2,
             not_a_time % ('--script: item "2147483648:pause"', "2147483648")),
            (["play", "--script", "-1:stop", song], 2,
             not_a_time % ('--script: item "-1:stop"', "-1")),
            (["play", "--script", "5:seek=", song], 2,
             not_a_time % ('--script: item "5:seek="', "")),
            (["play", "--script", "stop", song], 2,
             'quillora-emu: play: --script: item "stop" lacks the MS: before its command '
             "(see quillora-emu play --help)"),
            (["play", "--snapshot", "1e3:shot.png", song], 2,
             not_a_time % ("--snapshot", "1e3")),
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


class CommandLine(DeviceTest):
    """The parser's conventions: usage errors, --opt=value, -- before operands, --version,
    and the registry's printed values and files going back in."""

    def test_usage_errors_create_nothing(self):
        song = MUSIC + "Quiet Room.mp3"
        # (arguments, the command named in the error, the error)
        cases = [
            ([], "", "no command given"),
            (["dance"], "", "unknown command dance"),
            (["--bogus", "lyrics", song], "", "unknown option --bogus"),
            (["--device"], "", "--device: 1 required TEXT missing"),
            (["--locale", "fr-FR", "lyrics", song], "",
             "--locale: fr-FR not in {en-US,zh-CN,zh-TW}"),
            (["--overlay=maybe", "lyrics", song], "",
             "--overlay: maybe not in {yes,no,fail-allocate,fail-enable}"),
            (["lyrics"], "lyrics", "SONG is required"),
            (["lyrics", "--xml", song], "lyrics", "The following argument was not expected: --xml"),
            (["install", "now"], "install", "The following argument was not expected: now"),
            (["play", "--trace", "t.json", "--clock", "sundial", song], "play",
             "--clock: sundial not in {real,virtual}"),
            (["play", "--speed=0", song], "play", '--speed: "0" is not a number above 0, at most 1000'),
            (["play", "--tty=half", song], "play", "--tty: =full or no value expected"),
            (["play", "--tty", "--no-tty", song], "play", "--tty excludes --no-tty"),
            (["play", "--record", "r.png", "--snapshot", "100", song], "play",
             "--snapshot: MS:FILE expected"),
            (["play", "--script", "100:dance", song], "play",
             '--script: item "100:dance": unknown script command dance'),
            (["reg"], "reg", "no command given"),
            (["reg", "frob"], "reg", "unknown command frob"),
            (["reg", "get", "HKXY\\SOFTWARE"], "reg get", "KEY: unknown registry root in key: "
             "HKXY\\SOFTWARE (use HKLM, HKCU, HKCR or their full names)"),
            (["reg", "set", SETTINGS, "X", "qword:1"], "reg set",
             'VALUE: unknown value type or bad value: qword:1 (use "TEXT", sz:TEXT, dword:N, '
             "hex:BYTES or hex(TYPE):BYTES)"),
            (["reg", "set", SETTINGS, "X", "dword:4294967296"], "reg set",
             "VALUE: not a 32-bit number: dword:4294967296"),
            (["reg", "set", SETTINGS, "X", '"unterminated'], "reg set",
             'VALUE: unknown value type or bad value: "unterminated (use "TEXT", sz:TEXT, '
             "dword:N, hex:BYTES or hex(TYPE):BYTES)"),
            (["reg", "set", "HKLM", "X", "dword:1"], "reg set",
             "KEY: values cannot be written at a registry root"),
            (["reg", "delete", "HKCU"], "reg delete", "KEY: a registry root cannot be deleted"),
            (["reg", "import", "missing.reg"], "reg import", "FILE: no such file: missing.reg"),
            (["post", ""], "post",
             "NAME: a message name of 1 to 255 characters on one line is expected"),
        ]
        for args, command, error in cases:
            with self.subTest(args=args):
                result = self.device.run(*args)
                named = command + ": " if command else ""
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (2, "", "quillora-emu: %s%s (see quillora-emu %s--help)\n"
                                  % (named, error, command + " " if command else "")))
                self.assertEqual(os.listdir(self.device.folder), [])

    def test_option_forms_and_operands(self):
        d = self.device
        version = subprocess.run([EMU, "--version"], capture_output=True, text=True)
        self.assertRegex(version.stdout, r"^quillora-emu \d+\.\d+\.\d+\n$")
        # --opt=value names the same device as --opt value; after -- a leading dash is an
        # operand's, here a value's name.
        subprocess.run([EMU, "--device=" + d.root, "reg", "set", "HKCU\\Dash", "--", "-lead",
                        "sz:x"], cwd=d.folder, check=True)
        self.assertEqual(d.run("reg", "get", "HKCU\\Dash", "--", "-lead", check=0).stdout,
                         '"x"\n')
        shutil.copy(os.path.join(d.root, "My Documents", "My Music", "Quiet Room.mp3"),
                    os.path.join(d.root, "-Quiet.mp3"))
        song = subprocess.run([EMU, "--device", ".", "lyrics", "--json", "--", "-Quiet.mp3"],
                              cwd=d.root, capture_output=True, text=True, check=True).stdout
        self.assertEqual(json.loads(song)["song"], "\\-Quiet.mp3")

    def test_every_printed_value_sets_back(self):
        d = self.device
        source, copy = "HKLM\\SOFTWARE\\Printed", "HKCU\\Pasted"
        with open(d.path("types.reg"), "w", encoding="utf-8") as f:
            f.write("[%s]\n" % source +
                    '"text"="a \\"quoted\\" C:\\\\path, 港口 \U0001F600"\n'
                    '"empty text"=""\n'
                    '"number"=dword:8000001e\n'
                    '"bytes"=hex:00,ff,7f\n'
                    '"no bytes"=hex:\n'
                    '"expandable"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\n'
                    '"list"=hex(7):61,00,00,00,62,00,00,00,00,00\n'
                    '"quad"=hex(b):01,02,03,04,05,06,07,08\n'
                    '"none"=hex(0):\n'
                    '"unterminated text"=hex(1):61,00\n'
                    '"short number"=hex(4):01,02\n'
                    '@="the default"\n')
        d.run("reg", "import", d.path("types.reg"), check=0)
        listed = d.run("reg", "get", source, check=0).stdout
        names = [line.split("=", 1)[0] for line in listed.splitlines()]
        self.assertEqual(len(names), 12)
        for name in names:
            name = "" if name == "@" else json.loads(name)
            with self.subTest(name=name):
                printed = d.run("reg", "get", source, name, check=0).stdout.rstrip("\n")
                d.run("reg", "set", copy, name, printed, check=0)
                self.assertEqual(d.run("reg", "get", copy, name, check=0).stdout, printed + "\n")
        self.assertEqual(d.run("reg", "get", copy, check=0).stdout, listed)
        # dword: with eight digits is the printed hexadecimal; shorter ones count in decimal.
        for typed, printed in [("dword:00000010", "dword:00000010"), ("dword:10", "dword:0000000a"),
                               ("dword:0x10", "dword:00000010")]:
            d.run("reg", "set", copy, "typed", typed, check=0)
            self.assertEqual(d.run("reg", "get", copy, "typed", check=0).stdout, printed + "\n")

    def test_import_encodings_and_standard_input(self):
        d = self.device
        body = '\r\n[HKCU\\Imported]\r\n"text"="雨 \U0001F600"\r\n'
        new = "Windows Registry Editor Version 5.00\r\n" + body
        expected = '"text"="雨 \U0001F600"\n'
        # (device locale, file bytes, what the key then holds)
        cases = [
            ("en-US", b"\xff\xfe" + new.encode("utf-16-le"), expected),
            ("en-US", b"\xfe\xff" + new.encode("utf-16-be"), expected),
            ("en-US", b"\xef\xbb\xbf" + ("REGEDIT4\n" + body).encode(), expected),
            # Without a byte order mark REGEDIT4 is text of the device's code page, and so
            # are its expandable texts and text lists.
            ("en-US", ('REGEDIT4\r\n\r\n[HKCU\\Imported]\r\n"text"="Café"\r\n'
                       '"path"=hex(2):25,54,00\r\n"list"=hex(7):e9,00,00\r\n').encode("cp1252"),
             '"text"="Café"\n"path"=hex(2):25,00,54,00,00,00\n'
             '"list"=hex(7):e9,00,00,00,00,00\n'),
            ("zh-CN", 'REGEDIT4\n[HKCU\\Imported]\n"text"="港口"\n'.encode("gbk"),
             '"text"="港口"\n'),
        ]
        for locale, data, holds in cases:
            with self.subTest(locale=locale, start=data[:12]):
                d.run("reg", "delete", "HKCU\\Imported")
                with open(d.path("file.reg"), "wb") as f:
                    f.write(data)
                d.run("--locale", locale, "reg", "import", d.path("file.reg"), check=0)
                self.assertEqual(d.run("reg", "get", "HKCU\\Imported", check=0).stdout, holds)

        piped = subprocess.run([EMU, "--device", d.root, "reg", "import", "-"],
                               input=("[HKCU\\Piped]\n\"n\"=dword:00000002\n").encode(),
                               capture_output=True)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertEqual(d.run("reg", "get", "HKCU\\Piped", check=0).stdout,
                         '"n"=dword:00000002\n')

        # A broken UTF-16 file names its line and changes nothing.
        before = d.run("reg", "export", check=0).stdout
        good = '[HKCU\\Broken]\n"a"="x"\n'.encode("utf-16-le")
        for data, line, why in [
                (good + "\"b\"=\"\ud800\"\n".encode("utf-16-le", "surrogatepass"), 3,
                 "a UTF-16 surrogate without its pair"),
                (good + b"\x41", 3, "the UTF-16 text ends in half a character")]:
            with self.subTest(why=why):
                with open(d.path("broken.reg"), "wb") as f:
                    f.write(b"\xff\xfe" + data)
                result = d.run("reg", "import", d.path("broken.reg"))
                self.assertEqual((result.returncode, result.stderr),
                                 (1, "quillora-emu: line %d of the registry file: %s\n"
                                  % (line, why)))
                self.assertEqual(d.run("reg", "export", check=0).stdout, before)


class Lyrics(DeviceTest):
    # (song, where its lyrics come from, a line it has)
    SONGS = [
        ("Harbour Lights.mp3", "lyrics file: \\My Documents\\My Music\\Harbour Lights.lrc",
         "[00:05.00] 海风把白天的声音吹远"),
        ("Paper Boats.mp3", "lyrics file: \\My Documents\\Lyrics\\Paper-Boats.lrc",
         "[00:08.50] one sank, one spun, one found the drain"),
        ("雨後的街燈.mp3", "lyrics file: \\My Documents\\Lyrics\\雨后的街灯.lrc",
         "[00:09.00] 腳步聲輕輕的"),
        ("Morning Tram.mp3", "lyrics: the song's APEv2 tag", "[00:13.00] I draw a sun"),
        ("Window Seat.mp3", "lyrics: the song's ID3v2 tag (USLT)", "[00:13.00] 下一站 还很远"),
        ("Lantern Walk.mp3", "lyrics: the song's Lyrics3 v2 tag", "[00:05.00] paper moons"),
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
        self.assertEqual(set(paper),
                         {"song", "hasLyrics", "delayTime", "source", "lrcPath", "lines"})
        self.assertEqual((paper["source"], quiet["source"]), ("file", "info"))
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
                self.assertTrue(1 <= len(tick["items"]) <= 3)
                for item in tick["items"]:
                    self.assertTrue(set(item) == {"text", "rect", "color"}
                                    and len(item["rect"]) == 4)
        positions = [tick["pos"] for tick in ticks]
        # A poll every 50 ms, the seek at 3 s of the run going to 9 s of the song, to the end.
        self.assertEqual(positions[:61], list(range(50, 3001, 50)) + [9050])
        self.assertGreaterEqual(positions[-1], 17000)
        texts = [item["text"] for tick in ticks if tick["drawn"] for item in tick["items"]]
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


class Trace(DeviceTest):
    """The trace of a run against the screen: the texts of a poll are where the trace puts
    them, in its colours, in the window and on the overlay, with the plug-in's labels."""
    AREA = (30, 3, 210, 23)  # the default "Lyrics Rect"

    def setUp(self):
        super().setUp()
        self.device.run("install", check=0)

    def play(self, song, snapshot_times, overlay):
        self.device.run("reg", "set", SETTINGS, "Lyrics Use Overlay",
                        "dword:%d" % overlay, check=0)
        trace = self.device.path("trace.json")
        args = ["play", "--clock", "virtual", "--speed", "10", "--no-tty", "--trace", trace,
                "--script", "%d:stop" % (max(snapshot_times) + 500)]
        for ms in snapshot_times:
            args += ["--snapshot", "%d:%s" % (ms, self.device.path("%d.png" % ms))]
        self.device.run(*args, MUSIC + song, check=0)
        return read_trace(trace)

    def assert_poll_on_screen(self, poll, path):
        from PIL import Image
        image = Image.open(path).convert("RGB")
        left, top, right, bottom = self.AREA

        def near(pixel, color):  # a COLORREF, through the screen's 5 or 6 bits a channel
            rgb = (color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF)
            return all(abs(p - c) <= 8 for p, c in zip(pixel, rgb))

        colors = {item["color"] for item in poll["items"]}
        for item in poll["items"]:
            l, t, r, b = item["rect"]
            columns = range(max(l, left), min(r, right))
            rows = range(max(t, top), min(b, bottom))
            if not columns or not rows:
                continue  # a call with no room to draw in
            inked = sum(near(image.getpixel((x, y)), item["color"])
                        for x in columns for y in rows)
            self.assertGreater(inked, 0, item)
        for x in range(240):
            for y in range(320):
                pixel = image.getpixel((x, y))
                for color in colors:
                    if not near(pixel, color):
                        continue
                    inside = left <= x < right and top <= y < bottom
                    self.assertTrue(inside, (x, y, color))
                    self.assertTrue(any(i["color"] == color and i["rect"][0] <= x < i["rect"][2]
                                        and i["rect"][1] <= y < i["rect"][3]
                                        for i in poll["items"]), (x, y, color, poll))

    def test_texts_are_where_the_trace_says_on_both_paths(self):
        # The title line starting beyond the area's right edge, the title going with the
        # first line, the first line going with the next, the two cross-fading (the current
        # one cut at the area's left edge), the next line sung.
        times = [100, 1000, 4000, 4300, 6000]
        for overlay in (0, 1):
            with self.subTest(overlay=overlay):
                polls = self.play("Harbour Lights.mp3", times, overlay)
                for poll in polls:
                    self.assertEqual(poll["song"], MUSIC + "Harbour Lights.mp3")
                    self.assertEqual("items" in poll, poll["drawn"])
                for ms in times:
                    # The screen at a time shows the last poll up to then that drew.
                    drawn = [p for p in polls if p["drawn"] and p["pos"] <= ms]
                    self.assertTrue(drawn)
                    self.assert_poll_on_screen(drawn[-1], self.device.path("%d.png" % ms))

    def test_labels_are_the_language_librarys(self):
        polls = self.play("Quiet Room.mp3", [3000], 0)
        drawn = [item["text"] for p in polls if p["drawn"] for item in p["items"]]
        self.assertIn("No lyrics for this song", drawn)
        out = self.device.run("lyrics", "--json", MUSIC + "Quiet Room.mp3", check=0).stdout
        lines = {line["text"] for line in json.loads(out)["lines"]}
        self.assertLessEqual(set(drawn), lines)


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


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def apng_frames(path):
    """The (width, height, x, y, delay ms) of each frame of an animated PNG, from its fcTL
    chunks."""
    data = read_bytes(path)
    frames, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"fcTL":
            _, width, height, x, y, num, den = struct.unpack(">5I2H", data[at + 8:at + 32])
            frames.append((width, height, x, y, 1000 * num / den))
        at += 12 + length
    return frames


def picture_at(path, ms):
    """The picture an animated PNG shows `ms` after it starts."""
    from PIL import Image
    with Image.open(path) as image:
        shown = 0
        for frame in range(image.n_frames):
            image.seek(frame)
            shown += image.info["duration"]
            if shown > ms:
                break
        return image.convert("RGB")


class DeviceClock(DeviceTest):
    """The whole device on the virtual clock: runs that repeat exactly, frame by frame, songs
    the player cannot open, and output files checked before the run starts."""

    def setUp(self):
        super().setUp()
        self.device.run("install", check=0)

    def play(self, *args, **options):
        return self.device.run("play", "--clock", "virtual", "--no-tty", *args, **options)

    def test_runs_repeat_exactly_across_a_song_change(self):
        from PIL import Image, ImageChops
        songs = [MUSIC + "Morning Tram.mp3", MUSIC + "Harbour Lights.mp3"]
        runs = []
        for run in range(2):
            files = [self.device.path("%s%d" % (name, run))
                     for name in ("run.png", "trace.json", "early.png", "late.png")]
            self.play("--record", files[0], "--trace", files[1], "--snapshot", "6050:" + files[2],
                      "--snapshot", "25000:" + files[3], "--script", "3000:seek=9000", *songs,
                      check=0)
            runs.append([read_bytes(name) for name in files])
        self.assertEqual(runs[0], runs[1])

        # The second song follows the first at once; both are polled every 50 ms throughout.
        polls = read_trace(self.device.path("trace.json0"))
        played = [poll["song"] for poll in polls]
        change = played.index(songs[1])
        self.assertEqual(played, [songs[0]] * change + [songs[1]] * (len(polls) - change))
        self.assertLess(polls[change]["pos"], 50)
        self.assertGreater(polls[change - 1]["pos"], 17000)
        self.assertGreater(polls[-1]["pos"], 17000)

        # Drawn frame over frame, the recording shows at each snapshot's time what the snapshot
        # shows; after the first frame, each holds only the area that changed, and most of the
        # run is in frames of 100 ms or less.
        record = self.device.path("run.png0")
        for shot, ms in (("early.png0", 6050), ("late.png0", 25000)):
            with self.subTest(snapshot=ms):
                with Image.open(self.device.path(shot)) as expected:
                    self.assertIsNone(ImageChops.difference(picture_at(record, ms),
                                                            expected.convert("RGB")).getbbox())
        frames = apng_frames(record)
        self.assertEqual(frames[0][:4], (240, 320, 0, 0))
        self.assertTrue(all(w * h < 240 * 320 // 2 for w, h, x, y, _ in frames[1:]))
        short = sum(delay for *_, delay in frames if delay <= 100)
        self.assertGreater(short, 0.9 * sum(delay for *_, delay in frames))

    def test_silent_audio_plays_to_the_end_with_the_same_trace(self):
        # The virtual clock is silent either way: --audio none changes nothing the plug-in
        # reads, a poll every 50 ms up to the 14.076 s that the song decodes to.
        song = MUSIC + "Quiet Room.mp3"
        traces = []
        for audio in ([], ["--audio", "none"]):
            trace = self.device.path("trace%d.json" % len(traces))
            self.device.run(*audio, "play", "--clock", "virtual", "--no-tty", "--trace", trace,
                            song, check=0)
            traces.append(read_bytes(trace))
        self.assertEqual(traces[0], traces[1])
        polls = read_trace(self.device.path("trace1.json"))
        self.assertEqual({poll["song"] for poll in polls}, {song})
        self.assertEqual([poll["pos"] for poll in polls], list(range(50, 14076, 50)))

    def test_songs_that_cannot_be_opened(self):
        with open(os.path.join(self.device.root, "My Documents", "Notes.mp3"), "w") as f:
            f.write("a shopping list, not a song\n")
        bad, good = "\\My Documents\\Notes.mp3", MUSIC + "Quiet Room.mp3"
        skipped = "quillora-emu: cannot open the song %s; skipped\n" % bad
        # (songs, exit code, stderr, the songs the trace shows)
        cases = [
            ([bad], 1, "quillora-emu: cannot open the song %s\n" % bad, []),
            ([bad, bad], 1, "quillora-emu: none of the 2 songs can be opened\n", []),
            ([bad, good, bad], 0, skipped * 2, [good]),
        ]
        trace = self.device.path("trace.json")
        for songs, code, error, traced in cases:
            with self.subTest(songs=songs):
                result = self.play("--trace", trace, *songs, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (code, error))
                self.assertEqual(sorted({poll["song"] for poll in read_trace(trace)}), traced)

    def test_output_files_are_checked_before_the_run(self):
        song = MUSIC + "Harbour Lights.mp3"
        missing = self.device.path("missing")
        trace = self.device.path("trace.json")
        # (arguments, the one line on stderr)
        cases = [
            (["--trace", os.path.join(missing, "t.json")],
             "cannot write the trace %s/t.json: there is no folder %s" % (missing, missing)),
            (["--trace", trace, "--record", self.device.folder],
             "cannot write the picture %s: that is a folder" % self.device.folder),
            (["--trace", trace, "--snapshot", "100:" + os.path.join(missing, "s.png")],
             "cannot write the snapshot %s/s.png: there is no folder %s" % (missing, missing)),
        ]
        before = sorted(os.listdir(self.device.folder))
        for args, error in cases:
            with self.subTest(args=args):
                result = self.play(*args, song)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, "quillora-emu: %s\n" % error))
                self.assertEqual(sorted(os.listdir(self.device.folder)), before)

        # A snapshot after the run's end fails the run, which has still written its trace.
        shot = self.device.path("late.png")
        result = self.play("--trace", trace, "--snapshot", "99000:" + shot, "--script",
                           "2000:stop", song)
        self.assertEqual((result.returncode, result.stderr),
                         (1, "quillora-emu: the run ended before 99000 ms: no snapshot %s\n"
                          % shot))
        self.assertFalse(os.path.exists(shot))
        self.assertEqual(read_trace(trace)[-1]["pos"], 2000)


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
        out = device.run("play", "--clock", "virtual", "--tty", "--record",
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
