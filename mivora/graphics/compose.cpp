// Image composition and mixing over raw buffers: colour-keyed photo frames and area copies
// in RGB and planar YUV, flips, rotations, the most contrasting colour, byte reversal and the
// frame difference test. Opaque pixels are copied in maximal runs, one block copy per run; the
// vector paths for 16-bit pixels go by words of 64 pixels instead, stored whole when opaque
// and merged with the destination's transparent pixels when mixed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "mivora/graphics/pixel_paths.h"
#include "mivora/mivora.h"

namespace {

// Inclusive range of one channel.
struct ChannelRange {
    int low;
    int high;
    // Both ends count as inside. A value below low wraps to a huge unsigned number, so one
    // comparison covers both ends: for 10..20, the value 9 gives 4294967295, which is more than
    // 10. This relies on low <= high, which KeyRange provides for a key between 0 and top and a
    // tolerance that is not negative.
    bool Contains(int value) const {
        return static_cast<unsigned>(value - low) <= static_cast<unsigned>(high - low);
    }
};

// Cuts key plus or minus tolerance to 0..top: key 250 with tolerance 10 and top 255 gives
// 240..255, and a tolerance of 0 gives a range of one value.
ChannelRange KeyRange(int key, int tolerance, int top) {
    return {std::max(key - tolerance, 0), std::min(key + tolerance, top)};
}

// A COLORREF holds red in its lowest byte, then green, then blue; these three accessors ignore the
// top byte.
int Red(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
int Green(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
int Blue(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// The channel named first lies at the lowest position: byte 0 of a 24-bit pixel, or the low five
// bits of a 16-bit one. So red is the low field of kRGB565 and the high field of kBGR565.
enum class Format { kRGB24, kBGR24, kRGB565, kBGR565, kRGB555, kBGR555 };

template <Format F> struct Traits {
    static constexpr bool kWide = F == Format::kRGB24 || F == Format::kBGR24;
    static constexpr size_t kBytes = kWide ? 3 : 2;
    static constexpr bool kRedFirst =
        F == Format::kRGB24 || F == Format::kRGB565 || F == Format::kRGB555;
    // Green has six bits in the 565 formats and five in the 555 ones; this moves the high field
    // from bit 10 to bit 11 and changes the masks and shifts of the key test.
    static constexpr bool kGreen6 = F == Format::kRGB565 || F == Format::kBGR565;
};

// The colour-key test of one pixel format. The ranges are kept per position (low byte or
// field, green, high byte or field) in the units of the stored pixel, as 16-bit values, so
// that a chunk of 16-bit pixels is tested eight at a time in vector registers.
template <Format F> class KeyMatch {
public:
    // Works out the ranges by colour, then stores them by position, so the pixel tests need not
    // know which end red is at. For a 16-bit format, red key 0x4A with tolerance 0x0F is masked to
    // 0x48 and 0x08, giving 0x40..0x50, which is 8..10 in field units. A five-bit field's
    // tolerance below 8 is masked to 0, so that field must match exactly.
    KeyMatch(COLORREF key, COLORREF tolerance) {
        using T = Traits<F>;
        ChannelRange red, green, blue;
        int shift5 = 0, shiftGreen = 0;
        if constexpr (T::kWide) {
            red = KeyRange(Red(key), Red(tolerance), 255);
            green = KeyRange(Green(key), Green(tolerance), 255);
            blue = KeyRange(Blue(key), Blue(tolerance), 255);
        } else {
            // Key and tolerance keep the format's bits; the ranges end at the largest value a
            // widened field can take.
            const int mask5 = 0xF8, maskGreen = T::kGreen6 ? 0xFC : 0xF8;
            red = KeyRange(Red(key) & mask5, Red(tolerance) & mask5, mask5);
            green = KeyRange(Green(key) & maskGreen, Green(tolerance) & maskGreen, maskGreen);
            blue = KeyRange(Blue(key) & mask5, Blue(tolerance) & mask5, mask5);
            shift5 = 3;
            shiftGreen = T::kGreen6 ? 2 : 3;
        }
        // Both ends are multiples of the field's step, so the field bounds are exact.
        const ChannelRange& low = T::kRedFirst ? red : blue;
        const ChannelRange& high = T::kRedFirst ? blue : red;
        // The shifts are 0 for 24-bit pixels, whose bounds stay in byte units up to 255; this
        // still fits in int16_t.
        bounds_[0] = static_cast<int16_t>(low.low >> shift5);
        bounds_[1] = static_cast<int16_t>(low.high >> shift5);
        bounds_[2] = static_cast<int16_t>(green.low >> shiftGreen);
        bounds_[3] = static_cast<int16_t>(green.high >> shiftGreen);
        bounds_[4] = static_cast<int16_t>(high.low >> shift5);
        bounds_[5] = static_cast<int16_t>(high.high >> shift5);
    }

    // A pixel is transparent when all three fields lie within their bounds; one field outside
    // makes it opaque. The comparisons are joined with & rather than && so that no test depends on
    // a branch.
    bool Opaque(const uint8_t* p) const {
        using T = Traits<F>;
        int16_t low, green, high;
        if constexpr (T::kWide) {
            low = p[0];
            green = p[1];
            high = p[2];
        } else {
            uint16_t w;
            // The copy allows a pixel at an odd address, which a direct uint16_t read would not.
            std::memcpy(&w, p, sizeof w);
            low = static_cast<int16_t>(w & 0x1F);
            green = static_cast<int16_t>((w >> 5) & (T::kGreen6 ? 0x3F : 0x1F));
            // In the 555 formats the mask drops bit 15, so that bit has no influence on the test,
            // though it is copied along with an opaque pixel.
            high = static_cast<int16_t>((w >> (T::kGreen6 ? 11 : 10)) & 0x1F);
        }
        const bool transparent = (low >= bounds_[0]) & (low <= bounds_[1]) & (green >= bounds_[2]) &
                                 (green <= bounds_[3]) & (high >= bounds_[4]) &
                                 (high <= bounds_[5]);
        return !transparent;
    }

    // Low, green and high field bounds, each as low then high end.
    const int16_t* Bounds() const { return bounds_; }

private:
    // Order: low field, green, high field, each as first and last value. TransparentLanes indexes
    // this array directly, so the order must stay the same in both places.
    int16_t bounds_[6] = {};
};

// Copies the opaque ones of count pixels, each maximal run with one memcpy. The key test
// runs over chunks of pixels into a flag array (a loop without branches the compiler can
// vectorise); the scan then passes over eight equal flags at a time.
template <Format F>
void ComposeRuns(uint8_t* dst, const uint8_t* frame, size_t count, KeyMatch<F> match) {
    // The source and destination must not overlap, since runs are copied with memcpy.
    constexpr size_t B = Traits<F>::kBytes;
    constexpr size_t kChunk = 64;
    constexpr uint64_t kAllOpaque = 0x0101010101010101;
    constexpr size_t kNoRun = SIZE_MAX;
    uint8_t flags[kChunk];
    // Index of the first pixel of the open run, counted from the start of the buffer and not of
    // the chunk. It outlives the chunk loop, so a run that crosses a 64-pixel border is still
    // copied in one piece.
    size_t runStart = kNoRun;
    for (size_t base = 0; base < count; base += kChunk) {
        const uint8_t* chunk = frame + base * B;
        const size_t n = std::min(kChunk, count - base);
        // A full chunk gets its own loop with a constant number of passes, which is easier to
        // vectorise than the variable count of the last chunk.
        if (n == kChunk) {
            for (size_t i = 0; i < kChunk; ++i)
                flags[i] = match.Opaque(chunk + i * B);
        } else {
            for (size_t i = 0; i < n; ++i)
                flags[i] = match.Opaque(chunk + i * B);
        }
        size_t i = 0;
        while (i < n) {
            // Flags from n onwards are left over from an earlier chunk or never written, so the
            // eight-flag step must not reach past n.
            if (i + 8 <= n) {
                uint64_t eight;
                std::memcpy(&eight, flags + i, sizeof eight);
                // Outside a run eight zeros change nothing, and inside a run eight ones change
                // nothing, so both are skipped at once. The comparison needs flags that are
                // exactly 0 or 1, which the bool result of Opaque guarantees. A mixed group falls
                // through and is walked flag by flag.
                if (eight == (runStart == kNoRun ? 0 : kAllOpaque)) {
                    i += 8;
                    continue;
                }
            }
            if (flags[i] && runStart == kNoRun) {
                runStart = base + i;
            } else if (!flags[i] && runStart != kNoRun) {
                // The current pixel is transparent and ends the run, so it is excluded. With flags
                // 0 1 1 0, the run opens at 1 and closes at 3, and two pixels are copied.
                std::memcpy(dst + runStart * B, frame + runStart * B, (base + i - runStart) * B);
                runStart = kNoRun;
            }
            ++i;
        }
    }
    // A run that reaches the last pixel meets no transparent pixel to close it, so it is copied
    // here.
    if (runStart != kNoRun)
        std::memcpy(dst + runStart * B, frame + runStart * B, (count - runStart) * B);
}

#if defined(__SSE2__)

// The vector helpers below are always inlined into their callers (the AVX2 one among them),
// so the calling convention of 32-byte vectors does not matter (the warning comes at the end
// of the file, hence no pop).
#pragma GCC diagnostic ignored "-Wpsabi"

// N 16-bit pixels.
template <size_t N> struct WordLanes {
    typedef int16_t V __attribute__((vector_size(N * sizeof(int16_t))));
};
template <size_t N> using Words = typename WordLanes<N>::V;

// The key test of a vector of 16-bit pixels: all ones in the lane of a transparent pixel,
// zero otherwise. With kExact every field has one key value, so the pixel is tested as one
// masked word.
template <Format F, bool kExact, class V>
[[gnu::always_inline]] inline V TransparentLanes(V w, const int16_t* bounds) {
    // The masks and shifts must match those in KeyMatch::Opaque, because the tail of the same
    // image is tested there.
    constexpr int kGreenMask = Traits<F>::kGreen6 ? 0x3F : 0x1F;
    constexpr int kHighShift = Traits<F>::kGreen6 ? 11 : 10;
    if constexpr (kExact) {
        // For the 565 formats this is all sixteen bits; for the 555 ones it is 0x7FFF, so bit 15
        // is ignored as in Opaque.
        constexpr int16_t kFields = int16_t(0x1F | kGreenMask << 5 | 0x1F << kHighShift);
        const int16_t key = int16_t(bounds[0] | bounds[2] << 5 | bounds[4] << kHighShift);
        return (V)((w & kFields) == key);
    }
    // The lanes are signed, so the right shift copies the sign bit downwards, and the mask
    // afterwards removes those copies: pixel 0xF800 shifted by 11 becomes -1, and & 0x1F makes it
    // 31.
    const V low = w & 0x1F, green = (w >> 5) & kGreenMask, high = (w >> kHighShift) & 0x1F;
    // Each comparison marks the lanes that fall outside one bound; the complement of their union
    // marks the lanes inside all six. The fields are at most 63, so signed comparison is exact.
    return ~((V)(low < bounds[0]) | (V)(low > bounds[1]) | (V)(green < bounds[2]) |
             (V)(green > bounds[3]) | (V)(high < bounds[4]) | (V)(high > bounds[5]));
}

// One word of 64 16-bit pixels in K vectors: loaded, tested, and written back whole or
// merged with the destination, which keeps its transparent pixels.
template <Format F, bool kExact, class V, size_t K> struct PixelWord {
    // K vectors must add up to 128 bytes, the step of the callers' loops: eight of 16 bytes or
    // four of 32.
    V pixels[K], transparent[K];

    [[gnu::always_inline]] PixelWord(const uint8_t* frame, const int16_t* bounds) {
#pragma GCC unroll 8
        for (size_t q = 0; q < K; ++q) {
            // Loading through memcpy puts no alignment demand on the frame; Store and Merge do the
            // same for the destination.
            std::memcpy(&pixels[q], frame + q * sizeof(V), sizeof(V));
            transparent[q] = TransparentLanes<F, kExact>(pixels[q], bounds);
        }
    }
    // The lanes transparent in any of the word's vectors, and in all of them. (Given back
    // through a reference: a vector return would cross from the AVX2 caller's ABI.)
    [[gnu::always_inline]] void Any(V& any) const {
        // The result is still one flag per lane, not one for the word; the caller has to test the
        // whole vector. If it is zero everywhere, the word has no transparent pixel.
        any = transparent[0];
#pragma GCC unroll 8
        for (size_t q = 1; q < K; ++q)
            any |= transparent[q];
    }
    [[gnu::always_inline]] void All(V& all) const {
        // If every lane ends up all ones, all 64 pixels are transparent; a single zero lane means
        // that at least one pixel is opaque.
        all = transparent[0];
#pragma GCC unroll 8
        for (size_t q = 1; q < K; ++q)
            all &= transparent[q];
    }
    [[gnu::always_inline]] void Store(uint8_t* dst) const {
#pragma GCC unroll 8
        for (size_t q = 0; q < K; ++q)
            std::memcpy(dst + q * sizeof(V), &pixels[q], sizeof(V));
    }
    [[gnu::always_inline]] void Merge(uint8_t* dst) const {
#pragma GCC unroll 8
        for (size_t q = 0; q < K; ++q) {
            V old;
            std::memcpy(&old, dst + q * sizeof(V), sizeof(V));
            // Picks bit by bit: the frame where the lane mask is zero, the old destination where
            // it is all ones. Transparent pixels are therefore written back with the value just
            // read, so the full 128 bytes are written, unlike in ComposeRuns, which leaves those
            // pixels untouched.
            const V out = (pixels[q] & ~transparent[q]) | (old & transparent[q]);
            std::memcpy(dst + q * sizeof(V), &out, sizeof(V));
        }
    }
};

// Composes words of 64 16-bit pixels: a word without a transparent pixel is stored whole,
// one without an opaque pixel left alone, and the others merged.
template <Format F, bool kExact>
void ComposeWordsSse2(uint8_t* dst, const uint8_t* frame, size_t words, const int16_t* bounds) {
    // One step is 64 pixels of two bytes, 128 bytes in both buffers.
    for (size_t k = 0; k < words; ++k, dst += 128, frame += 128) {
        const PixelWord<F, kExact, Words<8>, 8> word(frame, bounds);
        Words<8> any, all;
        word.Any(any);
        word.All(all);
        // The mask has one bit per byte of the vector: 0 means no transparent lane, 0xFFFF that
        // all lanes are transparent. In the latter case neither branch runs and the destination is
        // not even read.
        if (_mm_movemask_epi8(__m128i(any)) == 0)
            word.Store(dst);
        else if (_mm_movemask_epi8(__m128i(all)) != 0xFFFF)
            word.Merge(dst);
    }
}

// The same steps as ComposeWordsSse2 with four vectors of sixteen lanes. The target attribute lets
// this function use AVX2 whatever the file is built for, so it may run only on a processor that
// has it; ComposeRunsVector calls it just for PixelPath::Avx2.
template <Format F, bool kExact>
__attribute__((target("avx2"))) void ComposeWordsAvx2(uint8_t* dst, const uint8_t* frame,
                                                      size_t words, const int16_t* bounds) {
    for (size_t k = 0; k < words; ++k, dst += 128, frame += 128) {
        const PixelWord<F, kExact, Words<16>, 4> word(frame, bounds);
        Words<16> any, all;
        word.Any(any);
        word.All(all);
        // testz gives 1 when the vector is all zero, so no pixel is transparent. testc against all
        // ones gives 1 when the vector itself is all ones, so every pixel is transparent and
        // nothing is written.
        if (_mm256_testz_si256(__m256i(any), __m256i(any)))
            word.Store(dst);
        else if (!_mm256_testc_si256(__m256i(all), _mm256_set1_epi8(-1)))
            word.Merge(dst);
    }
}

// ComposeRuns of 16-bit pixels on a vector path: whole words of 64 pixels, then the plain
// scan for the rest.
template <Format F>
void ComposeRunsVector(mivora::PixelPath path, uint8_t* dst, const uint8_t* frame, size_t count,
                       const KeyMatch<F>& match) {
    const int16_t* bounds = match.Bounds();
    // When each range holds a single value, one masked comparison can replace the six bound tests.
    // This is the case for a tolerance whose field bits are all zero.
    const bool exact = bounds[0] == bounds[1] && bounds[2] == bounds[3] && bounds[4] == bounds[5];
    const size_t words = count / 64;
    if (path == mivora::PixelPath::Avx2)
        (exact ? ComposeWordsAvx2<F, true> : ComposeWordsAvx2<F, false>)(dst, frame, words, bounds);
    else
        (exact ? ComposeWordsSse2<F, true> : ComposeWordsSse2<F, false>)(dst, frame, words, bounds);
    // For 200 pixels there are 3 words: 192 pixels or 384 bytes are done here, and ComposeRuns
    // handles the last 8. With fewer than 64 pixels the word loop does not run at all.
    const size_t done = words * 64 * Traits<F>::kBytes;
    ComposeRuns<F>(dst + done, frame + done, count - words * 64, match);
}

#endif

// The key test and run copies of count pixels on the path in use.
template <Format F>
void ComposePixels(uint8_t* dst, const uint8_t* frame, size_t count, const KeyMatch<F>& match) {
#if defined(__SSE2__)
    const mivora::PixelPath path = mivora::CurrentPixelPath();
    // 24-bit formats take the plain scan on any path, since the word code reads two-byte pixels.
    // This is an ordinary if, so the vector code is still instantiated for them and has to
    // compile.
    if (!Traits<F>::kWide && path != mivora::PixelPath::Plain) {
        ComposeRunsVector<F>(path, dst, frame, count, match);
        return;
    }
#endif
    ComposeRuns<F>(dst, frame, count, match);
}

template <Format F>
void Compose(void* dst, const void* frame, int width, int height, COLORREF key,
             COLORREF tolerance) {
    // Null buffers and empty sizes leave the destination as it is.
    if (dst == nullptr || frame == nullptr || width <= 0 || height <= 0) return;
    // The image is treated as one line of width * height pixels, so its rows must follow each
    // other without padding. The factors are widened first, so the product is not computed in int.
    ComposePixels<F>(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(frame),
                     static_cast<size_t>(width) * static_cast<size_t>(height),
                     KeyMatch<F>(key, tolerance));
}

// ---- Area geometry ----------------------------------------------------------------------

// A clipped area: positions and size in pixels, row strides of both images.
struct Area {
    // The strides count pixels; AreaMixRgb multiplies them by the pixel size, while the YUV code
    // uses them directly because its samples are single bytes.
    size_t dstX, dstY, srcX, srcY, width, height, dstStride, srcStride;
};

// Clears the lowest bit, so 7 becomes 6 and 6 stays 6.
int64_t EvenDown(int64_t v) {
    return v & ~int64_t{1};
}

// Clamps the positions, cuts the area to both images; false when nothing is left. With
// blocks, positions and the cut size are rounded down to even (vertically too when
// evenRows).
bool ClipArea(int dstWidth, int dstHeight, int srcWidth, int srcHeight, int areaWidth,
              int areaHeight, int dstX, int dstY, int srcX, int srcY, bool evenColumns,
              bool evenRows, Area& area) {
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return false;
    // Rows are taken to be stored with an even number of pixels: width 5 gives stride 6, width 6
    // stays 6. The 64-bit sum keeps the largest int width from overflowing.
    const int64_t dstStride = EvenDown(int64_t{dstWidth} + 1);
    const int64_t srcStride = EvenDown(int64_t{srcWidth} + 1);
    // A negative position moves to 0 without shortening the area: position -3 with width 10 still
    // covers 10 pixels, starting at 0. Horizontal limits are the strides, so with an odd width the
    // padding column counts as part of the row.
    int64_t dx = std::clamp<int64_t>(dstX, 0, dstStride);
    int64_t dy = std::clamp<int64_t>(dstY, 0, dstHeight);
    int64_t sx = std::clamp<int64_t>(srcX, 0, srcStride);
    int64_t sy = std::clamp<int64_t>(srcY, 0, srcHeight);
    if (evenColumns) {
        dx = EvenDown(dx);
        sx = EvenDown(sx);
    }
    if (evenRows) {
        dy = EvenDown(dy);
        sy = EvenDown(sy);
    }
    // The positions must be final before this, since the remaining room depends on them. With area
    // width 100, both strides 64, source x 10 and target x 0, the result is min(100, 54, 64) = 54.
    int64_t w = std::min({int64_t{areaWidth}, srcStride - sx, dstStride - dx});
    int64_t h = std::min({int64_t{areaHeight}, srcHeight - sy, dstHeight - dy});
    // Rounding again is needed because the requested size may be odd even when positions and
    // strides are even.
    if (evenColumns) w = EvenDown(w);
    if (evenRows) h = EvenDown(h);
    // Catches a position clamped to the far edge, which leaves no room, and a zero or negative
    // requested size. The area is then not filled in, so callers must return.
    if (w <= 0 || h <= 0) return false;
    area = {static_cast<size_t>(dx),        static_cast<size_t>(dy),       static_cast<size_t>(sx),
            static_cast<size_t>(sy),        static_cast<size_t>(w),        static_cast<size_t>(h),
            static_cast<size_t>(dstStride), static_cast<size_t>(srcStride)};
    return true;
}

template <Format F>
void AreaMixRgb(void* dst, const void* src, int dstWidth, int dstHeight, int srcWidth,
                int srcHeight, int areaWidth, int areaHeight, int dstX, int dstY, int srcX,
                int srcY, COLORREF key, COLORREF tolerance) {
    if (dst == nullptr || src == nullptr) return;
    Area a;
    if (!ClipArea(dstWidth, dstHeight, srcWidth, srcHeight, areaWidth, areaHeight, dstX, dstY, srcX,
                  srcY, false, false, a))
        return;
    constexpr size_t B = Traits<F>::kBytes;
    const KeyMatch<F> match(key, tolerance);
    // The offset is computed in pixels and then scaled to bytes; the first row and column are
    // already clipped.
    uint8_t* d = static_cast<uint8_t*>(dst) + (a.dstY * a.dstStride + a.dstX) * B;
    const uint8_t* s = static_cast<const uint8_t*>(src) + (a.srcY * a.srcStride + a.srcX) * B;
    // Handing over all rows at once lets runs and 64-pixel words cross row ends. The area must
    // fill the full stride on both sides, or pixels beyond it would be changed.
    if (a.dstX == 0 && a.srcX == 0 && a.width == a.dstStride && a.width == a.srcStride) {
        // Whole rows of equally wide images: one contiguous block.
        ComposePixels<F>(d, s, a.width * a.height, match);
        return;
    }
    for (size_t r = 0; r < a.height; ++r)
        ComposePixels<F>(d + r * a.dstStride * B, s + r * a.srcStride * B, a.width, match);
}

// ---- YUV area mix -------------------------------------------------------------------------

struct YuvKey {
    ChannelRange y, u, v;
};

// Turns the RGB key into YUV, so the frame itself is never converted. The tolerance is not a
// colour here but three five-bit fields for Y, U and V from the lowest bit up, in steps of 8:
// 0x0421 holds 1 in each field and allows 8 either way.
YuvKey MakeYuvKey(COLORREF key, DWORD tolerance) {
    unsigned char y, u, v;
    RGBToYUV(static_cast<unsigned char>(Red(key)), static_cast<unsigned char>(Green(key)),
             static_cast<unsigned char>(Blue(key)), y, u, v);
    const int tY = static_cast<int>(tolerance & 0x1F) * 8;
    const int tU = static_cast<int>((tolerance >> 5) & 0x1F) * 8;
    const int tV = static_cast<int>((tolerance >> 10) & 0x1F) * 8;
    return {KeyRange(y, tY, 255), KeyRange(u, tU, 255), KeyRange(v, tV, 255)};
}

bool HasPlanes(const YUVPlanes* p) {
    return p != nullptr && p->planeY != nullptr && p->planeU != nullptr && p->planeV != nullptr;
}

// blockRows is 2 for 4:2:0 (2x2 blocks, one chroma row per two luma rows) and 1 for 4:2:2.
void AreaMixYuv(const YUVPlanes* dst, const YUVPlanes* src, int dstWidth, int dstHeight,
                int srcWidth, int srcHeight, int areaWidth, int areaHeight, int dstX, int dstY,
                int srcX, int srcY, COLORREF key, DWORD tolerance, bool vertical420) {
    if (!HasPlanes(dst) || !HasPlanes(src)) return;
    Area a;
    // Columns and rows are both rounded to even, for 4:2:2 as well, so the area starts on a chroma
    // sample and holds whole blocks.
    if (!ClipArea(dstWidth, dstHeight, srcWidth, srcHeight, areaWidth, areaHeight, dstX, dstY, srcX,
                  srcY, true, true, a))
        return;
    const YuvKey k = MakeYuvKey(key, tolerance);
    const size_t blockRows = vertical420 ? 2 : 1;
    // Both strides are even, so half of them is the exact chroma stride.
    const size_t dstChromaStride = a.dstStride / 2, srcChromaStride = a.srcStride / 2;
    const size_t blocks = a.width / 2;
    for (size_t r = 0; r < a.height; r += blockRows) {
        const uint8_t* sy0 = src->planeY + (a.srcY + r) * a.srcStride + a.srcX;
        // For 4:2:2 this is the same row as sy0, so the block test simply checks the same two luma
        // samples twice.
        const uint8_t* sy1 = sy0 + (blockRows - 1) * a.srcStride;
        // With source row 4 and r = 2, this is chroma row 3 for 4:2:0 and row 6 for 4:2:2.
        const size_t srcChroma = (a.srcY + r) / blockRows * srcChromaStride + a.srcX / 2;
        const uint8_t* su = src->planeU + srcChroma;
        const uint8_t* sv = src->planeV + srcChroma;
        uint8_t* dy0 = dst->planeY + (a.dstY + r) * a.dstStride + a.dstX;
        uint8_t* dy1 = dy0 + (blockRows - 1) * a.dstStride;
        const size_t dstChroma = (a.dstY + r) / blockRows * dstChromaStride + a.dstX / 2;
        uint8_t* du = dst->planeU + dstChroma;
        uint8_t* dv = dst->planeV + dstChroma;
        // A block stays transparent only if its luma samples and both chroma samples are all in
        // range. One sample outside makes the whole block opaque, because its pixels share one U
        // and one V and cannot be copied separately.
        const auto opaque = [&](size_t j) {
            // All six tests, without branches between them.
            const unsigned transparent =
                unsigned(k.y.Contains(sy0[2 * j])) & unsigned(k.y.Contains(sy0[2 * j + 1])) &
                unsigned(k.y.Contains(sy1[2 * j])) & unsigned(k.y.Contains(sy1[2 * j + 1])) &
                unsigned(k.u.Contains(su[j])) & unsigned(k.v.Contains(sv[j]));
            return transparent == 0;
        };
        size_t j = 0;
        while (j < blocks) {
            // Alternates between skipping transparent blocks and collecting opaque ones, so each
            // run is as long as possible within its row.
            while (j < blocks && !opaque(j))
                ++j;
            const size_t start = j;
            while (j < blocks && opaque(j))
                ++j;
            // The run is empty only when the skip reached the end of the row; the outer condition
            // then ends the loop.
            if (j == start) continue;
            const size_t n = j - start;
            // A block is two luma samples wide but one chroma sample wide, hence 2 * n bytes here
            // and n bytes for U and V.
            std::memcpy(dy0 + 2 * start, sy0 + 2 * start, 2 * n);
            // For 4:2:2 dy1 equals dy0, so the second copy would only repeat the first.
            if (vertical420) std::memcpy(dy1 + 2 * start, sy1 + 2 * start, 2 * n);
            std::memcpy(du + start, su + start, n);
            std::memcpy(dv + start, sv + start, n);
        }
    }
}

// ---- Flips and rotations ------------------------------------------------------------------

// Mirrors rows of a plane vertically, in place when src is dst.
void FlipPlane(const uint8_t* src, uint8_t* dst, size_t rowBytes, size_t rows) {
    // In place, rows are exchanged in pairs from the outside in: of five rows, 0 swaps with 4 and
    // 1 with 3, while row 2 stays. Copying as below would overwrite rows that are still needed.
    if (src == dst) {
        for (size_t i = 0; i < rows / 2; ++i)
            std::swap_ranges(dst + i * rowBytes, dst + (i + 1) * rowBytes,
                             dst + (rows - 1 - i) * rowBytes);
        return;
    }
    // Uses memcpy, so two different buffers must not partly overlap.
    for (size_t i = 0; i < rows; ++i)
        std::memcpy(dst + i * rowBytes, src + (rows - 1 - i) * rowBytes, rowBytes);
}

// Widens before negating, because the smallest int has no positive counterpart in int; it gives
// 2147483648.
size_t Magnitude(int value) {
    return value < 0 ? static_cast<size_t>(-static_cast<int64_t>(value))
                     : static_cast<size_t>(value);
}

void FlipYuv(const YUVPlanes* src, const YUVPlanes* dst, int width, int height,
             bool halfChromaRows) {
    // The sign of the sizes is dropped, so a negative height flips the same way as a positive one.
    const size_t w = Magnitude(width), h = Magnitude(height);
    if (!HasPlanes(src) || !HasPlanes(dst) || h < 1) return;
    // 4:2:0 has half as many chroma rows as luma rows, 4:2:2 equally many. In both, chroma rows
    // are half as wide and follow each other without padding.
    const size_t chromaRows = halfChromaRows ? h / 2 : h;
    FlipPlane(src->planeY, dst->planeY, w, h);
    FlipPlane(src->planeU, dst->planeU, w / 2, chromaRows);
    FlipPlane(src->planeV, dst->planeV, w / 2, chromaRows);
}

enum class Turn { kQuarterClockwise, kHalf, kQuarterCounterClockwise };

// Each plane is turned as an image of one-byte pixels; a half turn in place reverses the
// plane's bytes.
void Rotate(const YUVPlanes* src, const YUVPlanes* dst, int width, int height, Turn turn) {
    if (!HasPlanes(src) || !HasPlanes(dst) || width <= 0 || height <= 0) return;
    const int sizes[3][2] = {{width, height}, {width / 2, height / 2}, {width / 2, height / 2}};
    const uint8_t* from[3] = {src->planeY, src->planeU, src->planeV};
    uint8_t* to[3] = {dst->planeY, dst->planeU, dst->planeV};
    for (int p = 0; p < 3; ++p) {
        const int pw = sizes[p][0], ph = sizes[p][1];
        // Halving can leave nothing: an image one pixel wide has a luma plane to turn, but its
        // chroma planes are skipped.
        if (pw == 0 || ph == 0) continue;
        // Reversing all bytes moves the sample at row r, column c to the mirrored row and column,
        // which is a half turn. The check is made per plane, so planes may differ in whether they
        // are turned in place.
        if (turn == Turn::kHalf && from[p] == to[p])
            std::reverse(to[p], to[p] + static_cast<size_t>(pw) * static_cast<size_t>(ph));
        else if (turn == Turn::kHalf)
            RotateRGBData180(from[p], to[p], pw, ph, 1);
        else if (turn == Turn::kQuarterClockwise)
            RotateRGBData90(from[p], to[p], pw, ph, 1);
        else
            RotateRGBData270(from[p], to[p], pw, ph, 1);
    }
}

// Takes the brightness from the same conversion as the YUV key and discards the chroma.
int Luma(COLORREF c) {
    unsigned char y, u, v;
    RGBToYUV(static_cast<unsigned char>(Red(c)), static_cast<unsigned char>(Green(c)),
             static_cast<unsigned char>(Blue(c)), y, u, v);
    return y;
}

// ---- Frame difference ---------------------------------------------------------------------

void ClipRect(RECT& r, int width, int height) {
    // Each side is clamped on its own, so a rectangle entirely outside the image shrinks to zero
    // size, while one with its sides swapped keeps a negative size.
    r.left = std::clamp(r.left, 0, width);
    r.right = std::clamp(r.right, 0, width);
    r.top = std::clamp(r.top, 0, height);
    r.bottom = std::clamp(r.bottom, 0, height);
}

// Sample addresses of one 4:2:0 frame.
struct Frame420 {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    size_t stride;
    size_t chromaStride;
};

// The three planes lie one after another: for a 4x4 frame Y starts at 0, U at 16 and V at 20. The
// sizes must be even, which DiffImageYUV420 checks first.
Frame420 MakeFrame(const uint8_t* image, size_t w, size_t h) {
    return {image, image + w * h, image + w * h + w * h / 4, w, w / 2};
}

int AbsDiff(int a, int b) {
    return a > b ? a - b : b - a;
}

} // namespace

extern "C" {

// Returns the colour whose luma is farthest from the reference's, in either direction.
COLORREF GetMostLuminaceColor(const COLORREF* colors, int count, COLORREF reference) {
    if (colors == nullptr) return 0;
    const int referenceLuma = Luma(reference);
    COLORREF best = 0;
    // Starting at 0 with a strict comparison means the first of equal distances wins: for
    // distances 10, 30, 30 the second colour is returned. If no colour differs in luma, or count
    // is not positive, the result is 0.
    int bestDistance = 0;
    for (int i = 0; i < count; ++i) {
        const int distance = AbsDiff(Luma(colors[i]), referenceLuma);
        if (distance > bestDistance) {
            bestDistance = distance;
            best = colors[i];
        }
    }
    return best;
}

// Flips in place through a buffer of one row; rows must follow each other without padding.
void BottomUpRGBData(unsigned char* data, int width, int height, int bytesPerPixel) {
    if (data == nullptr || width <= 0 || height <= 0 || bytesPerPixel <= 0) return;
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    if (height < 2) return;
    const std::unique_ptr<uint8_t, decltype(&std::free)> temp(
        static_cast<uint8_t*>(std::malloc(row)), &std::free);
    // Without the row buffer the image is left unflipped, and the caller gets no sign of it.
    if (!temp) return;
    const size_t rows = static_cast<size_t>(height);
    // Half the rows, rounded down, so the middle row of an odd height is not touched.
    for (size_t i = 0; i < rows / 2; ++i) {
        uint8_t* top = data + i * row;
        uint8_t* bottom = data + (rows - 1 - i) * row;
        std::memcpy(temp.get(), top, row);
        std::memcpy(top, bottom, row);
        std::memcpy(bottom, temp.get(), row);
    }
}

void BottomUpYUV420Data(const YUVPlanes* src, const YUVPlanes* dst, int width, int height) {
    FlipYuv(src, dst, width, height, true);
}

void BottomUpYUV422Data(const YUVPlanes* src, const YUVPlanes* dst, int width, int height) {
    FlipYuv(src, dst, width, height, false);
}

void RotateYUV420Data_90(const YUVPlanes* src, const YUVPlanes* dst, int width, int height) {
    Rotate(src, dst, width, height, Turn::kQuarterClockwise);
}

// This turn may have the same planes as source and destination, since Rotate then reverses them in
// place.
void RotateYUV420Data_180(const YUVPlanes* src, const YUVPlanes* dst, int width, int height) {
    Rotate(src, dst, width, height, Turn::kHalf);
}

void RotateYUV420Data_270(const YUVPlanes* src, const YUVPlanes* dst, int width, int height) {
    Rotate(src, dst, width, height, Turn::kQuarterCounterClockwise);
}

void ComposeRGB24WithPhotoFrame(void* dst, const void* frame, int width, int height, COLORREF key,
                                COLORREF tolerance) {
    Compose<Format::kRGB24>(dst, frame, width, height, key, tolerance);
}

// The key and tolerance keep the COLORREF channel order for BGR images too; KeyMatch assigns the
// channels to the pixel's positions.
void ComposeBGR24WithPhotoFrame(void* dst, const void* frame, int width, int height, COLORREF key,
                                COLORREF tolerance) {
    Compose<Format::kBGR24>(dst, frame, width, height, key, tolerance);
}

void ComposeRGB565WithPhotoFrame(void* dst, const void* frame, int width, int height, COLORREF key,
                                 COLORREF tolerance) {
    Compose<Format::kRGB565>(dst, frame, width, height, key, tolerance);
}

void ComposeBGR565WithPhotoFrame(void* dst, const void* frame, int width, int height, COLORREF key,
                                 COLORREF tolerance) {
    Compose<Format::kBGR565>(dst, frame, width, height, key, tolerance);
}

void ComposeRGB555WithPhotoFrame(void* dst, const void* frame, int width, int height, COLORREF key,
                                 COLORREF tolerance) {
    Compose<Format::kRGB555>(dst, frame, width, height, key, tolerance);
}

void ComposeBGR555WithPhotoFrame(void* dst, const void* frame, int width, int height, COLORREF key,
                                 COLORREF tolerance) {
    Compose<Format::kBGR555>(dst, frame, width, height, key, tolerance);
}

// Unlike the photo frame functions, the area copies take rows padded to an even number of pixels:
// a 24-bit image of width 5 has rows of 18 bytes.
void AreaMixBufferRGB24(void* dst, const void* src, int dstWidth, int dstHeight, int srcWidth,
                        int srcHeight, int areaWidth, int areaHeight, int dstX, int dstY, int srcX,
                        int srcY, COLORREF key, COLORREF tolerance) {
    AreaMixRgb<Format::kRGB24>(dst, src, dstWidth, dstHeight, srcWidth, srcHeight, areaWidth,
                               areaHeight, dstX, dstY, srcX, srcY, key, tolerance);
}

void AreaMixBufferRGB565(void* dst, const void* src, int dstWidth, int dstHeight, int srcWidth,
                         int srcHeight, int areaWidth, int areaHeight, int dstX, int dstY, int srcX,
                         int srcY, COLORREF key, COLORREF tolerance) {
    AreaMixRgb<Format::kRGB565>(dst, src, dstWidth, dstHeight, srcWidth, srcHeight, areaWidth,
                                areaHeight, dstX, dstY, srcX, srcY, key, tolerance);
}

void AreaMixBufferRGB555(void* dst, const void* src, int dstWidth, int dstHeight, int srcWidth,
                         int srcHeight, int areaWidth, int areaHeight, int dstX, int dstY, int srcX,
                         int srcY, COLORREF key, COLORREF tolerance) {
    AreaMixRgb<Format::kRGB555>(dst, src, dstWidth, dstHeight, srcWidth, srcHeight, areaWidth,
                                areaHeight, dstX, dstY, srcX, srcY, key, tolerance);
}

// The tolerance is the packed form read by MakeYuvKey, not a COLORREF as in the RGB versions.
void AreaMixBufferYUV420(const YUVPlanes* dst, const YUVPlanes* src, int dstWidth, int dstHeight,
                         int srcWidth, int srcHeight, int areaWidth, int areaHeight, int dstX,
                         int dstY, int srcX, int srcY, COLORREF key, DWORD tolerance) {
    AreaMixYuv(dst, src, dstWidth, dstHeight, srcWidth, srcHeight, areaWidth, areaHeight, dstX,
               dstY, srcX, srcY, key, tolerance, true);
}

// Although 4:2:2 has a chroma row for each luma row, vertical positions and the height are still
// rounded down to even: a height of 5 copies at most 4 rows.
void AreaMixBufferYUV422(const YUVPlanes* dst, const YUVPlanes* src, int dstWidth, int dstHeight,
                         int srcWidth, int srcHeight, int areaWidth, int areaHeight, int dstX,
                         int dstY, int srcX, int srcY, COLORREF key, DWORD tolerance) {
    AreaMixYuv(dst, src, dstWidth, dstHeight, srcWidth, srcHeight, areaWidth, areaHeight, dstX,
               dstY, srcX, srcY, key, tolerance, false);
}

// Reverses in place and returns the pointer it was given, also when it is null or there is nothing
// to reverse.
char* MemRev(char* buffer, int length) {
    if (buffer != nullptr && length > 1) std::reverse(buffer, buffer + length);
    return buffer;
}

// Returns 1 as soon as diffCount sampled points differ, otherwise 0. Unusable input also gives 0,
// so that result does not prove the frames were compared.
int DiffImageYUV420(DiffImageParams* params) {
    if (params == nullptr || params->imageA == nullptr || params->imageB == nullptr) return 0;
    // The smallest int has a magnitude one too large for int; it is cut to 2147483647, which is
    // odd and so is rejected by the parity test below.
    const int wA = static_cast<int>(std::min<size_t>(Magnitude(params->widthA), INT32_MAX));
    const int hA = static_cast<int>(std::min<size_t>(Magnitude(params->heightA), INT32_MAX));
    const int wB = static_cast<int>(std::min<size_t>(Magnitude(params->widthB), INT32_MAX));
    const int hB = static_cast<int>(std::min<size_t>(Magnitude(params->heightB), INT32_MAX));
    // The lowest bit of the combined value is set if any of the four sizes is odd. A step below 1
    // would keep the sampling loops from advancing.
    if ((wA | hA | wB | hB) & 1 || params->step < 1) return 0;
    RECT& ra = params->rectA;
    RECT& rb = params->rectB;
    // The rectangles are references into params, so the caller sees them clipped after the call,
    // even when the sizes then turn out to differ.
    ClipRect(ra, wA, hA);
    ClipRect(rb, wB, hB);
    const int64_t width = int64_t{ra.right} - ra.left, height = int64_t{ra.bottom} - ra.top;
    // Compared after clipping, so two rectangles of equal size fail here if the image borders cut
    // them differently. Empty ones pass, but the loops then find nothing to count.
    if (width != int64_t{rb.right} - rb.left || height != int64_t{rb.bottom} - rb.top) return 0;
    const Frame420 a = MakeFrame(params->imageA, static_cast<size_t>(wA), static_cast<size_t>(hA));
    const Frame420 b = MakeFrame(params->imageB, static_cast<size_t>(wB), static_cast<size_t>(hB));
    const int threshold = params->threshold;
    // Chroma must differ by more than twice the luma threshold: with threshold 10, a luma
    // difference of 11 counts, while a chroma one must reach 21. Doubling in 64 bits cannot
    // overflow.
    const int64_t chromaThreshold = 2 * int64_t{threshold};
    int64_t differing = 0;
    for (int64_t y = 0; y < height; y += params->step) {
        const size_t ay = static_cast<size_t>(ra.top + y), by = static_cast<size_t>(rb.top + y);
        // Chroma rows are at half the luma position: top 4 and y 6 give row 2 + 3 = 5.
        const size_t acy = static_cast<size_t>(ra.top / 2 + y / 2);
        const size_t bcy = static_cast<size_t>(rb.top / 2 + y / 2);
        for (int64_t x = 0; x < width; x += params->step) {
            const size_t ax = static_cast<size_t>(ra.left + x);
            const size_t bx = static_cast<size_t>(rb.left + x);
            const size_t acx = static_cast<size_t>(ra.left / 2 + x / 2);
            const size_t bcx = static_cast<size_t>(rb.left / 2 + x / 2);
            const size_t ac = acy * a.chromaStride + acx, bc = bcy * b.chromaStride + bcx;
            const bool differs =
                AbsDiff(a.y[ay * a.stride + ax], b.y[by * b.stride + bx]) > threshold ||
                AbsDiff(a.u[ac], b.u[bc]) > chromaThreshold ||
                AbsDiff(a.v[ac], b.v[bc]) > chromaThreshold;
            // The counter grows only for differing points, since && stops before the increment
            // otherwise. A diffCount of 1 or less therefore ends at the first difference, but
            // never without one.
            if (differs && ++differing >= params->diffCount) return 1;
        }
    }
    return 0;
}

} // extern "C"
