// The audio file under a tag reader: positioned reads of whole ranges, and the end of the
// tags that precede an ID3v1 tag.
#include <cstdlib>
#include <cstring>

#include "quillora/lyrics/byte_view.h"
#include "quillora/lyrics/tags.h"

TagFile::TagFile(LPCWSTR path) {
    if (!path) return;
    file_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return;
    DWORD high = 0;
    const DWORD low = GetFileSize(file_, &high);
    // Tags are found by offsets from both ends; a file past 32-bit offsets holds none we read.
    size_ = (low == INVALID_FILE_SIZE || high != 0) ? 0 : low;
}

TagFile::~TagFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool TagFile::ReadAt(DWORD offset, DWORD count, std::vector<BYTE>* out) {
    if (!IsOpen() || offset > size_ || count > size_ - offset) return false;
    if (offset > DWORD(INT32_MAX)) return false; // SetFilePointer takes a signed distance
    out->resize(count);
    if (count == 0) return true;
    if (SetFilePointer(file_, LONG(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    DWORD read = 0;
    return ReadFile(file_, out->data(), count, &read, nullptr) && read == count;
}

DWORD TagFile::EndBeforeId3v1() {
    std::vector<BYTE> marker;
    if (size_ >= kId3v1Size && ReadAt(size_ - kId3v1Size, 3, &marker) &&
        ByteView(marker.data(), marker.size()).HasMarker(0, "TAG", 3)) {
        return size_ - kId3v1Size;
    }
    return size_;
}

BYTE* CopyTerminated(const BYTE* bytes, size_t count, size_t zeros) {
    BYTE* copy = static_cast<BYTE*>(std::malloc(count + zeros));
    if (!copy) return nullptr;
    if (count) std::memcpy(copy, bytes, count);
    std::memset(copy + count, 0, zeros);
    return copy;
}
