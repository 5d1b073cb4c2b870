// Colour-space conversion: the tables against their definition, single pixels, every image
// conversion against a per-pixel model on random images (odd sizes and mirroring included,
// untouched bytes checked), the YUV and RGB repackers, and the vector paths of every
// conversion and repacker against the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mivora/graphics/pixel_paths.h"
#include "mivora/mivora.h"
#include "colorspace_tables.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Convert = void (*)(int, int, unsigned char*, unsigned char*);

// Checks all 18 tables at all 256 indexes, 4608 entries. ASSERT stops at the first wrong one
// instead of printing thousands.
TEST(ColorspaceTables, EveryEntryIsTheTruncatedProduct) {
    const auto& t = mivora::colorspace::Tables();
    struct Table {
        const int32_t* entries;
        double coefficient;
        // Subtracted from the index before the multiplication: 16 for luma and 128 for chroma on
        // the way to RGB, 0 on the way to YUV.
        int offset;
    };
    const Table tables[] = {
        {t.yFromR, 0.257, 0},  {t.yFromG, 0.504, 0},    {t.yFromB, 0.098, 0},
        {t.uFromR, -0.148, 0}, {t.uFromG, -0.291, 0},   {t.uFromB, 0.439, 0},
        {t.vFromR, 0.439, 0},  {t.vFromG, -0.368, 0},   {t.vFromB, -0.071, 0},
        {t.rFromY, 1.164, 16}, {t.rFromU, 0.0, 128},    {t.rFromV, 1.596, 128},
        {t.gFromY, 1.164, 16}, {t.gFromU, -0.392, 128}, {t.gFromV, -0.813, 128},
        {t.bFromY, 1.164, 16}, {t.bFromU, 2.017, 128},  {t.bFromV, 0.0, 128},
    };
    for (const Table& table : tables)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(table.entries[i],
                      static_cast<int32_t>(
                          std::trunc(table.coefficient * static_cast<double>(i - table.offset))))
                << "coefficient " << table.coefficient << " index " << i;
    // -0.148 * 255 is -37.74, so rounding down would give -38.
    EXPECT_EQ(t.uFromR[255], -37); // toward zero, not down
}

TEST(ColorspacePixel, KnownValues) {
    struct Case {
        uint8_t in[3], out[3];
    };
    const Case toYuv[] = {
        {{255, 255, 255}, {233, 128, 128}},
        {{0, 0, 0}, {16, 128, 128}},
        {{255, 0, 0}, {81, 91, 239}},
        {{128, 128, 128}, {124, 129, 128}},
    };
    for (const Case& c : toYuv) {
        uint8_t y, u, v;
        RGBToYUV(c.in[0], c.in[1], c.in[2], y, u, v);
        // Compared as vectors of int, so that a failure prints all three channels as plain
        // numbers.
        EXPECT_EQ((std::vector<int>{y, u, v}), (std::vector<int>{c.out[0], c.out[1], c.out[2]}))
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
    }
    // For the triple of zeros, green is -18 + 50 + 104 = 136, while red is -18 - 204 and is
    // clamped to 0. For the triple of 255s, green is 278 - 49 - 103 = 126, while red is 278 + 202
    // and is clamped to 255.
    const Case toRgb[] = {
        {{233, 128, 128}, {252, 252, 252}},
        {{16, 128, 128}, {0, 0, 0}},
        {{235, 128, 128}, {254, 254, 254}},
        {{0, 0, 0}, {0, 136, 0}},           // every channel clamped low except green
        {{255, 255, 255}, {255, 126, 255}}, // and high
    };
    for (const Case& c : toRgb) {
        uint8_t r, g, b;
        YUVToRGB(c.in[0], c.in[1], c.in[2], r, g, b);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.out[0], c.out[1], c.out[2]}))
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
    }
}

// ---- A per-pixel model of the image conversions -----------------------------------------

struct Format {
    const char* name;
    // Bytes per RGB pixel, which also tells Unpack and Pack whether to work on three bytes or one
    // 16-bit word.
    int bytes;
    bool redFirst; // red in byte 0 or in the low field
    // Width of the green field. In the 16-bit formats it also fixes where the high field starts,
    // at bit 5 + greenBits.
    int greenBits;
    // All six take width, height, source and destination in that order.
    Convert to420, from420, to422, from422, to444, from444;
};

// The functions are filled in by position and share one type, so a swapped pair would still
// compile. The order is to and from for 4:2:0, then 4:2:2, then 4:4:4.
const Format kFormats[] = {
    {"RGB888", 3, true, 8, RGB888ToYUV420, YUV420ToRGB888, RGB888ToYUV422, YUV422ToRGB888,
     RGB888ToYUV444, YUV444ToRGB888},
    {"BGR888", 3, false, 8, BGR888ToYUV420, YUV420ToBGR888, BGR888ToYUV422, YUV422ToBGR888,
     BGR888ToYUV444, YUV444ToBGR888},
    {"RGB565", 2, true, 6, RGB565ToYUV420, YUV420ToRGB565, RGB565ToYUV422, YUV422ToRGB565,
     RGB565ToYUV444, YUV444ToRGB565},
    {"BGR565", 2, false, 6, BGR565ToYUV420, YUV420ToBGR565, BGR565ToYUV422, YUV422ToBGR565,
     BGR565ToYUV444, YUV444ToBGR565},
    {"RGB555", 2, true, 5, RGB555ToYUV420, YUV420ToRGB555, RGB555ToYUV422, YUV422ToRGB555,
     RGB555ToYUV444, YUV444ToRGB555},
    {"BGR555", 2, false, 5, BGR555ToYUV420, YUV420ToBGR555, BGR555ToYUV422, YUV422ToBGR555,
     BGR555ToYUV444, YUV444ToBGR555},
};

struct Rgb {
    int r, g, b;
};

// Reads one pixel as 8-bit channels. Short fields move to the top of their byte with zeros below,
// so a full 5-bit field gives 248 and a full 6-bit green gives 252. The word is stored low byte
// first, and bit 15 of a 555 pixel is ignored.
Rgb Unpack(const Format& f, const uint8_t* p) {
    int low, green, high;
    if (f.bytes == 3) {
        low = p[0], green = p[1], high = p[2];
    } else {
        const int w = p[0] | p[1] << 8;
        low = (w & 31) << 3;
        green = ((w >> 5) & ((1 << f.greenBits) - 1)) << (8 - f.greenBits);
        high = ((w >> (5 + f.greenBits)) & 31) << 3;
    }
    return f.redFirst ? Rgb{low, green, high} : Rgb{high, green, low};
}

// The reverse of Unpack. The low bits of each channel are cut off without rounding, and bit 15 of
// a 555 pixel comes out as 0.
void Pack(const Format& f, uint8_t* p, Rgb c) {
    const int low = f.redFirst ? c.r : c.b, high = f.redFirst ? c.b : c.r;
    if (f.bytes == 3) {
        p[0] = static_cast<uint8_t>(low), p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(high);
        return;
    }
    // With 6 green bits, green 255 gives 63 << 5 = 0x07E0 and the high field starts at bit 11;
    // with 5 bits it starts at bit 10.
    const int w = low >> 3 | (c.g >> (8 - f.greenBits)) << 5 | (high >> 3) << (5 + f.greenBits);
    p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
}

// The subsampling decides how many pixels share one U and V pair: a 2 x 2 block for k420, two
// neighbours in a row for k422, a single pixel for k444.
enum class Sub { k420, k422, k444 };

// A format's conversions to and from one subsampling.
struct Conversions {
    Convert to, from;
};
Conversions ConversionsOf(const Format& f, Sub sub) {
    switch (sub) {
    case Sub::k420:
        return {f.to420, f.from420};
    case Sub::k422:
        return {f.to422, f.from422};
    default:
        return {f.to444, f.from444};
    }
}

// The chroma planes are sized from the pixel count and not from halved sides. A 7 x 5 image in
// 4:2:0 takes 35 + 2 * (35 / 4) = 51 bytes, although only 3 * 2 = 6 of the 8 bytes in each chroma
// plane are used.
size_t YuvSize(Sub sub, size_t w, size_t h) {
    switch (sub) {
    case Sub::k420:
        return w * h + 2 * (w * h / 4);
    case Sub::k422:
        return w * h + 2 * (w * h / 2);
    case Sub::k444:
        return 3 * w * h;
    }
    return 0;
}

// Offsets of the U and V planes, chroma stride and chroma rows of a layout.
struct Layout {
    // blockW and blockH give the pixels that share one chroma sample; stride and rows count chroma
    // samples, not pixels.
    size_t u, v, stride, rows, blockW, blockH;
};

// V starts after the full share of U, not after stride * rows bytes. For 7 x 5 in 4:2:0, U is at
// 35 and V at 43 while the stride is 3 and there are 2 rows, so two bytes lie unused between the
// planes.
Layout LayoutOf(Sub sub, size_t w, size_t h) {
    switch (sub) {
    case Sub::k420:
        return {w * h, w * h + w * h / 4, w / 2, h / 2, 2, 2};
    case Sub::k422:
        return {w * h, w * h + w * h / 2, w / 2, h, 2, 1};
    case Sub::k444:
        return {w * h, 2 * w * h, w, h, 1, 1};
    }
    return {};
}

// The conversion as described, block by block with the single-pixel functions.
void ModelToYuv(const Format& f, Sub sub, int width, int height, const Bytes& src, Bytes& dst) {
    // The sign of the width is dropped; only a negative height has a meaning, which is mirroring.
    const size_t w = std::abs(width), h = std::abs(height);
    const Layout l = LayoutOf(sub, w, h);
    const bool up = height < 0;
    // Only whole blocks are converted. At 7 x 5 in 4:2:0 the last column and the last row get no
    // luma either, and their bytes must keep their old values.
    for (size_t by = 0; by < h / l.blockH; ++by)
        for (size_t bx = 0; bx < w / l.blockW; ++bx) {
            int su = 0, sv = 0;
            for (size_t dy = 0; dy < l.blockH; ++dy)
                for (size_t dx = 0; dx < l.blockW; ++dx) {
                    const size_t x = bx * l.blockW + dx, y = by * l.blockH + dy;
                    const Rgb c = Unpack(f, &src[(y * w + x) * f.bytes]);
                    uint8_t Y, U, V;
                    // Every pixel is converted first and the chroma is averaged afterwards.
                    // Averaging the colours first would truncate differently.
                    RGBToYUV(c.r, c.g, c.b, Y, U, V);
                    // Mirroring counts from the true last row, so with an odd height in 4:2:0 it
                    // is the first luma row that stays unwritten: for height -3, source rows 0 and
                    // 1 go to rows 2 and 1.
                    dst[(up ? h - 1 - y : y) * w + x] = Y;
                    su += U, sv += V;
                }
            const int n = static_cast<int>(l.blockW * l.blockH);
            const size_t row = up ? l.rows - 1 - by : by;
            // Integer division drops the fraction of the mean: a sum of 510 over four pixels gives
            // 127.
            dst[l.u + row * l.stride + bx] = static_cast<uint8_t>(su / n);
            dst[l.v + row * l.stride + bx] = static_cast<uint8_t>(sv / n);
        }
}

void ModelFromYuv(const Format& f, Sub sub, int width, int height, const Bytes& src, Bytes& dst) {
    const size_t w = std::abs(width), h = std::abs(height);
    const Layout l = LayoutOf(sub, w, h);
    const bool up = height < 0;
    // Rounds both sides down to whole blocks, so RGB pixels in an odd last row or column are left
    // alone.
    for (size_t y = 0; y < h / l.blockH * l.blockH; ++y)
        for (size_t x = 0; x < w / l.blockW * l.blockW; ++x) {
            // Here the YUV side is read upside down while RGB is written from the top. For height
            // -4 in 4:2:0, output row 0 takes luma row 3 and chroma row 1.
            const size_t sy = up ? h - 1 - y : y;
            const size_t crow = up ? l.rows - 1 - y / l.blockH : y / l.blockH;
            const size_t c = crow * l.stride + x / l.blockW;
            uint8_t r, g, b;
            YUVToRGB(src[sy * w + x], src[l.u + c], src[l.v + c], r, g, b);
            Pack(f, &dst[(y * w + x) * f.bytes], {r, g, b});
        }
}

// The generator is passed by reference and moves on with each call, so successive buffers differ
// while a fixed seed repeats them on every run.
Bytes Random(size_t size, std::mt19937& rng) {
    Bytes b(size);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// Index of the first differing byte, or -1.
long FirstDifference(const Bytes& a, const Bytes& b) {
    // Walks the length of a, so b must be at least as long. The callers print only this position,
    // not whole images.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return -1;
}

TEST(ColorspaceImages, EveryConversionMatchesThePixelModel) {
    std::mt19937 rng(20261222);
    // Sizes such as 1 x 3 and 6 x 1 hold no 4:2:0 block at all, so nothing may be written there,
    // while 4:4:4 still converts each pixel. The last one has both signs negative, and only that
    // of the height may matter.
    const int sizes[][2] = {{8, 6}, {7, 5}, {2, 2}, {1, 3}, {6, 1}, {16, -4}, {5, -3}, {-6, -2}};
    for (const Format& f : kFormats)
        for (Sub sub : {Sub::k420, Sub::k422, Sub::k444})
            for (const auto& size : sizes) {
                const int width = size[0], height = size[1];
                const size_t w = std::abs(width), h = std::abs(height);
                SCOPED_TRACE(std::string(f.name) + " sub " + std::to_string(int(sub)) + " " +
                             std::to_string(width) + "x" + std::to_string(height));
                const auto [to, from] = ConversionsOf(f, sub);
                // Exactly sized buffers: the sanitizers see any access outside them, and the
                // model's untouched bytes keep their random values.
                Bytes rgb = Random(w * h * f.bytes, rng);
                Bytes yuv = Random(YuvSize(sub, w, h), rng);
                // The model starts from the same random bytes as the conversion, so a byte that
                // only one of them writes shows up as a difference.
                Bytes expected = yuv;
                ModelToYuv(f, sub, width, height, rgb, expected);
                to(width, height, rgb.data(), yuv.data());
                EXPECT_EQ(FirstDifference(expected, yuv), -1) << "to YUV";

                // Fresh noise instead of the YUV just made: it contains triples that no RGB colour
                // produces, and these reach the clamps.
                yuv = Random(YuvSize(sub, w, h), rng);
                Bytes out = Random(w * h * f.bytes, rng);
                expected = out;
                ModelFromYuv(f, sub, width, height, yuv, expected);
                from(width, height, yuv.data(), out.data());
                EXPECT_EQ(FirstDifference(expected, out), -1) << "to RGB";
            }
}

// Gives the suffix of the parameterised test names, for which gtest accepts only letters, digits
// and underscores.
std::string PathName(const testing::TestParamInfo<mivora::PixelPath>& info) {
    switch (info.param) {
    case mivora::PixelPath::Plain:
        return "Plain";
    case mivora::PixelPath::Sse2:
        return "Sse2";
    case mivora::PixelPath::Avx2:
        return "Avx2";
    }
    return "";
}

// Every RGB888 colour through 4:4:4 and every YUV triple back, against the single-pixel
// functions, on the plain path and on AVX2 (the SSE2 path runs 24-bit pixels through the plain
// loop): the plain loops add their sums in packed lanes and skip clamps that cannot change
// anything, and the vector loops compute each table entry as an integer expression, the same
// per lane on SSE2; this proves both for all inputs.
class AllColours : public testing::TestWithParam<mivora::PixelPath> {
protected:
    void SetUp() override {
        // The paths are ordered from the simplest up, so a best path below the parameter means
        // that this one cannot run. GTEST_SKIP returns from SetUp, and the path is then not
        // selected.
        if (mivora::BestPixelPath() < GetParam()) GTEST_SKIP() << "the processor lacks the path";
        mivora::UsePixelPath(GetParam());
    }
    // The selected path outlives the test, so the best one is put back for those that follow. This
    // also runs after a skip.
    void TearDown() override { mivora::UsePixelPath(mivora::BestPixelPath()); }
};

TEST_P(AllColours, MatchTheSinglePixelFunctions) {
    constexpr int kSide = 4096; // 2^24 pixels
    constexpr size_t kPixels = size_t{kSide} * kSide;
    // Each buffer takes 3 * 2^24 bytes, 48 MiB.
    Bytes in(kPixels * 3), out(kPixels * 3);
    for (size_t i = 0; i < kPixels; ++i) {
        // The index itself is the colour, red in its low byte, so every combination occurs exactly
        // once.
        in[3 * i] = static_cast<uint8_t>(i);
        in[3 * i + 1] = static_cast<uint8_t>(i >> 8);
        in[3 * i + 2] = static_cast<uint8_t>(i >> 16);
    }
    RGB888ToYUV444(kSide, kSide, in.data(), out.data());
    for (size_t i = 0; i < kPixels; ++i) {
        uint8_t y, u, v;
        RGBToYUV(in[3 * i], in[3 * i + 1], in[3 * i + 2], y, u, v);
        // The output is three planes of kPixels bytes each. FAIL ends the test at the first
        // mismatch and prints the index, from which the colour can be read back.
        if (out[i] != y || out[kPixels + i] != u || out[2 * kPixels + i] != v)
            FAIL() << "RGB " << i;
    }
    // The same bytes as three planes: Y = low byte, U = middle, V = high of the index.
    for (size_t i = 0; i < kPixels; ++i) {
        in[i] = static_cast<uint8_t>(i);
        in[kPixels + i] = static_cast<uint8_t>(i >> 8);
        in[2 * kPixels + i] = static_cast<uint8_t>(i >> 16);
    }
    YUV444ToRGB888(kSide, kSide, in.data(), out.data());
    for (size_t i = 0; i < kPixels; ++i) {
        uint8_t r, g, b;
        YUVToRGB(in[i], in[kPixels + i], in[2 * kPixels + i], r, g, b);
        // The output is interleaved again, three bytes per pixel, so it is indexed by 3 * i here
        // and not by plane.
        if (out[3 * i] != r || out[3 * i + 1] != g || out[3 * i + 2] != b) FAIL() << "YUV " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, AllColours,
                         testing::Values(mivora::PixelPath::Plain, mivora::PixelPath::Avx2),
                         PathName);

TEST(ColorspaceImages, Rgb565BlockGivesFourLumaAndTheChromaMeans) {
    // Red, green, blue and white with red in the low bits.
    const uint16_t pixels[4] = {0x001F, 0x07E0, 0xF800, 0xFFFF};
    uint8_t src[8];
    // Copies the words as they lie in memory, low byte first on a little-endian processor, as the
    // conversion reads them.
    std::memcpy(src, pixels, sizeof src);
    uint8_t yuv[6] = {};
    RGB565ToYUV420(2, 2, src, yuv);
    // Per pixel (Y, U, V): (79, 92, 236), (143, 55, 36), (40, 236, 111), (230, 127, 127).
    const uint8_t expected[6] = {79, 143, 40, 230, 510 / 4, 510 / 4};
    EXPECT_EQ(Bytes(yuv, yuv + 6), Bytes(expected, expected + 6));
}

TEST(ColorspaceImages, NegativeHeightMirrorsBothWays) {
    // 4 x 2 RGB888: top row black, bottom row white.
    Bytes rgb(24, 0);
    // A row is 4 * 3 = 12 bytes, so this fills the second one.
    std::fill(rgb.begin() + 12, rgb.end(), 255);
    Bytes yuv(12);
    RGB888ToYUV420(4, -2, rgb.data(), yuv.data());
    // The white bottom row must come first in the luma plane. Chroma is 128 for black and white
    // alike, so it could not show the mirroring.
    EXPECT_EQ(Bytes(yuv.begin(), yuv.begin() + 8), (Bytes{233, 233, 233, 233, 16, 16, 16, 16}));
    Bytes back(24);
    // The second mirroring undoes the first, so the picture comes back the right way up.
    YUV420ToRGB888(4, -2, yuv.data(), back.data());
    Bytes expected(24, 0);
    std::fill(expected.begin() + 12, expected.end(), 252); // white comes back as 252
    EXPECT_EQ(back, expected);
}

TEST(ColorspaceImages, DegenerateSizesAndNullBuffersWriteNothing) {
    Bytes src(64, 0x55), dst(64, 0xA5);
    const Bytes untouched = dst;
    // A 4:2:0 block needs two rows, so heights of 1, -1 and 0 hold none, although both buffers are
    // valid.
    for (int height : {1, -1, 0})
        RGB888ToYUV420(4, height, src.data(), dst.data());
    YUV420ToRGB565(4, 1, src.data(), dst.data());
    YUV422ToRGB888(0, 4, src.data(), dst.data());
    EXPECT_EQ(dst, untouched);
    for (const Format& f : kFormats)
        for (Convert c : {f.to420, f.from420, f.to422, f.from422, f.to444, f.from444}) {
            // 2 x 2 is a size at which every subsampling has work to do, so it is the null pointer
            // alone that must stop the conversion.
            c(2, 2, nullptr, dst.data());
            c(2, 2, src.data(), nullptr);
        }
    for (Convert c : {YUVToYUYV_422, YUYVToYUV_422, YUV422ToYUV420, YUV420ToYUV422, RGB565ToRGB888,
                      RGB888ToRGB565})
        c(2, 2, nullptr, dst.data());
    EXPECT_EQ(dst, untouched);
}

// ---- Repackers --------------------------------------------------------------------------

TEST(ColorspaceRepack, YuyvRoundTrip) {
    // 4 x 2 planar 4:2:2: Y 0..7, U 10..13, V 20..23.
    Bytes planar = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 20, 21, 22, 23};
    Bytes packed(16), back(16);
    // The negative height here and the negative width below must not mirror anything; the
    // repackers keep the row order. Two neighbouring pixels share a chroma pair and are stored as
    // Y, U, Y, V.
    YUVToYUYV_422(4, -2, planar.data(), packed.data());
    EXPECT_EQ(packed, (Bytes{0, 10, 1, 20, 2, 11, 3, 21, 4, 12, 5, 22, 6, 13, 7, 23}));
    YUYVToYUV_422(-4, 2, packed.data(), back.data());
    EXPECT_EQ(back, planar);
}

TEST(ColorspaceRepack, ChromaHalvedAndDoubled) {
    // 4 x 4: 4:2:2 chroma 2 x 4 per plane.
    Bytes yuv422(16 + 8 + 8);
    // The largest value is 31 * 7 = 217, so all bytes are distinct and a sample taken from the
    // wrong place is noticed.
    for (size_t i = 0; i < yuv422.size(); ++i)
        yuv422[i] = static_cast<uint8_t>(i * 7);
    Bytes yuv420(16 + 4 + 4);
    YUV422ToYUV420(4, 4, yuv422.data(), yuv420.data());
    EXPECT_TRUE(std::equal(yuv420.begin(), yuv420.begin() + 16, yuv422.begin()));
    for (int plane = 0; plane < 2; ++plane)
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j) {
                // Chroma rows 2k and 2k + 1 are averaged, rounding down. For the first U sample
                // these are bytes 16 and 18, 112 and 126, giving 119.
                const int top = yuv422[16 + plane * 8 + 2 * k * 2 + j];
                const int bottom = yuv422[16 + plane * 8 + (2 * k + 1) * 2 + j];
                EXPECT_EQ(yuv420[16 + plane * 4 + k * 2 + j], (top + bottom) >> 1);
            }
    Bytes doubled(32, 0xEE);
    YUV420ToYUV422(4, 4, yuv420.data(), doubled.data());
    // Chroma rows are repeated, not interpolated: rows 0 and 1 both come from chroma row 0, and
    // rows 2 and 3 from row 1.
    for (int plane = 0; plane < 2; ++plane)
        for (int row = 0; row < 4; ++row)
            for (int j = 0; j < 2; ++j)
                EXPECT_EQ(doubled[16 + plane * 8 + row * 2 + j],
                          yuv420[16 + plane * 4 + row / 2 * 2 + j]);
}

TEST(ColorspaceRepack, FieldMovesOfEveryName) {
    struct Case {
        const char* name;
        Convert convert;
        Bytes in, out;
    };
    // Words are written low byte first. RGB888ToRGB565 turns FF 07 80 into 31 | 1 << 5 | 16 << 11
    // = 0x803F, and the swapped order gives 0xF830. RGB555ToBGR565 keeps the outer fields in place
    // and only widens green, from 31 to 62, so 0x03E1 becomes 0x07C1.
    const Case cases[] = {
        {"RGB565ToRGB888", RGB565ToRGB888, {0x00, 0xF8}, {0, 0, 248}},
        {"BGR565ToBGR888", BGR565ToBGR888, {0x00, 0xF8}, {0, 0, 248}},
        {"RGB565ToBGR888", RGB565ToBGR888, {0x00, 0xF8}, {248, 0, 0}},
        {"BGR565ToRGB888", BGR565ToRGB888, {0x00, 0xF8}, {248, 0, 0}},
        {"RGB565ToRGB888 green", RGB565ToRGB888, {0xE0, 0x07}, {0, 252, 0}},
        {"RGB555ToRGB888", RGB555ToRGB888, {0x1F, 0xFC}, {248, 0, 248}}, // bit 15 ignored
        {"BGR555ToBGR888", BGR555ToBGR888, {0x00, 0x7C}, {0, 0, 248}},
        {"RGB555ToBGR888", RGB555ToBGR888, {0x00, 0x7C}, {248, 0, 0}},
        {"BGR555ToRGB888", BGR555ToRGB888, {0xE0, 0x03}, {0, 248, 0}},
        {"RGB888ToRGB565", RGB888ToRGB565, {0xFF, 0x07, 0x80}, {0x3F, 0x80}},
        {"BGR888ToBGR565", BGR888ToBGR565, {0xFF, 0x07, 0x80}, {0x3F, 0x80}},
        {"RGB888ToBGR565", RGB888ToBGR565, {0xFF, 0x07, 0x80}, {0x30, 0xF8}},
        {"BGR888ToRGB565", BGR888ToRGB565, {0xFF, 0xFC, 0x00}, {0xE0, 0xFF}},
        {"RGB888ToRGB555", RGB888ToRGB555, {0x00, 0xFF, 0xFF}, {0xE0, 0x7F}},
        {"BGR888ToBGR555", BGR888ToBGR555, {0x08, 0x00, 0x00}, {0x01, 0x00}},
        {"RGB888ToBGR555", RGB888ToBGR555, {0x08, 0x00, 0x00}, {0x00, 0x04}},
        {"BGR888ToRGB555", BGR888ToRGB555, {0x00, 0x08, 0xF8}, {0x3F, 0x00}},
        {"RGB565ToRGB555", RGB565ToRGB555, {0xFF, 0xFF}, {0xFF, 0x7F}},
        {"RGB565ToRGB555 green low bit", RGB565ToRGB555, {0x20, 0xF8}, {0x00, 0x7C}},
        {"RGB555ToBGR565", RGB555ToBGR565, {0x00, 0x7C}, {0x00, 0xF8}},
        {"RGB555ToBGR565 green", RGB555ToBGR565, {0xE1, 0x03}, {0xC1, 0x07}},
    };
    for (const Case& c : cases) {
        // The output has one byte more than a pixel needs, filled with 0xEE, so that a write past
        // the end is seen. The input is copied because the functions take non-const pointers.
        Bytes in = c.in, out(c.out.size() + 1, 0xEE);
        c.convert(1, 1, in.data(), out.data());
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.out) << c.name;
        EXPECT_EQ(out.back(), 0xEE) << c.name;
    }
}

TEST(ColorspaceRepack, CountIsThePlainProduct) {
    // Exactly four RGB888 pixels in and four RGB565 pixels out, which the last call uses up
    // completely.
    Bytes in(12, 0xFF), out(8, 0);
    RGB888ToRGB565(2, -1, in.data(), out.data()); // product below zero: nothing
    RGB888ToRGB565(0, 5, in.data(), out.data());
    EXPECT_EQ(out, Bytes(8, 0));
    // Unlike the image conversions, a repacker multiplies width by height without looking at
    // either sign, so -2 * -2 = 4.
    RGB888ToRGB565(-2, -2, in.data(), out.data()); // both negative: four pixels
    EXPECT_EQ(out, Bytes(8, 0xFF));
}

// Every vector path converts as the plain path does, bit for bit: random images at sizes that
// leave tails of every kind after the vector steps (odd widths and heights, single rows and
// columns, mirroring), and every 16-bit pixel value.
class VectorPaths : public testing::TestWithParam<mivora::PixelPath> {
protected:
    // Selects no path, because Compare has to switch between two of them itself.
    void SetUp() override {
        if (mivora::BestPixelPath() < GetParam()) GTEST_SKIP() << "the processor lacks the path";
    }
    // Compare leaves the tested path selected, so it is reset here.
    void TearDown() override { mivora::UsePixelPath(mivora::BestPixelPath()); }

    // Converts src on the plain path and on the tested one into the same random start.
    void Compare(Convert convert, int width, int height, Bytes src, size_t dstBytes) {
        // Both outputs begin with the same noise, so bytes that neither path writes agree, while a
        // byte written by only one of them almost surely differs.
        const Bytes start = Random(dstBytes, rng_);
        Bytes plain = start, vector = start;
        mivora::UsePixelPath(mivora::PixelPath::Plain);
        convert(width, height, src.data(), plain.data());
        mivora::UsePixelPath(GetParam());
        convert(width, height, src.data(), vector.data());
        EXPECT_EQ(FirstDifference(plain, vector), -1);
    }
    // gtest derives a class from this fixture for each test, and such a class cannot reach the
    // private generator directly.
    Bytes Noise(size_t size) { return Random(size, rng_); }

    // Each 16-bit value once, as a 256 x 256 image.
    static Bytes EveryWord() {
        // 2 << 16 is 131072 bytes, two for each of the 65536 words.
        Bytes words(2 << 16);
        // Bytes i and i + 1 of an even i hold word i / 2, low byte first. For word 513 = 0x0201,
        // byte 1026 is 513 cut to 0x01 and byte 1027 is 1027 >> 9 = 0x02.
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint8_t>(i % 2 ? i >> 9 : i >> 1);
        return words;
    }

private:
    // Each test gets a fresh fixture and so starts from this seed, whatever ran before it.
    std::mt19937 rng_{21};
};

// Widths of 31, 33 and 47 leave 15, 1 and 15 pixels over after steps of 16, while 16 and 64 leave
// none.
const int kOddSizes[][2] = {{1, 1},  {1, 9},   {9, 1},  {2, 2},   {16, 2},   {17, 3},
                            {31, 4}, {33, -5}, {47, 2}, {64, -6}, {-35, 7}, {240, 320}};

TEST_P(VectorPaths, ConversionsMatchThePlainPath) {
    for (const Format& f : kFormats)
        for (Sub sub : {Sub::k420, Sub::k422, Sub::k444}) {
            const auto [to, from] = ConversionsOf(f, sub);
            for (const auto& size : kOddSizes) {
                const int width = size[0], height = size[1];
                const size_t w = std::abs(width), h = std::abs(height);
                SCOPED_TRACE(testing::Message() << f.name << " sub " << int(sub) << " " << width
                                                << "x" << height);
                Compare(to, width, height, Noise(w * h * f.bytes), YuvSize(sub, w, h));
                Compare(from, width, height, Noise(YuvSize(sub, w, h)), w * h * f.bytes);
            }
            // A 16-bit format has few enough values to try them all, 256 * 256 of them. The noise
            // above covers only a part.
            if (f.bytes == 2) {
                SCOPED_TRACE(testing::Message() << f.name << " sub " << int(sub) << " every word");
                Compare(to, 256, 256, EveryWord(), YuvSize(sub, 256, 256));
            }
        }
}

TEST_P(VectorPaths, RgbRepackersMatchThePlainPath) {
    const struct {
        const char* name;
        Convert convert;
        // Bytes per pixel of the source and of the destination.
        size_t in, out;
    } repacks[] = {
        {"RGB565ToRGB555", RGB565ToRGB555, 2, 2}, {"RGB555ToBGR565", RGB555ToBGR565, 2, 2},
        {"RGB888ToRGB565", RGB888ToRGB565, 3, 2}, {"RGB888ToBGR565", RGB888ToBGR565, 3, 2},
        {"RGB888ToRGB555", RGB888ToRGB555, 3, 2}, {"RGB888ToBGR555", RGB888ToBGR555, 3, 2},
        {"RGB565ToRGB888", RGB565ToRGB888, 2, 3}, {"RGB565ToBGR888", RGB565ToBGR888, 2, 3},
        {"RGB555ToRGB888", RGB555ToRGB888, 2, 3}, {"RGB555ToBGR888", RGB555ToBGR888, 2, 3},
    };
    for (const auto& r : repacks) {
        for (const auto& size : kOddSizes) {
            SCOPED_TRACE(testing::Message() << r.name << " " << size[0] << "x" << size[1]);
            // The buffers are sized by magnitude, but a repacker counts by the signed product. For
            // 33 x -5 that is -165, so there both paths must leave the output untouched.
            const size_t pixels = size_t(std::abs(size[0] * size[1]));
            Compare(r.convert, size[0], size[1], Noise(pixels * r.in), pixels * r.out);
        }
        if (r.in == 2) {
            SCOPED_TRACE(testing::Message() << r.name << " every word");
            Compare(r.convert, 256, 256, EveryWord(), 65536 * r.out);
        }
    }
}

TEST_P(VectorPaths, YuvRepackersMatchThePlainPath) {
    // Sizes in bytes of source and destination for a w x h image.
    const struct {
        Convert convert;
        // Plain function pointers are enough, because the lambdas capture nothing.
        size_t (*sourceBytes)(size_t w, size_t h);
        size_t (*destinationBytes)(size_t w, size_t h);
    } repacks[] = {
        {YUVToYUYV_422, [](size_t w, size_t h) { return w * h * 2; },
         [](size_t w, size_t h) { return w * h * 2; }},
        {YUYVToYUV_422, [](size_t w, size_t h) { return w * h * 2; },
         [](size_t w, size_t h) { return w * h * 2; }},
        {YUV422ToYUV420, [](size_t w, size_t h) { return w * h * 2; },
         [](size_t w, size_t h) { return w * h + 2 * (w * h / 4); }},
    };
    // Widths of 66, 130 and 190 halve to 33, 65 and 95 chroma samples, which are not whole
    // multiples of 16 or 32, so the chroma loops are left with tails of their own.
    for (const auto& r : repacks)
        for (auto [w, h] :
             {std::pair{2, 2}, {31, 3}, {64, 2}, {66, 4}, {130, 5}, {190, 7}, {240, 320}, {1, 1}})
            for (int sign : {1, -1}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h * sign);
                // For odd pixel counts w * h * 2 is slightly more than a 4:2:2 image needs: at 31
                // x 3 it is 186 bytes, against 93 + 2 * 46 = 185.
                Compare(r.convert, w, h * sign, Noise(r.sourceBytes(w, h)),
                        r.destinationBytes(w, h));
            }
}

// Plain is left out because it is the reference that Compare runs every time.
INSTANTIATE_TEST_SUITE_P(Paths, VectorPaths,
                         testing::Values(mivora::PixelPath::Sse2, mivora::PixelPath::Avx2),
                         PathName);

} // namespace
