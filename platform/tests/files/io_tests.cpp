// File handles: creation dispositions, share modes, reading, writing, positions, sizes,
// times, and the C runtime's streams.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/utf.h"
#include "files_test_util.h"

using namespace files_test;

namespace {

TEST(CreateFile, DispositionsOverExistingAndMissingFiles) {
    // Where a file exists, it holds "old" beforehand. CREATE_ALWAYS and OPEN_ALWAYS succeed over
    // it yet report ERROR_ALREADY_EXISTS, which is how a caller learns that the file was there.
    // The content column tells them apart: the first empties the file, the second keeps it.
    const struct {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;         // last error after the call
        const char* content; // the file afterwards
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "disposition " << c.disposition << " exists " << c.exists);
        // The result is ignored because the file may not exist; each round only has to start
        // without it.
        DeleteFileW(u"\\f.txt");
        if (c.exists) Put(u"\\f.txt", "old");
        // A marker that no row expects: a successful open must set the last error to ERROR_SUCCESS
        // itself, since leaving it alone would show up as 12345.
        SetLastError(12345);
        HANDLE h = Open(u"\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        // The last error is read before Close and Get run, as those calls may change it.
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) Close(h);
        EXPECT_EQ(Get(u"\\f.txt"), c.content);
    }
    // The valid dispositions run from 1 to 5, so 0 and 6 probe both sides of the range.
    EXPECT_EQ(Open(u"\\f.txt", GENERIC_READ, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Open(u"\\f.txt", GENERIC_READ, 0, 6), INVALID_HANDLE_VALUE);
    // A missing folder on the way gives ERROR_PATH_NOT_FOUND, unlike a missing last part, which
    // gave ERROR_FILE_NOT_FOUND in the table.
    EXPECT_EQ(Open(u"\\missing\\f.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    MakeFolder(u"\\Folder");
    EXPECT_EQ(Open(u"\\folder", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Open(u"\\f.txt\\", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
}

TEST(CreateFile, CreationAttributesAndReadOnlyFiles) {
    HANDLE h = CreateFileW(u"\\t.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Close(h);
    // Creation adds ARCHIVE to the attributes that were asked for.
    EXPECT_EQ(GetFileAttributesW(u"\\t.tmp"),
              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

    // The handle that creates a read-only file may still write it; later writers may not.
    h = CreateFileW(u"\\ro.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY,
                    nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "keep", 4, &written, nullptr));
    Close(h);
    // The list includes the dispositions that would empty the file. The content check after the
    // loop shows that the refusal comes before any truncation.
    for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(Open(u"\\ro.txt", GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(Get(u"\\ro.txt"), "keep");

    // CREATE_ALWAYS over a file replaces its attributes.
    ASSERT_TRUE(SetFileAttributesW(u"\\t.tmp", FILE_ATTRIBUTE_SYSTEM));
    // FILE_ATTRIBUTE_NORMAL asks for no special attribute, so SYSTEM disappears and only the
    // ARCHIVE bit of a newly written file remains.
    h = CreateFileW(u"\\t.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Close(h);
    EXPECT_EQ(GetFileAttributesW(u"\\t.tmp"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST(CreateFile, ShareModesBetweenHandles) {
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = SR | SW;
    // The second open succeeds only when each side shares what the other side accesses. A writer
    // that shares reading refuses a reader that shares only reading, because that reader does not
    // allow the writer already there; with both kinds shared it gets in. An access of 0 neither
    // needs sharing nor blocks others, so it fits even beside a share mode of 0.
    const struct {
        DWORD access1, share1, access2, share2;
        bool second;
    } cases[] = {
        {R, SR, R, SR, true},   {R, SR, W, SRW, false},  {R, SRW, W, SRW, true},
        {R, 0, R, SRW, false},  {W, SR, R, SR, false},   {W, SR, R, SRW, true},
        {W, SRW, W, SRW, true}, {RW, 0, 0, SRW, true},   {0, 0, R, SRW, true},
        {R, SR, R, 0, false},   {RW, SRW, R, SR, false}, {R, SW, W, SRW, true},
    };
    Put(u"\\s.txt", "shared");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2);
        HANDLE first = Open(u"\\s.txt", c.access1, c.share1);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        // The other spelling shows that sharing is tracked by file and not by the text of the
        // path.
        HANDLE second = Open(u"\\S.TXT", c.access2, c.share2);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second);
        if (second != INVALID_HANDLE_VALUE) {
            Close(second);
        } else {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        }
        // Both handles must be gone before the next row, or its first open would be judged against
        // them.
        Close(first);
    }
    // A denied truncation leaves the content alone; closing the last handle frees the file.
    HANDLE reader = Open(u"\\s.txt", R, SR);
    // By access and sharing alone this open would fit, since both sides only read. It is refused
    // because CREATE_ALWAYS would change a file whose reader does not share writing.
    EXPECT_EQ(Open(u"\\s.txt", R, SRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Get(u"\\s.txt"), "shared");
    // The open handle does not share deletion, so removing and renaming fail as well, and so does
    // a stream that wants to write.
    EXPECT_FALSE(DeleteFileW(u"\\s.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(u"\\s.txt", u"\\t.txt"));
    EXPECT_EQ(_wfopen(u"\\s.txt", u"r+"), nullptr);
    Close(reader);
    EXPECT_TRUE(DeleteFileW(u"\\s.txt"));
}

TEST(CreateFile, ShareModesHoldAcrossProcesses) {
    Put(u"\\held.txt", "held");
    {
        Child child({"hold", Root(), "\\HELD.txt", std::to_string(GENERIC_READ), "0"});
        // Reading the answer first guarantees that the child holds the file, with nothing shared,
        // before the parent tries it.
        ASSERT_EQ(child.ReadLine(), "0");
        EXPECT_EQ(Open(u"\\held.txt", GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(DeleteFileW(u"\\held.txt"));
        // Wait closes the child's input, which makes it close the file and exit. Only after that
        // can the open for writing below succeed.
        EXPECT_EQ(child.Wait(), 0);
    }
    HANDLE mine = Open(u"\\held.txt", GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    // The parent now writes and shares reading. This child asks only to read, but it does not
    // share writing, so it is refused; the next one shares both and gets in.
    Child reader({"open", Root(), "\\held.txt", std::to_string(GENERIC_READ),
                  std::to_string(FILE_SHARE_READ)});
    EXPECT_EQ(reader.ReadLine(), std::to_string(ERROR_SHARING_VIOLATION));
    Child sharer({"open", Root(), "\\held.txt", std::to_string(GENERIC_READ),
                  std::to_string(FILE_SHARE_READ | FILE_SHARE_WRITE)});
    EXPECT_EQ(sharer.ReadLine(), "0");
    Close(mine);
}

TEST(FileIo, ReadWriteAndPositions) {
    HANDLE h = Open(u"\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, nullptr, nullptr)); // the count is optional
    // The three origins in turn on ten bytes: 2 from the start, 2 + 3 = 5 from there, and 10 - 4 =
    // 6 from the end. The read then returns the last four digits.
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_CURRENT), 5u);
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
    char buffer[16] = {};
    // Starts at a wrong value so that a count left unset would be noticed.
    DWORD read = 99;
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "6789");
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr)); // at the end: 0 bytes
    EXPECT_EQ(read, 0u);

    // 10 - 11 is before the start of the file: the move fails and the position stays at 10.
    EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u); // unchanged
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // The high part: 5 GiB is 0x1'4000'0000.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(h, 0x40000000, &high, FILE_BEGIN), 0x40000000u);
    EXPECT_EQ(high, 1);
    // The position is now above 4 GiB. Without a place for the high part it cannot be returned
    // whole, so the query fails instead of giving a cut-off value.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    // The size follows the current position, so this extends the file from 10 bytes to 5 GiB
    // without writing data.
    EXPECT_TRUE(SetEndOfFile(h)); // sparse on the host
    DWORD sizeHigh = 0;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 0x40000000u);
    EXPECT_EQ(sizeHigh, 1u);
    high = -1; // -1 with the high part: back 1 byte from the end... as a 64-bit distance
    // Both halves at -1 form the 64-bit distance -1: 0x140000000 - 1 = 0x13FFFFFFF, which splits
    // into high 1 and low 0x3FFFFFFF.
    EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_END), 0x3FFFFFFFu);
    EXPECT_EQ(high, 1);

    // A position whose low part is 0xFFFFFFFF is a success with NO_ERROR.
    high = 0;
    // With a high part of 0 the low half counts as unsigned bits, giving 4 GiB - 1 rather than -1.
    // The result equals INVALID_SET_FILE_POINTER, so only the last error tells success from
    // failure.
    EXPECT_EQ(SetFilePointer(h, LONG(0xFFFFFFFF), &high, FILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));

    // The same call also shrinks: with the position at 4, only "0123" remains.
    SetFilePointer(h, 4, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    EXPECT_TRUE(FlushFileBuffers(h));
    Close(h);
    EXPECT_EQ(Get(u"\\data.bin"), "0123");
}

TEST(FileIo, AccessRightsAndBadArguments) {
    Put(u"\\a.txt", "abc");
    HANDLE reader = Open(u"\\a.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    HANDLE writer = Open(u"\\a.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char buffer[4];
    // The count starts at 7 to show that a refused write resets it to 0.
    DWORD count = 7;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(ReadFile(writer, buffer, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Changing the size, flushing and setting times need write access, just as writing does.
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_FALSE(FlushFileBuffers(reader));
    FILETIME time = {};
    EXPECT_FALSE(SetFileTime(reader, nullptr, nullptr, &time));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    OVERLAPPED* overlapped = reinterpret_cast<OVERLAPPED*>(buffer);
    // An overlapped request is refused as a bad parameter, although the handle may read.
    EXPECT_FALSE(ReadFile(reader, buffer, 4, &count, overlapped));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A null buffer is an error only when bytes are wanted: asking for 0 bytes succeeds, even
    // without a place for the count.
    EXPECT_FALSE(ReadFile(reader, nullptr, 4, &count, nullptr));
    EXPECT_TRUE(ReadFile(reader, nullptr, 0, nullptr, nullptr));
    Close(reader);
    Close(writer);
    EXPECT_FALSE(CloseHandle(reader));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // Closed, null and foreign handles.
    for (HANDLE bad : {reader, HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_FALSE(ReadFile(bad, buffer, 4, &count, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(WriteFile(bad, "x", 1, nullptr, nullptr));
        EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
        EXPECT_FALSE(SetEndOfFile(bad));
        EXPECT_FALSE(GetFileTime(bad, nullptr, nullptr, &time));
        EXPECT_FALSE(GetFileInformationByHandle(bad, nullptr));
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\*", &data);
    // A search handle is valid but of another kind, so reading from it fails like reading from a
    // closed one.
    EXPECT_FALSE(ReadFile(find, buffer, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    FindClose(find);
}

TEST(FileIo, TimesAndInformation) {
    Put(u"\\t.txt", "times");
    HANDLE h = Open(u"\\t.txt", GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 2007-03-05 09:08:07 UTC in 100 ns units since 1601.
    const ULONGLONG ticks = 128176060870000000ull;
    // A FILETIME holds one 64-bit count in two halves: the cast keeps the low 32 bits and the
    // shift yields the high ones. The access time is 10000000 units, one second, later, so that
    // mixing up the two times would show.
    FILETIME written = {DWORD(ticks), DWORD(ticks >> 32)};
    FILETIME accessed = {DWORD(ticks + 10000000), DWORD((ticks + 10000000) >> 32)};
    // A null pointer leaves that time alone; in GetFileTime below it means that the time is not
    // wanted.
    ASSERT_TRUE(SetFileTime(h, nullptr, &accessed, &written));
    FILETIME creation, access, write;
    ASSERT_TRUE(GetFileTime(h, &creation, &access, &write));
    EXPECT_EQ(write.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(write.dwHighDateTime, written.dwHighDateTime);
    EXPECT_EQ(access.dwLowDateTime, accessed.dwLowDateTime);
    EXPECT_NE(creation.dwHighDateTime, 0u);
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, nullptr));

    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(info.nFileSizeLow, 5u);
    EXPECT_EQ(info.nFileSizeHigh, 0u);
    EXPECT_EQ(info.nNumberOfLinks, 1u);
    EXPECT_EQ(info.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
    EXPECT_FALSE(GetFileInformationByHandle(h, nullptr));
    Close(h);

    WIN32_FIND_DATAW data;
    // The search must report the same write time through its own route after the handle is closed.
    HANDLE find = FindFirstFileW(u"\\T.TXT", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    FindClose(find);
}

TEST(Streams, ModesOfWfopen) {
    // Some rows show where writing starts. With "r+" the write begins at the first byte and
    // overwrites it, so "old" becomes "Nld". With "a+" it goes to the end, and reading from the
    // start then gives "old+2". Write-only and append-only modes have no read column.
    const struct {
        const char16_t* mode;
        const char* before; // nullptr: no file
        const char* write;  // written after opening (nullptr: nothing)
        const char* read;   // expected from the start after writing (nullptr: not readable)
        const char* after;  // the file afterwards
    } cases[] = {
        {u"r", "old", nullptr, "old", "old"},    {u"rb", "old", nullptr, "old", "old"},
        {u"r+", "old", "N", "Nld", "Nld"},       {u"w", "old", "new", nullptr, "new"},
        {u"wt", nullptr, "new", nullptr, "new"}, {u"w+b", "old", "new", "new", "new"},
        {u"a", "old", "+1", nullptr, "old+1"},   {u"ab+", nullptr, "x", "x", "x"},
        {u"a+", "old", "+2", "old+2", "old+2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << wce::ToUtf8(c.mode));
        DeleteFileW(u"\\s.txt");
        if (c.before) Put(u"\\s.txt", c.before);
        FILE* f = _wfopen(u"\\S.txt", c.mode);
        ASSERT_NE(f, nullptr);
        if (c.write) {
            EXPECT_EQ(fwrite(c.write, 1, strlen(c.write), f), strlen(c.write));
        }
        if (c.read) {
            char buffer[16] = {};
            // C requires a reposition between writing and reading on an update stream; it also
            // moves the append modes back to the start of the file.
            EXPECT_EQ(fseek(f, 0, SEEK_SET), 0);
            size_t n = fread(buffer, 1, sizeof buffer, f);
            EXPECT_EQ(std::string(buffer, n), c.read);
            EXPECT_EQ(ftell(f), long(n));
        }
        // Closing flushes the buffered write and gives up the stream's hold on the file, so it
        // must come before the content is read back.
        EXPECT_EQ(fclose(f), 0);
        EXPECT_EQ(Get(u"\\s.txt"), c.after);
    }
    EXPECT_EQ(GetFileAttributesW(u"\\s.txt"), FILE_ATTRIBUTE_ARCHIVE);

    DeleteFileW(u"\\s.txt");
    EXPECT_EQ(_wfopen(u"\\s.txt", u"r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // A mode is one of r, w or a, followed by at most one "+" and one "b" or "t". The file does
    // not exist at this point, so EINVAL instead of ENOENT shows that the mode is judged first.
    for (const char16_t* bad : {u"", u"x", u"rw", u"r++", u"wbb", u"+r"}) {
        // Cleared because a value left by the round before would otherwise pass for this one's
        // result.
        errno = 0;
        EXPECT_EQ(_wfopen(u"\\s.txt", bad), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(_wfopen(u"\\s.txt", nullptr), nullptr);
    EXPECT_EQ(_wfopen(nullptr, u"r"), nullptr);
    EXPECT_EQ(GetFileAttributesW(u"\\s.txt"), INVALID_FILE_ATTRIBUTES); // nothing created

    // A stream is one more opener: it honours the share mode of a handle, and keeps its own.
    Put(u"\\s.txt", "locked");
    HANDLE h = Open(u"\\s.txt", GENERIC_READ, FILE_SHARE_READ);
    // The handle shares only reading, so a stream that writes is refused with EACCES, while the
    // reading stream below fits beside it.
    EXPECT_EQ(_wfopen(u"\\s.txt", u"w"), nullptr);
    EXPECT_EQ(errno, EACCES);
    FILE* f = _wfopen(u"\\s.txt", u"r");
    ASSERT_NE(f, nullptr);
    Close(h);
    // The handle is closed by now, so it is the stream alone that still blocks the delete.
    EXPECT_FALSE(DeleteFileW(u"\\s.txt"));
    fclose(f);
    EXPECT_EQ(Get(u"\\s.txt"), "locked");

    ASSERT_TRUE(SetFileAttributesW(u"\\s.txt", FILE_ATTRIBUTE_READONLY));
    // Appending needs write access, which the read-only attribute denies even though nobody has
    // the file open.
    EXPECT_EQ(_wfopen(u"\\s.txt", u"a"), nullptr);
    EXPECT_EQ(errno, EACCES);
}

TEST(Streams, RemoveAndRename) {
    Put(u"\\a.txt", "a");
    EXPECT_EQ(_wrename(u"\\A.TXT", u"\\b.txt"), 0);
    EXPECT_EQ(Get(u"\\b.txt"), "a");
    Put(u"\\c.txt", "c");
    // Renaming does not replace an existing target, unlike the host's own rename. The source stays
    // in place, which the successful remove below confirms.
    EXPECT_EQ(_wrename(u"\\b.txt", u"\\c.txt"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(_wremove(u"\\b.txt"), 0);
    EXPECT_EQ(_wremove(u"\\b.txt"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_wremove(nullptr), -1);
    EXPECT_EQ(_wrename(nullptr, u"\\d.txt"), -1);
}

} // namespace
