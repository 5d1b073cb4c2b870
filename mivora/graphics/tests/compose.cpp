// Image composition and mixing: the colour-key ranges of every format, compose and area mix
// against a per-pixel model (clipping, strides, run copies), the YUV block rules, flips,
// rotations, the most contrasting colour, MemRev and the frame difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mivora/graphics/pixel_paths.h"
#include "mivora/mivora.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t size, std::mt19937& rng, int range = 256) {
    Bytes b(size);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(rng() % range);
    return b;
}

TEST(ComposeFrame, WhiteKeyCopiesOnlyTheBorder) {
    // 4 x 3 RGB24 frame: white inside, black border; destination grey.
    constexpr int w = 4, h = 3;
    Bytes frame(w * h * 3, 255), dst(w * h * 3, 100);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                std::fill_n(&frame[(y * w + x) * 3], 3, 0);
    ComposeRGB24WithPhotoFrame(dst.data(), frame.data(), w, h, RGB(255, 255, 255), 0);
    Bytes expected = frame;
    std::fill_n(&expected[(1 * w + 1) * 3], 6, 100); // the two inner pixels keep the picture
    EXPECT_EQ(dst, expected);
}

using ComposeFn = void (*)(void*, const void*, int, int, COLORREF, COLORREF);

struct KeyCase {
    const char* what;
    ComposeFn compose;
    Bytes pixel;
    COLORREF key, tolerance;
    bool transparent;
};

const COLORREF kMagenta = RGB(255, 0, 255), kEight = RGB(8, 8, 8);

const KeyCase kKeyCases[] = {
    // 16-bit: ranges red 240-248, green 0-8, blue 240-248.
    {"565 F81F", ComposeRGB565WithPhotoFrame, {0x1F, 0xF8}, kMagenta, kEight, true},
    {"565 red 29", ComposeRGB565WithPhotoFrame, {0x1D, 0xF8}, kMagenta, kEight, false},
    {"565 red 30", ComposeRGB565WithPhotoFrame, {0x1E, 0xF8}, kMagenta, kEight, true},
    {"565 green 2", ComposeRGB565WithPhotoFrame, {0x5F, 0xF8}, kMagenta, kEight, true},
    {"565 green 3", ComposeRGB565WithPhotoFrame, {0x7F, 0xF8}, kMagenta, kEight, false},
    {"BGR565 red high", ComposeBGR565WithPhotoFrame, {0x1F, 0xE8}, kMagenta, kEight, false},
    {"BGR565 blue low", ComposeBGR565WithPhotoFrame, {0x1D, 0xF8}, kMagenta, kEight, false},
    {"BGR565 F81F", ComposeBGR565WithPhotoFrame, {0x1F, 0xF8}, kMagenta, kEight, true},
    {"555 7C1F", ComposeRGB555WithPhotoFrame, {0x1F, 0x7C}, kMagenta, kEight, true},
    {"555 bit 15 ignored", ComposeRGB555WithPhotoFrame, {0x1F, 0xFC}, kMagenta, kEight, true},
    {"555 green 2", ComposeRGB555WithPhotoFrame, {0x5F, 0x7C}, kMagenta, kEight, false},
    {"BGR555 red low", ComposeBGR555WithPhotoFrame, {0x1F, 0x74}, RGB(255, 0, 0), 0, false},
    {"BGR555 red high", ComposeBGR555WithPhotoFrame, {0x00, 0x7C}, RGB(255, 0, 0), 0, true},
    // Key bits below the format's precision are dropped from key and tolerance alike.
    {"565 tolerance 7", ComposeRGB565WithPhotoFrame, {0x1E, 0xF8}, kMagenta, RGB(7, 7, 7), false},
    // 24-bit: ranges clipped to 0..255.
    {"RGB24 inside",
     ComposeRGB24WithPhotoFrame,
     {255, 0, 128},
     RGB(250, 5, 128),
     RGB(10, 10, 0),
     true},
    {"RGB24 red low",
     ComposeRGB24WithPhotoFrame,
     {239, 0, 128},
     RGB(250, 5, 128),
     RGB(10, 10, 0),
     false},
    {"RGB24 blue off",
     ComposeRGB24WithPhotoFrame,
     {250, 5, 129},
     RGB(250, 5, 128),
     RGB(10, 10, 0),
     false},
    {"BGR24 order", ComposeBGR24WithPhotoFrame, {128, 5, 250}, RGB(250, 5, 128), 0, true},
    {"BGR24 swapped", ComposeBGR24WithPhotoFrame, {250, 5, 128}, RGB(250, 5, 128), 0, false},
};

TEST(ComposeFrame, KeyRangesOfEveryFormat) {
    for (const KeyCase& c : kKeyCases) {
        Bytes dst(c.pixel.size(), 0x42);
        c.compose(dst.data(), c.pixel.data(), 1, 1, c.key, c.tolerance);
        EXPECT_EQ(dst, c.transparent ? Bytes(c.pixel.size(), 0x42) : c.pixel) << c.what;
    }
}

// A pixel of a 24-bit key test: every channel within key +- tolerance.
bool Transparent24(const uint8_t* p, COLORREF key, COLORREF tolerance) {
    for (int c = 0; c < 3; ++c) {
        const int k = (key >> (8 * c)) & 0xFF, t = (tolerance >> (8 * c)) & 0xFF;
        if (p[c] < std::max(k - t, 0) || p[c] > std::min(k + t, 255)) return false;
    }
    return true;
}

TEST(ComposeFrame, RunsMatchThePixelModel) {
    std::mt19937 rng(7);
    for (int round = 0; round < 30; ++round) {
        // Sizes across the 64-pixel chunks of the key scan.
        const int w = 1 + rng() % 150, h = 1 + rng() % 4;
        // Few channel values, so that long transparent and opaque runs both occur.
        Bytes frame = Random(w * h * 3, rng, 3), dst = Random(w * h * 3, rng);
        if (round % 2)
            for (int i = 0; i < w * h * 3; i += 3) // long stretches of the key
                if (rng() % 8) frame[i] = frame[i + 1] = frame[i + 2] = 1;
        Bytes expected = dst;
        for (int i = 0; i < w * h; ++i)
            if (!Transparent24(&frame[3 * i], RGB(1, 1, 1), RGB(1, 1, 0)))
                std::copy_n(&frame[3 * i], 3, &expected[3 * i]);
        ComposeRGB24WithPhotoFrame(dst.data(), frame.data(), w, h, RGB(1, 1, 1), RGB(1, 1, 0));
        EXPECT_EQ(dst, expected) << w << "x" << h;
    }
    for (int round = 0; round < 30; ++round) {
        // RGB565 against magenta +- 8: red and blue fields 30-31, green 0-2 are the key.
        const int count = 1 + rng() % 400;
        std::vector<uint16_t> frame(count), dst(count);
        for (int i = 0; i < count; ++i) {
            const bool key = round % 2 && rng() % 8;
            const int r = key ? 31 : 29 + rng() % 3, g = key ? 0 : rng() % 4;
            const int b = key ? 30 : 29 + rng() % 3;
            frame[i] = static_cast<uint16_t>(r | g << 5 | b << 11);
            dst[i] = static_cast<uint16_t>(rng());
        }
        std::vector<uint16_t> expected = dst;
        for (int i = 0; i < count; ++i) {
            const int r = frame[i] & 31, g = (frame[i] >> 5) & 63, b = frame[i] >> 11;
            if (!(r >= 30 && g <= 2 && b >= 30)) expected[i] = frame[i];
        }
        ComposeRGB565WithPhotoFrame(dst.data(), frame.data(), count, 1, kMagenta, kEight);
        EXPECT_EQ(dst, expected) << count;
    }
}

// Every vector path composes the plain path's pixels, bit for bit: random 16-bit frames in
// which the key occurs alone and in long stretches, at sizes across the 64-pixel words and
// the 1024-pixel blocks of the vector scan, whole and as areas of wider images.
class ComposePaths : public testing::TestWithParam<mivora::PixelPath> {
protected:
    void SetUp() override {
        if (mivora::BestPixelPath() < GetParam()) GTEST_SKIP() << "the processor lacks the path";
    }
    void TearDown() override { mivora::UsePixelPath(mivora::BestPixelPath()); }

    template <class Run> void ExpectSameAsPlain(const Run& run, Bytes start) {
        Bytes plain = start;
        mivora::UsePixelPath(mivora::PixelPath::Plain);
        run(plain.data());
        mivora::UsePixelPath(GetParam());
        run(start.data());
        EXPECT_EQ(start, plain);
    }

    // 16-bit pixels: the key words of every layout, near misses and noise.
    static Bytes Frame(size_t pixels, bool stretches, std::mt19937& rng) {
        const uint16_t keyish[] = {0xF81F, 0xF01E, 0x7C1F, 0x781E, 0xF83F, 0x001F, 0xF800};
        Bytes frame(pixels * 2);
        uint16_t word = 0;
        for (size_t i = 0; i < pixels; ++i) {
            if (!stretches || rng() % 16 == 0)
                word = rng() % 3 ? keyish[rng() % 7] : static_cast<uint16_t>(rng());
            std::memcpy(&frame[2 * i], &word, 2);
        }
        return frame;
    }
};

TEST_P(ComposePaths, ComposeMatchesThePlainPath) {
    const ComposeFn composes[] = {ComposeRGB565WithPhotoFrame, ComposeBGR565WithPhotoFrame,
                                  ComposeRGB555WithPhotoFrame, ComposeBGR555WithPhotoFrame};
    const std::pair<int, int> sizes[] = {{1, 1},   {63, 1},   {64, 1},  {65, 1},
                                         {127, 1}, {1285, 1}, {37, 19}, {240, 320}};
    std::mt19937 rng(13);
    for (ComposeFn compose : composes)
        for (auto [w, h] : sizes)
            for (bool stretches : {false, true})
                for (COLORREF tolerance : {COLORREF{0}, kEight}) {
                    const size_t pixels = size_t(w) * size_t(h);
                    const Bytes frame = Frame(pixels, stretches, rng);
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " stretches " << stretches
                                                    << " tolerance " << tolerance);
                    ExpectSameAsPlain(
                        [&, w = w, h = h](uint8_t* dst) {
                            compose(dst, frame.data(), w, h, kMagenta, tolerance);
                        },
                        Random(pixels * 2, rng));
                }
}

TEST_P(ComposePaths, AreaMixMatchesThePlainPath) {
    using AreaMixFn = void (*)(void*, const void*, int, int, int, int, int, int, int, int, int, int,
                               COLORREF, COLORREF);
    std::mt19937 rng(17);
    for (AreaMixFn mix : {AreaMixBufferRGB565, AreaMixBufferRGB555})
        for (bool stretches : {false, true}) {
            // A 150 x 9 area of a 171 x 12 frame onto a 203 x 11 picture: rows of 150 pixels
            // at odd offsets, and the whole frame onto an equally wide picture.
            const Bytes frame = Frame(172 * 12, stretches, rng);
            ExpectSameAsPlain(
                [&](uint8_t* dst) {
                    mix(dst, frame.data(), 203, 11, 171, 12, 150, 9, 31, 1, 5, 2, kMagenta, kEight);
                },
                Random(204 * 11 * 2, rng));
            ExpectSameAsPlain(
                [&](uint8_t* dst) {
                    mix(dst, frame.data(), 171, 12, 171, 12, 171, 12, 0, 0, 0, 0, kMagenta, 0);
                },
                Random(172 * 12 * 2, rng));
        }
}

// The turns of 4:2:0 frames, each plane held in one buffer after the other: sizes that fill
// the vector blocks, leave edges on either side, or give planes one sample wide or tall.
TEST_P(ComposePaths, YuvTurnsMatchThePlainPath) {
    using RotateFn = void (*)(const YUVPlanes*, const YUVPlanes*, int, int);
    const std::pair<int, int> sizes[] = {{240, 320}, {64, 64}, {2, 2},   {37, 19},
                                         {2, 70},    {70, 2},  {98, 66}, {130, 34}};
    std::mt19937 rng(19);
    for (RotateFn rotate : {RotateYUV420Data_90, RotateYUV420Data_180, RotateYUV420Data_270})
        for (auto [w, h] : sizes) {
            const size_t luma = size_t(w) * size_t(h), chroma = size_t(w / 2) * size_t(h / 2);
            const auto planes = [&](uint8_t* frame) {
                return YUVPlanes{frame, frame + luma, frame + luma + chroma};
            };
            Bytes source = Random(luma + 2 * chroma, rng);
            const YUVPlanes from = planes(source.data());
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            ExpectSameAsPlain(
                [&, w = w, h = h](uint8_t* frame) {
                    const YUVPlanes to = planes(frame);
                    rotate(&from, &to, w, h);
                },
                Random(source.size(), rng));
        }
}

INSTANTIATE_TEST_SUITE_P(Paths, ComposePaths,
                         testing::Values(mivora::PixelPath::Sse2, mivora::PixelPath::Avx2),
                         [](const auto& info) {
                             return info.param == mivora::PixelPath::Sse2 ? "Sse2" : "Avx2";
                         });

TEST(ComposeFrame, NullAndEmptyDoNothing) {
    Bytes frame(12, 0), dst(12, 9);
    ComposeRGB24WithPhotoFrame(nullptr, frame.data(), 2, 2, 0xFFFFFF, 0);
    ComposeRGB24WithPhotoFrame(dst.data(), nullptr, 2, 2, 0xFFFFFF, 0);
    ComposeRGB565WithPhotoFrame(dst.data(), frame.data(), 2, 0, 0xFFFFFF, 0);
    ComposeRGB565WithPhotoFrame(dst.data(), frame.data(), 2, -2, 0xFFFFFF, 0);
    ComposeBGR24WithPhotoFrame(dst.data(), frame.data(), -2, 2, 0xFFFFFF, 0);
    EXPECT_EQ(dst, Bytes(12, 9));
}

// ---- Area mix -----------------------------------------------------------------------------

struct AreaArgs {
    int dstW, dstH, srcW, srcH, areaW, areaH, dstX, dstY, srcX, srcY;
};

int Even(int w) {
    return w + (w & 1);
}

// The area mix as described, one pixel at a time.
void ModelAreaMix24(Bytes& dst, const Bytes& src, const AreaArgs& a, COLORREF key,
                    COLORREF tolerance) {
    const int ds = Even(a.dstW), ss = Even(a.srcW);
    const int dx = std::clamp(a.dstX, 0, ds), dy = std::clamp(a.dstY, 0, a.dstH);
    const int sx = std::clamp(a.srcX, 0, ss), sy = std::clamp(a.srcY, 0, a.srcH);
    const int w = std::min({a.areaW, ss - sx, ds - dx});
    const int h = std::min({a.areaH, a.srcH - sy, a.dstH - dy});
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const uint8_t* p = &src[((sy + r) * ss + sx + c) * 3];
            if (!Transparent24(p, key, tolerance))
                std::copy_n(p, 3, &dst[((dy + r) * ds + dx + c) * 3]);
        }
}

TEST(AreaMix, Rgb24MatchesThePixelModel) {
    std::mt19937 rng(11);
    std::vector<AreaArgs> cases = {
        {6, 4, 6, 4, 6, 4, 0, 0, 0, 0},    // whole rows of equal widths: one block
        {5, 3, 5, 3, 6, 3, 0, 0, 0, 0},    // odd widths: rows of 6
        {6, 4, 4, 2, 10, 10, 1, 1, 0, 0},  // area larger than the source
        {6, 4, 6, 4, 3, 3, 7, 0, 0, 0},    // dstX beyond the width
        {6, 4, 6, 4, 3, 3, -5, -5, -1, 2}, // negative positions clamp to 0
        {6, 4, 6, 4, 3, 3, 2, 4, 0, 0},    // dstY at the height
        {6, 4, 6, 4, 0, 3, 0, 0, 0, 0},    // empty area
    };
    for (int i = 0; i < 40; ++i)
        cases.push_back({1 + int(rng() % 9), 1 + int(rng() % 6), 1 + int(rng() % 9),
                         1 + int(rng() % 6), int(rng() % 12) - 1, int(rng() % 8) - 1,
                         int(rng() % 12) - 2, int(rng() % 8) - 2, int(rng() % 12) - 2,
                         int(rng() % 8) - 2});
    for (const AreaArgs& a : cases) {
        Bytes src = Random(Even(a.srcW) * a.srcH * 3, rng, 3);
        Bytes dst = Random(Even(a.dstW) * a.dstH * 3, rng);
        Bytes expected = dst;
        ModelAreaMix24(expected, src, a, RGB(1, 1, 1), RGB(1, 1, 0));
        AreaMixBufferRGB24(dst.data(), src.data(), a.dstW, a.dstH, a.srcW, a.srcH, a.areaW, a.areaH,
                           a.dstX, a.dstY, a.srcX, a.srcY, RGB(1, 1, 1), RGB(1, 1, 0));
        EXPECT_EQ(dst, expected) << a.dstW << "x" << a.dstH << " " << a.srcW << "x" << a.srcH
                                 << " area " << a.areaW << "x" << a.areaH << " at " << a.dstX << ","
                                 << a.dstY << " from " << a.srcX << "," << a.srcY;
    }
}

TEST(AreaMix, SixteenBitFormatsKeyAndPlace) {
    // 2 x 1 source into (1, 1) of a 4 x 2 destination: 0xF81F is the RGB565 magenta key, the
    // RGB555 one is 0x7C1F.
    const uint16_t src565[2] = {0xF81F, 0x1234}, src555[2] = {0x7C1F, 0x1234};
    uint16_t dst[8] = {};
    AreaMixBufferRGB565(dst, src565, 4, 2, 2, 1, 2, 1, 1, 1, 0, 0, kMagenta, 0);
    EXPECT_EQ(std::vector<uint16_t>(dst, dst + 8),
              (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0x1234, 0}));
    std::fill_n(dst, 8, 0);
    AreaMixBufferRGB555(dst, src555, 4, 2, 2, 1, 2, 1, 0, 0, 0, 0, kMagenta, 0);
    EXPECT_EQ(std::vector<uint16_t>(dst, dst + 8),
              (std::vector<uint16_t>{0, 0x1234, 0, 0, 0, 0, 0, 0}));
    AreaMixBufferRGB565(nullptr, src565, 4, 2, 2, 1, 2, 1, 0, 0, 0, 0, 0, 0);
    AreaMixBufferRGB565(dst, nullptr, 4, 2, 2, 1, 2, 1, 0, 0, 0, 0, 0, 0);
}

// Planes of a w x h frame with even strides, filled with a value per plane.
struct Frame {
    Bytes y, u, v;
    YUVPlanes planes() { return {y.data(), u.data(), v.data()}; }
};

Frame MakeFrame(int w, int h, bool is420, uint8_t fillY, uint8_t fillU, uint8_t fillV) {
    const size_t stride = Even(w), chroma = stride / 2 * (is420 ? h / 2 : h);
    return {Bytes(stride * h, fillY), Bytes(chroma, fillU), Bytes(chroma, fillV)};
}

TEST(AreaMix, Yuv420BlocksAtEvenPositions) {
    // Source 4 x 4 keyed black (16, 128, 128) except the block at (2, 2); the area starts at
    // the odd srcX 3, which becomes 2.
    Frame src = MakeFrame(4, 4, true, 16, 128, 128);
    for (int y = 2; y < 4; ++y)
        for (int x = 2; x < 4; ++x)
            src.y[y * 4 + x] = static_cast<uint8_t>(50 + y * 4 + x);
    src.u[3] = 60;
    src.v[3] = 70;
    Frame dst = MakeFrame(6, 4, true, 200, 201, 202);
    YUVPlanes s = src.planes(), d = dst.planes();
    AreaMixBufferYUV420(&d, &s, 6, 4, 4, 4, 3, 3, 1, 1, 3, 1, RGB(0, 0, 0), 0);
    // Positions (0, 0) and (2, 0), size 2 x 2: the source blocks (2, 0) (keyed) and (2, 2).
    Frame expected = MakeFrame(6, 4, true, 200, 201, 202);
    EXPECT_EQ(dst.y, expected.y); // the block at source row 0 is transparent
    AreaMixBufferYUV420(&d, &s, 6, 4, 4, 4, 2, 2, 4, 2, 3, 3, RGB(0, 0, 0), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            expected.y[(2 + y) * 6 + 4 + x] = src.y[(2 + y) * 4 + 2 + x];
    expected.u[1 * 3 + 2] = 60;
    expected.v[1 * 3 + 2] = 70;
    EXPECT_EQ(dst.y, expected.y);
    EXPECT_EQ(dst.u, expected.u);
    EXPECT_EQ(dst.v, expected.v);
}

TEST(AreaMix, Yuv420OneMatchingSampleShortOfTransparentIsCopied) {
    // The key within a tolerance of 1 step (8) in Y only: a block with one luma sample 9 away
    // is opaque and copied whole; one whose chroma is 1 away is opaque too.
    Frame src = MakeFrame(4, 2, true, 16, 128, 128);
    src.y[1] = 24; // within 8 of 16: still transparent
    src.y[4 + 2] = 25;
    Frame dst = MakeFrame(4, 2, true, 0, 0, 0);
    YUVPlanes s = src.planes(), d = dst.planes();
    AreaMixBufferYUV420(&d, &s, 4, 2, 4, 2, 4, 2, 0, 0, 0, 0, RGB(0, 0, 0), 1);
    EXPECT_EQ(dst.y, (Bytes{0, 0, 16, 16, 0, 0, 25, 16}));
    EXPECT_EQ(dst.u, (Bytes{0, 128}));
    src.u[0] = 129;
    AreaMixBufferYUV420(&d, &s, 4, 2, 4, 2, 4, 2, 0, 0, 0, 0, RGB(0, 0, 0), 1);
    EXPECT_EQ(dst.u, (Bytes{129, 128}));
}

TEST(AreaMix, Yuv422PairsAndEvenRows) {
    // 4 x 3 source, all opaque; area 3 x 3 at (1, 1) becomes 2 x 2 at (0, 0).
    Frame src = MakeFrame(4, 3, false, 90, 91, 92);
    for (size_t i = 0; i < src.y.size(); ++i)
        src.y[i] = static_cast<uint8_t>(100 + i);
    Frame dst = MakeFrame(4, 3, false, 0, 0, 0);
    YUVPlanes s = src.planes(), d = dst.planes();
    AreaMixBufferYUV422(&d, &s, 4, 3, 4, 3, 3, 3, 1, 1, 1, 1, RGB(0, 0, 0), 0);
    EXPECT_EQ(dst.y, (Bytes{100, 101, 0, 0, 104, 105, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(dst.u, (Bytes{91, 0, 91, 0, 0, 0}));
    AreaMixBufferYUV422(nullptr, &s, 4, 3, 4, 3, 3, 3, 0, 0, 0, 0, 0, 0);
    YUVPlanes missing = {dst.y.data(), nullptr, dst.v.data()};
    AreaMixBufferYUV422(&missing, &s, 4, 3, 4, 3, 3, 3, 0, 0, 0, 0, 0, 0);
}

// ---- Flips and rotations --------------------------------------------------------------------

TEST(Flip, RgbRowsReversedInPlace) {
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 3 rows of 2 pixels x 2 bytes
    BottomUpRGBData(data.data(), 2, 3, 2);
    EXPECT_EQ(data, (Bytes{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}));
    const Bytes before = data;
    BottomUpRGBData(data.data(), 2, 1, 2);
    BottomUpRGBData(data.data(), 0, 3, 2);
    BottomUpRGBData(data.data(), 2, 3, -2);
    BottomUpRGBData(nullptr, 2, 3, 2);
    EXPECT_EQ(data, before);
}

TEST(Flip, YuvFramesUpsideDown) {
    // 4 x 4: 4:2:0 chroma 2 x 2, 4:2:2 chroma 2 x 4.
    Bytes y(16), u(8), v(8);
    for (int i = 0; i < 16; ++i)
        y[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 8; ++i)
        u[i] = static_cast<uint8_t>(100 + i), v[i] = static_cast<uint8_t>(200 + i);
    YUVPlanes src = {y.data(), u.data(), v.data()};
    Bytes dy(16), du(8), dv(8);
    YUVPlanes dst = {dy.data(), du.data(), dv.data()};
    BottomUpYUV420Data(&src, &dst, 4, -4);
    EXPECT_EQ(dy, (Bytes{12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3}));
    EXPECT_EQ(du, (Bytes{102, 103, 100, 101, 0, 0, 0, 0}));
    BottomUpYUV422Data(&src, &dst, 4, 4);
    EXPECT_EQ(dv, (Bytes{206, 207, 204, 205, 202, 203, 200, 201}));
    // In place gives the same picture.
    BottomUpYUV422Data(&src, &src, 4, 4);
    EXPECT_EQ(y, dy);
    EXPECT_EQ(v, dv);
    BottomUpYUV420Data(&src, &dst, 4, 0);
    BottomUpYUV420Data(nullptr, &dst, 4, 4);
}

TEST(Rotate, EveryQuarterFollowsItsRule) {
    // 6 x 4 frame with distinct samples; chroma 3 x 2.
    constexpr int w = 6, h = 4;
    Bytes y(w * h), u(3 * 2), v(3 * 2);
    for (int i = 0; i < w * h; ++i)
        y[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i)
        u[i] = static_cast<uint8_t>(100 + i), v[i] = static_cast<uint8_t>(200 + i);
    YUVPlanes src = {y.data(), u.data(), v.data()};
    struct Case {
        void (*rotate)(const YUVPlanes*, const YUVPlanes*, int, int);
        int degrees;
    };
    for (const Case& c : {Case{RotateYUV420Data_90, 90}, Case{RotateYUV420Data_180, 180},
                          Case{RotateYUV420Data_270, 270}}) {
        Bytes ry(w * h), ru(6), rv(6);
        YUVPlanes dst = {ry.data(), ru.data(), rv.data()};
        c.rotate(&src, &dst, w, h);
        // Where (x, y) of a pw x ph plane lands.
        const auto check = [&](const Bytes& from, const Bytes& to, int pw, int ph) {
            for (int sy = 0; sy < ph; ++sy)
                for (int sx = 0; sx < pw; ++sx) {
                    int index = 0;
                    if (c.degrees == 90)
                        index = sx * ph + (ph - 1 - sy);
                    else if (c.degrees == 270)
                        index = (pw - 1 - sx) * ph + sy;
                    else
                        index = (ph - 1 - sy) * pw + (pw - 1 - sx);
                    ASSERT_EQ(to[index], from[sy * pw + sx]) << c.degrees << " " << sx << "," << sy;
                }
        };
        check(y, ry, w, h);
        check(u, ru, 3, 2);
        check(v, rv, 3, 2);
    }
    Bytes turned = y;
    YUVPlanes inPlace = {turned.data(), u.data(), v.data()};
    RotateYUV420Data_180(&inPlace, &inPlace, w, h);
    EXPECT_EQ(turned, Bytes(y.rbegin(), y.rend()));
    RotateYUV420Data_90(&src, nullptr, w, h);
    RotateYUV420Data_90(&src, &src, 0, h);
}

// ---- Colours, bytes, frame difference -----------------------------------------------------

TEST(MostLuminaceColor, FarthestLumaFirstOnTies) {
    const COLORREF grey = RGB(128, 128, 128), black = 0, white = RGB(255, 255, 255);
    struct Case {
        std::vector<COLORREF> colors;
        COLORREF reference, expected;
    };
    const Case cases[] = {
        {{grey, grey}, grey, 0},       // no colour differs in luma
        {{black, white}, grey, white}, // |233 - 124| > |16 - 124|
        {{white, black}, RGB(0, 0, 0), white},
        {{RGB(0, 0, 60), RGB(60, 0, 0)}, black, RGB(60, 0, 0)},
        {{RGB(10, 0, 0), RGB(0, 0, 0), RGB(10, 0, 0) | 0x010000}, RGB(0, 0, 0), RGB(10, 0, 0)},
        {{}, grey, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            GetMostLuminaceColor(c.colors.data(), static_cast<int>(c.colors.size()), c.reference),
            c.expected);
    EXPECT_EQ(GetMostLuminaceColor(nullptr, 3, grey), 0u);
    const COLORREF one[] = {white};
    EXPECT_EQ(GetMostLuminaceColor(one, -1, grey), 0u);
}

TEST(MemRevTest, ReversesTheFirstBytes) {
    struct Case {
        std::string text;
        int length;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 3, "cba"}, {"abcd", 4, "dcba"}, {"abcd", 2, "bacd"},
        {"ab", 1, "ab"},   {"ab", 0, "ab"},     {"ab", -4, "ab"},
    };
    for (Case c : cases) {
        EXPECT_EQ(MemRev(c.text.data(), c.length), c.text.data());
        EXPECT_EQ(c.text, c.expected);
    }
    EXPECT_EQ(MemRev(nullptr, 3), nullptr);
}

// Two 4:2:0 frames w x h in one buffer each.
struct DiffFixture {
    Bytes a, b;
    DiffImageParams params;
    DiffFixture(int w, int h) : a(w * h * 3 / 2, 80), b(w * h * 3 / 2, 80) {
        params = {a.data(), w, h, {0, 0, w, h}, b.data(), w, h, {0, 0, w, h}, 1, 1, 4};
    }
};

TEST(DiffImage, CountsDifferingSamples) {
    DiffFixture f(8, 4);
    EXPECT_EQ(DiffImageYUV420(&f.params), 0); // identical
    f.b[3] = 84;                              // luma within the threshold
    EXPECT_EQ(DiffImageYUV420(&f.params), 0);
    f.b[3] = 85;
    EXPECT_EQ(DiffImageYUV420(&f.params), 1);
    f.params.diffCount = 2;
    EXPECT_EQ(DiffImageYUV420(&f.params), 0);
    // Chroma allows twice the threshold; the U sample at (1, 0) is seen by x = 2 and 3.
    f.b[32 + 1] = 80 + 9;
    EXPECT_EQ(DiffImageYUV420(&f.params), 1);
    f.b[32 + 1] = 80 + 8;
    f.b[32 + 8 + 1] = 80 + 8;
    EXPECT_EQ(DiffImageYUV420(&f.params), 0);
    // A step of 2 passes over the luma at x = 3.
    f.params.diffCount = 1;
    f.params.step = 2;
    EXPECT_EQ(DiffImageYUV420(&f.params), 0);
}

TEST(DiffImage, ClipsRectanglesAndRefusesBadInput) {
    DiffFixture f(4, 4);
    f.params.rectA = {-3, -2, 9, 9};
    f.params.rectB = {0, 0, 4, 4};
    f.b[0] = 0;
    EXPECT_EQ(DiffImageYUV420(&f.params), 1);
    EXPECT_EQ(f.params.rectA.left, 0);
    EXPECT_EQ(f.params.rectA.right, 4);
    EXPECT_EQ(f.params.rectA.bottom, 4);
    // Offset rectangles compare A's (2, 2) with B's (0, 0).
    f.params.rectA = {2, 2, 4, 4};
    f.params.rectB = {0, 0, 2, 2};
    EXPECT_EQ(DiffImageYUV420(&f.params), 1);
    f.params.rectB = {2, 2, 4, 4};
    EXPECT_EQ(DiffImageYUV420(&f.params), 0);
    f.params.rectB = {0, 0, 3, 2}; // different width
    EXPECT_EQ(DiffImageYUV420(&f.params), 0);

    DiffFixture odd(4, 4);
    odd.b[0] = 0;
    DiffImageParams p = odd.params;
    p.widthA = 3;
    EXPECT_EQ(DiffImageYUV420(&p), 0);
    p = odd.params;
    p.step = 0;
    EXPECT_EQ(DiffImageYUV420(&p), 0);
    p = odd.params;
    p.imageB = nullptr;
    EXPECT_EQ(DiffImageYUV420(&p), 0);
    p = odd.params;
    p.widthA = p.widthB = -4; // signs ignored
    EXPECT_EQ(DiffImageYUV420(&p), 1);
    EXPECT_EQ(DiffImageYUV420(nullptr), 0);
}

} // namespace
