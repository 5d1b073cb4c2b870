// File and folder functions on a fresh device: attributes and sizes, comparators, listings,
// tree operations, generated names, the clipboard file list (also between two processes) and
// the explorer and storage-card registry values.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files_test_util.h"
#include "mivora/mivora.h"

// AddressSanitizer reads its defaults from this hook. The option lets the program install its own
// SIGSEGV handler, which matters to the last test: it passes the address 16 as a buffer and
// expects an error code instead of a crash.
extern "C" const char* __asan_default_options() {
    return "allow_user_segv_handler=1";
}

namespace {

bool Exists(const char16_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

FileProp Prop(const char16_t* name, DWORD size = 0, DWORD time = 0) {
    FileProp prop{};
    // copy writes no terminator; the zeroed struct supplies it, as at most MAX_PATH - 1 characters
    // are copied.
    std::u16string(name).copy(prop.name, MAX_PATH - 1);
    prop.size = size;
    prop.lastWriteTime.dwLowDateTime = time;
    return prop;
}

TEST(FileTests, KindsSizesAndTimes) {
    CreateDirectoryW(u"\\Music", nullptr);
    WriteBytes(u"\\Music\\a.mp3", "12345");
    EXPECT_TRUE(IsFileArchiveW(u"\\Music\\a.mp3"));
    // A different case and a trailing backslash must still find the file.
    EXPECT_TRUE(IsFileArchiveA("\\music\\A.MP3\\"));
    EXPECT_FALSE(IsFileArchiveW(u"\\Music"));
    EXPECT_TRUE(IsFileDirectoryW(u"\\Music\\"));
    EXPECT_TRUE(IsFileDirectoryA("\\music"));
    // The pattern would match \Music, but a wildcard must not pass for a folder's name.
    EXPECT_FALSE(IsFileDirectoryW(u"\\Mus*"));
    EXPECT_FALSE(IsFileDirectoryW(u"\\Music\\a.mp3"));
    EXPECT_FALSE(IsFileDirectoryW(u""));
    EXPECT_EQ(GetFileSizeLongW(u"\\Music\\a.mp3"), 5u);
    EXPECT_EQ(GetFileSizeLongA("\\Music"), 0u);
    // One backslash and MAX_PATH letters exceed the limit, and such a path must give the same
    // answers as a null one: false, size 0 and a zero time.
    const std::u16string overlong = u"\\" + std::u16string(MAX_PATH, u'm');
    for (const char16_t* path : {static_cast<const char16_t*>(nullptr), overlong.c_str()}) {
        EXPECT_FALSE(IsFileArchiveW(path));
        EXPECT_FALSE(IsFileDirectoryW(path));
        EXPECT_EQ(GetFileSizeLongW(path), 0u);
        EXPECT_EQ(GetFileLastWriteTimeW(path).dwHighDateTime, 0u);
    }

    const FILETIME time{0x12345600, 0x01C80000};
    // new.txt does not exist yet, so setting its time has to create it, and the next check shows
    // that it is created with the temporary attribute.
    EXPECT_TRUE(SetFileLastWriteTime(u"\\Music\\new.txt", time));
    EXPECT_TRUE(GetFileAttributesW(u"\\Music\\new.txt") & FILE_ATTRIBUTE_TEMPORARY);
    const FILETIME got = GetFileLastWriteTimeA("\\Music\\new.txt");
    EXPECT_EQ(CompareFileTime(&got, &time), 0);
    EXPECT_EQ(GetFileLastWriteTimeW(u"\\Music").dwLowDateTime, 0u);

    // Clearing returns 0 on success and empties the file without removing it.
    EXPECT_EQ(ClearFileContext(u"\\Music\\a.mp3"), 0);
    EXPECT_EQ(GetFileSizeLongW(u"\\Music\\a.mp3"), 0u);
    EXPECT_TRUE(IsFileArchiveW(u"\\Music\\a.mp3"));
}

// The last argument of a comparator selects ascending (1) or descending (0) order, and descending
// must give the exact opposite sign. Only signs are compared, since the size of a result carries
// no meaning.
TEST(FileTests, ComparatorsTable) {
    struct Case {
        int (*compare)(void*, void*, int);
        FileProp left, right;
        int sign; // of the ascending result
    };
    // Equal dates, sizes or types fall back to the name, which is why "b" and "a" with the same
    // time give 1. The size 0x80000000 against 1 catches a signed comparison, which would take the
    // larger file for a negative number. A name without an extension sorts before one with an
    // extension, and extensions compare without regard to case.
    const Case cases[] = {
        {CompareFilePropByName, Prop(u"Apple"), Prop(u"banana"), -1},
        {CompareFilePropByName, Prop(u"same"), Prop(u"SAME"), 0},
        {CompareFilePropByDate, Prop(u"b", 0, 5), Prop(u"a", 0, 9), -1},
        {CompareFilePropByDate, Prop(u"b", 0, 5), Prop(u"a", 0, 5), 1},
        {CompareFilePropBySize, Prop(u"a", 0x80000000u), Prop(u"b", 1), 1},
        {CompareFilePropBySize, Prop(u"a", 7), Prop(u"b", 7), -1},
        {CompareFilePropByType, Prop(u"a.txt"), Prop(u"b"), 1},
        {CompareFilePropByType, Prop(u"z.MP3"), Prop(u"a.txt"), -1},
        {CompareFilePropByType, Prop(u"b.Txt"), Prop(u"a.tXT"), 1},
        {CompareFilePropByType, Prop(u"b"), Prop(u"a"), 1},
    };
    for (const Case& c : cases) {
        // The comparators take non-const pointers, so they get copies of the constant table's
        // entries.
        FileProp left = c.left, right = c.right;
        const int ascending = c.compare(&left, &right, 1);
        const int descending = c.compare(&left, &right, 0);
        EXPECT_EQ((ascending > 0) - (ascending < 0), c.sign) << std::string(
            c.left.name, c.left.name + 8);
        EXPECT_EQ((descending > 0) - (descending < 0), -c.sign);
    }
}

// The lists hold heap entries that ReleaseBindFileList frees, also emptying the list. A list
// therefore has to be released before it is filled with something else, as happens to folders
// here.
TEST(FileTests, ListingsSortAndRelease) {
    CreateDirectoryW(u"\\L", nullptr);
    CreateDirectoryW(u"\\L\\sub", nullptr);
    WriteBytes(u"\\L\\big.bin", std::string(300, 'x'));
    WriteBytes(u"\\L\\small.bin", "ab");
    CPtrListCtrl folders, files, all;
    GetLocalFolderFileList(u"\\L", &folders, &files);
    ASSERT_EQ(folders.GetCount(), 1);
    EXPECT_EQ(std::u16string(static_cast<FileProp*>(folders.GetAt(0))->name), u"sub");
    EXPECT_EQ(static_cast<FileProp*>(folders.GetAt(0))->isFolder, 1u);
    ASSERT_EQ(files.GetCount(), 2);
    // The range 0 to -1 covers the whole list, and the final 0 asks for descending order, so the
    // 300-byte file comes first.
    BubbleSortList(&files, CompareFilePropBySize, 0, -1, 0);
    EXPECT_EQ(static_cast<FileProp*>(files.GetAt(0))->size, 300u);
    // The single-list form puts folders and files together: one folder and two files make 3.
    GetLocalFileList(u"\\L\\", &all);
    EXPECT_EQ(all.GetCount(), 3);
    ReleaseBindFileList(&folders);
    GetLocalFolderFileList(u"\\L", nullptr, &folders); // the folders skipped
    EXPECT_EQ(folders.GetCount(), 2);
    EXPECT_TRUE(HasChildFolder(u"\\L"));
    EXPECT_TRUE(HasChildFile(u"\\L"));
    EXPECT_FALSE(HasChildFolder(u"\\L\\sub"));
    EXPECT_FALSE(HasChildFile(nullptr));
    for (CPtrListCtrl* list : {&folders, &files, &all}) ReleaseBindFileList(list);
    EXPECT_EQ(all.GetCount(), 0);
}

int answers = 0;
// Plays the user's part in the overwrite question. It returns the value handed to it, which comes
// from the first field of CopyFileOptions, so each case sets its own reply there.
int AnswerWith(DWORD answer, LPCWSTR, DWORD) {
    ++answers;
    return static_cast<int>(answer);
}

TEST(FileTests, CopyWithOverwriteQuestion) {
    WriteBytes(u"\\src.txt", "new");
    WriteBytes(u"\\dst.txt", "old");
    // An answer field already at 2 stops the copy before anything is asked, even though fresh.txt
    // does not exist and there would be nothing to overwrite.
    CopyFileOptions cancelAll{0, 0, AnswerWith, 2};
    EXPECT_FALSE(CopyFileByProper(u"\\src.txt", u"\\fresh.txt", &cancelAll));
    EXPECT_FALSE(Exists(u"\\fresh.txt"));

    struct Case {
        DWORD reply;
        const char* content;
        DWORD answerAfter;
    } cases[] = {{1, "new", 1}, {3, "new", 3}, {0, "old", 0}, {2, "old", 2}};
    for (const Case& c : cases) {
        WriteBytes(u"\\dst.txt", "old");
        CopyFileOptions ask{c.reply, 0, AnswerWith, 0};
        answers = 0;
        CopyFileByProper(u"\\src.txt", u"\\dst.txt", &ask);
        EXPECT_EQ(ReadBytes(u"\\dst.txt"), c.content) << c.reply;
        EXPECT_EQ(ask.answer, c.answerAfter);
        EXPECT_EQ(answers, 1);
    }
    // A stored 3 overwrites without asking, so the callback count must stay 0.
    CopyFileOptions all{0, 0, AnswerWith, 3};
    answers = 0;
    WriteBytes(u"\\dst.txt", "old");
    EXPECT_TRUE(CopyFileByProper(u"\\src.txt", u"\\dst.txt", &all));
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(CopyFileByProper(u"\\src.txt", u"\\none.txt", nullptr));
}

TEST(FileTests, TreeOperations) {
    CreateMultiDirectoryW(u"\\T\\a\\b");
    WriteBytes(u"\\T\\top.jpg", "1");
    WriteBytes(u"\\T\\a\\mid.JPG", "2");
    WriteBytes(u"\\T\\a\\b\\deep.jpg", "3");
    // The read-only file must be copied and renamed like the others, and must not stop the
    // deletion of its folder at the end of the test.
    SetFileAttributesW(u"\\T\\a\\b\\deep.jpg", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);

    CopyFolderTree(u"\\T", u"\\T\\a\\inside", nullptr); // into itself: nothing
    EXPECT_FALSE(Exists(u"\\T\\a\\inside"));
    CopyFolderTree(u"\\T\\top.jpg", u"\\Copy", nullptr); // a file stands for its folder
    EXPECT_EQ(ReadBytes(u"\\Copy\\a\\b\\deep.jpg"), "3");

    // Extensions are accepted without a dot here and with one in the later call, where only the
    // part from the dot on counts in "any.*".
    RenameAllFileExtName(u"\\Copy", u"jpg", u"png");
    EXPECT_TRUE(Exists(u"\\Copy\\top.png"));
    // Only subfolders matching the pattern are walked: "a" does not match *jpg.
    EXPECT_TRUE(Exists(u"\\Copy\\a\\mid.JPG"));
    CreateDirectoryW(u"\\Copy\\pics.jpg", nullptr);
    WriteBytes(u"\\Copy\\pics.jpg\\in.jpg", "5");
    RenameAllFileExtName(u"\\Copy\\", u"any.*", u".gif"); // ".*" matches everything
    EXPECT_TRUE(Exists(u"\\Copy\\pics.jpg\\in.gif"));
    EXPECT_TRUE(Exists(u"\\Copy\\a\\b\\deep.gif"));

    WriteBytes(u"\\Copy\\a\\x.txt", "4");
    // The folder now holds mid.gif and x.txt, numbered in listing order. The test does not rely on
    // that order: 0.gif with 1.txt is as good as 1.gif with 0.txt, so it counts that two of the
    // four names exist. The subfolder b must keep its name.
    RenameAllFileAsNumber(u"\\Copy\\a");
    int numbered = 0;
    for (const char16_t* name : {u"\\Copy\\a\\0.gif", u"\\Copy\\a\\1.gif", u"\\Copy\\a\\0.txt",
                                 u"\\Copy\\a\\1.txt"})
        numbered += Exists(name);
    EXPECT_EQ(numbered, 2);
    EXPECT_TRUE(Exists(u"\\Copy\\a\\b"));

    DelFolderTree(u"\\T\\a\\mid.JPG"); // the folder holding the file goes
    EXPECT_FALSE(Exists(u"\\T\\a"));
    EXPECT_TRUE(Exists(u"\\T\\top.jpg"));
    // Null arguments must be ignored quietly; reaching the end of the test is the check.
    DelFolderTree(nullptr);
    RenameAllFileExtName(u"\\T", nullptr, u"x");
}

TEST(FileTests, NumberedNames) {
    CreateDirectoryW(u"\\Pics", nullptr);
    WriteBytes(u"\\Pics\\IMG00007.jpg", "");
    WCHAR name[MAX_PATH];
    // Number 7 is taken by IMG00007.jpg, so the search moves on to 8.
    GetFileNameByNumber(name, u"jpg", u"\\Pics", u"IMG", 7);
    EXPECT_EQ(std::u16string(name), u"\\Pics\\IMG00008.jpg");
    // The extension starts at the first dot, giving tar.gz, and only the last five digits of
    // 123456 are used. The folder's trailing backslash is not doubled.
    GetFileNameByNumber(name, u"photo.tar.gz", u"\\Pics\\", nullptr, 123456);
    EXPECT_EQ(std::u16string(name), u"\\Pics\\23456.tar.gz");
    WriteBytes(u"\\Pics\\99999.a", "");
    // 99999 is the last five-digit number. Although that file exists, the search ends there and
    // returns its name, so a caller cannot take the result as proof that the name is free.
    GetFileNameByNumber(name, u"a", u"\\Pics", nullptr, 99999);
    EXPECT_EQ(std::u16string(name), u"\\Pics\\99999.a");
    // Without a folder the name is placed in \Temp.
    GetFileNameByNumber(name, u"a", nullptr, u"t", 0);
    EXPECT_EQ(std::u16string(name), u"\\Temp\\t00000.a");
    // Backslash, prefix, five digits and ".a" add up to 1 + (MAX_PATH - 8) + 5 + 2 = MAX_PATH
    // characters, which leaves no room for the terminator; the result is then an empty string.
    const std::u16string longPrefix(MAX_PATH - 8, u'p');
    GetFileNameByNumber(name, u"a", u"\\", longPrefix.c_str(), 0);
    EXPECT_EQ(std::u16string(name), u"");
    GetFileNameByNumber(nullptr, u"a", nullptr, nullptr, 0);
}

TEST(FileTests, DatedNames) {
    SYSTEMTIME when{2007, 3, 0, 5, 9, 8, 7, 0};
    ASSERT_TRUE(SetLocalTime(&when));
    // The layout number selects which parts of the date and time appear and in what order: 5 puts
    // the time before day, month and year, 7 gives month, day and year, 9 the time alone. Layout
    // 12 gives the same as 0. A colon cannot stand in a file name and turns into an underscore,
    // while a separator of 0 joins the parts directly.
    struct Case {
        WCHAR separator;
        int layout;
        BOOL twoDigits;
        const char16_t* expected;
    } cases[] = {
        {u'-', 0, FALSE, u"\\D\\p2007-03-05-09-08-07.jpg"},
        {u':', 0, FALSE, u"\\D\\p2007_03_05_09_08_07.jpg"},
        {u'-', 12, FALSE, u"\\D\\p2007-03-05-09-08-07.jpg"},
        {u'.', 5, TRUE, u"\\D\\p09.08.07.05.03.07.jpg"},
        {u'_', 7, TRUE, u"\\D\\p03_05_07.jpg"},
        {0, 9, FALSE, u"\\D\\p090807.jpg"},
    };
    for (const Case& c : cases) {
        WCHAR name[MAX_PATH];
        GetFileNameByDate(name, u"photo.jpg", u"\\D", u"p", c.separator, c.layout, c.twoDigits);
        // The clock may pass a second boundary between setting and reading it.
        std::u16string got(name);
        // The full length is compared, but only the first 8 characters: the 4 of \D\p and the next
        // 4 of the stamp, such as 2007 or 0908, which a passing second hardly ever changes.
        EXPECT_EQ(got.size(), std::u16string(c.expected).size()) << c.layout;
        EXPECT_EQ(got.substr(0, 8), std::u16string(c.expected).substr(0, 8)) << c.layout;
    }
}

TEST(FileTests, FilterStrings) {
    CPtrListCtrl types;
    // Each entry is two strings in one, a label and a pattern with a null between them, so the
    // function has to read past the first terminator.
    types.Add(const_cast<char16_t*>(u"Text\0*.txt"), -1);
    types.Add(const_cast<char16_t*>(u"All\0*.*"), -1);
    LPWSTR filter = nullptr;
    CreateFileFilter(&filter, &types);
    ASSERT_NE(filter, nullptr);
    // 5 + 6 + 4 + 4 characters with their terminators, plus the null that closes the whole list,
    // make 20. The explicit length is needed because the text contains nulls.
    EXPECT_EQ(std::u16string(filter, 20), std::u16string(u"Text\0*.txt\0All\0*.*\0\0", 20));
    ::operator delete(filter);
    CPtrListCtrl none;
    // An empty list still yields an allocated string holding just the terminator, which the caller
    // has to delete as well.
    CreateFileFilter(&filter, &none);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter[0], 0);
    ::operator delete(filter);
    CreateFileFilter(nullptr, &types);
}

// The file list block as ClipboardCopyFile leaves it.
std::vector<BYTE> ClipboardBlock() {
    std::vector<BYTE> bytes;
    if (!OpenClipboard(nullptr)) return bytes;
    if (HANDLE block = GetClipboardData(CF_HDROP)) {
        auto p = static_cast<const BYTE*>(LocalLock(block));
        // The block belongs to the clipboard, so its bytes are copied out before it is unlocked
        // and the clipboard closed. LocalSize gives the whole allocation, padding included.
        bytes.assign(p, p + LocalSize(block));
        LocalUnlock(block);
    }
    CloseClipboard();
    return bytes;
}

TEST(FileTests, ClipboardFileListLayoutAndPaste) {
    CreateMultiDirectoryW(u"\\From\\Album");
    WriteBytes(u"\\From\\song.mp3", "tune");
    WriteBytes(u"\\From\\Album\\track.mp3", "track");
    CPtrListCtrl paths;
    paths.Add(const_cast<char16_t*>(u"\\From\\song.mp3"), -1);
    paths.Add(const_cast<char16_t*>(u"\\From\\Album\\"), -1);
    ClipboardCopyFile(&paths);
    const std::vector<BYTE> block = ClipboardBlock();
    // 15 + 13 characters with terminators, + 21, rounded up to 64 characters.
    ASSERT_EQ(block.size(), 128u);
    // The first field holds 20, the offset at which the paths begin. The other 19 header bytes are
    // zero, including the flag for wide characters, yet the paths that follow are UTF-16.
    EXPECT_EQ(block[0], 20);
    EXPECT_EQ(std::vector<BYTE>(block.begin() + 1, block.begin() + 20), std::vector<BYTE>(19, 0));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block.data() + 20)),
              u"\\From\\song.mp3");

    CreateDirectoryW(u"\\To", nullptr);
    // The folder was copied with a trailing backslash and must still arrive under its own name,
    // Album, with its content.
    ClipboardPasteFile(u"\\To", nullptr);
    EXPECT_EQ(ReadBytes(u"\\To\\song.mp3"), "tune");
    EXPECT_EQ(ReadBytes(u"\\To\\Album\\track.mp3"), "track");

    // A block too short for its header is refused.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // 19 bytes are one less than the 20-byte header. Once SetClipboardData succeeds the clipboard
    // owns the block, so the test must not free it.
    HLOCAL shortBlock = LocalAlloc(LHND, 19);
    ASSERT_NE(SetClipboardData(CF_HDROP, shortBlock), nullptr);
    CloseClipboard();
    CreateDirectoryW(u"\\Empty", nullptr);
    ClipboardPasteFile(u"\\Empty", nullptr);
    EXPECT_FALSE(HasChildFile(u"\\Empty"));

    // An empty list leaves the clipboard as it was.
    CPtrListCtrl none;
    ClipboardCopyFile(&none);
    EXPECT_EQ(ClipboardBlock().size(), 19u);
}

// The clipboard content has to outlive the process that put it there: the child copies and exits
// before the parent pastes.
TEST(FileTests, CopiedInOneProcessPastedInAnother) {
    WriteBytes(u"\\shared.txt", "between processes");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CPtrListCtrl paths;
        paths.Add(const_cast<char16_t*>(u"\\shared.txt"), -1);
        ClipboardCopyFile(&paths);
        // _exit ends the child without running the parent's test framework teardown a second time.
        // A failed expectation in the child would not reach the parent, so the result travels in
        // the exit status.
        _exit(IsClipboardFormatAvailable(CF_HDROP) ? 0 : 1);
    }
    int status = 0;
    // Waiting for the child ensures that the list is on the clipboard before the paste.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CreateDirectoryW(u"\\Paste", nullptr);
    ClipboardPasteFile(u"\\Paste\\", nullptr);
    EXPECT_EQ(ReadBytes(u"\\Paste\\shared.txt"), "between processes");
}

TEST(FileTests, ExplorerFolderAndStorageCard) {
    WCHAR buffer[MAX_PATH];
    // The storage card's profile key does not exist yet, so the lookup must fail; it succeeds once
    // the key and its "Folder" value are written below.
    EXPECT_EQ(WCEGetSDPathName(buffer, MAX_PATH), E_FAIL);
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\StorageManager\\Profiles\\SDMemory", 0,
                              nullptr, 0, 0, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    WriteStringRegKey(key, u"Folder", u"Storage Card");
    RegCloseKey(key);
    EXPECT_EQ(WCEGetSDPathName(buffer, MAX_PATH), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"Storage Card");
    EXPECT_EQ(WCEGetSDPathName(nullptr, MAX_PATH), E_FAIL);

    // Without "SOFTWARE\Microsoft" the explorer's key can be neither opened nor made.
    EXPECT_FALSE(WCEGetCurrentDirectory(buffer, MAX_PATH, nullptr));
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft", 0, nullptr, 0, 0,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // With the parent key present the call succeeds, and the root folder is the default while no
    // folder has been stored.
    EXPECT_TRUE(WCEGetCurrentDirectory(buffer, MAX_PATH, nullptr));
    EXPECT_EQ(std::u16string(buffer), u"\\");

    CreateDirectoryW(u"\\Docs", nullptr);
    WCHAR folder[MAX_PATH] = u"\\Docs";
    EXPECT_TRUE(WCESetCurrentDirectory(folder, nullptr));
    EXPECT_TRUE(WCEGetCurrentDirectory(buffer, MAX_PATH, nullptr));
    EXPECT_EQ(std::u16string(buffer), u"\\Docs");
    // For a folder that does not exist the call still returns TRUE, but empties the caller's
    // buffer, which is why it must be a writable array and not a literal. Reading back under the
    // same name, "Other", then gives the root.
    WCHAR missing[MAX_PATH] = u"\\Nowhere";
    EXPECT_TRUE(WCESetCurrentDirectory(missing, u"Other"));
    EXPECT_EQ(missing[0], 0);
    EXPECT_TRUE(WCEGetCurrentDirectory(buffer, MAX_PATH, u"Other"));
    EXPECT_EQ(std::u16string(buffer), u"\\");
    EXPECT_FALSE(WCEGetCurrentDirectory(nullptr, MAX_PATH, nullptr));
    EXPECT_FALSE(WCESetCurrentDirectory(nullptr, nullptr));
    // A fault in the caller's buffer is caught.
    EXPECT_EQ(WCESetCurrentDirectory(reinterpret_cast<LPWSTR>(16), nullptr), E_UNEXPECTED);
}

} // namespace
