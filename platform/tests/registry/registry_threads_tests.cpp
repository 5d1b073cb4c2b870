/*
 * Four threads set and read back registry values under one key at the same time. Each writes
 * through a handle it opens itself and reads through the handle the test opened, so a value must
 * be visible across handles at once. The count of values at the end shows whether a write was
 * lost.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "wce/registry.h"

namespace {

TEST(RegistryThreads, WritersAndReadersOfOneKey) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Threads", 0, nullptr, 0, 0,
                                             nullptr, &key, nullptr));
    std::vector<std::thread> threads;
    // Each thread touches only its own element and the vector is never resized, so no lock is
    // needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (DWORD i = 0; i < 40; ++i) {
                // Names never collide between threads or rounds: thread 2 with i = 27 writes
                // "T2-B1".
                std::u16string name = u"T" + std::u16string(1, (char16_t)(u'0' + t)) + u"-" +
                                      std::u16string(1, (char16_t)(u'A' + i % 26)) +
                                      (char16_t)(u'0' + i / 26);
                DWORD value = i, back = 0, size = sizeof(back);
                HKEY own = nullptr;
                // The key was created as "Threads", so opening it as "threads" also needs names to
                // match without regard to case.
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"threads", 0, KEY_ALL_ACCESS, &own) !=
                        ERROR_SUCCESS ||
                    RegSetValueExW(own, name.c_str(), 0, REG_DWORD, (const BYTE*)&value, 4) !=
                        ERROR_SUCCESS ||
                    RegQueryValueExW(key, name.c_str(), nullptr, nullptr, (BYTE*)&back, &size) !=
                        ERROR_SUCCESS ||
                    back != i || RegCloseKey(own) != ERROR_SUCCESS) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(std::vector<int>(4, 0), failures);
    DWORD values = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(160u, values);
}

} // namespace
