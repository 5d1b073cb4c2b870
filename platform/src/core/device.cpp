/*
 * Keeps the emulated device's process-wide state: its root folder on the host, its profile and the
 * hooks to run when the device changes. One mutex guards all three, while a separate atomic
 * counter numbers the device's generations. Changing the root or resetting the device updates the
 * state under the lock, then raises the generation, then runs the hooks, so a hook already sees
 * the new values.
 */
#include "core/device.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace wce {
namespace {

constexpr WceDeviceProfile kDefaultProfile = {0x0409, 1252, 96, TRUE, FALSE, FALSE, FALSE, FALSE};

struct DeviceState {
    std::mutex lock;
    std::string root;
    WceDeviceProfile profile = kDefaultProfile;
    std::vector<void (*)()> hooks;
};

DeviceState& State() {
    static DeviceState state;
    return state;
}

std::atomic<uint64_t> generation{1};

std::string DefaultRoot() {
    const char* env = std::getenv("WCE_DEVICE_ROOT");
    // A variable that is set but empty counts as unset.
    return env && *env ? env : "device";
}

// Absolute, normalised, created when missing, without a trailing slash.
std::string MakeRoot(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(folder, ec);
    std::filesystem::create_directories(p, ec);
    std::string root = p.lexically_normal().string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

void RunHooks() {
    // Hooks run from a copy with the lock released, because a hook that calls DeviceRoot or
    // DeviceProfile takes the same non-recursive mutex.
    std::vector<void (*)()> hooks;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        hooks = State().hooks;
    }
    for (auto hook : hooks) hook();
}

} // namespace

std::string DeviceRoot() {
    DeviceState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // The folder is resolved and created on first request unless WceSetDeviceRoot chose one
    // earlier.
    if (s.root.empty()) s.root = MakeRoot(DefaultRoot());
    return s.root;
}

uint64_t DeviceGeneration() { return generation.load(std::memory_order_acquire); }

WceDeviceProfile DeviceProfile() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().profile;
}

void AddResetHook(void (*hook)()) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().hooks.push_back(hook);
}

} // namespace wce

using namespace wce;

void WceSetDeviceRoot(const char* hostFolder) {
    {
        DeviceState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        s.root = MakeRoot(hostFolder && *hostFolder ? hostFolder : DefaultRoot());
    }
    generation.fetch_add(1, std::memory_order_acq_rel);
    RunHooks();
}

const char* WceGetDeviceRoot(void) {
    // The returned pointer stays valid until the same thread calls this function again.
    static thread_local std::string copy;
    copy = DeviceRoot();
    return copy.c_str();
}

void WceGetDeviceProfile(WceDeviceProfile* profile) {
    if (profile) *profile = DeviceProfile();
}

void WceSetDeviceProfile(const WceDeviceProfile* profile) {
    if (!profile) return;
    std::lock_guard<std::mutex> guard(State().lock);
    // Unlike a reset, this neither raises the generation nor runs the hooks.
    State().profile = *profile;
}

void WceResetDevice(void) {
    {
        std::lock_guard<std::mutex> guard(State().lock);
        // Only the profile returns to its defaults; the root folder and the hooks stay.
        State().profile = kDefaultProfile;
    }
    generation.fetch_add(1, std::memory_order_acq_rel);
    RunHooks();
}
