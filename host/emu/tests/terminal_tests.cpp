// The pieces of play's terminal view that a pseudo-terminal run does not reach in every
// case: keys cut across reads, texts that must not move the cursor, the status line on a
// narrow terminal, the tags of unusual files, and the lyrics delay a key moves.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "keys.h"
#include "player.h"
#include "quillora/lyrics/settings.h"
#include "song_tags.h"
#include "terminal_view.h"
#include "wce/host.h"

namespace emu {
namespace {

// TakeKeys works on the buffer in place: it returns the keys it could complete, removes their
// bytes and leaves an unfinished escape sequence at the end. A lone ESC therefore stays, while ESC
// followed by q gives Quit, since that pair begins no sequence.
TEST(TakeKeys, KeysAndEscapeSequences) {
    using K = Key;
    // (bytes sent at once, keys, what stays for the next read)
    const struct {
        std::string bytes;
        std::vector<Key> keys;
        std::string left;
    } cases[] = {
        {" nNpP+-qQ",
         {K::PlayPause, K::Next, K::Next, K::Previous, K::Previous, K::LyricsLater,
          K::LyricsEarlier, K::Quit, K::Quit},
         ""},
        // Arrows in normal and application mode, and with a modifier; up and other keys count
        // for nothing.
        {"\x1b[C\x1b[D\x1bOC\x1b[1;5D\x1b[Ax",
         {K::SeekForward, K::SeekBack, K::SeekForward, K::SeekBack},
         ""},
        {"n\x1b[", {K::Next}, "\x1b["},
        {"\x1b", {}, "\x1b"},
        {"\x1bq", {K::Quit}, ""},
        // A sequence broken by a control byte: what follows is read as keys.
        {"\x1b[1\x01n", {K::Next}, ""},
    };
    for (const auto& c : cases) {
        // A copy, because the call shortens the string it is given and the message still has to
        // print the bytes as sent.
        std::string bytes = c.bytes;
        EXPECT_EQ(TakeKeys(bytes), c.keys) << c.bytes;
        EXPECT_EQ(bytes, c.left) << c.bytes;
    }
    // The same buffer is carried from one read to the next. The C completes the sequence kept from
    // the first call, so it must come out as SeekForward and not as a letter of its own.
    std::string split = "\x1b[";
    TakeKeys(split);
    split += "C";
    EXPECT_EQ(TakeKeys(split), std::vector<Key>{Key::SeekForward});
}

TEST(FitText, CellsAndControlCharacters) {
    // With width 5 the third wide character would bring the count from 4 to 6, so the text ends
    // one cell short rather than with half a character. In the broken text, e6 asks for three
    // bytes where two are left, so e6 and b5 each become a U+FFFD of one cell.
    const struct {
        std::string text;
        int width;
        std::string fitted;
    } cases[] = {
        {"abc", 2, "ab"},
        {"\xe6\xb5\xb7\xe9\xa3\x8e\xe5\x90\xb9", 5, "\xe6\xb5\xb7\xe9\xa3\x8e"}, // two cells each
        {"a\x1b[2J\tb\r", 10, "a [2J b "},
        {"\xff"
         "a\xe6\xb5",
         5,
         "\xef\xbf\xbd"
         "a\xef\xbf\xbd\xef\xbf\xbd"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitText(c.text, c.width), c.fitted) << c.text;
}

TEST(StatusLine, FitsTheWidthAndKeepsTheTime) {
    // At width 100 the bar has 100 / 5 = 20 cells, and 12.4 / 200 * 20 = 1.24 rounds to one full
    // block, with a light shade next to it.
    PlayStatus status{"paused", "Harbour Lights", "The Tin Kettles", 12.4, 200, ""};
    const std::string wide = StatusLine(status, 100);
    EXPECT_EQ(wide.rfind("paused  Harbour Lights - The Tin Kettles  ", 0), 0u) << wide;
    // A bar of 20 cells, 6 % of it done.
    EXPECT_NE(wide.find("00:12 / 03:20  \xe2\x96\x88\xe2\x96\x91"), std::string::npos) << wide;
    // Bytes, not cells: 80 ASCII characters and 20 bar cells of three UTF-8 bytes each, 140 in
    // all.
    EXPECT_EQ(wide.size(), 100 - 20 + 20 * 3u) << wide;
    for (int width : {100, 50, 30, 5}) {
        const std::string line = StatusLine(status, width);
        // Cutting a line to the width it was made for changes nothing only if it already fits and
        // holds no control characters.
        EXPECT_EQ(FitText(line, width), line) << width;
        // State, gap and time need 8 + 2 + 13 = 23 cells. At width 5 the final cut leaves only the
        // start of the state.
        if (width >= 30) {
            EXPECT_NE(line.find("00:12 / 03:20"), std::string::npos) << width;
        }
    }
    // Narrow: the bar goes before the song is cut.
    const std::string narrow = StatusLine(status, 50);
    EXPECT_EQ(narrow.find("\xe2\x96\x88"), std::string::npos) << narrow;
    // The song gets 50 - 8 - 2 - 13 = 27 cells.
    EXPECT_EQ(narrow, "paused  Harbour Lights - The Tin Ke  00:12 / 03:20");
    // With no duration the bar's fraction is set to 0, so nothing is divided by zero.
    status.duration = 0;
    EXPECT_NE(StatusLine(status, 80).find("00:12 / --:--"), std::string::npos);
}

// Seven bits to a byte, highest first, with the top bit clear. 200 becomes 0, 0, 1, 0x48, which a
// plain big-endian reader would take for 328; below 128 the two forms are alike.
std::string SyncsafeSize(size_t size) {
    return {char(size >> 21 & 0x7F), char(size >> 14 & 0x7F), char(size >> 7 & 0x7F),
            char(size & 0x7F)};
}
std::string BigEndian(size_t size, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char(size >> (8 * i) & 0xFF);
    return out;
}
// The tag size is syncsafe in every version, unlike the frame sizes, and leaves out the ten header
// bytes. The brace list keeps the zero bytes for revision and flags, at which a C string would
// end.
std::string Id3v2(int version, const std::string& frames) {
    return "ID3" + std::string{char(version), 0, 0} + SyncsafeSize(frames.size()) + frames;
}
// The size counts the content alone. Version 2 has no flag bytes, so its frame header is 6 bytes
// long instead of 10.
std::string Frame(int version, const std::string& id, const std::string& content) {
    if (version == 2) return id + BigEndian(content.size(), 3) + content;
    const std::string size =
        version == 4 ? SyncsafeSize(content.size()) : BigEndian(content.size(), 4);
    return id + size + std::string(2, '\0') + content;
}
// Size and flags are little-endian. Flags of 2 set a bit of the item type mask, so ReadApe does
// not take the value as text.
std::string ApeItem(const std::string& key, const std::string& value, uint32_t flags) {
    std::string item;
    for (uint32_t n : {uint32_t(value.size()), flags})
        for (int i = 0; i < 4; ++i)
            item += char(n >> (8 * i) & 0xFF);
    return item + key + '\0' + value;
}
// The size field covers the items and this 32-byte footer, which is how ReadApe finds the first
// item from the end of the tag.
std::string Ape(const std::string& items) {
    std::string footer = "APETAGEX";
    for (uint32_t n : {2000u, uint32_t(items.size() + 32), 2u, 0u})
        for (int i = 0; i < 4; ++i)
            footer += char(n >> (8 * i) & 0xFF);
    return items + footer + std::string(8, '\0');
}
// The title field ends at 3 + 30 = 33, where the artist begins; zeros fill the tag to its fixed
// 128 bytes.
std::string Id3v1(const std::string& title, const std::string& artist) {
    std::string tag = "TAG" + title;
    tag.resize(33, '\0');
    tag += artist;
    tag.resize(128, '\0');
    return tag;
}

TEST(ReadSongTags, TagLayouts) {
    const std::string audio(600, '\x55');
    const std::string padding(200, 'x'); // makes plain and syncsafe sizes differ
    // Texts with zero bytes inside need their length given. The cut frame has 10 header bytes and
    // 2 of content but claims 5, so the reader stops there.
    const struct {
        const char* fault;
        std::string file;
        SongTags tags;
    } cases[] = {
        {"version 4 sizes are syncsafe; UTF-16 big-endian and UTF-8 texts",
         Id3v2(4, Frame(4, "TXXX", padding) +
                      Frame(4, "TIT2", std::string("\x02\0N\0i\0g\0h\0t", 11)) +
                      Frame(4, "TPE1",
                            "\x03"
                            "Ana Liu")) +
             audio,
         {"Night", "Ana Liu"}},
        {"version 3 UTF-16 with a byte order mark; a second value is not shown",
         Id3v2(3, Frame(3, "TIT2", std::string("\x01\xff\xfeO\0n\0e\0\0\0T\0w\0o\0", 17))) + audio,
         {"One", ""}},
        {"version 2 frames have three-letter names",
         Id3v2(2, Frame(2, "TT2", std::string("\0Old Tune", 9)) +
                      Frame(2, "TP1", std::string("\0Band", 5))) +
             audio,
         {"Old Tune", "Band"}},
        {"a frame that runs past the tag is not read",
         Id3v2(3, Frame(3, "TIT2", std::string("\0Lost", 5)).substr(0, 12)) + audio,
         {"", ""}},
        {"a binary APE item is no title; the ID3v1 title after the APE tag is",
         audio + Ape(ApeItem("Title", "\x89PNG", 2) + ApeItem("ARTIST", "Mei", 0)) +
             Id3v1("Lamp", "Other"),
         {"Lamp", "Mei"}},
        {"ID3v1 texts in GB code page",
         audio + Id3v1("\xba\xa3\xb7\xe7", "The Tin Kettles"),
         {"\xe6\xb5\xb7\xe9\xa3\x8e", "The Tin Kettles"}},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of the statement, so the whole file is on disk
        // before it is read; each case replaces the last one's file.
        std::ofstream(std::string(WceGetDeviceRoot()) + "/song.mp3", std::ios::binary) << c.file;
        const SongTags tags = ReadSongTags(u"\\song.mp3");
        EXPECT_EQ(tags.title, c.tags.title) << c.fault;
        EXPECT_EQ(tags.artist, c.tags.artist) << c.fault;
    }
    EXPECT_EQ(ReadSongTags(u"\\missing.mp3").title, "");
}

// Reads the setting back through a key of its own, so the test sees what was stored and not a
// value the player holds.
INT StoredDelay() {
    HKEY key = OpenSettingsKey();
    const INT delay = ReadDelayTime(key);
    RegCloseKey(key);
    return delay;
}

TEST(ApplyKey, LyricsDelayGoesThroughTheSettingAndTheMessage) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"KeysTestWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, u"KeysTestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    // Registering the same text again gives the same number, so this matches the message whoever
    // else registers it.
    const UINT changed = RegisterWindowMessageW(u"Lyrics Setting Change");
    player::Options options;
    options.loadPlugins = false;
    player::Player player(options);

    // (stored before, key, stored after, notice): a later line is a larger delay; the delay
    // stops at the ends of its 32-bit range.
    const struct {
        INT before;
        Key key;
        INT after;
        const char* notice;
    } cases[] = {
        {500, Key::LyricsLater, 600, "lyrics delay +600 ms"},
        {50, Key::LyricsEarlier, -50, "lyrics delay -50 ms"},
        {100, Key::LyricsEarlier, 0, "lyrics delay 0 ms"},
        {INT_MAX - 10, Key::LyricsLater, INT_MAX, nullptr},
        {INT_MIN + 10, Key::LyricsEarlier, INT_MIN, nullptr},
    };
    for (const auto& c : cases) {
        WriteDelayTime(c.before);
        std::string notice;
        EXPECT_TRUE(ApplyKey(player, c.key, notice));
        EXPECT_EQ(StoredDelay(), c.after) << c.before;
        if (c.notice) {
            EXPECT_EQ(notice, c.notice);
        }
        // Removing the message matters: one left in the queue would let the next case pass without
        // its own.
        MSG message;
        EXPECT_TRUE(PeekMessageW(&message, window, changed, changed, PM_REMOVE)) << c.before;
    }
    std::string notice;
    // The delay keys return true and Quit returns false, which is how a caller can tell that the
    // run should end.
    EXPECT_FALSE(ApplyKey(player, Key::Quit, notice));
    // The window goes first, as a class cannot be unregistered while a window of it exists.
    DestroyWindow(window);
    UnregisterClassW(u"KeysTestWindow", nullptr);
}

} // namespace
} // namespace emu
