// Batches: several changes applied as one, saved once, all or nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "registry/internal.h"
#include "wce/host.h"
#include "wce/registry.h"

namespace {

using wce::reg::ApplyBatch;
using wce::reg::BatchFailure;
using wce::reg::BatchKey;
using wce::reg::BatchValue;

// Both the hive and its lock file sit in the .wce folder of the device root.
std::string DeviceFile(const char* name) {
    return std::string(WceGetDeviceRoot()) + "/.wce/" + name;
}

// Reads in binary mode so that two results can be compared byte for byte. A file that can't be
// opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// How many times the hive has been saved: the change counter at the start of the lock file.
uint64_t Saves() {
    // Stays 0 when the lock file can't be opened. The tests compare two readings and don't expect
    // an absolute count.
    uint64_t counter = 0;
    std::ifstream(DeviceFile("registry.lock"), std::ios::binary)
        .read(reinterpret_cast<char*>(&counter), sizeof(counter));
    return counter;
}

// The data bytes are laid out lowest first, as REG_DWORD stores them: 3 becomes 03 00 00 00. The
// false marks a value to set.
BatchValue Dword(std::u16string name, DWORD value) {
    return {std::move(name), false, REG_DWORD,
            {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)}};
}

// With the flag true the step deletes the value, so type and data are left zero and empty.
BatchValue Removal(std::u16string name) {
    return {std::move(name), true, 0, {}};
}

HKEY Create(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(root, path, 0, nullptr, 0, 0, nullptr, &key, nullptr));
    return key;
}

// A null path reads a value of the root itself. A missing key and a missing value both give
// ERROR_FILE_NOT_FOUND, because an error from the open is returned as it is.
LONG Query(HKEY root, const char16_t* path, const char16_t* name, DWORD& value) {
    HKEY key = nullptr;
    if (LONG e = RegOpenKeyExW(root, path, 0, KEY_READ, &key)) return e;
    DWORD size = sizeof(value);
    LONG e = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return e;
}

TEST(RegistryBatch, AppliesEveryStepInOrderAndSavesOnce) {
    HKEY settings = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex");
    DWORD one = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(settings, u"Gone", 0, REG_DWORD, (BYTE*)&one, 4));
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Old\\Child"));
    // Read after the set-up calls, because each change made outside a batch may be saved on its
    // own.
    const uint64_t before = Saves();

    // The first step sets one name twice in different case, so the later 2 must win over 1.
    // Removing the value "never" or the key Missing\Key succeeds although neither exists. An empty
    // path stands for the root.
    const std::vector<BatchKey> batch = {
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex\\LyricsSetting", false,
         {Dword(u"Lyrics Use Overlay", 1), Dword(u"LYRICS USE OVERLAY", 2), Dword(u"Delay", 3)}},
        {HKEY_LOCAL_MACHINE, u"software\\tarvex", false, {Removal(u"gone"), Removal(u"never")}},
        {HKEY_CURRENT_USER, u"Old", true, {}},
        {HKEY_CURRENT_USER, u"Missing\\Key", true, {}},
        {HKEY_CURRENT_USER, u"", false, {Dword(u"At the root", 4)}},
        {HKEY_CURRENT_USER, u"Old", false, {}}, // made again after its removal
    };
    BatchFailure failure;
    ASSERT_EQ(ERROR_SUCCESS, ApplyBatch(batch, &failure));
    EXPECT_EQ(BatchFailure::kNone, failure.key);
    // Six steps that change two roots must move the counter by exactly one.
    EXPECT_EQ(before + 1, Saves());

    WceResetDevice(); // what follows comes from the file
    DWORD value = 0;
    const char16_t* lyrics = u"SOFTWARE\\Tarvex\\LyricsSetting";
    EXPECT_EQ(ERROR_SUCCESS, Query(HKEY_LOCAL_MACHINE, lyrics, u"lyrics use overlay", value));
    EXPECT_EQ(2u, value);
    EXPECT_EQ(ERROR_SUCCESS, Query(HKEY_LOCAL_MACHINE, lyrics, u"Delay", value));
    EXPECT_EQ(3u, value);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex", u"Gone", value));
    EXPECT_EQ(ERROR_SUCCESS, Query(HKEY_CURRENT_USER, nullptr, u"At the root", value));
    EXPECT_EQ(4u, value);
    HKEY key = nullptr;
    // Old exists again because the last step made it after the third had removed it. It must come
    // back empty: if the steps ran out of order, either Old would be missing or Child would still
    // be there.
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Old", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_CURRENT_USER, u"Old\\Child", 0, KEY_READ, &key));
}

TEST(RegistryBatch, RemovedKeyAnswersKeyDeletedToItsHandles) {
    // This handle is opened before the batch and points below the removed key, so the removal has
    // to reach handles on its subkeys as well.
    HKEY child = Create(HKEY_CURRENT_USER, u"Old\\Child");
    ASSERT_EQ(ERROR_SUCCESS, ApplyBatch({{HKEY_CURRENT_USER, u"Old", true, {}}}, nullptr));
    DWORD size = 0;
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegQueryValueExW(child, u"v", nullptr, nullptr, nullptr, &size));
}

TEST(RegistryBatch, RefusedStepChangesNothing) {
    const std::u16string name256(256, u'n');
    std::u16string tooDeep = u"k";
    // The path starts with one component and the loop adds REG_MAX_KEY_DEPTH more, which ends one
    // level past the limit.
    for (int i = 1; i <= REG_MAX_KEY_DEPTH; ++i)
        tooDeep += u"\\k";
    struct Case {
        const char* what;
        BatchKey step;
        LONG error;
        size_t value; // the failing value in the step, or kNone
    };
    // The first case reports value 1 because "ok" at index 0 is acceptable and the long name after
    // it is not. Where the key or the root is at fault, no value is named and kNone is expected.
    const std::vector<Case> cases = {
        {"value name of 16384 characters",
         {HKEY_CURRENT_USER, u"A", false, {Dword(u"ok", 1), Dword(std::u16string(16384, u'v'), 1)}},
         ERROR_INVALID_PARAMETER, 1},
        {"value name with a line break", {HKEY_CURRENT_USER, u"A", false, {Dword(u"a\nb", 1)}},
         ERROR_INVALID_PARAMETER, 0},
        {"key name of 256 characters", {HKEY_CURRENT_USER, u"A\\" + name256, false, {}},
         ERROR_INVALID_PARAMETER, BatchFailure::kNone},
        {"key at depth 513", {HKEY_CURRENT_USER, tooDeep, false, {}}, ERROR_INVALID_PARAMETER,
         BatchFailure::kNone},
        {"empty component", {HKEY_CURRENT_USER, u"A\\\\B", false, {}}, ERROR_INVALID_PARAMETER,
         BatchFailure::kNone},
        {"removing a root", {HKEY_CURRENT_USER, u"", true, {}}, ERROR_INVALID_PARAMETER,
         BatchFailure::kNone},
        {"removed key with values", {HKEY_CURRENT_USER, u"A", true, {Removal(u"v")}},
         ERROR_INVALID_PARAMETER, BatchFailure::kNone},
        {"not a root", {(HKEY)(ULONG_PTR)0x80000003u, u"A", false, {}}, ERROR_INVALID_HANDLE,
         BatchFailure::kNone},
    };
    // Gives the first step of each batch something real to remove, and makes sure there is a hive
    // file to compare with.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Existing"));
    const std::string hive = ReadFile(DeviceFile("registry.reg"));
    for (const Case& c : cases) {
        // Two valid steps come before the bad one, so the failing key is always index 2. Applying
        // steps one by one without undoing them would lose Existing and leave Fresh behind.
        std::vector<BatchKey> batch = {
            {HKEY_LOCAL_MACHINE, u"Existing", true, {}},
            {HKEY_LOCAL_MACHINE, u"Fresh", false, {Dword(u"v", 1)}},
            c.step,
        };
        BatchFailure failure;
        EXPECT_EQ(c.error, ApplyBatch(batch, &failure)) << c.what;
        EXPECT_EQ(2u, failure.key) << c.what;
        EXPECT_EQ(c.value, failure.value) << c.what;
        // The file must be unchanged to the byte. The two opens below then check that what the
        // registry answers has not changed either.
        EXPECT_EQ(hive, ReadFile(DeviceFile("registry.reg"))) << c.what;
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Existing", 0, 0, &key));
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Fresh", 0, 0, &key));
    }
}

TEST(RegistryBatch, UnreadableHiveNamesNoStep) {
    // A folder in the place of the hive file makes reading fail, whatever the batch contains.
    std::filesystem::create_directories(DeviceFile("registry.reg"));
    BatchFailure failure;
    EXPECT_EQ(ERROR_CANTREAD,
              ApplyBatch({{HKEY_CURRENT_USER, u"A", false, {Dword(u"v", 1)}}}, &failure));
    // The step itself is valid, so the failure must not be pinned on it. The cause is given by
    // HiveProblem instead.
    EXPECT_EQ(BatchFailure::kNone, failure.key);
    EXPECT_NE(std::string::npos, wce::reg::HiveProblem().find("Is a directory"));
}

} // namespace
