// Path and file-name utilities: the examples of each function as tables run through both
// twins, overlong inputs against a canary after a MAX_PATH destination, faults in the caller's
// memory, and the functions that reach the device's files and program path.
#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "mivora/mivora.h"
#include "wce/host.h"
#include "wce/module.h"

// The guarded functions' handler must be allowed to take SIGSEGV under the sanitizers.
extern "C" const char* __asan_default_options() {
    return "allow_user_segv_handler=1";
}

namespace {

std::string Narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

// A MAX_PATH destination followed by a canary that no function may touch.
template <class C> struct Guarded {
    static constexpr C kCanary = C(0x5A);
    std::vector<C> area = std::vector<C>(MAX_PATH + 16, kCanary);

    C* data() { return area.data(); }
    std::basic_string<C> text() const { return std::basic_string<C>(area.data()); }
    bool CanaryIntact() const {
        for (size_t i = MAX_PATH; i < area.size(); ++i) {
            if (area[i] != kCanary) return false;
        }
        return true;
    }
};

struct InPlaceCase {
    const char16_t* path;
    const char16_t* pathForm;
    const char16_t* fileForm;
};

TEST(Paths, FixToPathAndFileForm) {
    const InPlaceCase cases[] = {
        {u"", u"\\", u""},
        {u"\\", u"\\", u""},
        {u"\\Music", u"\\Music\\", u"\\Music"},
        {u"\\Music\\", u"\\Music\\", u"\\Music"},
        {u"\\Music\\\\", u"\\Music\\\\", u"\\Music\\"}, // only one backslash is removed
    };
    for (const InPlaceCase& c : cases) {
        const std::u16string path = c.path;
        const int length = static_cast<int>(path.size());
        Guarded<WCHAR> w;
        Guarded<char> a;
        path.copy(w.data(), path.size());
        w.data()[path.size()] = 0;
        Narrow(path).copy(a.data(), path.size());
        a.data()[path.size()] = 0;
        EXPECT_EQ(FixToPathNameW(w.data()), length);
        EXPECT_EQ(FixToPathNameA(a.data()), length);
        EXPECT_EQ(w.text(), c.pathForm) << Narrow(path);
        EXPECT_EQ(a.text(), Narrow(c.pathForm));

        std::u16string wide = path;
        std::string narrow = Narrow(path);
        EXPECT_EQ(FixToFileNameW(wide.data()), length);
        EXPECT_EQ(FixToFileNameA(narrow.data()), length);
        EXPECT_EQ(std::u16string(wide.c_str()), c.fileForm) << Narrow(path);
        EXPECT_EQ(std::string(narrow.c_str()), Narrow(c.fileForm));
    }
    EXPECT_EQ(FixToPathNameW(nullptr), 0);
    EXPECT_EQ(FixToFileNameA(nullptr), 0);
}

TEST(Paths, FixToPathFormNeverGrowsPastMaxPath) {
    for (int length : {MAX_PATH - 2, MAX_PATH - 1}) {
        Guarded<WCHAR> w;
        Guarded<char> a;
        for (int i = 0; i < length; ++i)
            w.data()[i] = u'a', a.data()[i] = 'a';
        w.data()[length] = 0;
        a.data()[length] = 0;
        EXPECT_EQ(FixToPathNameW(w.data()), length);
        EXPECT_EQ(FixToPathNameA(a.data()), length);
        // 258 characters take the backslash; 259 have no room for it.
        EXPECT_EQ(w.text().size(), size_t(MAX_PATH - 1));
        EXPECT_EQ(a.text().size(), size_t(MAX_PATH - 1));
        EXPECT_EQ(w.text().back() == u'\\', length == MAX_PATH - 2);
        EXPECT_TRUE(w.CanaryIntact() && a.CanaryIntact());
    }
}

struct PartsCase {
    const char16_t* path;
    const char16_t* shortName;
    const char16_t* extension;
    const char16_t* parent;
    const char16_t* lastComponent; // the name SpliteFileName gives
};

const PartsCase kPartsCases[] = {
    {u"\\Music\\a.mp3", u"a.mp3", u"mp3", u"\\Music\\", u"a.mp3"},
    {u"\\Storage Card\\Music\\a.mp3", u"a.mp3", u"mp3", u"\\Storage Card\\Music\\", u"a.mp3"},
    {u"a.mp3", u"a.mp3", u"mp3", u"\\", u"a.mp3"},
    {u"\\Music\\", u"", u"", u"\\", u"Music"},
    {u"\\Music\\Pop\\", u"", u"", u"\\Music\\", u"Pop"},
    {u"\\Music\\a.b.mp3", u"a.b.mp3", u"mp3", u"\\Music\\", u"a.b.mp3"},
    {u"\\Music.d\\song", u"song", u"", u"\\Music.d\\", u"song"},
    {u"\\Music\\song.abcdefghijkl", u"song.abcdefghijkl", u"abcdefghi", u"\\Music\\",
     u"song.abcdefghijkl"},
    {u"\\Music\\song.abcdefghi", u"song.abcdefghi", u"abcdefghi", u"\\Music\\", u"song.abcdefghi"},
    {u"\\a.mp3\\", u"", u"mp3", u"\\", u"a.mp3"}, // one trailing backslash ignored
    {u"\\a\\a", u"a", u"", u"\\a\\", u"a"},
    {u"\\Music\\\\", u"", u"", u"\\Music\\\\", u""}, // an empty last component
    {u"\\", u"", u"", u"\\", u""},
    {u"", u"", u"", u"\\", u""},
};

TEST(Paths, ShortNameExtensionAndParentOfBothTwins) {
    for (const PartsCase& c : kPartsCases) {
        const std::u16string path = c.path;
        const std::string narrowPath = Narrow(path);
        SCOPED_TRACE(narrowPath);
        WCHAR w[MAX_PATH], w2[MAX_PATH];
        char a[MAX_PATH], a2[MAX_PATH];

        EXPECT_TRUE(GetFileShortNameW(w, c.path));
        EXPECT_EQ(std::u16string(w), c.shortName);
        EXPECT_TRUE(GetFileShortNameA(a, narrowPath.c_str()));
        EXPECT_EQ(std::string(a), Narrow(c.shortName));

        GetFileExtNameW(w, c.path);
        EXPECT_EQ(std::u16string(w), c.extension);
        GetFileExtNameA(a, narrowPath.c_str());
        EXPECT_EQ(std::string(a), Narrow(c.extension));

        EXPECT_TRUE(GetFileParentDirW(w, c.path));
        EXPECT_EQ(std::u16string(w), c.parent);
        EXPECT_TRUE(GetFileParentDirA(a, narrowPath.c_str()));
        EXPECT_EQ(std::string(a), Narrow(c.parent));

        EXPECT_TRUE(SpliteFileNameW(w, w2, c.path));
        EXPECT_EQ(std::u16string(w), c.parent);
        EXPECT_EQ(std::u16string(w2), c.lastComponent);
        EXPECT_TRUE(SpliteFileNameA(a, a2, narrowPath.c_str()));
        EXPECT_EQ(std::string(a), Narrow(c.parent));
        EXPECT_EQ(std::string(a2), Narrow(c.lastComponent));
        EXPECT_TRUE(SpliteFileNameW(nullptr, w2, c.path));
        EXPECT_EQ(std::u16string(w2), c.lastComponent);
        EXPECT_TRUE(SpliteFileNameA(a, nullptr, narrowPath.c_str()));
        EXPECT_EQ(std::string(a), Narrow(c.parent));
    }
}

TEST(Paths, ResultsMayReplaceTheirSource) {
    WCHAR path[MAX_PATH] = u"\\Music\\Pop\\a.mp3";
    EXPECT_TRUE(GetFileShortNameW(path, path));
    EXPECT_EQ(std::u16string(path), u"a.mp3");
    WCHAR folder[MAX_PATH] = u"\\Music\\Pop\\a.mp3";
    EXPECT_TRUE(GetFileParentDirW(folder, folder));
    EXPECT_EQ(std::u16string(folder), u"\\Music\\Pop\\");
    EXPECT_TRUE(CombinePathNameW(folder, folder, u"a.lrc"));
    EXPECT_EQ(std::u16string(folder), u"\\Music\\Pop\\a.lrc");
    WCHAR ext[MAX_PATH] = u"\\Music\\a.mp3";
    GetFileExtNameW(ext, ext);
    EXPECT_EQ(std::u16string(ext), u"mp3");
    WCHAR song[MAX_PATH] = u"song.mp3";
    SetFileExtNameW(song, song + 4); // the extension ".mp3" lies inside the path
    EXPECT_EQ(std::u16string(song), u"song.mp3");
}

TEST(Paths, SetExtension) {
    const struct {
        const char16_t* path;
        const char16_t* extension;
        const char16_t* result;
    } cases[] = {
        {u"song.mp3", u"", u"song"},
        {u"song.mp3", u"lrc", u"song.lrc"},
        {u"song.mp3", u".lrc", u"song.lrc"},
        {u"song.mp3", u"x.y.lrc", u"song.lrc"},
        {u"song", u"lrc", u"song.lrc"},
        {u"song", u"", u"song"},
        {u"song", u".", u"song"},
        {u"\\Music.d\\song", u"lrc", u"\\Music.lrc"}, // the last "." of the whole path
        {u"\\Music\\a.b.mp3", u"lrc", u"\\Music\\a.b.lrc"},
        {u"", u"lrc", u".lrc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.path) + " + " + Narrow(c.extension));
        WCHAR w[MAX_PATH] = {};
        char a[MAX_PATH] = {};
        std::u16string(c.path).copy(w, MAX_PATH);
        Narrow(c.path).copy(a, MAX_PATH);
        SetFileExtNameW(w, c.extension);
        SetFileExtNameA(a, Narrow(c.extension).c_str());
        EXPECT_EQ(std::u16string(w), c.result);
        EXPECT_EQ(std::string(a), Narrow(c.result));
    }
    WCHAR w[MAX_PATH] = u"song.mp3";
    SetFileExtNameW(w, nullptr);
    SetFileExtNameW(nullptr, u"lrc");
    EXPECT_EQ(std::u16string(w), u"song.mp3");
}

TEST(Paths, Combine) {
    const struct {
        const char16_t* folder;
        const char16_t* name;
        const char16_t* result;
    } cases[] = {
        {u"\\Music", u"a.lrc", u"\\Music\\a.lrc"},
        {u"\\Music\\", u"a.lrc", u"\\Music\\a.lrc"},
        {u"", u"a.lrc", u"\\a.lrc"},
        {u"\\Music", u"", u"\\Music\\"},
    };
    for (const auto& c : cases) {
        WCHAR w[MAX_PATH];
        char a[MAX_PATH];
        EXPECT_TRUE(CombinePathNameW(w, c.folder, c.name));
        EXPECT_EQ(std::u16string(w), c.result);
        EXPECT_TRUE(CombinePathNameA(a, Narrow(c.folder).c_str(), Narrow(c.name).c_str()));
        EXPECT_EQ(std::string(a), Narrow(c.result));
    }
    WCHAR w[MAX_PATH];
    EXPECT_FALSE(CombinePathNameW(nullptr, u"\\a", u"b"));
    EXPECT_FALSE(CombinePathNameW(w, nullptr, u"b"));
    EXPECT_FALSE(CombinePathNameW(w, u"\\a", nullptr));
    EXPECT_FALSE(CombinePathNameA(nullptr, "\\a", "b"));
}

TEST(Paths, NullArgumentsGiveTheFailureResult) {
    WCHAR w[MAX_PATH] = u"keep";
    char a[MAX_PATH] = "keep";
    EXPECT_FALSE(GetFileShortNameW(nullptr, u"\\a"));
    EXPECT_FALSE(GetFileShortNameW(w, nullptr));
    EXPECT_FALSE(GetFileShortNameA(a, nullptr));
    EXPECT_FALSE(GetFileParentDirW(w, nullptr));
    EXPECT_FALSE(GetFileParentDirA(nullptr, "\\a"));
    EXPECT_FALSE(SpliteFileNameW(w, w, nullptr));
    EXPECT_FALSE(SpliteFileNameW(nullptr, nullptr, u"\\a"));
    EXPECT_FALSE(SpliteFileNameA(nullptr, nullptr, "\\a"));
    GetFileExtNameW(w, nullptr);
    GetFileExtNameW(nullptr, u"a.mp3");
    GetFileExtNameA(a, nullptr);
    EXPECT_EQ(std::u16string(w), u"keep");
    EXPECT_EQ(std::string(a), "keep");
}

// Inputs of MAX_PATH characters or more, and results that would not fit.
TEST(Paths, OverlongInputsFailWithoutWritingPastMaxPath) {
    const std::u16string overlong = u"\\" + std::u16string(MAX_PATH + 40, u'x') + u".mp3";
    const std::string narrowOverlong = Narrow(overlong);
    Guarded<WCHAR> w, w2;
    Guarded<char> a, a2;

    EXPECT_FALSE(GetFileShortNameW(w.data(), overlong.c_str()));
    EXPECT_EQ(w.text(), u"");
    EXPECT_FALSE(GetFileShortNameA(a.data(), narrowOverlong.c_str()));
    EXPECT_EQ(a.text(), "");
    EXPECT_FALSE(GetFileParentDirW(w.data(), overlong.c_str()));
    EXPECT_EQ(w.text(), u"");
    EXPECT_FALSE(GetFileParentDirA(a.data(), narrowOverlong.c_str()));
    EXPECT_FALSE(SpliteFileNameW(w.data(), w2.data(), overlong.c_str()));
    EXPECT_EQ(w.text() + w2.text(), u"");
    EXPECT_FALSE(SpliteFileNameA(a.data(), a2.data(), narrowOverlong.c_str()));
    GetFileExtNameW(w.data(), overlong.c_str());
    EXPECT_EQ(w.text(), u"");
    GetFileExtNameA(a.data(), narrowOverlong.c_str());
    EXPECT_EQ(a.text(), "");

    // Combining: the longest result that fits, then one character more.
    const std::u16string folder = u"\\" + std::u16string(200, u'f');
    const std::u16string fits(MAX_PATH - 1 - 202, u'n');
    const std::u16string tooLong = fits + u"n";
    EXPECT_TRUE(CombinePathNameW(w.data(), folder.c_str(), fits.c_str()));
    EXPECT_EQ(w.text(), folder + u"\\" + fits);
    EXPECT_FALSE(CombinePathNameW(w.data(), folder.c_str(), tooLong.c_str()));
    EXPECT_EQ(w.text(), u"");
    EXPECT_FALSE(CombinePathNameA(a.data(), Narrow(folder).c_str(), Narrow(tooLong).c_str()));
    EXPECT_EQ(a.text(), "");
    EXPECT_FALSE(CombinePathNameW(w.data(), overlong.c_str(), u"a"));
    const std::u16string fullFolder(MAX_PATH - 1, u'f'); // no room for the backslash
    EXPECT_FALSE(CombinePathNameW(w.data(), fullFolder.c_str(), u""));

    // A longer extension that would not fit leaves the path as it was.
    const std::u16string stem(MAX_PATH - 1 - 4, u's');
    for (const char16_t* extension : {u"mp3", u"lrcx"}) {
        Guarded<WCHAR> path;
        (stem + u".mp3").copy(path.data(), MAX_PATH);
        path.data()[MAX_PATH - 1] = 0;
        SetFileExtNameW(path.data(), extension);
        EXPECT_EQ(path.text(), stem + u".mp3");
        EXPECT_TRUE(path.CanaryIntact());
    }
    Guarded<WCHAR> bare;
    std::u16string(MAX_PATH - 4, u's').copy(bare.data(), MAX_PATH);
    bare.data()[MAX_PATH - 4] = 0;
    SetFileExtNameW(bare.data(), u"lr"); // 256 + 3 = 259 fits
    EXPECT_EQ(bare.text(), std::u16string(MAX_PATH - 4, u's') + u".lr");
    SetFileExtNameW(bare.data(), u"lrc"); // replacing: 257 + 3 = 260 does not
    EXPECT_EQ(bare.text(), std::u16string(MAX_PATH - 4, u's') + u".lr");

    for (auto* g : {&w, &w2, &bare})
        EXPECT_TRUE(g->CanaryIntact());
    for (auto* g : {&a, &a2})
        EXPECT_TRUE(g->CanaryIntact());
}

// A path that runs into a protected page: the guarded functions end with their failure.
TEST(Paths, AFaultInTheCallersMemoryEndsTheCall) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* area =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    char* base = static_cast<char*>(area);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    WCHAR* path = reinterpret_cast<WCHAR*>(base + page) - 8;
    for (int i = 0; i < 8; ++i)
        path[i] = u"\\Music\\a"[i]; // no terminator before the page

    WCHAR w[MAX_PATH], w2[MAX_PATH];
    EXPECT_FALSE(GetFileShortNameW(w, path));
    EXPECT_FALSE(GetFileParentDirW(w, path));
    EXPECT_FALSE(SpliteFileNameW(w, w2, path));
    GetFileExtNameW(w, path);
    SetFileExtNameW(path, u"lrc");
    EXPECT_EQ(path[7], u'a');
    // The destination faulting works the same way.
    EXPECT_FALSE(GetFileShortNameW(reinterpret_cast<WCHAR*>(base + page), u"\\a.mp3"));
    munmap(area, 2 * page);
}

TEST(Paths, ValidFileNames) {
    for (const char16_t* name : {u"song.lrc", u"My Song - 1", u"", u"..."}) {
        EXPECT_TRUE(IsValidFileNameW(name)) << Narrow(name);
        EXPECT_TRUE(IsValidFileNameA(Narrow(name).c_str())) << Narrow(name);
    }
    for (char16_t bad : std::u16string(u"\\/:*?\"<>|")) {
        const std::u16string name = u"a" + std::u16string(1, bad) + u"b";
        EXPECT_FALSE(IsValidFileNameW(name.c_str())) << Narrow(name);
        EXPECT_FALSE(IsValidFileNameA(Narrow(name).c_str())) << Narrow(name);
    }
    EXPECT_FALSE(IsValidFileNameW(nullptr));
    EXPECT_FALSE(IsValidFileNameA(nullptr));
}

TEST(Paths, ParentFoldersAndFolderOrder) {
    const struct {
        const char16_t* folder;
        const char16_t* path;
        BOOL parent;
    } parents[] = {
        {u"\\Music", u"\\music\\pop", TRUE},
        {u"\\Music", u"\\Music\\", FALSE}, // not strictly shorter in path form
        {u"\\Music", u"\\Music", FALSE},
        {u"\\Music\\", u"\\MUSIC\\Pop\\a.mp3", TRUE},
        {u"\\Mus", u"\\Music", FALSE}, // a prefix of the name only
        {u"", u"\\Music", TRUE},       // the root
        {u"\\Music\\Pop", u"\\Music", FALSE},
    };
    for (const auto& c : parents) {
        EXPECT_EQ(IsParentDirW(c.folder, c.path), c.parent)
            << Narrow(c.folder) << " " << Narrow(c.path);
        EXPECT_EQ(IsParentDirA(Narrow(c.folder).c_str(), Narrow(c.path).c_str()), c.parent);
    }
    EXPECT_FALSE(IsParentDirW(nullptr, u"\\a"));
    EXPECT_FALSE(IsParentDirA("\\", nullptr));

    const struct {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } orders[] = {
        {u"\\Music\\", u"\\MUSIC", 0},
        {u"\\Music\\\\", u"\\Music", 1}, // one backslash removed only
        {u"\\a", u"\\b", -1},
        {u"\\B", u"\\a", 1},
        {u"", u"\\", 0},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : orders) {
        EXPECT_EQ(sign(CompareDirW(c.a, c.b)), c.sign) << Narrow(c.a) << " " << Narrow(c.b);
        EXPECT_EQ(sign(CompareDirA(Narrow(c.a).c_str(), Narrow(c.b).c_str())), c.sign);
    }
    EXPECT_EQ(CompareDirW(nullptr, nullptr), 0);
    EXPECT_LT(CompareDirW(nullptr, u"\\a"), 0);
    EXPECT_GT(CompareDirA("\\a", nullptr), 0);
}

TEST(Paths, FilterLengths) {
    EXPECT_EQ(GetFileTypeLength(u"Text\0*.txt\0"), 11);
    EXPECT_EQ(GetFileTypeLength(u"\0\0"), 2);
    EXPECT_EQ(GetFilterTextLength(u"Text\0*.txt\0All\0*.*\0\0"), 20);
    EXPECT_EQ(GetFilterTextLength(u"\0"), 1);
    EXPECT_EQ(GetFileTypeLength(nullptr), 0);
    EXPECT_EQ(GetFilterTextLength(nullptr), 0);
}

bool IsFolder(const char16_t* path) {
    return IsFileDirectoryW(path) != FALSE;
}

void MakeFile(const char16_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

TEST(Folders, CreatesEveryMissingLevel) {
    CreateMultiDirectoryW(u"\\Storage Card\\Lyrics\\New");
    EXPECT_TRUE(IsFolder(u"\\Storage Card"));
    EXPECT_TRUE(IsFolder(u"\\Storage Card\\Lyrics"));
    EXPECT_TRUE(IsFolder(u"\\Storage Card\\Lyrics\\New"));
    // Existing levels, a trailing backslash, and a file standing for its folder.
    CreateMultiDirectoryW(u"\\storage card\\Lyrics\\Old\\");
    EXPECT_TRUE(IsFolder(u"\\Storage Card\\Lyrics\\Old"));
    MakeFile(u"\\Storage Card\\Lyrics\\Old\\song.lrc");
    CreateMultiDirectoryW(u"\\Storage Card\\Lyrics\\Old\\song.lrc");
    EXPECT_FALSE(IsFolder(u"\\Storage Card\\Lyrics\\Old\\song.lrc"));
    EXPECT_NE(GetFileAttributesW(u"\\Storage Card\\Lyrics\\Old\\song.lrc"),
              INVALID_FILE_ATTRIBUTES);

    CreateMultiDirectoryA("\\Narrow\\Deep");
    EXPECT_TRUE(IsFolder(u"\\Narrow\\Deep"));
    CreateMultiDirectoryW(nullptr);
    CreateMultiDirectoryA(nullptr);
    CreateMultiDirectoryW(u"");
    CreateMultiDirectoryW(u"\\");
}

TEST(Folders, EndsWhenALevelCannotBeMade) {
    // The top level is a file: each level is tried and none appears.
    MakeFile(u"\\blocker");
    CreateMultiDirectoryW(u"\\blocker\\a\\b");
    EXPECT_FALSE(IsFolder(u"\\blocker"));
    EXPECT_EQ(GetFileAttributesW(u"\\blocker\\a"), INVALID_FILE_ATTRIBUTES);
    const std::u16string overlong = u"\\" + std::u16string(MAX_PATH, u'd');
    CreateMultiDirectoryW(overlong.c_str());
    CreateMultiDirectoryA(Narrow(overlong).c_str());
    EXPECT_FALSE(IsFolder(u"\\ddd"));
}

TEST(Folders, NarrowPathsUseTheAnsiCodePage) {
    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    profile.ansiCodePage = 936;
    WceSetDeviceProfile(&profile);
    CreateMultiDirectoryA("\\\xB8\xE8\xB4\xCA\\\xD0\xC2"); // \歌词\新 in GB2312
    EXPECT_TRUE(IsFolder(u"\\歌词\\新"));
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
    WCHAR w[MAX_PATH];
    char a[MAX_PATH];
    GetProgramFilePathW(w);
    EXPECT_EQ(std::u16string(w), u"\\Windows\\");
    WceSetProgramPath(u"\\Program Files\\Player\\player.exe");
    GetProgramFilePathW(w);
    EXPECT_EQ(std::u16string(w), u"\\Program Files\\Player\\");
    GetProgramFilePathA(a);
    EXPECT_EQ(std::string(a), "\\Program Files\\Player\\");

    WceDeviceProfile profile;
    WceGetDeviceProfile(&profile);
    profile.ansiCodePage = 950;
    WceSetDeviceProfile(&profile);
    WceSetProgramPath(u"\\程式\\player.exe");
    GetProgramFilePathA(a);
    EXPECT_EQ(std::string(a), "\\\xB5{\xA6\xA1\\"); // \程式\ in Big5
    GetProgramFilePathW(nullptr);
    GetProgramFilePathA(nullptr);
}

} // namespace
