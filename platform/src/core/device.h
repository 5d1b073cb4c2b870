// The emulated device as the service families see it: its root folder, its profile and
// the hooks that drop cached state when the device changes.
#pragma once

#include <cstdint>
#include <string>

#include "wce/host.h"

namespace wce {

// Host folder of the device root, without a trailing slash.
std::string DeviceRoot();
// Counts changes of the device root and resets; a cache keyed by it knows when to reload.
uint64_t DeviceGeneration();
WceDeviceProfile DeviceProfile();

// Registers a function that WceResetDevice and WceSetDeviceRoot call, so that a family
// can drop what it holds for the old device. Call it from a static initialiser.
void AddResetHook(void (*hook)());

} // namespace wce
