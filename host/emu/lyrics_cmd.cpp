// `lyrics [--json] SONG...`: what a song's lyrics would be, and where they came from.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "emu.h"
#include "quillora/lyrics/lyrics_ctrl.h"
#include "quillora/lyrics/tags.h"
#include "quillora/plugin/quillora_plugin.h"

namespace emu {

namespace {

const char kLyricsHelp[] =
    "Opens each song as the plug-in does when the player opens it (the settings of the\n"
    "device registry in force) and prints where its lyrics came from and every line. A song\n"
    "without lyrics shows the lines of its information screen. --json prints one object per\n"
    "song: {\"song\", \"hasLyrics\", \"delayTime\", \"source\", \"lrcPath\", \"lines\": "
    "[{\"timeMs\",\n"
    "\"text\"}]}, with \"source\" one of \"file\" (the lyrics file lrcPath), \"ape\", \"id3v2\",\n"
    "\"lyrics3\" (the song's tag), \"info\" (the information screen) or \"none\" (a song type\n"
    "the plug-in does not open). SONG is a device path (\\My Documents\\...) or a host path\n"
    "inside the device.\n";

std::string TimeTag(INT ms) {
    char text[32];
    const char* sign = ms < 0 ? "-" : "";
    const long long magnitude = ms < 0 ? -static_cast<long long>(ms) : ms;
    std::snprintf(text, sizeof text, "[%s%02lld:%02lld.%02lld]", sign, magnitude / 60000,
                  magnitude / 1000 % 60, magnitude / 10 % 100);
    return text;
}

// The labels of the information screen from the language library beside the installed
// plug-in, as the plug-in takes them; the controller's built-in ones stay without it.
void LoadInstalledLabels(CLyricsCtrl& ctrl) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT,
                      u"CLSID\\{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}\\InprocServer32", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return;
    WCHAR module[MAX_PATH] = {};
    DWORD size = sizeof module - sizeof(WCHAR);
    const LONG status =
        RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(module), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return;
    LoadLanguageLabels(ctrl, module);
}

// The song's tags that the controller's embedded lyrics come from: the first of its readers,
// in the controller's order, whose text loads any line.
struct TagSource {
    const char* name;  // the JSON form's "source"
    const char* label; // the text form's
    BOOL (*read)(LPCWSTR, BYTE**, INT*, INT*);
};
const TagSource kTagSources[] = {{"ape", "the song's APEv2 tag", ReadApeLyrics},
                                 {"id3v2", "the song's ID3v2 tag (USLT)", ReadId3v2Lyrics},
                                 {"lyrics3", "the song's Lyrics3 v2 tag", ReadLyrics3Lyrics}};

const TagSource* EmbeddedSource(const std::u16string& song) {
    CLyricsCtrl scratch;
    for (const TagSource& source : kTagSources) {
        BYTE* text = nullptr;
        INT length = 0, codePage = 0;
        if (!source.read(song.c_str(), &text, &length, &codePage)) continue;
        scratch.hasLyrics = 0;
        if (codePage == LYRICS_CP_UTF16LE)
            scratch.ParseLyricsText(reinterpret_cast<const WCHAR*>(text), (length - 1) / 2);
        else
            scratch.LoadLyricsBytes(text, length, codePage);
        std::free(text);
        if (scratch.hasLyrics) return &source;
    }
    return nullptr;
}

void PrintSong(CLyricsCtrl& ctrl, const std::u16string& song, bool json) {
    ctrl.OpenSong(song.c_str());
    ctrl.ReloadSettings();
    const std::u16string lrcPath = ctrl.lrcPath;
    // Where the lines come from, as the controller tells it: its lyrics file, its tags or
    // the information screen.
    const TagSource* tag = ctrl.songOpen && ctrl.hasLyrics && lrcPath.empty()
                               ? EmbeddedSource(song)
                               : nullptr;
    const char* source = !ctrl.songOpen    ? "none"
                         : !ctrl.hasLyrics ? "info"
                         : !lrcPath.empty() ? "file"
                         : tag             ? tag->name
                                           : "tags";
    std::vector<const LyricsLine*> lines;
    for (int i = 0; i < ctrl.lyricsList.GetCount(); ++i)
        lines.push_back(static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(i)));
    if (json) {
        std::string out = "{\"song\": " + JsonString(song) +
                          ", \"hasLyrics\": " + std::to_string(ctrl.hasLyrics ? 1 : 0) +
                          ", \"delayTime\": " + std::to_string(ctrl.delayTime) +
                          ", \"source\": \"" + source + "\"" +
                          ", \"lrcPath\": " + JsonString(lrcPath) + ", \"lines\": [";
        for (size_t i = 0; i < lines.size(); ++i) {
            out += i ? ", " : "";
            out += "{\"timeMs\": " + std::to_string(lines[i]->timeMs) +
                   ", \"text\": " + JsonString(lines[i]->text) + "}";
        }
        std::cout << out << "]}\n";
    } else {
        std::cout << ToUtf8(song) << "\n";
        if (!ctrl.songOpen)
            std::cout << "  not a type of \"Lyrics File Type\": the plug-in shows nothing\n";
        else if (!ctrl.hasLyrics)
            std::cout << "  no lyrics: the information screen\n";
        else if (!lrcPath.empty())
            std::cout << "  lyrics file: " << ToUtf8(lrcPath) << "\n";
        else
            std::cout << "  lyrics: " << (tag ? tag->label : "in the song's tags") << "\n";
        std::cout << "  delay: " << ctrl.delayTime << " ms\n";
        for (const LyricsLine* line : lines)
            std::cout << "  " << TimeTag(line->timeMs) << " " << ToUtf8(line->text) << "\n";
    }
    ctrl.CloseSong();
}

} // namespace

CommandRun DefineLyrics(CLI::App& command) {
    command.footer(kLyricsHelp);
    struct Arguments {
        bool json = false;
        std::vector<std::string> songs;
    };
    const auto arguments = std::make_shared<Arguments>();
    command.add_flag("--json", arguments->json, "one JSON object per song");
    command.add_option("SONG", arguments->songs, "the songs")->type_name("")->required();
    return [arguments]() {
        std::vector<std::u16string> songs;
        for (const std::string& song : arguments->songs)
            songs.push_back(SongDevicePath(song));
        // One controller per song: the plug-in's controller opens one song at a time, and a
        // fresh one keeps a song's result independent of the songs before it.
        for (const std::u16string& song : songs) {
            CLyricsCtrl ctrl;
            LoadInstalledLabels(ctrl);
            PrintSong(ctrl, song, arguments->json);
        }
        return 0;
    };
}

} // namespace emu
