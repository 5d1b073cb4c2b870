// Colour-space conversion against libyuv (its default SIMD paths and its C code with SIMD
// masked off) at the screen size and at 1080p: every conversion, repacker included, with
// libyuv beside it where libyuv has the same conversion; and the keyed compose and area mix
// against a memcpy of the same bytes. Rates are in Mpixel/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/cpu_id.h>
#include <libyuv/planar_functions.h>

#include "mivora/mivora.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixed seed makes the bytes identical from call to call, so the engines are compared on the
// same input.
Bytes Noise(size_t size) {
    std::mt19937 rng(5);
    Bytes b(size);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// pixels is the number handled in one iteration. kIsRate divides the total by the elapsed time:
// 1000 iterations of 240 x 320 are 76.8 million pixels, and in half a second that shows as 153.6.
// Call it after the loop, when the iteration count is final.
void Rate(benchmark::State& state, int64_t pixels) {
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(pixels) *
                                                      static_cast<double>(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// ---- Conversions --------------------------------------------------------------------------

enum class Layout { kRgb24, kRgb16, kYuv420, kYuv422, kYuv444, kYuyv };

// Bytes of a whole image with no padding between rows or planes. At 240 x 320, 4:2:0 takes 76,800
// + 2 * 19,200 = 115,200 bytes, the 24-bit and 4:4:4 layouts 230,400, and the rest 153,600.
size_t ImageBytes(Layout layout, size_t w, size_t h) {
    switch (layout) {
    case Layout::kRgb24:
        return w * h * 3;
    case Layout::kYuv420:
        return w * h + 2 * (w * h / 4);
    case Layout::kYuv444:
        return w * h * 3;
    default:
        return w * h * 2; // 16-bit RGB, planar 4:2:2 and YUYV
    }
}

// The planes of a YUV image in the project's layout: U after Y, V after U.
struct Planar {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    // Equal to the chroma width, since rows are packed without padding; both chroma planes share
    // it.
    int chromaStride;
};

// Finds the planes by offset alone: for 240 x 320 in 4:2:0, U starts at 76,800 and V at 76,800 +
// 120 * 160 = 96,000; in 4:2:2, V starts at 115,200. A layout other than 4:2:0 or 4:4:4 is treated
// as 4:2:2, so packed layouts must not be passed.
Planar Planes(const uint8_t* image, int w, int h, Layout layout) {
    // The cast lets one helper serve sources and destinations. Planes found in a source are handed
    // on only as const pointers, so nothing writes through them.
    uint8_t* y = const_cast<uint8_t*>(image);
    const int chromaWidth = layout == Layout::kYuv444 ? w : w / 2;
    const int chromaRows = layout == Layout::kYuv420 ? h / 2 : h;
    return {y, y + w * h, y + w * h + chromaWidth * chromaRows, chromaWidth};
}

using Convert = void (*)(int, int, unsigned char*, unsigned char*);
// libyuv's form of the same conversion, between images in the project's layouts.
using Libyuv = void (*)(const uint8_t* src, uint8_t* dst, int w, int h);

// RGB to planar YUV, planar YUV to RGB, and planar to planar, through libyuv.
template <int (*F)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int),
          int kSrcBytes, Layout kTo>
void FromPacked(const uint8_t* src, uint8_t* dst, int w, int h) {
    // F is a template argument, so each instance is an ordinary function of type Libyuv that can
    // stand in the table. kSrcBytes turns the width into the byte stride of the packed source, and
    // the chroma stride follows from kTo.
    const Planar o = Planes(dst, w, h, kTo);
    F(src, w * kSrcBytes, o.y, w, o.u, o.chromaStride, o.v, o.chromaStride, w, h);
}

// The reverse of FromPacked: the planes are located in the source, and the packed destination gets
// a stride of w * kDstBytes, 720 bytes for 240 pixels of three bytes.
template <int (*F)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int,
                   int, int),
          Layout kFrom, int kDstBytes>
void ToPacked(const uint8_t* src, uint8_t* dst, int w, int h) {
    const Planar i = Planes(src, w, h, kFrom);
    F(i.y, w, i.u, i.chromaStride, i.v, i.chromaStride, dst, w * kDstBytes, w, h);
}

// Both sides are planar and may differ in chroma height, so each has its planes worked out from
// its own layout.
template <int (*F)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int,
                   uint8_t*, int, uint8_t*, int, int, int),
          Layout kFrom, Layout kTo>
void PlanarToPlanar(const uint8_t* src, uint8_t* dst, int w, int h) {
    const Planar i = Planes(src, w, h, kFrom), o = Planes(dst, w, h, kTo);
    F(i.y, w, i.u, i.chromaStride, i.v, i.chromaStride, o.y, w, o.u, o.chromaStride, o.v,
      o.chromaStride, w, h);
}

// libyuv names byte orders from the top of a little-endian word: its RAW is R, G, B in
// memory (our RGB888), its RGB24 B, G, R (our BGR888); ARGB1555 is our RGB555.
struct Conversion {
    const char* name;
    // Takes the sizes first and then source and destination, while the libyuv wrappers take the
    // buffers first; Run keeps the two orders apart.
    Convert ours;
    // These size the buffers in Run for both engines. They must match what the function reads and
    // writes, and the layouts given to the libyuv wrapper in the same row, or a conversion would
    // run past the end of its buffer.
    Layout from, to;
    // Null where there is no counterpart; such a row gets no libyuv runs, which is what lets Run
    // call the pointer unchecked.
    Libyuv libyuv;
};

using L = Layout;
const Conversion kConversions[] = {
    {"RGB888ToYUV420", RGB888ToYUV420, L::kRgb24, L::kYuv420,
     FromPacked<libyuv::RAWToI420, 3, L::kYuv420>},
    {"BGR888ToYUV420", BGR888ToYUV420, L::kRgb24, L::kYuv420,
     FromPacked<libyuv::RGB24ToI420, 3, L::kYuv420>},
    {"RGB565ToYUV420", RGB565ToYUV420, L::kRgb16, L::kYuv420,
     FromPacked<libyuv::RGB565ToI420, 2, L::kYuv420>},
    {"BGR565ToYUV420", BGR565ToYUV420, L::kRgb16, L::kYuv420, nullptr},
    {"RGB555ToYUV420", RGB555ToYUV420, L::kRgb16, L::kYuv420,
     FromPacked<libyuv::ARGB1555ToI420, 2, L::kYuv420>},
    {"BGR555ToYUV420", BGR555ToYUV420, L::kRgb16, L::kYuv420, nullptr},
    {"RGB888ToYUV422", RGB888ToYUV422, L::kRgb24, L::kYuv422, nullptr},
    {"BGR888ToYUV422", BGR888ToYUV422, L::kRgb24, L::kYuv422, nullptr},
    {"RGB565ToYUV422", RGB565ToYUV422, L::kRgb16, L::kYuv422, nullptr},
    {"BGR565ToYUV422", BGR565ToYUV422, L::kRgb16, L::kYuv422, nullptr},
    {"RGB555ToYUV422", RGB555ToYUV422, L::kRgb16, L::kYuv422, nullptr},
    {"BGR555ToYUV422", BGR555ToYUV422, L::kRgb16, L::kYuv422, nullptr},
    {"RGB888ToYUV444", RGB888ToYUV444, L::kRgb24, L::kYuv444, nullptr},
    {"BGR888ToYUV444", BGR888ToYUV444, L::kRgb24, L::kYuv444, nullptr},
    {"RGB565ToYUV444", RGB565ToYUV444, L::kRgb16, L::kYuv444, nullptr},
    {"BGR565ToYUV444", BGR565ToYUV444, L::kRgb16, L::kYuv444, nullptr},
    {"RGB555ToYUV444", RGB555ToYUV444, L::kRgb16, L::kYuv444, nullptr},
    {"BGR555ToYUV444", BGR555ToYUV444, L::kRgb16, L::kYuv444, nullptr},
    {"YUV420ToRGB888", YUV420ToRGB888, L::kYuv420, L::kRgb24,
     ToPacked<libyuv::I420ToRAW, L::kYuv420, 3>},
    {"YUV420ToBGR888", YUV420ToBGR888, L::kYuv420, L::kRgb24,
     ToPacked<libyuv::I420ToRGB24, L::kYuv420, 3>},
    {"YUV420ToRGB565", YUV420ToRGB565, L::kYuv420, L::kRgb16,
     ToPacked<libyuv::I420ToRGB565, L::kYuv420, 2>},
    {"YUV420ToBGR565", YUV420ToBGR565, L::kYuv420, L::kRgb16, nullptr},
    {"YUV420ToRGB555", YUV420ToRGB555, L::kYuv420, L::kRgb16,
     ToPacked<libyuv::I420ToARGB1555, L::kYuv420, 2>},
    {"YUV420ToBGR555", YUV420ToBGR555, L::kYuv420, L::kRgb16, nullptr},
    {"YUV422ToRGB888", YUV422ToRGB888, L::kYuv422, L::kRgb24,
     ToPacked<libyuv::I422ToRAW, L::kYuv422, 3>},
    {"YUV422ToBGR888", YUV422ToBGR888, L::kYuv422, L::kRgb24,
     ToPacked<libyuv::I422ToRGB24, L::kYuv422, 3>},
    {"YUV422ToRGB565", YUV422ToRGB565, L::kYuv422, L::kRgb16,
     ToPacked<libyuv::I422ToRGB565, L::kYuv422, 2>},
    {"YUV422ToBGR565", YUV422ToBGR565, L::kYuv422, L::kRgb16, nullptr},
    {"YUV422ToRGB555", YUV422ToRGB555, L::kYuv422, L::kRgb16, nullptr},
    {"YUV422ToBGR555", YUV422ToBGR555, L::kYuv422, L::kRgb16, nullptr},
    {"YUV444ToRGB888", YUV444ToRGB888, L::kYuv444, L::kRgb24,
     ToPacked<libyuv::I444ToRAW, L::kYuv444, 3>},
    {"YUV444ToBGR888", YUV444ToBGR888, L::kYuv444, L::kRgb24,
     ToPacked<libyuv::I444ToRGB24, L::kYuv444, 3>},
    {"YUV444ToRGB565", YUV444ToRGB565, L::kYuv444, L::kRgb16, nullptr},
    {"YUV444ToBGR565", YUV444ToBGR565, L::kYuv444, L::kRgb16, nullptr},
    {"YUV444ToRGB555", YUV444ToRGB555, L::kYuv444, L::kRgb16, nullptr},
    {"YUV444ToBGR555", YUV444ToBGR555, L::kYuv444, L::kRgb16, nullptr},
    // The YUV repackers.
    {"YUVToYUYV_422", YUVToYUYV_422, L::kYuv422, L::kYuyv,
     [](const uint8_t* src, uint8_t* dst, int w, int h) {
         // Captures nothing, so it converts to a plain Libyuv pointer. YUY2 stores two pixels in
         // four bytes, which gives the packed side a stride of w * 2.
         const Planar i = Planes(src, w, h, L::kYuv422);
         libyuv::I422ToYUY2(i.y, w, i.u, w / 2, i.v, w / 2, dst, w * 2, w, h);
     }},
    {"YUYVToYUV_422", YUYVToYUV_422, L::kYuyv, L::kYuv422,
     [](const uint8_t* src, uint8_t* dst, int w, int h) {
         const Planar o = Planes(dst, w, h, L::kYuv422);
         libyuv::YUY2ToI422(src, w * 2, o.y, w, o.u, w / 2, o.v, w / 2, w, h);
     }},
    {"YUV422ToYUV420", YUV422ToYUV420, L::kYuv422, L::kYuv420,
     PlanarToPlanar<libyuv::I422ToI420, L::kYuv422, L::kYuv420>},
    {"YUV420ToYUV422", YUV420ToYUV422, L::kYuv420, L::kYuv422,
     PlanarToPlanar<libyuv::I420ToI422, L::kYuv420, L::kYuv422>},
    // The RGB repackers (the BGR-first names are the same functions).
    {"RGB565ToRGB555", RGB565ToRGB555, L::kRgb16, L::kRgb16, nullptr},
    {"RGB555ToBGR565", RGB555ToBGR565, L::kRgb16, L::kRgb16, nullptr},
    {"RGB888ToRGB565", RGB888ToRGB565, L::kRgb24, L::kRgb16, nullptr},
    {"RGB888ToBGR565", RGB888ToBGR565, L::kRgb24, L::kRgb16, nullptr},
    {"RGB888ToRGB555", RGB888ToRGB555, L::kRgb24, L::kRgb16, nullptr},
    {"RGB888ToBGR555", RGB888ToBGR555, L::kRgb24, L::kRgb16, nullptr},
    {"RGB565ToRGB888", RGB565ToRGB888, L::kRgb16, L::kRgb24, nullptr},
    {"RGB565ToBGR888", RGB565ToBGR888, L::kRgb16, L::kRgb24, nullptr},
    {"RGB555ToRGB888", RGB555ToRGB888, L::kRgb16, L::kRgb24, nullptr},
    {"RGB555ToBGR888", RGB555ToBGR888, L::kRgb16, L::kRgb24, nullptr},
};

enum Engine { kOurs, kLibyuvSimd, kLibyuvC };

void Run(benchmark::State& state, const Conversion& c, Engine engine) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // libyuv's CPU mask is process-wide and stays set after a run, so it is set here each time: 1
    // forces the C code and -1 restores the detected features.
    libyuv::MaskCpuFlags(engine == kLibyuvC ? 1 : -1);
    // Buffers are built before the loop, so neither the noise nor the allocation is timed.
    Bytes src = Noise(ImageBytes(c.from, size_t(w), size_t(h)));
    Bytes dst(ImageBytes(c.to, size_t(w), size_t(h)));
    for (auto _ : state) {
        if (engine == kOurs)
            c.ours(w, h, src.data(), dst.data());
        else
            c.libyuv(src.data(), dst.data(), w, h);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Rate(state, int64_t{w} * h);
}

// Each conversion at the device screen and at 1080p, ours and libyuv's side by side.
const bool kRegistered = [] {
    for (const Conversion& c : kConversions) {
        const struct {
            Engine engine;
            const char* suffix;
        } engines[] = {{kOurs, "ours"}, {kLibyuvSimd, "libyuv_simd"}, {kLibyuvC, "libyuv_c"}};
        for (const auto& e : engines) {
            // Keeps a null pointer from reaching Run under a libyuv engine.
            if (e.engine != kOurs && c.libyuv == nullptr) continue;
            const std::string name = std::string(c.name) + "/" + e.suffix;
            benchmark::RegisterBenchmark(name.c_str(), Run, c, e.engine)
                ->Args({240, 320})
                ->Args({1920, 1080})
                ->ArgNames({"w", "h"});
        }
    }
    return true;
}();

// ---- Composition --------------------------------------------------------------------------

constexpr int kW = 240, kH = 320;
// Magenta, which is 0xF81F in RGB565: both five-bit end fields full and the green between them
// zero.
constexpr COLORREF kKey = RGB(255, 0, 255);

// An RGB565 photo frame: a border of `border` pixels of noise around the key colour, or noise
// everywhere with border 0 (all opaque).
Bytes Frame565(int border) {
    Bytes frame = Noise(size_t(kW) * kH * 2);
    // Skipped for border 0, which would otherwise fill the whole frame with the key. With border
    // 16 it covers 208 x 288 = 59,904 of the 76,800 pixels, about 78 percent.
    for (int y = border; border > 0 && y < kH - border; ++y)
        for (int x = border; x < kW - border; ++x) {
            // The key 0xF81F is stored low byte first, as a little-endian 16-bit pixel.
            frame[(y * kW + x) * 2] = 0x1F;
            frame[(y * kW + x) * 2 + 1] = 0xF8;
        }
    // Steps over the low byte of each pixel and clears its five low bits. Those bits are all ones
    // in 0xF81F, so no pixel can equal the key.
    for (size_t i = 0; border == 0 && i < frame.size(); i += 2)
        frame[i] &= 0xE0; // red 0: never the key
    return frame;
}

void BM_Compose565(benchmark::State& state) {
    const Bytes frame = Frame565(static_cast<int>(state.range(0)));
    // Starts as zeros and is not reset between iterations, so each pass composes over the result
    // of the one before.
    Bytes dst(frame.size());
    for (auto _ : state) {
        ComposeRGB565WithPhotoFrame(dst.data(), frame.data(), kW, kH, kKey, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    Rate(state, int64_t{kW} * kH);
}
// Border 0 times a frame with no key pixel, and border 16 one that is mostly key.
BENCHMARK(BM_Compose565)->ArgName("border")->Arg(0)->Arg(16);

void BM_AreaMix565(benchmark::State& state) {
    // The middle 200 x 280 of the frame onto a picture of the same size, shifted by 8.
    const Bytes frame = Frame565(static_cast<int>(state.range(0)));
    Bytes dst(frame.size());
    for (auto _ : state) {
        // The middle of the frame starts at (20, 20), as (240 - 200) / 2 and (320 - 280) / 2 are
        // both 20, and the other corner is (28, 28). Even the shifted rectangle ends at 228 x 308,
        // inside the picture. With border 16 the middle lies wholly within the key area, so that
        // run meets only key pixels and the border 0 run none.
        AreaMixBufferRGB565(dst.data(), frame.data(), kW, kH, kW, kH, 200, 280, 28, 28, 20, 20,
                            kKey, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    // Counts the 56,000 pixels of the mixed rectangle, not the whole picture, so the rate stays
    // comparable per pixel.
    Rate(state, int64_t{200} * 280);
}
BENCHMARK(BM_AreaMix565)->ArgName("border")->Arg(0)->Arg(16);

// The baseline for the two benchmarks above: it copies one whole 16-bit frame, 153,600 bytes, per
// iteration and reports in the same unit.
void BM_Memcpy565(benchmark::State& state) {
    const Bytes src = Noise(size_t(kW) * kH * 2);
    Bytes dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    Rate(state, int64_t{kW} * kH);
}
BENCHMARK(BM_Memcpy565);

} // namespace
