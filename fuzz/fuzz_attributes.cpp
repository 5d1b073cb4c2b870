// The attribute store of the files layer, its sidecar form, over a store file of arbitrary
// bytes (after the first byte, which is the attributes to set). Whatever the store holds, a
// file or folder reports only attributes it can have, a folder search reports what
// GetFileAttributesW does, a file keeps what was set through a rename, and rewriting the
// store keeps the other entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/attributes.h"
#include "files/paths.h"
#include "fuzz_device.h"

namespace {

constexpr WCHAR kFile[] = u"\\a.txt";
constexpr WCHAR kMoved[] = u"\\c.txt";
// Entries whose attributes come only from the store.
constexpr const WCHAR* kOthers[] = {u"\\b", u"\\d", u"\\d\\e"};

void MakeDevice() {
    setenv("WCE_ATTRIBUTE_STORE", "sidecar", 1);
    FuzzDeviceRoot();
    WriteFuzzFile(kFile, nullptr, 0);
    WriteFuzzFile(u"\\b", nullptr, 0);
    if (!CreateDirectoryW(u"\\d", nullptr)) std::abort();
    WriteFuzzFile(u"\\d\\e", nullptr, 0);
}

// Replaces the store as another process would: a new file renamed over the old one.
void WriteStore(const uint8_t* data, size_t size) {
    const std::string store = wce::PrivateFolder() + "/attributes";
    {
        std::ofstream out(store + ".fuzz", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!out) std::abort();
    }
    std::filesystem::rename(store + ".fuzz", store);
}

DWORD Attributes(LPCWSTR path) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) std::abort();
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    const DWORD allowed = folder ? wce::kStoredFolderAttributes | FILE_ATTRIBUTE_DIRECTORY
                                 : wce::kStoredFileAttributes;
    if (attributes == FILE_ATTRIBUTE_NORMAL) return attributes;
    if (!attributes || (attributes & ~allowed)) std::abort();
    return attributes;
}

void CheckSearch(LPCWSTR pattern, LPCWSTR folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE) std::abort();
    do {
        const std::u16string path = std::u16string(folder) + entry.cFileName;
        if (entry.dwFileAttributes != Attributes(path.c_str())) std::abort();
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const bool made = (MakeDevice(), true);
    (void)made;
    WriteStore(data + 1, size - 1);
    DWORD others[std::size(kOthers)];
    for (size_t i = 0; i < std::size(kOthers); ++i)
        others[i] = Attributes(kOthers[i]);
    CheckSearch(u"\\*", u"\\");
    CheckSearch(u"\\d\\*", u"\\d\\");

    const DWORD wanted = data[0] & wce::kStoredFileAttributes;
    const DWORD expected = wanted ? wanted : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesW(kFile, wanted) || Attributes(kFile) != expected) std::abort();
    if (!MoveFileW(kFile, kMoved) || Attributes(kMoved) != expected) std::abort();
    if (!MoveFileW(kMoved, kFile) || Attributes(kFile) != expected) std::abort();
    for (size_t i = 0; i < std::size(kOthers); ++i)
        if (Attributes(kOthers[i]) != others[i]) std::abort();
    return 0;
}
