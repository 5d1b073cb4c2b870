// `lyrics [--json] SONG...`: what a song's lyrics would be, and where they came from.
#include <cstdio>
#include <iostream>

#include "emu.h"
#include "quillora/lyrics/lyrics_ctrl.h"
#include "quillora/plugin/quillora_plugin.h"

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
    std::u16string library(module);
    library = library.substr(0, library.rfind(u'\\') + 1) + u"QUENDAR.dll";
    HMODULE strings = LoadLibraryW(library.c_str());
    if (!strings) return;
    static const UINT kIds[8] = {IDS_LABEL_NO_LYRICS, IDS_LABEL_SONG_NAME, IDS_LABEL_LYRICS_PATH,
                                 IDS_LABEL_ARTIST,    IDS_LABEL_TITLE,     IDS_LABEL_ALBUM,
                                 IDS_LABEL_YEAR,      IDS_LABEL_COMMENT};
    WCHAR texts[8][LYRICS_LABEL_CHARS - 1];
    const WCHAR* labels[8];
    for (int i = 0; i < 8; ++i)
        labels[i] = LoadStringW(strings, kIds[i], texts[i], LYRICS_LABEL_CHARS - 1) > 0 ? texts[i]
                                                                                        : nullptr;
    ctrl.SetLabels(labels[0], labels[1], labels[2], labels[3], labels[4], labels[5], labels[6],
                   labels[7]);
    FreeLibrary(strings);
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
        if (!ctrl.songOpen)
            std::cout << "  not a type of \"Lyrics File Type\": the plug-in shows nothing\n";
        else if (!ctrl.hasLyrics)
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
        LoadInstalledLabels(ctrl);
        PrintSong(ctrl, song, json);
    }
    return 0;
}

} // namespace emu
