// `lyrics [--json] SONG...`: what a song's lyrics would be, and where they came from.
#include <cstdio>
#include <iostream>

#include "emu.h"
#include "quillora/lyrics/lyrics_ctrl.h"

namespace emu {

namespace {

const char kLyricsHelp[] =
    "usage: quillora-emu lyrics [--json] SONG...\n"
    "Opens each song as the plug-in does when the player opens it (the settings of the\n"
    "device registry in force) and prints where its lyrics came from and every line. A song\n"
    "without lyrics shows the lines of its information screen. --json prints one object per\n"
    "song and line: {\"song\", \"hasLyrics\", \"delayTime\", \"lrcPath\", \"lines\": "
    "[{\"timeMs\",\n"
    "\"text\"}]}. SONG is a device path (\\My Documents\\...) or a host path inside the device.\n";

std::string JsonString(const std::u16string& text) {
    std::string out = "\"";
    for (unsigned char c : ToUtf8(text)) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string TimeTag(INT ms) {
    char text[32];
    const char* sign = ms < 0 ? "-" : "";
    const long long magnitude = ms < 0 ? -static_cast<long long>(ms) : ms;
    std::snprintf(text, sizeof text, "[%s%02lld:%02lld.%02lld]", sign, magnitude / 60000,
                  magnitude / 1000 % 60, magnitude / 10 % 100);
    return text;
}

void PrintSong(CLyricsCtrl& ctrl, const std::u16string& song, bool json) {
    ctrl.OpenSong(song.c_str());
    ctrl.ReloadSettings();
    const std::u16string lrcPath = ctrl.lrcPath;
    std::vector<const LyricsLine*> lines;
    for (int i = 0; i < ctrl.lyricsList.GetCount(); ++i)
        lines.push_back(static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(i)));
    if (json) {
        std::string out = "{\"song\": " + JsonString(song) +
                          ", \"hasLyrics\": " + std::to_string(ctrl.hasLyrics ? 1 : 0) +
                          ", \"delayTime\": " + std::to_string(ctrl.delayTime) +
                          ", \"lrcPath\": " + JsonString(lrcPath) + ", \"lines\": [";
        for (size_t i = 0; i < lines.size(); ++i) {
            out += i ? ", " : "";
            out += "{\"timeMs\": " + std::to_string(lines[i]->timeMs) +
                   ", \"text\": " + JsonString(lines[i]->text) + "}";
        }
        std::cout << out << "]}\n";
    } else {
        std::cout << ToUtf8(song) << "\n";
        if (!ctrl.hasLyrics)
            std::cout << "  no lyrics: the information screen\n";
        else if (!lrcPath.empty())
            std::cout << "  lyrics file: " << ToUtf8(lrcPath) << "\n";
        else
            std::cout << "  lyrics: in the song's tags\n";
        std::cout << "  delay: " << ctrl.delayTime << " ms\n";
        for (const LyricsLine* line : lines)
            std::cout << "  " << TimeTag(line->timeMs) << " " << ToUtf8(line->text) << "\n";
    }
    ctrl.CloseSong();
}

} // namespace

int RunLyrics(const std::vector<std::string>& args) {
    bool json = false;
    std::vector<std::u16string> songs;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << kLyricsHelp;
            return 0;
        }
        if (arg == "--json")
            json = true;
        else if (StartsWith(arg, "--"))
            Usage("lyrics: unknown option " + arg);
        else
            songs.push_back(SongDevicePath(arg));
    }
    if (songs.empty()) Usage("lyrics: no song given");
    // One controller per song: the plug-in's controller opens one song at a time, and a
    // fresh one keeps a song's result independent of the songs before it.
    for (const std::u16string& song : songs) {
        CLyricsCtrl ctrl;
        PrintSong(ctrl, song, json);
    }
    return 0;
}

} // namespace emu
