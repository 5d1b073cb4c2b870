// The lookup tables are built on first use; threads that all arrive first build them once
// and see complete tables (run under ThreadSanitizer too). This program holds only this test,
// so the tables are unbuilt when it starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "mivora/mivora.h"

namespace {

TEST(ColorspaceThreads, FirstUseFromSeveralThreadsAgrees) {
    constexpr int kThreads = 4, kW = 16, kH = 8;
    std::vector<uint8_t> rgb(kW * kH * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 37);
    std::vector<std::vector<uint8_t>> results(kThreads, std::vector<uint8_t>(kW * kH * 3 / 2));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            if (t % 2) InitLookupTable();
            RGB888ToYUV420(kW, kH, rgb.data(), results[t].data());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<uint8_t> expected(kW * kH * 3 / 2);
    RGB888ToYUV420(kW, kH, rgb.data(), expected.data());
    uint8_t y, u, v;
    RGBToYUV(rgb[0], rgb[1], rgb[2], y, u, v);
    EXPECT_EQ(expected[0], y);
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
