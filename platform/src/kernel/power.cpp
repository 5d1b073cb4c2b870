// Power management: requirements on named devices (the backlight "BKL1:" among them) and the
// battery status read from the host's power supply class.
#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/handles.h"
#include "files/paths.h"
#include "wce/host.h"
#include "wce/kernel.h"
#include "wce/power.h"

// Keeps the list of power requirements that programs hold and builds the battery status from text
// files in the supply folder. The list and the folder's path live in one Power object under one
// lock. SetPowerRequirement and ReleasePowerRequirement add and remove the handles that
// WceIsBacklightHeldOn searches, while GetSystemPowerStatusEx2 reads the files afresh on each
// successful call through ReadStatus and ReadSupplies. Reset empties the list and restores the
// default folder.
static_assert(sizeof(SYSTEM_POWER_STATUS_EX2) == 56);
// GetSystemPowerStatusEx2 copies the structure out as raw bytes, so callers depend on these
// offsets.
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryVoltage) == 24);
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryChemistry) == 52);

namespace {

constexpr const char* kHostPowerSupply = "/sys/class/power_supply";

struct Requirement : wce::KernelObject {
    std::u16string device; // folded
    CEDEVICE_POWER_STATE state;
};

struct Power {
    std::mutex lock;
    std::vector<HANDLE> held;
    std::string supplyFolder = kHostPowerSupply;
};

Power& ThePower() {
    static Power* power = new Power; // outlives static users
    return *power;
}

void Reset() {
    Power& p = ThePower();
    std::lock_guard guard(p.lock);
    for (HANDLE h : p.held)
        wce::RemoveHandle(h);
    p.held.clear();
    p.supplyFolder = kHostPowerSupply;
}

[[maybe_unused]] const bool kRegistered = (wce::AddResetHook(Reset), true);

// The first line of a file of the supply's folder; empty when it cannot be read.
std::string ReadLine(const std::string& folder, const char* name) {
    std::ifstream in(folder + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

bool ReadNumber(const std::string& folder, const char* name, long long* value) {
    const std::string text = ReadLine(folder, name);
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 10);
    // Text after the digits is ignored, and text without a leading number is a failure, though the
    // caller's value has then been set to 0.
    return end != text.c_str();
}

// Negative values keep their bits: -5 becomes 0xFFFFFFFB, which reads as -5 again once converted
// to LONG.
DWORD Clamp32(long long v) {
    return DWORD(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The host's supplies: the first present battery, and whether a mains or USB supply is online.
struct HostSupply {
    std::string battery; // its folder, empty for none
    bool mainsKnown = false;
    bool mainsOnline = false;
};

HostSupply ReadSupplies(const std::string& folder) {
    HostSupply supply;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened looks like no battery, which ReadStatus reports as on the
    // cradle and full.
    if (!dir) return supply;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end()); // the same battery first every time
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string type = ReadLine(path, "type");
        long long value = 0;
        if (type == "Battery") {
            // Only a readable 0 excludes a battery; one without a "present" file counts as there.
            if (ReadNumber(path, "present", &value) && value == 0) continue;
            if (supply.battery.empty()) supply.battery = path;
        } else if ((type == "Mains" || type == "USB") && ReadNumber(path, "online", &value)) {
            supply.mainsKnown = true;
            supply.mainsOnline = supply.mainsOnline || value != 0;
        }
    }
    return supply;
}

SYSTEM_POWER_STATUS_EX2 ReadStatus(const std::string& folder) {
    SYSTEM_POWER_STATUS_EX2 s{};
    // Set before reading anything, because the host's files may not give these values.
    s.BatteryLifeTime = s.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    s.BackupBatteryFlag = BATTERY_FLAG_UNKNOWN;
    s.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
    s.BackupBatteryLifeTime = s.BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    const HostSupply supply = ReadSupplies(folder);
    if (supply.battery.empty()) {
        // No battery: the device stands on its cradle, fully charged.
        s.ACLineStatus = AC_LINE_ONLINE;
        s.BatteryFlag = BATTERY_FLAG_HIGH;
        s.BatteryLifePercent = 100;
        s.BatteryChemistry = BATTERY_CHEMISTRY_UNKNOWN;
        return s;
    }
    const std::string& b = supply.battery;
    const std::string status = ReadLine(b, "status");
    const bool discharging = status == "Discharging";
    // Without a mains reading the battery's status decides: only "Discharging" means off line, so
    // "Full" or an empty status counts as on line.
    s.ACLineStatus = supply.mainsKnown ? (supply.mainsOnline ? AC_LINE_ONLINE : AC_LINE_OFFLINE)
                                       : (discharging ? AC_LINE_OFFLINE : AC_LINE_ONLINE);
    long long v = 0;
    if (ReadNumber(b, "capacity", &v)) {
        s.BatteryLifePercent = BYTE(std::clamp<long long>(v, 0, 100));
        // The flag uses the unclamped reading: 5 or less is critical, 6 to 32 low, 33 and more
        // high.
        s.BatteryFlag = v <= 5 ? BATTERY_FLAG_CRITICAL
                               : v < 33 ? BATTERY_FLAG_LOW : BATTERY_FLAG_HIGH;
        if (status == "Charging") s.BatteryFlag |= BATTERY_FLAG_CHARGING;
    } else {
        s.BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
        s.BatteryFlag = BATTERY_FLAG_UNKNOWN;
    }
    if (ReadNumber(b, "time_to_empty_now", &v) && discharging) s.BatteryLifeTime = Clamp32(v);
    // The host gives microvolts, the structure takes millivolts: 3700000 becomes 3700.
    if (ReadNumber(b, "voltage_now", &v)) s.BatteryVoltage = Clamp32(v / 1000);
    // The sign comes from the status and not from the file, whose sign differs between drivers:
    // 450000 while discharging gives -450.
    if (ReadNumber(b, "current_now", &v))
        s.BatteryCurrent = LONG(Clamp32((discharging ? -std::llabs(v) : std::llabs(v)) / 1000));
    if (ReadNumber(b, "temp", &v)) s.BatteryTemperature = Clamp32(v);
    s.BatteryChemistry =
        ReadLine(b, "technology") == "Li-ion" ? BATTERY_CHEMISTRY_LION : BATTERY_CHEMISTRY_UNKNOWN;
    return s;
}

} // namespace

HANDLE SetPowerRequirement(PVOID device, CEDEVICE_POWER_STATE state, ULONG deviceFlags, PVOID,
                           ULONG) {
    const auto* name = static_cast<const WCHAR*>(device);
    // POWER_NAME is required because device is read as a name string.
    if (!name || !*name || state < D0 || state > D4 || !(deviceFlags & POWER_NAME)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto requirement = std::make_shared<Requirement>();
    requirement->device = wce::FoldName(name);
    requirement->state = state;
    Power& p = ThePower();
    // Held from making the handle to listing it, so that Reset cannot run in between and miss it.
    std::lock_guard guard(p.lock);
    HANDLE handle = wce::NewHandle(requirement);
    p.held.push_back(handle);
    return handle;
}

DWORD ReleasePowerRequirement(HANDLE requirement) {
    Power& p = ThePower();
    std::lock_guard guard(p.lock);
    // Looking in held first keeps a handle of some other kind from being removed here.
    auto it = std::find(p.held.begin(), p.held.end(), requirement);
    if (it == p.held.end() || !requirement) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR_INVALID_HANDLE;
    }
    p.held.erase(it);
    wce::RemoveHandle(requirement);
    return ERROR_SUCCESS;
}

BOOL WceIsBacklightHeldOn(void) {
    const std::u16string backlight = wce::FoldName(u"BKL1:");
    Power& p = ThePower();
    std::lock_guard guard(p.lock);
    for (HANDLE h : p.held) {
        auto r = wce::LookupHandleAs<Requirement>(h);
        // D0 and D1 count as on. r is null when the handle no longer resolves, for example after
        // CloseHandle, which does not touch held.
        if (r && r->device == backlight && r->state <= D1) return TRUE;
    }
    return FALSE;
}

void WceSetPowerSupplyFolder(const char* hostFolder) {
    Power& p = ThePower();
    std::lock_guard guard(p.lock);
    p.supplyFolder = hostFolder ? hostFolder : kHostPowerSupply;
}

DWORD GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 status, DWORD length, BOOL) {
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Copied under the lock so that the file reads happen without it.
    std::string folder;
    {
        Power& p = ThePower();
        std::lock_guard guard(p.lock);
        folder = p.supplyFolder;
    }
    const SYSTEM_POWER_STATUS_EX2 s = ReadStatus(folder);
    // A shorter buffer gets the leading part: a length of 24 ends just before BatteryVoltage. A
    // longer one is filled for 56 bytes and the rest left alone.
    const DWORD copied = std::min<DWORD>(length, sizeof s);
    std::memcpy(status, &s, copied);
    return copied;
}
