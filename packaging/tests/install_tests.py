#!/usr/bin/env python3
"""The installed tree as other programs and users meet it.

usage: install_tests.py BUILD_DIR

Installs the build into a temporary prefix and checks its layout and that no build path
survives in it, builds a C program with pkg-config and a C++ program with
find_package(Mivora) against it alone and runs them, runs the emulator of a prefix that was
moved after installing, and makes the Debian package and checks its contents.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = None
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
VERSION = None


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


def install(prefix):
    run("cmake", "--install", BUILD, "--prefix", prefix)


def dynamic_section(path):
    """NEEDED, SONAME and RUNPATH entries of an ELF file, as (tag, value) pairs."""
    entries = []
    for line in run("readelf", "-d", path).splitlines():
        found = re.search(r"\((NEEDED|SONAME|RUNPATH|RPATH)\)\s+.*\[(.*)\]", line)
        if found:
            entries.append((found.group(1), found.group(2)))
    return entries


def emulator_lyrics(prefix, device, song):
    output = run(os.path.join(prefix, "bin", "quillora-emu"), "--device", device, "lyrics",
                 "--json", song)
    return [json.loads(line) for line in output.splitlines()]


SAMPLE_SONG = "\\My Documents\\My Music\\Harbour Lights.mp3"

# What an installed tree holds, relative to its prefix.
EXPECTED_FILES = [
    "bin/quillora-emu",
    "lib/quillora/Mivora.dll",
    "lib/quillora/Quillora.dll",
    "lib/quillora/libwce.so",
    "lib/quillora/libwce.so.0",
    "lib/quillora/lang/0409/QUENDAR.dll",
    "lib/quillora/lang/0804/QUENDAR.dll",
    "lib/quillora/lang/0404/QUENDAR.dll",
    "include/quillora/wce/windows.h",
    "include/quillora/mivora/mivora.h",
    "include/quillora/quillora/quillora.h",
    "share/quillora/device/My Documents/My Music/Harbour Lights.mp3",
    "share/quillora/device/My Documents/My Music/Harbour Lights.lrc",
    "share/man/man1/quillora-emu.1.gz",
    "lib/pkgconfig/wce.pc",
    "lib/pkgconfig/mivora.pc",
    "lib/pkgconfig/quillora.pc",
    "lib/cmake/Wce/WceConfig.cmake",
    "lib/cmake/Mivora/MivoraConfig.cmake",
    "lib/cmake/Mivora/MivoraConfigVersion.cmake",
    "lib/cmake/Quillora/QuilloraConfig.cmake",
]


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="quillora-install-")
        cls.prefix = os.path.join(cls.scratch, "prefix")
        install(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_layout_and_versioned_platform_library(self):
        for relative in EXPECTED_FILES:
            self.assertTrue(os.path.isfile(self.path(relative)), relative)
        real = f"libwce.so.{VERSION}"
        self.assertEqual(os.readlink(self.path("lib/quillora/libwce.so")), "libwce.so.0")
        self.assertEqual(os.readlink(self.path("lib/quillora/libwce.so.0")), real)
        self.assertIn(("SONAME", "libwce.so.0"), dynamic_section(self.path("lib/quillora/" + real)))
        mivora = dynamic_section(self.path("lib/quillora/Mivora.dll"))
        self.assertIn(("SONAME", "Mivora.dll"), mivora)
        self.assertIn(("NEEDED", "libwce.so.0"), mivora)
        self.assertIn(("RUNPATH", "$ORIGIN"), mivora)
        emulator = dynamic_section(self.path("bin/quillora-emu"))
        self.assertIn(("RUNPATH", "$ORIGIN/../lib/quillora"), emulator)
        self.assertIn(("NEEDED", "Mivora.dll"), emulator)

    def test_no_build_path_in_any_file(self):
        build_paths = {os.path.realpath(BUILD).encode(), SOURCE.encode()}
        for folder, _, names in os.walk(self.prefix):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    continue
                with open(path, "rb") as file:
                    content = file.read()
                for build_path in build_paths:
                    self.assertNotIn(build_path, content, path)
        for relative in ["bin/quillora-emu", "lib/quillora/Quillora.dll"]:
            for tag, value in dynamic_section(self.path(relative)):
                self.assertNotIn(SOURCE, value, relative)

    def test_emulator_version_and_manual(self):
        output = run(self.path("bin/quillora-emu"), "--version")
        self.assertEqual(output, f"quillora-emu {VERSION}\n")
        page = run("gzip", "-dc", self.path("share/man/man1/quillora-emu.1.gz"))
        self.assertTrue(page.startswith(".TH QUILLORA\\-EMU 1"))
        for command in ["install", "play", "lyrics", "reg", "post"]:
            self.assertIn(f".SS {command}\n", page)

    def test_c_program_with_pkg_config(self):
        environment = dict(os.environ, PKG_CONFIG_PATH=self.path("lib/pkgconfig"))
        self.assertEqual(run("pkg-config", "--modversion", "mivora", env=environment).strip(),
                         VERSION)
        flags = run("pkg-config", "--cflags", "--libs", "mivora", "quillora",
                    env=environment).split()
        self.assertFalse([flag for flag in flags if SOURCE in flag], flags)
        program = os.path.join(self.scratch, "c-consumer")
        run("cc", "-std=c11", "-Wall", "-Wextra", "-Werror", os.path.join(HERE, "consumer.c"),
            "-o", program, *flags)
        self.assertIn("all checks passed", run(program))

    def test_cxx_program_with_find_package(self):
        build = os.path.join(self.scratch, "cxx-consumer")
        # No build run path: the program finds the libraries through the imported target's.
        run("cmake", "-S", os.path.join(HERE, "consumer"), "-B", build, "-G", "Ninja",
            f"-DCMAKE_PREFIX_PATH={self.prefix}", "-DCMAKE_SKIP_BUILD_RPATH=ON")
        run("cmake", "--build", build)
        self.assertIn("all checks passed", run(os.path.join(build, "consumer")))

    def test_moved_emulator_plays_its_sample_device(self):
        installed = os.path.join(self.scratch, "installed")
        moved = os.path.join(self.scratch, "moved")
        install(installed)
        os.rename(installed, moved)
        device = os.path.join(self.scratch, "moved-device")
        songs = emulator_lyrics(moved, device, SAMPLE_SONG)
        self.assertEqual(len(songs), 1)
        self.assertEqual(songs[0]["hasLyrics"], 1)
        self.assertTrue(songs[0]["lines"])
        run(os.path.join(moved, "bin", "quillora-emu"), "--device", device, "install")
        self.assertTrue(os.path.isfile(os.path.join(device, "Windows", "Quillora.dll")))


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="quillora-deb-")
        run("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.scratch)
        cls.package = os.path.join(cls.scratch, f"quillora_{VERSION}_amd64.deb")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_contents_and_dependencies(self):
        listing = run("dpkg-deb", "--contents", self.package)
        # "mode owner size date time ./path[ -> target]"
        paths = {line.split(maxsplit=5)[5].split(" -> ")[0].removeprefix("./")
                 for line in listing.splitlines()}
        for relative in EXPECTED_FILES:
            self.assertIn("usr/" + relative, paths)
        self.assertFalse([path for path in paths if "/build/" in path or "tests" in path])
        depends = run("dpkg-deb", "--field", self.package, "Depends")
        for package in ["libc6", "libstdc++6", "libpng16-16", "zlib1g", "unifont"]:
            self.assertRegex(depends, rf"(^|, ){re.escape(package)}\b")

    @unittest.skipUnless(os.geteuid() == 0, "dpkg installs as root only")
    def test_installs_into_a_throwaway_root_and_plays(self):
        root = os.path.join(self.scratch, "root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ["info", "updates", "triggers"]:
            os.makedirs(os.path.join(admin, folder))
        open(os.path.join(admin, "status"), "w").close()
        # The throwaway root holds no other package, so its dependencies are the host's, and
        # the package is only unpacked: configuring it runs nothing but ldconfig.
        run("dpkg", f"--root={root}", "--force-depends", "--log=/dev/null", "--unpack",
            self.package)
        status = run("dpkg-query", f"--admindir={admin}", "-W", "-f=${Status}", "quillora")
        self.assertEqual(status, "install ok unpacked")
        prefix = os.path.join(root, "usr")
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share/quillora/device/My Documents",
                                                    "My Music/Harbour Lights.mp3")))
        songs = emulator_lyrics(prefix, os.path.join(self.scratch, "device"), SAMPLE_SONG)
        self.assertEqual(songs[0]["hasLyrics"], 1)


def main():
    global BUILD, VERSION
    BUILD = os.path.abspath(sys.argv.pop(1))
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        VERSION = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache.read(), re.M).group(1)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
