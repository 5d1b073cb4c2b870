// A bounds-safe read-only view of tag bytes. Slices clamp to the view, so a slice never
// reaches past the bytes it was cut from; integer reads fail instead of reading past the end.
// Sizes found in tags are outside input: compare them with what is left (len > size - pos),
// never by adding them to a position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mivora/mivora.h"
#include "wce/types.h"

class ByteView {
public:
    static constexpr size_t npos = size_t(-1);

    ByteView() = default;
    ByteView(const BYTE* data, size_t size) : data_(data), size_(data ? size : 0) {}

    const BYTE* data() const { return data_; }
    size_t size() const { return size_; }

    // The bytes from pos, at most len of them; empty when pos is past the end.
    ByteView Slice(size_t pos, size_t len = npos) const {
        if (pos >= size_) return ByteView(data_ + size_, 0);
        const size_t left = size_ - pos;
        return ByteView(data_ + pos, len < left ? len : left);
    }

    // TRUE when the len bytes at pos lie inside the view.
    bool Holds(size_t pos, size_t len) const { return pos <= size_ && len <= size_ - pos; }

    bool ReadU32LE(size_t pos, uint32_t* value) const {
        if (!Holds(pos, 4)) return false;
        const BYTE* p = data_ + pos;
        *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return true;
    }

    bool ReadU24BE(size_t pos, uint32_t* value) const {
        if (!Holds(pos, 3)) return false;
        const BYTE* p = data_ + pos;
        *value = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
        return true;
    }

    bool ReadU32BE(size_t pos, uint32_t* value) const {
        if (!Holds(pos, 4)) return false;
        const BYTE* p = data_ + pos;
        *value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        return true;
    }

    // Four bytes of seven bits each, most significant first (28 bits in all).
    bool ReadSyncsafe32(size_t pos, uint32_t* value) const {
        if (!Holds(pos, 4)) return false;
        const BYTE* p = data_ + pos;
        *value = uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 |
                 uint32_t(p[2] & 0x7F) << 7 | uint32_t(p[3] & 0x7F);
        return true;
    }

    // TRUE when the bytes at pos spell the marker, letters compared without regard to case.
    bool HasMarker(size_t pos, const char* marker, size_t length) const {
        if (!Holds(pos, length)) return false;
        const char* at = reinterpret_cast<const char*>(data_ + pos);
        return MemFindBufA(at, int(length), marker, int(length), FALSE) == at;
    }

    // Offset of the first zero byte at or after pos, or npos.
    size_t FindZero(size_t pos) const {
        for (size_t i = pos; i < size_; ++i)
            if (data_[i] == 0) return i;
        return npos;
    }

    // Offset of the first 16-bit zero at pos + 2k, or npos.
    size_t FindZero16(size_t pos) const {
        for (size_t i = pos; i < size_ && size_ - i >= 2; i += 2)
            if (data_[i] == 0 && data_[i + 1] == 0) return i;
        return npos;
    }

private:
    const BYTE* data_ = nullptr;
    size_t size_ = 0;
};
