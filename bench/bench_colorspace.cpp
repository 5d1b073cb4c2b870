// Colour-space conversion against libyuv (its default SIMD paths and its C code with SIMD
// masked off) at the screen size and at 1080p, and the keyed compose and area mix against a
// memcpy of the same bytes. Rates are in Mpixel/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/cpu_id.h>

#include "mivora/mivora.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Noise(size_t size) {
    std::mt19937 rng(5);
    Bytes b(size);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

void Rate(benchmark::State& state, int64_t pixels) {
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(pixels) *
                                                      static_cast<double>(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

enum Engine { kOurs, kLibyuvSimd, kLibyuvC };

void SelectLibyuv(Engine engine) {
    libyuv::MaskCpuFlags(engine == kLibyuvC ? 1 : -1);
}

// Image sizes: the device screen and 1080p.
void Sizes(benchmark::internal::Benchmark* b) {
    for (Engine e : {kOurs, kLibyuvSimd, kLibyuvC}) {
        b->Args({240, 320, e});
        b->Args({1920, 1080, e});
    }
    b->ArgNames({"w", "h", "engine"});
}

void BM_RGB565ToYUV420(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Engine engine = static_cast<Engine>(state.range(2));
    SelectLibyuv(engine);
    Bytes src = Noise(size_t(w) * h * 2), dst(size_t(w) * h * 3 / 2);
    uint8_t* y = dst.data();
    uint8_t* u = y + w * h;
    uint8_t* v = u + w * h / 4;
    for (auto _ : state) {
        if (engine == kOurs)
            RGB565ToYUV420(w, h, src.data(), dst.data());
        else
            libyuv::RGB565ToI420(src.data(), w * 2, y, w, u, w / 2, v, w / 2, w, h);
        benchmark::DoNotOptimize(dst.data());
    }
    Rate(state, int64_t{w} * h);
}
BENCHMARK(BM_RGB565ToYUV420)->Apply(Sizes);

void BM_RGB888ToYUV420(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Engine engine = static_cast<Engine>(state.range(2));
    SelectLibyuv(engine);
    Bytes src = Noise(size_t(w) * h * 3), dst(size_t(w) * h * 3 / 2);
    uint8_t* y = dst.data();
    uint8_t* u = y + w * h;
    uint8_t* v = u + w * h / 4;
    for (auto _ : state) {
        if (engine == kOurs)
            RGB888ToYUV420(w, h, src.data(), dst.data());
        else // bytes R, G, B in memory
            libyuv::RAWToI420(src.data(), w * 3, y, w, u, w / 2, v, w / 2, w, h);
        benchmark::DoNotOptimize(dst.data());
    }
    Rate(state, int64_t{w} * h);
}
BENCHMARK(BM_RGB888ToYUV420)->Apply(Sizes);

void BM_YUV420ToRGB565(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Engine engine = static_cast<Engine>(state.range(2));
    SelectLibyuv(engine);
    Bytes src = Noise(size_t(w) * h * 3 / 2), dst(size_t(w) * h * 2);
    const uint8_t* y = src.data();
    const uint8_t* u = y + w * h;
    const uint8_t* v = u + w * h / 4;
    for (auto _ : state) {
        if (engine == kOurs)
            YUV420ToRGB565(w, h, src.data(), dst.data());
        else
            libyuv::I420ToRGB565(y, w, u, w / 2, v, w / 2, dst.data(), w * 2, w, h);
        benchmark::DoNotOptimize(dst.data());
    }
    Rate(state, int64_t{w} * h);
}
BENCHMARK(BM_YUV420ToRGB565)->Apply(Sizes);

// ---- Composition --------------------------------------------------------------------------

constexpr int kW = 240, kH = 320;
constexpr COLORREF kKey = RGB(255, 0, 255);

// An RGB565 photo frame: a border of `border` pixels of noise around the key colour, or noise
// everywhere with border 0 (all opaque).
Bytes Frame565(int border) {
    Bytes frame = Noise(size_t(kW) * kH * 2);
    for (int y = border; border > 0 && y < kH - border; ++y)
        for (int x = border; x < kW - border; ++x) {
            frame[(y * kW + x) * 2] = 0x1F;
            frame[(y * kW + x) * 2 + 1] = 0xF8;
        }
    for (size_t i = 0; border == 0 && i < frame.size(); i += 2)
        frame[i] &= 0xE0; // red 0: never the key
    return frame;
}

void BM_Compose565(benchmark::State& state) {
    const Bytes frame = Frame565(static_cast<int>(state.range(0)));
    Bytes dst(frame.size());
    for (auto _ : state) {
        ComposeRGB565WithPhotoFrame(dst.data(), frame.data(), kW, kH, kKey, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    Rate(state, int64_t{kW} * kH);
}
BENCHMARK(BM_Compose565)->ArgName("border")->Arg(0)->Arg(16);

void BM_AreaMix565(benchmark::State& state) {
    // The middle 200 x 280 of the frame onto a picture of the same size, shifted by 8.
    const Bytes frame = Frame565(static_cast<int>(state.range(0)));
    Bytes dst(frame.size());
    for (auto _ : state) {
        AreaMixBufferRGB565(dst.data(), frame.data(), kW, kH, kW, kH, 200, 280, 28, 28, 20, 20,
                            kKey, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    Rate(state, int64_t{200} * 280);
}
BENCHMARK(BM_AreaMix565)->ArgName("border")->Arg(0)->Arg(16);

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
