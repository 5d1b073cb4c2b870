/*
 * Checks the device state that tests share: a root folder on the host and a profile with language
 * and code page. Changing the root raises a generation number and runs the registered reset hooks,
 * and a device reset restores the profile defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/device.h"
#include "wce/host.h"

namespace {

int resets = 0;
void CountReset() { ++resets; }

TEST(DeviceRoot, EachTestGetsAFreshEmptyRoot) {
    std::filesystem::path root = WceGetDeviceRoot();
    ASSERT_TRUE(std::filesystem::is_directory(root));
    EXPECT_TRUE(std::filesystem::is_empty(root));
    EXPECT_EQ(root.string(), wce::DeviceRoot());
}

TEST(DeviceRoot, ChangingTheRootBumpsTheGenerationAndRunsHooks) {
    wce::AddResetHook(CountReset);
    uint64_t before = wce::DeviceGeneration();
    // The counter is global, so the test compares against its value just before the change.
    int resetsBefore = resets;
    std::string sub = std::string(WceGetDeviceRoot()) + "/inner/";
    WceSetDeviceRoot(sub.c_str());
    EXPECT_GT(wce::DeviceGeneration(), before);
    EXPECT_EQ(resets, resetsBefore + 1);
    EXPECT_TRUE(std::filesystem::is_directory(sub));
    // The path was set as ".../inner/", so a final 'r' means the slash was dropped.
    EXPECT_EQ(wce::DeviceRoot().back(), 'r'); // no trailing slash
}

TEST(DeviceProfile, DefaultsToEnglishAndResets) {
    WceDeviceProfile p;
    WceGetDeviceProfile(&p);
    EXPECT_EQ(p.langId, 0x0409);
    EXPECT_EQ(p.ansiCodePage, 1252u);
    p.langId = 0x0804;
    p.ansiCodePage = 936;
    WceSetDeviceProfile(&p);
    EXPECT_EQ(wce::DeviceProfile().ansiCodePage, 936u);
    WceResetDevice();
    EXPECT_EQ(wce::DeviceProfile().langId, 0x0409);
}

} // namespace
