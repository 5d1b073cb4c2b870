// Raw pixel loops on a 240 x 320 screen and on a 1920 x 1080 frame: every keyed row copy, the
// turns of 16-bit, 24-bit and 32-bit pixels, and the turns and flips of YUV frames, each beside
// a memcpy of the bytes it writes, and beside libyuv (its default SIMD paths and its C code
// with SIMD masked off) where libyuv has the same operation, measured in the same run.
// items_per_second counts pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <libyuv/convert.h>
#include <libyuv/cpu_id.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>

#include "mivora/mivora.h"

namespace {

constexpr WORD kKey = 0x0821; // the overlay's key colour: about a quarter of the pixels

// Every fourth pixel is the key, and the others take bits of a multiplicative hash of their index,
// so the contents are the same in every run. Pixel 1, for example, gets 0x9E3779B1 >> 8 =
// 0x9E3779.
std::vector<BYTE> Picture(size_t pixels, size_t bytesPerPixel) {
    std::vector<BYTE> out(pixels * bytesPerPixel);
    for (size_t i = 0; i < pixels; ++i) {
        const DWORD value = i % 4 == 0 ? kKey : DWORD(i * 2654435761u >> 8);
        // Only the low bytes of the value are kept, which come first in memory on a little-endian
        // machine: pixel 1 becomes 0x3779 in two bytes and 0x79 in one, and the key shrinks to
        // 0x21 in a one-byte plane. bytesPerPixel must not exceed the four bytes of the value.
        std::memcpy(&out[i * bytesPerPixel], &value, bytesPerPixel);
    }
    return out;
}

// Both amounts are for one iteration. It has to run after the timed loop, when iterations() holds
// the final count. Callers pass the bytes written, not those read, so a copy from 16-bit to 32-bit
// pixels counts four bytes a pixel.
void Report(benchmark::State& state, size_t pixels, size_t bytes) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

size_t Pixels(const benchmark::State& state) {
    return size_t(state.range(0)) * size_t(state.range(1));
}

// The order here gives range(0) and range(1) their meaning in the benchmarks of this file: width
// first, then height.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({240, 320})->Args({1920, 1080})->ArgNames({"w", "h"});
}

enum Engine { kOurs, kLibyuvSimd, kLibyuvC };

const struct {
    Engine engine;
    const char* suffix;
} kEngines[] = {{kOurs, "ours"}, {kLibyuvSimd, "libyuv_simd"}, {kLibyuvC, "libyuv_c"}};

// A mask of 1 leaves libyuv no SIMD feature to pick, so it falls back to its C rows; -1 lets
// through whatever the CPU has. The mask is global to the process and outlives the benchmark that
// set it, so a run that may call libyuv must set it again before its loop.
void SelectLibyuv(Engine engine) {
    libyuv::MaskCpuFlags(engine == kLibyuvC ? 1 : -1);
}

// ---- Anchor -------------------------------------------------------------------------------

// A memcpy of bytesPerPixel bytes a pixel: the floor of a loop writing that many.
void Memcpy(benchmark::State& state, size_t bytesPerPixel) {
    const size_t bytes = Pixels(state) * bytesPerPixel;
    const std::vector<BYTE> source = Picture(Pixels(state), bytesPerPixel);
    std::vector<BYTE> destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        // Makes the destination's address visible to the optimiser as used, and the clobber after
        // it makes the writes count as observed; without the pair the compiler could drop copies
        // whose result is not read.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    Report(state, Pixels(state), bytes);
}

// ---- Keyed copies -------------------------------------------------------------------------

using KeyedCopy = void (*)(void*, const void*, int, DWORD, DWORD, BOOL);

// The two sizes are bytes per pixel: the first sizes the generated source, the second the
// destination and the reported byte rate. The key stands in each row because the copies from
// 32-bit 666 pixels are given a different value from the others.
const struct {
    const char* name;
    KeyedCopy copy;
    size_t sourceBytes, destinationBytes;
    DWORD key;
} kKeyedCopies[] = {
    {"CopyBufferRGB16", CopyBufferRGB16, 2, 2, kKey},
    {"CopyBufferRGB32", CopyBufferRGB32, 4, 4, kKey},
    {"CopyBufferRGB565_666", CopyBufferRGB565_666, 2, 4, kKey},
    {"CopyBufferRGB555_666", CopyBufferRGB555_666, 2, 4, kKey},
    {"CopyBufferRGB666_565", CopyBufferRGB666_565, 4, 2, 0x40000},
    {"CopyBufferRGB666_555", CopyBufferRGB666_555, 4, 2, 0x40000},
};

// The whole image is passed as a single row, so the count given to the copy is width times height:
// 2,073,600 at 1920 x 1080, well within an int. It is a template because the table's struct has no
// name to write as a parameter type.
template <class Copy> void RunKeyedCopy(benchmark::State& state, const Copy& c) {
    const size_t pixels = Pixels(state);
    const std::vector<BYTE> source = Picture(pixels, c.sourceBytes);
    std::vector<BYTE> destination(pixels * c.destinationBytes);
    for (auto _ : state) {
        c.copy(destination.data(), source.data(), int(pixels), c.key, 0, FALSE);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    Report(state, pixels, destination.size());
}

// ---- Turns of packed pixels ---------------------------------------------------------------

using Turn = void (*)(const void*, void*, int, int, int);
// libyuv's turn of the same pixels: its 16-bit plane turn, or its ARGB one.
using LibyuvTurn = void (*)(const BYTE* source, BYTE* destination, int w, int h);

template <libyuv::RotationMode kMode>
void Turn16(const BYTE* source, BYTE* destination, int w, int h) {
    // A quarter turn swaps the sides, so a 240 x 320 source gives destination rows of 320 pixels,
    // while a half turn keeps rows of 240. RotatePlane_16 takes its strides in 16-bit elements,
    // not bytes.
    const int turnedStride = kMode == libyuv::kRotate180 ? w : h;
    libyuv::RotatePlane_16(reinterpret_cast<const uint16_t*>(source), w,
                           reinterpret_cast<uint16_t*>(destination), turnedStride, w, h, kMode);
}

template <libyuv::RotationMode kMode>
void Turn32(const BYTE* source, BYTE* destination, int w, int h) {
    const int turnedWidth = kMode == libyuv::kRotate180 ? w : h;
    // ARGBRotate takes strides in bytes, hence the factor 4: a 240-pixel row is 960 bytes and,
    // after a quarter turn, a row of 320 is 1280.
    libyuv::ARGBRotate(source, w * 4, destination, turnedWidth * 4, w, h, kMode);
}

// The last field is null for the 3-byte pixels. Registration reads that as "no libyuv runs", and
// RunTurn depends on it, since it calls the pointer without testing it.
const struct {
    const char* name;
    Turn turn;
    int bytesPerPixel;
    LibyuvTurn libyuv;
} kTurns[] = {
    {"RotateRGBData90/bytes:2", RotateRGBData90, 2, Turn16<libyuv::kRotate90>},
    {"RotateRGBData180/bytes:2", RotateRGBData180, 2, Turn16<libyuv::kRotate180>},
    {"RotateRGBData270/bytes:2", RotateRGBData270, 2, Turn16<libyuv::kRotate270>},
    {"RotateRGBData90/bytes:3", RotateRGBData90, 3, nullptr},
    {"RotateRGBData180/bytes:3", RotateRGBData180, 3, nullptr},
    {"RotateRGBData270/bytes:3", RotateRGBData270, 3, nullptr},
    {"RotateRGBData90/bytes:4", RotateRGBData90, 4, Turn32<libyuv::kRotate90>},
    {"RotateRGBData180/bytes:4", RotateRGBData180, 4, Turn32<libyuv::kRotate180>},
    {"RotateRGBData270/bytes:4", RotateRGBData270, 4, Turn32<libyuv::kRotate270>},
};

template <class T> void RunTurn(benchmark::State& state, const T& t, Engine engine) {
    const int width = int(state.range(0)), height = int(state.range(1));
    SelectLibyuv(engine);
    const std::vector<BYTE> source = Picture(Pixels(state), size_t(t.bytesPerPixel));
    // A turn moves pixels without changing their number, so the destination has the source's size
    // whatever the angle.
    std::vector<BYTE> destination(source.size());
    for (auto _ : state) {
        // The choice of engine costs one branch per image, not per pixel, and lets both sides
        // share the same buffers and the same loop.
        if (engine == kOurs)
            t.turn(source.data(), destination.data(), width, height, t.bytesPerPixel);
        else
            t.libyuv(source.data(), destination.data(), width, height);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    Report(state, Pixels(state), destination.size());
}

// ---- YUV frames ---------------------------------------------------------------------------

// A 4:2:0 or 4:2:2 frame in three buffers.
struct Frame {
    std::vector<BYTE> y, u, v;
    // Points into the three vectors above. A copied Frame would still point at the buffers of the
    // original, so the benchmarks construct each Frame in place.
    YUVPlanes planes;

    Frame(int w, int h, bool is420) {
        // Size of one chroma plane: at 240 x 320 it is 120 * 160 = 19,200 bytes for 4:2:0 and 120
        // * 320 = 38,400 for 4:2:2. The halves round down, so width, and for 4:2:0 height, should
        // be even.
        const size_t chroma = size_t(w / 2) * size_t(is420 ? h / 2 : h);
        y = Picture(size_t(w) * size_t(h), 1);
        u = Picture(chroma, 1);
        v = Picture(chroma, 1);
        // Must come after the three assignments, which give the vectors the buffers whose
        // addresses are taken here.
        planes = {y.data(), u.data(), v.data()};
    }
};

// The anchor of the frame operations: a memcpy of each plane.
void MemcpyFrame(benchmark::State& state, bool is420) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const Frame from(w, h, is420);
    Frame to(w, h, is420);
    for (auto _ : state) {
        std::memcpy(to.y.data(), from.y.data(), from.y.size());
        std::memcpy(to.u.data(), from.u.data(), from.u.size());
        std::memcpy(to.v.data(), from.v.data(), from.v.size());
        benchmark::DoNotOptimize(to.y.data());
        benchmark::ClobberMemory();
    }
    Report(state, Pixels(state), to.y.size() + to.u.size() + to.v.size());
}

using FrameOp = void (*)(const YUVPlanes*, const YUVPlanes*, int, int);
// libyuv's form of the same operation.
using LibyuvFrameOp = void (*)(const YUVPlanes& from, const YUVPlanes& to, int w, int h);

template <libyuv::RotationMode kMode>
void TurnI420(const YUVPlanes& from, const YUVPlanes& to, int w, int h) {
    // Luma stride of the result; the chroma stride is half of it. A 240 x 320 frame turned by 90
    // degrees has strides of 320 and 160, while w and h passed to libyuv remain those of the
    // source.
    const int turned = kMode == libyuv::kRotate180 ? w : h;
    libyuv::I420Rotate(from.planeY, w, from.planeU, w / 2, from.planeV, w / 2, to.planeY, turned,
                       to.planeU, turned / 2, to.planeV, turned / 2, w, h, kMode);
}

// A negative height reads the source bottom-up.
void FlipI420(const YUVPlanes& from, const YUVPlanes& to, int w, int h) {
    libyuv::I420Copy(from.planeY, w, from.planeU, w / 2, from.planeV, w / 2, to.planeY, w,
                     to.planeU, w / 2, to.planeV, w / 2, w, -h);
}

// Flips by negative height as FlipI420 does, but the chroma planes here have h rows instead of h /
// 2, so the frames must be built with is420 false.
void FlipI422(const YUVPlanes& from, const YUVPlanes& to, int w, int h) {
    libyuv::I422Copy(from.planeY, w, from.planeU, w / 2, from.planeV, w / 2, to.planeY, w,
                     to.planeU, w / 2, to.planeV, w / 2, w, -h);
}

const struct {
    const char* name;
    FrameOp op;
    // Sizes the frames for both engines, so it has to agree with the layout that the two functions
    // in the row expect.
    bool is420;
    LibyuvFrameOp libyuv;
} kFrameOps[] = {
    {"RotateYUV420Data_90", RotateYUV420Data_90, true, TurnI420<libyuv::kRotate90>},
    {"RotateYUV420Data_180", RotateYUV420Data_180, true, TurnI420<libyuv::kRotate180>},
    {"RotateYUV420Data_270", RotateYUV420Data_270, true, TurnI420<libyuv::kRotate270>},
    {"BottomUpYUV420Data", BottomUpYUV420Data, true, FlipI420},
    {"BottomUpYUV422Data", BottomUpYUV422Data, false, FlipI422},
};

template <class F> void RunFrameOp(benchmark::State& state, const F& f, Engine engine) {
    const int w = int(state.range(0)), h = int(state.range(1));
    SelectLibyuv(engine);
    const Frame from(w, h, f.is420);
    // The constructor fills this frame too, so its memory has already been written once before
    // timing starts.
    Frame to(w, h, f.is420);
    for (auto _ : state) {
        if (engine == kOurs)
            f.op(&from.planes, &to.planes, w, h);
        else
            f.libyuv(from.planes, to.planes, w, h);
        benchmark::DoNotOptimize(to.y.data());
        benchmark::ClobberMemory();
    }
    Report(state, Pixels(state), to.y.size() + to.u.size() + to.v.size());
}

// Works in place: there is one buffer, and each iteration takes the image the previous one left.
void BottomUpRgb(benchmark::State& state, int bytesPerPixel) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<BYTE> image = Picture(Pixels(state), size_t(bytesPerPixel));
    for (auto _ : state) {
        BottomUpRGBData(image.data(), w, h, bytesPerPixel);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    Report(state, Pixels(state), image.size());
}

// ---- Registration -------------------------------------------------------------------------

// Registers ours, and libyuv's paths where it has the operation, for each size.
template <class Run, class Entry>
void Register(const std::string& name, Run run, const Entry& entry, bool hasLibyuv) {
    for (const auto& e : kEngines) {
        // An entry without a libyuv form gets just its "ours" run. For kTurns that makes 6 entries
        // with three engines and 3 with one, 21 names, each at two sizes.
        if (e.engine != kOurs && !hasLibyuv) continue;
        benchmark::RegisterBenchmark((name + "/" + e.suffix).c_str(), run, entry, e.engine)
            ->Apply(Sizes);
    }
}

// The initialiser runs during static initialisation, so the benchmarks are registered before main
// looks for them. The tables it walks are defined above it in this file and are therefore ready by
// then.
const bool kRegistered = [] {
    for (size_t bytes : {2, 3, 4})
        benchmark::RegisterBenchmark(("Memcpy/bytes:" + std::to_string(bytes)).c_str(), Memcpy,
                                     bytes)
            ->Apply(Sizes);
    // decltype supplies the type of the unnamed table struct to the template.
    for (const auto& c : kKeyedCopies)
        benchmark::RegisterBenchmark(c.name, RunKeyedCopy<decltype(c)>, c)->Apply(Sizes);
    for (const auto& t : kTurns)
        Register(t.name, RunTurn<decltype(t)>, t, t.libyuv != nullptr);
    for (bool is420 : {true, false})
        benchmark::RegisterBenchmark(is420 ? "Memcpy/yuv420" : "Memcpy/yuv422", MemcpyFrame, is420)
            ->Apply(Sizes);
    for (const auto& f : kFrameOps)
        Register(f.name, RunFrameOp<decltype(f)>, f, true);
    for (int bytes : {2, 3})
        benchmark::RegisterBenchmark(("BottomUpRGBData/bytes:" + std::to_string(bytes)).c_str(),
                                     BottomUpRgb, bytes)
            ->Apply(Sizes);
    return true;
}();

} // namespace
