// Raw pixel loops: the keyed row copies (the RGB565 -> RGB666 one of the overlay path, the
// 16-bit copy and the RGB666 -> RGB565 one) and the turns of 16-bit and 32-bit pixels, on a
// 240 x 320 screen and on a 1920 x 1080 frame, each beside a memcpy of the bytes it writes,
// measured in the same run. items_per_second counts pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "mivora/mivora.h"

namespace {

constexpr WORD kKey = 0x0821; // the overlay's key colour: about a quarter of the pixels

std::vector<WORD> Picture(size_t pixels) {
    std::vector<WORD> out(pixels);
    for (size_t i = 0; i < pixels; ++i)
        out[i] = i % 4 == 0 ? kKey : WORD(i * 2654435761u >> 16);
    return out;
}

void Report(benchmark::State& state, size_t pixels, size_t bytes) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void KeyedCopy565To666(benchmark::State& state) {
    const size_t pixels = size_t(state.range(0) * state.range(1));
    const std::vector<WORD> source = Picture(pixels);
    std::vector<DWORD> destination(pixels, 0x40000);
    for (auto _ : state) {
        CopyBufferRGB565_666(destination.data(), source.data(), int(pixels), kKey, 0, FALSE);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    Report(state, pixels, pixels * sizeof(DWORD));
}

void KeyedCopy16(benchmark::State& state) {
    const size_t pixels = size_t(state.range(0) * state.range(1));
    const std::vector<WORD> source = Picture(pixels);
    std::vector<WORD> destination(pixels);
    for (auto _ : state) {
        CopyBufferRGB16(destination.data(), source.data(), int(pixels), kKey, 0, FALSE);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    Report(state, pixels, pixels * sizeof(WORD));
}

void KeyedCopy666To565(benchmark::State& state) {
    const size_t pixels = size_t(state.range(0) * state.range(1));
    std::vector<DWORD> source(pixels);
    CopyBufferRGB565_666(source.data(), Picture(pixels).data(), int(pixels), DWORD(-1), 0, FALSE);
    std::vector<WORD> destination(pixels);
    for (auto _ : state) {
        CopyBufferRGB666_565(destination.data(), source.data(), int(pixels), 0x40000, 0, FALSE);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    Report(state, pixels, pixels * sizeof(WORD));
}

void MemcpyOf666Bytes(benchmark::State& state) {
    const size_t pixels = size_t(state.range(0) * state.range(1));
    const std::vector<DWORD> source(pixels, 0x3EFFE);
    std::vector<DWORD> destination(pixels);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), pixels * sizeof(DWORD));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    Report(state, pixels, pixels * sizeof(DWORD));
}

template <class Pixel>
void Turn(benchmark::State& state, void (*turn)(const void*, void*, int, int, int)) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<Pixel> source(pixels);
    for (size_t i = 0; i < pixels; ++i)
        source[i] = Pixel(i * 2654435761u);
    std::vector<Pixel> destination(pixels);
    for (auto _ : state) {
        turn(source.data(), destination.data(), width, height, int(sizeof(Pixel)));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    Report(state, pixels, pixels * sizeof(Pixel));
}

void Rotate90Of565(benchmark::State& state) {
    Turn<WORD>(state, RotateRGBData90);
}
void Rotate180Of565(benchmark::State& state) {
    Turn<WORD>(state, RotateRGBData180);
}
void Rotate270Of565(benchmark::State& state) {
    Turn<WORD>(state, RotateRGBData270);
}
void Rotate90Of32(benchmark::State& state) {
    Turn<DWORD>(state, RotateRGBData90);
}
void Rotate180Of32(benchmark::State& state) {
    Turn<DWORD>(state, RotateRGBData180);
}

void MemcpyOf565Bytes(benchmark::State& state) {
    const size_t pixels = size_t(state.range(0) * state.range(1));
    const std::vector<WORD> source = Picture(pixels);
    std::vector<WORD> destination(pixels);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), pixels * sizeof(WORD));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    Report(state, pixels, pixels * sizeof(WORD));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({240, 320})->Args({1920, 1080});
}

BENCHMARK(KeyedCopy565To666)->Apply(Sizes);
BENCHMARK(MemcpyOf666Bytes)->Apply(Sizes);
BENCHMARK(Rotate90Of32)->Apply(Sizes);
BENCHMARK(Rotate180Of32)->Apply(Sizes);
BENCHMARK(KeyedCopy16)->Apply(Sizes);
BENCHMARK(KeyedCopy666To565)->Apply(Sizes);
BENCHMARK(Rotate90Of565)->Apply(Sizes);
BENCHMARK(Rotate180Of565)->Apply(Sizes);
BENCHMARK(Rotate270Of565)->Apply(Sizes);
BENCHMARK(MemcpyOf565Bytes)->Apply(Sizes);

} // namespace
