// DIB sections of a known layout, the keyed row copies and their conversions, quarter turns
// of pixels and rectangles, and rectangle arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "mivora/graphics/pixel_paths.h"
#include "mivora/mivora.h"

namespace {

// GetObjectW fills a whole DIBSECTION just for DIB sections, so the size check also proves what
// kind of bitmap the handle is. dsBm.bmBits in the result points into the bitmap and is valid
// until the bitmap is deleted.
DIBSECTION Describe(HBITMAP bitmap) {
    DIBSECTION dib{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof(dib), &dib), int(sizeof(dib)));
    return dib;
}

// A positive height asks for top-down rows, which a DIB header expresses as a negative biHeight,
// and a negative height asks for bottom-up ones. The sign of the width is dropped.
TEST(CreateHBitmap, HeightSignGivesTheRowOrderAndTheTableSetsTheCompression) {
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    const DWORD palette[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // The first five fields are the arguments, the last four what the section's header must then
    // hold. Three masks at 16 bits give BI_BITFIELDS, while a table at 8 bits leaves the
    // compression at BI_RGB and shows up in biClrUsed.
    struct {
        int width, height, bits;
        const DWORD* table;
        int count;
        LONG biWidth, biHeight;
        DWORD compression, used;
    } const cases[] = {
        {8, 20, 16, masks, 3, 8, -20, BI_BITFIELDS, 3},
        {8, -20, 16, masks, 3, 8, 20, BI_BITFIELDS, 3},
        {-8, 20, 32, nullptr, 3, 8, -20, BI_RGB, 0}, // no table: the count is not used
        {5, 3, 8, palette, 4, 5, -3, BI_RGB, 4},     // a table at 8 bits is the palette
        {5, 3, 24, nullptr, 0, 5, -3, BI_RGB, 0},
    };
    for (const auto& c : cases) {
        HBITMAP bitmap = CreateHBitmap(nullptr, c.width, c.height, c.bits, c.table, c.count);
        ASSERT_NE(bitmap, nullptr) << c.width << "x" << c.height << "@" << c.bits;
        const DIBSECTION dib = Describe(bitmap);
        EXPECT_EQ(dib.dsBmih.biWidth, c.biWidth);
        EXPECT_EQ(dib.dsBmih.biHeight, c.biHeight);
        EXPECT_EQ(dib.dsBmih.biBitCount, c.bits);
        EXPECT_EQ(dib.dsBmih.biCompression, c.compression);
        EXPECT_EQ(dib.dsBmih.biClrUsed, c.used);
        DeleteObject(bitmap);
    }
    // The shorthand must give the same section as 16 bits with the three 565 masks, so the masks
    // are read back from the section itself.
    HBITMAP rgb565 = Create565HBitmap(nullptr, 240, 20);
    const DIBSECTION dib = Describe(rgb565);
    EXPECT_EQ(dib.dsBmih.biHeight, -20);
    EXPECT_EQ(dib.dsBitfields[0], 0xF800u);
    EXPECT_EQ(dib.dsBitfields[1], 0x07E0u);
    EXPECT_EQ(dib.dsBitfields[2], 0x001Fu);
    DeleteObject(rgb565);
}

// The pixel pointer works in both directions. Null on entry, it receives the address of the new
// bitmap's pixels; set on entry, it names pixels to copy in and keeps its value.
TEST(CreateHBitmap, PixelPointerIsStoredWhenNullAndCopiedFromWhenSet) {
    void* bits = nullptr;
    HBITMAP fresh = Create565HBitmap(&bits, 3, 2);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(bits, Describe(fresh).dsBm.bmBits);
    DeleteObject(fresh);

    // 3 x 2 at 16 bits: rows of 8 bytes, the last two of each row padding.
    const WORD source[8] = {1, 2, 3, 0xAAAA, 4, 5, 6, 0xBBBB};
    // The parameter is a void**, so the const has to go; the array itself is expected to stay the
    // source and not become the bitmap's storage.
    void* given = const_cast<WORD*>(source);
    HBITMAP copy = Create565HBitmap(&given, 3, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(given, source);
    const WORD* pixels = static_cast<const WORD*>(Describe(copy).dsBm.bmBits);
    // The comparison spans all 16 bytes, so the padding words 0xAAAA and 0xBBBB must have been
    // copied along with the pixels.
    EXPECT_EQ(std::memcmp(pixels, source, sizeof(source)), 0);
    DeleteObject(copy);
}

// The depths 0 and 33 and the counts -1 and 257 lie just outside the accepted ranges, so a shifted
// limit shows up here.
TEST(CreateHBitmap, BadSizesDepthsAndTablesGiveNull) {
    const DWORD table[3] = {0xF800, 0x07E0, 0x001F};
    EXPECT_EQ(CreateHBitmap(nullptr, 0, 10, 16, nullptr, 0), nullptr);
    EXPECT_EQ(CreateHBitmap(nullptr, 10, 0, 16, nullptr, 0), nullptr);
    EXPECT_EQ(CreateHBitmap(nullptr, 10, 10, 0, nullptr, 0), nullptr);
    EXPECT_EQ(CreateHBitmap(nullptr, 10, 10, 33, nullptr, 0), nullptr);
    EXPECT_EQ(CreateHBitmap(nullptr, 10, 10, 16, table, -1), nullptr);
    EXPECT_EQ(CreateHBitmap(nullptr, 10, 10, 16, table, 257), nullptr);
    // INT_MIN has no positive counterpart in an int, so it must be refused before its sign is
    // turned.
    EXPECT_EQ(CreateHBitmap(nullptr, INT_MIN, 10, 16, nullptr, 0), nullptr);
    EXPECT_EQ(CreateHBitmap(nullptr, 10, INT_MIN, 16, nullptr, 0), nullptr);
}

// The wide layout has six bits a channel: blue from bit 0, green from bit 6, red from bit 12. A
// five-bit channel moves up by one and leaves its lowest bit zero, so red 31 becomes 31 << 13 =
// 0x3E000 and white 0xFFFF becomes 0x3EFFE instead of 0x3FFFF.
TEST(KeyedCopy, ConversionsBetweenTheLayouts) {
    struct {
        void (*copy)(void*, const void*, int, DWORD, DWORD, BOOL);
        bool wideSource, wideDestination;
        DWORD in, out;
    } const cases[] = {
        {CopyBufferRGB565_666, false, true, 0xFFFF, 0x3EFFE},
        {CopyBufferRGB565_666, false, true, 0xF800, 0x3E000},
        {CopyBufferRGB565_666, false, true, 0x001F, 0x3E},
        {CopyBufferRGB565_666, false, true, 0x07E0, 0xFC0},
        {CopyBufferRGB555_666, false, true, 0x7FFF, 0x3EFBE},
        {CopyBufferRGB555_666, false, true, 0x7C00, 0x3E000},
        {CopyBufferRGB555_666, false, true, 0x03E0, 0xF80},
        {CopyBufferRGB666_565, true, false, 0x3FFFF, 0xFFFF},
        {CopyBufferRGB666_565, true, false, 0x3E000, 0xF800},
        {CopyBufferRGB666_565, true, false, 0x00FC1, 0x07E0}, // lowest blue bit dropped
        {CopyBufferRGB666_555, true, false, 0x3FFFF, 0x7FFF},
        {CopyBufferRGB666_555, true, false, 0x00FC0, 0x03E0}, // lowest green bit dropped
        {CopyBufferRGB666_555, true, false, 0x4003E, 0x001F}, // bit 18 is not a colour
        {CopyBufferRGB16, false, false, 0x1234, 0x1234},
        {CopyBufferRGB32, true, true, 0xDEADBEEF, 0xDEADBEEF},
    };
    for (const auto& c : cases) {
        // Both widths are prepared for each case and the flags pick the pair to pass.
        DWORD wideIn = c.in, wideOut = 0;
        WORD narrowIn = WORD(c.in), narrowOut = 0;
        // The cast gives both arms of the conditional the type void*; DWORD* and WORD* have no
        // common type of their own. The key DWORD(-1) makes the 16-bit sources copy without a
        // match.
        c.copy(c.wideDestination ? static_cast<void*>(&wideOut) : &narrowOut,
               c.wideSource ? static_cast<void*>(&wideIn) : &narrowIn, 1, DWORD(-1), 0, FALSE);
        EXPECT_EQ(c.wideDestination ? wideOut : narrowOut, c.out) << std::hex << c.in;
    }
}

// Runs through the complete set of 16-bit values, so that a lost or shifted bit in either
// direction shows as a difference.
TEST(KeyedCopy, SixteenBitLayoutsSurviveTheRoundTripThroughTheWideLayout) {
    std::vector<WORD> all(65536), back(65536);
    std::vector<DWORD> wide(65536);
    for (int v = 0; v < 65536; ++v)
        all[v] = WORD(v);
    CopyBufferRGB565_666(wide.data(), all.data(), 65536, DWORD(-1), 0, FALSE);
    CopyBufferRGB666_565(back.data(), wide.data(), 65536, DWORD(-1), 0, FALSE);
    EXPECT_EQ(back, all);
    // The mask leaves out bits 0 and 12, the lowest bits of blue and red, which five-bit channels
    // cannot fill, and the bits above 17.
    for (DWORD w : wide)
        ASSERT_EQ(w & ~0x3EFFEu, 0u);

    // RGB555 has 15 colour bits, so the values stop at 32767. The result vector is resized as
    // well, because vectors of different lengths compare unequal.
    all.resize(32768);
    back.assign(32768, 0);
    CopyBufferRGB555_666(wide.data(), all.data(), 32768, DWORD(-1), 0, FALSE);
    CopyBufferRGB666_555(back.data(), wide.data(), 32768, DWORD(-1), 0, FALSE);
    EXPECT_EQ(back, all);
}

// A 16-bit pixel can equal a key up to 0xFFFF; above that nothing matches and the call is a plain
// copy. The expected 0x4468 is 0x1234 converted: red 2 << 13, green 17 << 6 and blue 20 << 1 give
// 0x4000 + 0x440 + 0x28.
TEST(KeyedCopy, KeyReplacesOrKeepsAndOutOfRangeKeysMatchNothing) {
    const WORD source[4] = {0x0000, 0xFFFF, 0x1234, 0xFFFF};
    DWORD destination[4];
    struct {
        DWORD key;
        BOOL replace;
        DWORD expected[4];
    } const cases[] = {
        {DWORD(-1), FALSE, {0x0, 0x3EFFE, 0x4468, 0x3EFFE}}, // -1: every pixel copied
        {0x10000 | 0xFFFF, TRUE, {0x0, 0x3EFFE, 0x4468, 0x3EFFE}},
        {0xFFFF, FALSE, {0x0, 0x7, 0x4468, 0x7}},        // key kept the destination
        {0xFFFF, TRUE, {0x0, 0x40000, 0x4468, 0x40000}}, // key replaced
        {0x0000, TRUE, {0x40000, 0x3EFFE, 0x4468, 0x3EFFE}},
    };
    for (const auto& c : cases) {
        // The 7 marks untouched pixels: where the key matches and replace is FALSE it must still
        // be there. The replacement 0x40000 lies above the colour bits, so no converted pixel can
        // be mistaken for it.
        for (DWORD& d : destination)
            d = 7;
        CopyBufferRGB565_666(destination, source, 4, c.key, 0x40000, c.replace);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(destination[i], c.expected[i]) << std::hex << c.key << " " << i;
    }

    // A 32-bit source compares the whole value: 0xFFFFFFFF is a pixel like any other there.
    const DWORD wide[2] = {0xFFFFFFFF, 5};
    DWORD out[2] = {1, 1};
    CopyBufferRGB32(out, wide, 2, 0xFFFFFFFF, 9, TRUE);
    EXPECT_EQ(out[0], 9u);
    EXPECT_EQ(out[1], 5u);
    WORD narrow[2] = {3, 3};
    // The replacement is given in the destination's layout and is stored without conversion: 0x1F
    // stays 0x1F.
    CopyBufferRGB666_565(narrow, wide, 2, 0xFFFFFFFF, 0x1F, TRUE);
    EXPECT_EQ(narrow[0], 0x1F);

    // A count of zero or less must leave the destination as it was.
    for (int count : {0, -5}) {
        for (DWORD& d : destination)
            d = 7;
        CopyBufferRGB565_666(destination, source, count, DWORD(-1), 0, FALSE);
        EXPECT_EQ(destination[0], 7u);
    }
    // No result to compare here: with a null pointer on either side the calls just have to return.
    CopyBufferRGB16(nullptr, source, 4, DWORD(-1), 0, FALSE);
    CopyBufferRGB16(destination, nullptr, 4, DWORD(-1), 0, FALSE);
}

// The 3 x 2 image [a b c / d e f] at one to four bytes a pixel.
template <int bytes> std::vector<BYTE> Pixels(const char* letters) {
    // The bytes within a pixel differ by 32, so a turn that swaps them is caught as well. At three
    // bytes the letter a becomes 97, 129, 161, and f at four bytes ends at 198, still within a
    // byte.
    std::vector<BYTE> out;
    for (const char* p = letters; *p; ++p)
        for (int b = 0; b < bytes; ++b)
            out.push_back(BYTE(*p + 32 * b));
    return out;
}

// The turns are clockwise, and the width and height passed are those of the source. A quarter turn
// of the 3 x 2 image gives an image 2 wide and 3 high, which the strings spell out row by row.
template <int bytes> void CheckSmallTurns() {
    const std::vector<BYTE> source = Pixels<bytes>("abcdef");
    std::vector<BYTE> turned(source.size());
    RotateRGBData90(source.data(), turned.data(), 3, 2, bytes);
    EXPECT_EQ(turned, Pixels<bytes>("daebfc")) << bytes; // [d a / e b / f c]
    RotateRGBData180(source.data(), turned.data(), 3, 2, bytes);
    EXPECT_EQ(turned, Pixels<bytes>("fedcba")) << bytes;
    RotateRGBData270(source.data(), turned.data(), 3, 2, bytes);
    EXPECT_EQ(turned, Pixels<bytes>("cfbead")) << bytes; // [c f / b e / a d]
}

TEST(Rotation, SmallImageAtEveryPixelSize) {
    CheckSmallTurns<1>();
    CheckSmallTurns<2>();
    CheckSmallTurns<3>();
    CheckSmallTurns<4>();
}

// 70 x 37 is no multiple of 4 in either direction, so code working in blocks has a remainder at
// both edges. The seed is fixed, which makes a failure repeatable.
TEST(Rotation, TurnsUndoEachOtherAcrossTileEdges) {
    std::mt19937 random(7);
    for (int bytes : {2, 3, 4}) {
        const int w = 70, h = 37;
        std::vector<BYTE> image(size_t(w * h * bytes)), once(image.size()), twice(image.size());
        for (BYTE& b : image)
            b = BYTE(random());
        RotateRGBData90(image.data(), once.data(), w, h, bytes);
        // The turned picture is h wide and w high, so the sizes change places for the way back.
        RotateRGBData270(once.data(), twice.data(), h, w, bytes);
        EXPECT_EQ(twice, image) << bytes;
        RotateRGBData180(image.data(), once.data(), w, h, bytes);
        RotateRGBData180(once.data(), twice.data(), w, h, bytes);
        EXPECT_EQ(twice, image) << bytes;
    }
    std::vector<BYTE> untouched(8, 1);
    // A null source, a zero width and a negative height must each leave the bytes alone. The
    // destination of the last two calls is the second half of the same vector, so one comparison
    // covers them.
    RotateRGBData90(nullptr, untouched.data(), 2, 2, 2);
    RotateRGBData90(untouched.data(), untouched.data() + 4, 0, 2, 2);
    RotateRGBData90(untouched.data(), untouched.data() + 4, 2, -2, 2);
    EXPECT_EQ(untouched, std::vector<BYTE>(8, 1));
}

// Every vector path gives the plain path's pixels, bit for bit: random pictures with a key
// that hits, odd lengths and sizes that leave tails and edges, each layout and turn.
class PixelPaths : public testing::TestWithParam<mivora::PixelPath> {
protected:
    // Relies on the enumerators being ordered from the plainest path to the best. Without the
    // skip, UsePixelPath would fall back to another path and the test would pass without having
    // run the one it is named after.
    void SetUp() override {
        if (mivora::BestPixelPath() < GetParam()) GTEST_SKIP() << "the processor lacks the path";
    }
    // The path is a setting of the whole process, so it goes back to the default here; otherwise
    // later tests would run on whatever path was chosen last.
    void TearDown() override { mivora::UsePixelPath(mivora::BestPixelPath()); }

    // What the function writes over a random destination, on the plain path and on this one.
    template <class Run> void ExpectSameAsPlain(const Run& run, size_t destinationBytes) {
        std::mt19937 random(11);
        std::vector<BYTE> start(destinationBytes);
        // Both runs start from the same random bytes. Pixels a keyed copy keeps therefore compare
        // equal, and a write to a place the plain path leaves alone shows up.
        for (BYTE& b : start)
            b = BYTE(random());
        std::vector<BYTE> plain = start, vector = start;
        mivora::UsePixelPath(mivora::PixelPath::Plain);
        run(plain.data());
        mivora::UsePixelPath(GetParam());
        run(vector.data());
        EXPECT_EQ(vector, plain);
    }
};

TEST_P(PixelPaths, KeyedCopiesMatchThePlainPath) {
    using Copy = void (*)(void*, const void*, int, DWORD, DWORD, BOOL);
    // The sizes are bytes per pixel; they set the step through the source below and the length of
    // the destination.
    const struct {
        Copy copy;
        size_t sourceBytes, destinationBytes;
    } copies[] = {
        {CopyBufferRGB16, 2, 2},      {CopyBufferRGB32, 4, 4},      {CopyBufferRGB565_666, 2, 4},
        {CopyBufferRGB555_666, 2, 4}, {CopyBufferRGB666_565, 4, 2}, {CopyBufferRGB666_555, 4, 2},
    };
    std::mt19937 random(3);
    for (const auto& c : copies) {
        // The counts sit just below, on and just above multiples of 8 and 16, so loops over whole
        // vectors are tested with and without a tail. The last one is 725.
        for (int count : {1, 7, 8, 15, 16, 17, 33, 240 * 3 + 5}) {
            // A few values only, so that the key occurs often.
            std::vector<BYTE> source(size_t(count) * c.sourceBytes);
            for (size_t i = 0; i < source.size(); i += c.sourceBytes) {
                // About a quarter of the pixels get the value of the key. memcpy takes the low
                // bytes of the little-endian value, so the key is hit in 2-byte and in 4-byte
                // sources alike.
                const DWORD value = random() % 4 == 0 ? 0x0821 : DWORD(random());
                std::memcpy(&source[i], &value, c.sourceBytes);
            }
            for (DWORD key : {DWORD(0x0821), DWORD(-1)}) {
                for (BOOL replace : {FALSE, TRUE}) {
                    SCOPED_TRACE(testing::Message() << c.sourceBytes << "->" << c.destinationBytes
                                                    << " count " << count << " key " << key
                                                    << " replace " << replace);
                    ExpectSameAsPlain(
                        [&](BYTE* out) {
                            // The replacement does not fit 16 bits, so for narrow destinations the
                            // paths must also agree on how it is cut.
                            c.copy(out, source.data(), count, key, 0x4ABCDEF, replace);
                        },
                        size_t(count) * c.destinationBytes);
                }
            }
        }
    }
}

TEST_P(PixelPaths, TurnsMatchThePlainPath) {
    using Turn = void (*)(const void*, void*, int, int, int);
    std::mt19937 random(5);
    for (Turn turn : {RotateRGBData90, RotateRGBData180, RotateRGBData270}) {
        for (int bytes : {1, 2, 3, 4}) {
            // The sizes mix whole blocks such as 8 x 8, sizes that leave remainders on one or both
            // sides, and pictures a single pixel wide or high.
            for (auto [w, h] : {std::pair{240, 320}, {8, 8}, {37, 19}, {45, 33}, {3, 70}, {1, 1},
                                {64, 9}, {1, 40}, {40, 1}, {33, 65}, {34, 64}, {300, 300}}) {
                std::vector<BYTE> image(size_t(w * h * bytes));
                for (BYTE& b : image)
                    b = BYTE(random());
                SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << bytes);
                // Before C++20 a lambda could not capture structured bindings; the init-captures
                // give it plain copies of w and h.
                ExpectSameAsPlain(
                    [&, w = w, h = h](BYTE* out) { turn(image.data(), out, w, h, bytes); },
                    image.size());
            }
        }
    }
}

// Plain is not listed because it is the reference the others are compared with. The last argument
// names the instances, so a failure shows the path in its test name.
INSTANTIATE_TEST_SUITE_P(Paths, PixelPaths,
                         testing::Values(mivora::PixelPath::Sse2, mivora::PixelPath::Avx2),
                         [](const auto& info) {
                             return info.param == mivora::PixelPath::Sse2 ? "Sse2" : "Avx2";
                         });

// RECT has no comparison operator, so rectangles are converted to this type for EXPECT_EQ.
struct Box {
    LONG l, t, r, b;
    bool operator==(const Box&) const = default;
};
Box Of(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// A quarter turn in a frame 320 high maps y to 320 - y as the new x, so the edges 20 and 40 become
// 300 and 280 and swap roles, while the old x range 10 to 50 becomes the new y range.
TEST(RectRotation, MatchesThePixelTurnsInAPortraitFrame) {
    const RECT frame = {0, 0, 240, 320};
    RECT r = {10, 20, 50, 40};
    RotateRect90(&frame, &r);
    EXPECT_EQ(Of(r), (Box{280, 10, 300, 50}));

    // A filled rectangle in a 240 x 320 image lands where the turned rectangle says.
    const RECT filled = {10, 20, 50, 40};
    std::vector<WORD> image(240 * 320, 0), turned(image.size());
    for (int y = filled.top; y < filled.bottom; ++y)
        for (int x = filled.left; x < filled.right; ++x)
            image[y * 240 + x] = 1;
    // turnedWidth is the row length of the turned image: 320 after a quarter turn, 240 after a
    // half turn.
    struct {
        void (*pixels)(const void*, void*, int, int, int);
        void (*rect)(const RECT*, RECT*);
        int turnedWidth;
    } const turns[] = {{RotateRGBData90, RotateRect90, 320},
                       {RotateRGBData180, RotateRect180, 240},
                       {RotateRGBData270, RotateRect270, 320}};
    for (const auto& turn : turns) {
        turn.pixels(image.data(), turned.data(), 240, 320, 2);
        RECT expected = filled;
        turn.rect(&frame, &expected);
        // Starts inside out, so the first marked pixel sets all four edges. If no pixel were
        // marked, the box would stay that way and fail the comparison.
        Box found{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        for (int i = 0; i < int(turned.size()); ++i) {
            if (!turned[i]) continue;
            const LONG x = i % turn.turnedWidth, y = i / turn.turnedWidth;
            // Right and bottom are one past the pixel, as in a RECT.
            found = {std::min(found.l, x), std::min(found.t, y), std::max(found.r, x + 1),
                     std::max(found.b, y + 1)};
        }
        EXPECT_EQ(found, Of(expected));
    }
    // Null arguments need only return; there is no result to check.
    RotateRect90(nullptr, &r);
    RotateRect180(&frame, nullptr);
}

// GetRelativeRect moves the item in place to coordinates counted from the reference's corner: 40 -
// 30 = 10, 205 - 200 = 5, 100 - 30 = 70, 215 - 200 = 15. The 60 it returns equals the item's
// width, and a null argument gives 0.
TEST(Rects, RelativeAndBoundRectangles) {
    const RECT reference = {30, 200, 210, 220};
    RECT item = {40, 205, 100, 215};
    EXPECT_EQ(GetRelativeRect(&reference, &item), 60);
    EXPECT_EQ(Of(item), (Box{10, 5, 70, 15}));
    EXPECT_EQ(GetRelativeRect(nullptr, &item), 0);
    EXPECT_EQ(GetRelativeRect(&reference, nullptr), 0);
    // The call with a null reference must not have moved the item a second time.
    EXPECT_EQ(Of(item), (Box{10, 5, 70, 15}));

    const RECT bounds = {0, 0, 100, 50};
    RECT wide = {-10, 10, 120, 60};
    // The second rectangle is cut to the first in place: -10 becomes 0, 120 becomes 100 and 60
    // becomes 50, while the top at 10 stays. The return value is the first pointer, even when
    // there is nothing to cut.
    EXPECT_EQ(GetBoundRect(&bounds, &wide), &bounds);
    EXPECT_EQ(Of(wide), (Box{0, 10, 100, 50}));
    EXPECT_EQ(GetBoundRect(&bounds, nullptr), &bounds);
}

} // namespace
