// Bundle files: a program stub followed by bound files, each behind a 520-byte name record
// and its length. The stub carries an 8-byte marker whose next 4 bytes hold the stub length,
// so that the stub finds its own end when it runs.
#include <cstring>
#include <memory>
#include <new>

#include "mivora/text/files_paths.h"

using namespace mivora;

namespace {

// Writes and reads a single file that holds a program stub and a list of other files.
// BindFileToSelf copies the stub through ScanWindows, patching its length behind the first marker,
// then appends the stub's name record, the file count and the entries in list order.
// DeBindFileFromSelf finds the same marker, seeks past the stub and its name record, and extracts
// the entries one after another from the shared file position. Both sides must agree on this order
// and on the little-endian 32-bit fields.
constexpr DWORD kWindow = 65536;
constexpr int kMarkerLength = 8;
// The marker and the 32-bit stub length behind it.
constexpr DWORD kMarkerRecord = kMarkerLength + 4;
constexpr DWORD kNameChars = MAX_PATH;
constexpr DWORD kNameRecord = kNameChars * sizeof(WCHAR);
// The record size is part of the file format, so a platform with another MAX_PATH or WCHAR size
// must fail to build rather than write bundles that others cannot read.
static_assert(kNameRecord == 520);

// Owns one file handle and closes it at the end of its scope, which covers the early returns
// below. A failed open is kept as INVALID_HANDLE_VALUE, so callers test ok() before use.
class File {
public:
    explicit File(HANDLE handle) : handle_(handle) {}
    ~File() {
        if (ok()) CloseHandle(handle_);
    }
    // A copy would close the same handle twice. Open and Create can still return by value, because
    // the result is built directly in the caller's object.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    static File Open(LPCWSTR path) {
        return File(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr));
    }
    static File Create(LPCWSTR path) {
        // Sharing is 0, so the file cannot be opened or deleted by path until this handle is
        // closed.
        return File(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }

    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Reads up to size bytes; the count read, 0 at the end or on an error.
    DWORD Read(void* buffer, DWORD size) {
        DWORD got = 0;
        return ReadFile(handle_, buffer, size, &got, nullptr) ? got : 0;
    }
    bool ReadExactly(void* buffer, DWORD size) { return Read(buffer, size) == size; }
    bool Write(const void* buffer, DWORD size) {
        DWORD put = 0;
        return WriteFile(handle_, buffer, size, &put, nullptr) && put == size;
    }
    bool Seek(ULONGLONG position) {
        LONG high = static_cast<LONG>(position >> 32);
        // The low half of a valid position can equal INVALID_SET_FILE_POINTER, so in that case the
        // last error decides.
        return SetFilePointer(handle_, static_cast<LONG>(position), &high, FILE_BEGIN) !=
                   INVALID_SET_FILE_POINTER ||
               GetLastError() == NO_ERROR;
    }
    // Files of 4 GiB or more are refused, since the bundle stores lengths in 32 bits.
    bool Size(DWORD& size) {
        DWORD high = 0;
        size = GetFileSize(handle_, &high);
        return size != INVALID_FILE_SIZE && high == 0;
    }
    // Resetting the handle keeps the destructor from closing it a second time.
    void Close() {
        if (ok()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

void PutLittle32(BYTE* at, DWORD value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

DWORD GetLittle32(const BYTE* at) {
    // The top byte is widened before its shift, which could otherwise reach the sign bit of an
    // int. The bytes 8, 2, 0, 0 give 520.
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<DWORD>(at[3]) << 24;
}

// The first occurrence of the marker in the window, letter-insensitively; -1 when none.
int FindMarker(const BYTE* window, DWORD length, const char* marker) {
    LPCSTR found = MemFindBufA(reinterpret_cast<LPCSTR>(window), static_cast<int>(length), marker,
                               kMarkerLength, FALSE);
    return found ? static_cast<int>(found - reinterpret_cast<LPCSTR>(window)) : -1;
}

// Reads the file in 64 KB windows, carrying over the tail that may hold the start of a marker
// split between two windows. scan(window, complete, markerAt) gets the bytes not carried over
// and the offset of the first marker with its 4 bytes inside the window (-1 when none); it
// returns false to stop. Returns the bytes read.
template <class Scan> ULONGLONG ScanWindows(File& file, const char* marker, Scan&& scan) {
    // The extra 12 bytes hold the carried tail, which is at most 11 bytes, in front of a full 64
    // KB read.
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kWindow + kMarkerRecord]);
    if (!buffer) return 0;
    ULONGLONG total = 0;
    DWORD carried = 0;
    for (;;) {
        const DWORD got = file.Read(buffer.get() + carried, kWindow);
        total += got;
        const DWORD length = carried + got;
        int at = FindMarker(buffer.get(), length, marker);
        DWORD keep = 0;
        if (at >= 0 && static_cast<DWORD>(at) + kMarkerRecord > length) {
            // The marker is complete but its length field is not. With the marker at 65526 in a
            // first window of 65536 bytes, the record would end at 65538, so 10 bytes are kept and
            // the marker turns up at offset 0 next time.
            keep = length - static_cast<DWORD>(at);
            at = -1;
        } else if (at < 0) {
            // A marker cut by the window's end shows at most 7 of its 8 bytes, so keeping 7 is
            // enough to find it in the next round.
            keep = length < kMarkerLength - 1 ? length : kMarkerLength - 1;
        }
        const bool end = got == 0;
        // Nothing more will come, so the tail is handed over too; otherwise the last bytes of the
        // stub would be lost from the copy.
        if (end) keep = 0;
        if (!scan(buffer.get(), length - keep, at) || end) return total;
        memmove(buffer.get(), buffer.get() + length - keep, keep);
        carried = keep;
    }
}

bool WriteNameRecord(File& out, LPCWSTR path) {
    WCHAR record[kNameChars] = {};
    if (!GetFileShortNameW(record, path)) return false;
    return out.Write(record, kNameRecord);
}

bool CopyContent(File& from, File& to, DWORD length) {
    std::unique_ptr<BYTE[]> piece(new (std::nothrow) BYTE[kWindow]);
    if (!piece) return false;
    while (length > 0) {
        const DWORD step = length < kWindow ? length : kWindow;
        if (!from.ReadExactly(piece.get(), step) || !to.Write(piece.get(), step)) return false;
        length -= step;
    }
    return true;
}

bool WriteStub(File& stub, File& out, const char* marker, DWORD stubLength) {
    bool found = false;
    bool written = true;
    const ULONGLONG read = ScanWindows(stub, marker, [&](BYTE* window, DWORD complete, int at) {
        // Just the first marker is patched, as ReadBundle also stops at the first. The change is
        // made in the window before it is written, so the stub on disk stays untouched.
        if (at >= 0 && !found) {
            PutLittle32(window + at + kMarkerLength, stubLength);
            found = true;
        }
        written = out.Write(window, complete);
        return written;
    });
    // A read error looks like the end of the file in ScanWindows, so the byte count is compared
    // with the size to catch a cut stub.
    return found && written && read == stubLength;
}

bool WriteBundle(LPCWSTR stubPath, const char* marker, CPtrListCtrl* paths, File& out) {
    File stub = File::Open(stubPath);
    DWORD stubLength = 0;
    if (!stub.ok() || !stub.Size(stubLength) || !WriteStub(stub, out, marker, stubLength))
        return false;
    BYTE count[4];
    const int n = paths ? paths->GetCount() : 0;
    PutLittle32(count, static_cast<DWORD>(n));
    if (!WriteNameRecord(out, stubPath) || !out.Write(count, 4)) return false;
    for (int i = 0; i < n; ++i) {
        auto path = static_cast<LPCWSTR>(paths->GetAt(i));
        if (!path) return false;
        File content = File::Open(path);
        DWORD length = 0;
        BYTE lengthField[4];
        if (!content.ok() || !content.Size(length)) return false;
        PutLittle32(lengthField, length);
        if (!WriteNameRecord(out, path) || !out.Write(lengthField, 4) ||
            !CopyContent(content, out, length))
            return false;
    }
    return true;
}

// The last component of a stored name; false for a name that cannot be one.
bool StoredName(WCHAR (&name)[kNameChars], const WCHAR (&record)[kNameChars]) {
    const size_t length = wcsnlen(record, kNameChars);
    // Without a null in the record, the wcscpy below would run past its end.
    if (length == kNameChars) return false;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        // Dropping everything up to the last separator keeps the output in the chosen folder: a
        // stored "..\sub\x.txt" becomes "x.txt".
        if (record[i] == u'\\' || record[i] == u'/' || record[i] == u':') start = i + 1;
    }
    wcscpy(name, record + start);
    return name[0] != 0 && wcscmp(name, u".") != 0 && wcscmp(name, u"..") != 0;
}

bool ExtractEntry(File& bundle, LPCWSTR folder, CPtrListCtrl* extracted) {
    WCHAR record[kNameChars];
    BYTE lengthField[4];
    WCHAR name[kNameChars];
    if (!bundle.ReadExactly(record, kNameRecord) || !bundle.ReadExactly(lengthField, 4) ||
        !StoredName(name, record))
        return false;
    auto* path = static_cast<LPWSTR>(::operator new(kNameRecord, std::nothrow));
    if (!path) return false;
    // Once added, the path belongs to the list, even if the extraction fails further on;
    // DeBindFileFromSelf then frees it with the others. It is deleted here only when it did not
    // get that far.
    if (!CombinePathNameW(path, folder, name) || extracted->Add(path, -1) < 0) {
        ::operator delete(path);
        return false;
    }
    File out = File::Create(path);
    if (!out.ok()) return false;
    if (CopyContent(bundle, out, GetLittle32(lengthField))) return true;
    // A short entry leaves no half-written file behind.
    out.Close();
    DeleteFileW(path);
    return false;
}

bool ReadBundle(LPCWSTR bundlePath, LPCWSTR outputFolder, BindInfo* info,
                CPtrListCtrl* extracted) {
    File bundle = File::Open(bundlePath);
    if (!bundle.ok()) return false;
    WCHAR folder[MAX_PATH];
    if (outputFolder) {
        if (!CopyBounded(folder, outputFolder)) return false;
    } else {
        const DWORD length = GetTempPathW(MAX_PATH, folder);
        if (length == 0 || length >= MAX_PATH) return false;
    }
    if (wcslen(folder) + 1 >= MAX_PATH) return false;
    FixToPathNameW(folder);
    CreateMultiDirectoryW(folder);

    bool found = false;
    ScanWindows(bundle, info->marker, [&](BYTE* window, DWORD, int at) {
        if (at < 0) return true;
        info->stubLength = GetLittle32(window + at + kMarkerLength);
        found = true;
        return false;
    });
    BYTE count[4];
    // Widening before the addition keeps a large stub length from wrapping. For a stub of 40960
    // bytes the count lies at 41480, the first name record at 41484, its length at 42004 and its
    // content at 42008.
    if (!found || !bundle.Seek(static_cast<ULONGLONG>(info->stubLength) + kNameRecord) ||
        !bundle.ReadExactly(count, 4))
        return false;
    for (DWORD i = 0, n = GetLittle32(count); i < n; ++i) {
        if (!ExtractEntry(bundle, folder, extracted)) return false;
    }
    return true;
}

} // namespace

// The output must differ from the stub and the bound files, because it is created, and so
// truncated, before they are opened. On failure it is deleted.
BOOL BindFileToSelf(LPCWSTR stub, const char* marker, CPtrListCtrl* paths, LPCWSTR output) {
    if (!output || !stub || !marker) return FALSE;
    File out = File::Create(output);
    if (!out.ok()) return FALSE;
    const bool written = WriteBundle(stub, marker, paths, out);
    out.Close();
    if (!written) DeleteFileW(output);
    return written;
}

// On success the caller owns the paths in extracted and frees them with ReleaseBindFileList. On
// failure the list comes back empty, while files extracted before the failing entry stay in the
// folder.
BOOL DeBindFileFromSelf(LPCWSTR bundle, LPCWSTR outputFolder, BindInfo* info,
                        CPtrListCtrl* extracted) {
    if (!extracted) return FALSE;
    extracted->DeleteAll();
    if (!bundle || !info) return FALSE;
    if (ReadBundle(bundle, outputFolder, info, extracted)) return TRUE;
    ReleaseBindFileList(extracted);
    return FALSE;
}
