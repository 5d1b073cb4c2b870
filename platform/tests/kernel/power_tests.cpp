// Power requirements, the battery status from the host's supply, and the idle time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "wce/host.h"
#include "wce/windows.h"

namespace {

// Runs a table of requests. A row may be refused, accepted without effect on the backlight, or
// accepted and holding it. The rows show that the device name ignores case, that D0 and D1 hold
// the backlight while D4 does not, and that another device leaves it alone.
TEST(PowerRequirement, BacklightHeldWhileAnOnStateIsRequired) {
    EXPECT_FALSE(WceIsBacklightHeldOn());
    const struct {
        const WCHAR* device;
        CEDEVICE_POWER_STATE state;
        ULONG flags;
        bool accepted, holdsBacklight;
    } cases[] = {
        {u"BKL1:", D0, POWER_NAME, true, true},   {u"bkl1:", D1, POWER_NAME, true, true},
        {u"BKL1:", D4, POWER_NAME, true, false},  {u"WAV1:", D0, POWER_NAME, true, false},
        {u"BKL1:", D0, 0, false, false},          {u"", D0, POWER_NAME, false, false},
        {u"BKL1:", PwrDeviceMaximum, POWER_NAME, false, false},
    };
    // Each accepted requirement is released within its own pass, so the next row starts with the
    // backlight not held.
    for (const auto& c : cases) {
        HANDLE h = SetPowerRequirement(const_cast<WCHAR*>(c.device), c.state, c.flags, nullptr, 0);
        EXPECT_EQ(h != nullptr, c.accepted);
        EXPECT_EQ(WceIsBacklightHeldOn(), c.holdsBacklight ? TRUE : FALSE);
        if (!h) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
            continue;
        }
        EXPECT_EQ(ReleasePowerRequirement(h), DWORD(ERROR_SUCCESS));
        EXPECT_FALSE(WceIsBacklightHeldOn());
        // The first release ended the handle, so a second one must be refused.
        EXPECT_EQ(ReleasePowerRequirement(h), DWORD(ERROR_INVALID_HANDLE));
    }
}

TEST(PowerStatus, HostBatteryOrTheCradle) {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/wce-supply-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    WceSetPowerSupplyFolder(folder); // empty: no battery
    SYSTEM_POWER_STATUS_EX2 s{};
    ASSERT_EQ(GetSystemPowerStatusEx2(&s, sizeof s, TRUE), DWORD(sizeof s));
    EXPECT_EQ(s.ACLineStatus, AC_LINE_ONLINE);
    EXPECT_EQ(s.BatteryLifePercent, 100);

    // Each supply is a subfolder with one small text file per value, the layout Linux uses for its
    // power supplies.
    const std::string bat = std::string(folder) + "/BAT0", ac = std::string(folder) + "/AC";
    mkdir(bat.c_str(), 0700);
    mkdir(ac.c_str(), 0700);
    auto write = [](const std::string& file, const char* text) {
        FILE* f = fopen(file.c_str(), "w");
        fputs(text, f);
        fclose(f);
    };
    write(bat + "/type", "Battery\n");
    write(bat + "/status", "Charging\n");
    write(bat + "/capacity", "15\n");
    // The file gives microvolts and the status gives millivolts: 12100000 / 1000 = 12100.
    write(bat + "/voltage_now", "12100000\n");
    write(ac + "/type", "Mains\n");
    write(ac + "/online", "0\n");
    ASSERT_EQ(GetSystemPowerStatusEx2(&s, sizeof s, FALSE), DWORD(sizeof s));
    EXPECT_EQ(s.ACLineStatus, AC_LINE_OFFLINE); // the mains supply says so
    EXPECT_EQ(s.BatteryLifePercent, 15);
    // Both bits are set at once: 15 percent counts as low, and the status file says charging even
    // though the mains supply is offline.
    EXPECT_EQ(s.BatteryFlag, BATTERY_FLAG_LOW | BATTERY_FLAG_CHARGING);
    EXPECT_EQ(s.BatteryVoltage, 12100u);
    // The return value is the number of bytes filled in, so a 4-byte buffer gives 4, and a null
    // buffer gives 0.
    EXPECT_EQ(GetSystemPowerStatusEx2(&s, 4, FALSE), 4u);
    EXPECT_EQ(GetSystemPowerStatusEx2(nullptr, sizeof s, FALSE), 0u);

    // The files go first because rmdir removes empty folders only. The parent folder goes last for
    // the same reason.
    for (const std::string& f : {bat + "/type", bat + "/status", bat + "/capacity",
                                 bat + "/voltage_now", ac + "/type", ac + "/online"})
        remove(f.c_str());
    rmdir(bat.c_str());
    rmdir(ac.c_str());
    rmdir(folder);
    // Drops the setting that still names the folder just deleted.
    WceSetPowerSupplyFolder(nullptr);
}

// Idle time is compared as a difference, since the counter need not start at 0. The virtual clock
// makes the 500 ms exact; the second half uses the real clock so that the loop can spend actual
// time.
TEST(IdleTime, GrowsWhileDeviceThreadsWaitAndNotWhileOneRuns) {
    WceSetClock(WCE_CLOCK_VIRTUAL, 1.0);
    WceAttachDeviceThread();
    DWORD before = GetIdleTime();
    Sleep(500); // the only device thread waits: the whole sleep is idle
    EXPECT_EQ(GetIdleTime() - before, 500u);
    WceSetClock(WCE_CLOCK_REAL, 1.0);
    // Read again after the clock change, so that the sleep measured above does not count here.
    before = GetIdleTime();
    const DWORD start = GetTickCount();
    // Spins for 30 ms without a wait. The unsigned subtraction stays right even if the tick count
    // wraps.
    while (GetTickCount() - start < 30) {
    }
    EXPECT_LE(GetIdleTime() - before, 1u); // running, never waiting
    WceDetachDeviceThread();
}

} // namespace
