#!/usr/bin/env python3
"""Writes the manual page of quillora-emu from its help texts, gzip-compressed.

usage: manpage.py PROGRAM OUTPUT.1.gz

The page holds the program's --help text and, one section each, the --help text of every
command that the program's help lists.
"""
import gzip
import re
import subprocess
import sys


def help_text(program, *args):
    return subprocess.run([program, *args], check=True, capture_output=True,
                          text=True).stdout


def roff(text):
    """Text shown as it stands, in a no-fill block."""
    lines = []
    for line in text.rstrip("\n").split("\n"):
        line = line.replace("\\", "\\e").replace("-", "\\-")
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return ".nf\n" + "\n".join(lines) + "\n.fi\n"


def main():
    program, output = sys.argv[1:]
    version = help_text(program, "--version").split()[-1]
    overview = help_text(program, "--help")
    listing = overview.split("commands", 1)[1]
    commands = re.findall(r"^  ([a-z]+)\b", listing, re.M)
    if not commands:
        sys.exit("manpage.py: the help text lists no commands")
    page = [f'.TH QUILLORA\\-EMU 1 "" "quillora-emu {version}" "User Commands"\n',
            ".SH NAME\nquillora\\-emu \\- the emulated handheld with the lyrics plug-in\n",
            ".SH SYNOPSIS\n", roff(overview.split("\n\n", 1)[0]),
            ".SH DESCRIPTION\n", roff(overview.split("\n\n", 1)[1]),
            ".SH COMMANDS\n"]
    for command in commands:
        page += [f".SS {command}\n", roff(help_text(program, command, "--help"))]
    with open(output, "wb") as out, \
            gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as gz:
        gz.write("".join(page).encode())


if __name__ == "__main__":
    main()
