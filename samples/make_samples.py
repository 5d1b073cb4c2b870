#!/usr/bin/python3
"""Generates the songs and lyrics of the sample device in samples/device.

Each song is a short chord (sox) encoded as low-bitrate mono MPEG audio (lame); its lyrics
are written beside it, into the lyrics folder, or into one of its tags (mutagen for ID3v2
and APEv2, by hand for Lyrics3 v2 and ID3v1). All texts are original. Run it again after
changing a text; the generated files are committed, so the demo needs none of these tools.
"""
import os
import shutil
import struct
import subprocess
import tempfile

from mutagen.apev2 import APEv2
from mutagen.id3 import ID3, TIT2, TPE1, USLT

HERE = os.path.dirname(os.path.abspath(__file__))
MUSIC = os.path.join(HERE, "device", "My Documents", "My Music")
LYRICS = os.path.join(HERE, "device", "My Documents", "Lyrics")


def lrc(lines, head=()):
    """LRC text from (seconds, text) pairs, after the optional header tags."""
    out = list(head)
    for seconds, text in lines:
        out.append("[%02d:%05.2f]%s" % (seconds // 60, seconds % 60, text))
    return "\r\n".join(out) + "\r\n"


# Harbour Lights: simplified Chinese, an LRC beside the song in GBK.
HARBOUR = lrc([
    (1.0, "港口的灯一盏一盏亮起"),
    (5.0, "海风把白天的声音吹远"),
    (9.0, "渔船慢慢靠岸"),
    (13.0, "我数着水面上的光点"),
    (17.0, "等你从雾里走回来"),
], head=("[ti:港口的灯]", "[ar:小纸灯乐队]"))

# Paper Boats: English, UTF-16 in the lyrics folder as "Paper-Boats.lrc", half a second late.
PAPER = lrc([
    (0.5, "We folded boats from yesterday's news"),
    (4.5, "and sent them down the gutter stream"),
    (8.5, "one sank, one spun, one found the drain"),
    (12.5, "the last one sailed into a dream"),
    (16.5, "paper boats, paper boats, carry me home"),
], head=("[ti:Paper Boats]", "[offset:500]"))

# 雨後的街燈: traditional Chinese in Big5; the file is named in simplified characters.
RAIN = lrc([
    (1.0, "雨停了 街燈還亮著"),
    (5.0, "水窪裡有另一座城市"),
    (9.0, "腳步聲輕輕的"),
    (13.0, "像怕吵醒了夜晚"),
    (17.0, "我們撐著一把傘回家"),
])

# Morning Tram: English in an APEv2 item.
TRAM = lrc([
    (1.0, "The morning tram rings twice at the corner"),
    (5.0, "bread in a bag and a ticket to nowhere"),
    (9.0, "windows fogged with everybody's breath"),
    (13.0, "I draw a sun and the city wakes"),
])

# Window Seat: simplified Chinese in an ID3v2 USLT frame.
WINDOW = lrc([
    (1.0, "靠窗的座位留给我"),
    (5.0, "田野一块一块往后退"),
    (9.0, "耳机里只有风的声音"),
    (13.0, "下一站 还很远"),
])

# Lantern Walk: English in a Lyrics3 v2 block.
LANTERN = lrc([
    (1.0, "Lanterns on a string across the lane"),
    (5.0, "paper moons that sway and never fall"),
    (9.0, "we walk until the candles burn down low"),
    (13.0, "and count the windows glowing on the hill"),
])

# (file name, seconds, chord in Hz)
SONGS = [
    ("Harbour Lights.mp3", 22, (220, 277)),
    ("Paper Boats.mp3", 21, (247, 330)),
    ("雨後的街燈.mp3", 22, (196, 294)),
    ("Morning Tram.mp3", 18, (262, 392)),
    ("Window Seat.mp3", 18, (233, 349)),
    ("Lantern Walk.mp3", 18, (208, 311)),
    ("Quiet Room.mp3", 14, (175, 262)),
]


def id3v1(title, artist, album, year, comment, genre=12):
    def field(text, size):
        data = text.encode("latin-1")[:size]
        return data + b"\0" * (size - len(data))
    return (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
            field(comment, 30) + bytes([genre]))


def lyrics3(text):
    """A Lyrics3 v2 block with an IND field (lyrics present, no timestamps field) and LYR."""
    body = text.encode("latin-1")
    fields = b"IND00002" + b"10" + b"LYR" + b"%05d" % len(body) + body
    block = b"LYRICSBEGIN" + fields
    return block + b"%06d" % len(block) + b"LYRICS200"


def make_song(path, seconds, chord, work):
    wav = os.path.join(work, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", wav, "synth", str(seconds),
                    "sine", str(chord[0]), "sine", str(chord[1]), "remix", "-",
                    "tremolo", "3", "40", "fade", "0.5", str(seconds), "1", "gain", "-8"],
                   check=True)
    subprocess.run(["lame", "--quiet", "-m", "m", "-b", "8", "--resample", "16", wav, path],
                   check=True)


def main():
    for folder in (MUSIC, LYRICS):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    with tempfile.TemporaryDirectory() as work:
        for name, seconds, chord in SONGS:
            make_song(os.path.join(MUSIC, name), seconds, chord, work)

    def music(name):
        return os.path.join(MUSIC, name)

    with open(music("Harbour Lights.lrc"), "wb") as f:
        f.write(HARBOUR.encode("gbk"))
    with open(os.path.join(LYRICS, "Paper-Boats.lrc"), "wb") as f:
        f.write(PAPER.encode("utf-16"))  # with its byte order mark
    with open(os.path.join(LYRICS, "雨后的街灯.lrc"), "wb") as f:
        f.write(RAIN.encode("big5"))

    ape = APEv2()
    ape["Title"] = "Morning Tram"
    ape["LYRICS"] = TRAM
    ape.save(music("Morning Tram.mp3"))

    tags = ID3()
    tags.add(TIT2(encoding=1, text="Window Seat"))
    tags.add(TPE1(encoding=1, text="The Tin Kettles"))
    tags.add(USLT(encoding=1, lang="chi", desc="", text=WINDOW))
    tags.save(music("Window Seat.mp3"), v2_version=3)

    with open(music("Lantern Walk.mp3"), "ab") as f:
        f.write(lyrics3(LANTERN))
        f.write(id3v1("Lantern Walk", "The Tin Kettles", "Small Hours", "2026", "lyrics3"))
    with open(music("Quiet Room.mp3"), "ab") as f:
        f.write(id3v1("Quiet Room", "The Tin Kettles", "Small Hours", "2026",
                      "no words, only the hum"))


if __name__ == "__main__":
    main()
