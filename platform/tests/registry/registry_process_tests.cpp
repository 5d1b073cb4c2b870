// Several processes on one hive: each child is forked from the test and works on the same
// device root.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "wce/host.h"
#include "wce/registry.h"

namespace {

// Creates the key when it is missing, so a test can use it on an empty hive.
HKEY Open(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    return key;
}

LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value));
}

LONG QueryDword(HKEY key, const char16_t* name, DWORD& value) {
    DWORD size = sizeof(value);
    return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
}

// Runs body in a child process; returns its pid. The child never returns into the test.
template <typename Body> pid_t Spawn(Body body) {
    // The child starts with a copy of the parent's memory, including its open key handles and
    // whatever the registry has cached. Whatever it changes in memory is lost to the parent, which
    // can see the child's work only through the hive, a pipe or the exit code.
    pid_t pid = fork();
    // _exit ends the child at once, without running exit handlers or the rest of the test program
    // a second time. The body's return value becomes the exit code.
    if (pid == 0) _exit(body());
    return pid;
}

// Returns -1 for a child that was ended by a signal, so a crash can't pass for exit code 0.
int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RegistryProcesses, KilledWriterLeavesTheLastSuccessfulValue) {
    // A hive of some size, so that a kill often lands in the middle of a save.
    HKEY key = Open(HKEY_LOCAL_MACHINE, u"Crash");
    std::vector<BYTE> filler(256, 0x5A);
    // A letter and a digit keep the 200 names distinct: i = 27 gives "Filler B1".
    for (int i = 0; i < 200; ++i) {
        std::u16string name =
            u"Filler " + std::u16string(1, (char16_t)(u'A' + i % 26)) + (char16_t)(u'0' + i / 26);
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, name.c_str(), 0, REG_BINARY, filler.data(), 256));
    }
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Counter", 0));
    // The fixed seed repeats the same delays in each run, though where a kill lands in a save
    // still varies.
    std::mt19937 random(20261222);
    DWORD last = 0;
    for (int round = 0; round < 12; ++round) {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        DWORD start = last;
        pid_t child = Spawn([&] {
            close(fds[0]);
            // The loop has no normal end. The child runs until it is killed, or returns 3 or 4
            // when a save or a report fails.
            for (DWORD i = start + 1;; ++i) {
                if (SetDword(key, u"Counter", i) != ERROR_SUCCESS) return 3;
                // The number is reported after its save has succeeded, so any number found in the
                // pipe must also be in the hive.
                if (write(fds[1], &i, sizeof(i)) != (ssize_t)sizeof(i)) return 4;
            }
        });
        // The parent has to give up its own write end. Otherwise the draining loop below would
        // wait for ever, as the pipe would never report its end after the child's death.
        close(fds[1]);
        // Once the child has saved at least once, kill it at a random moment.
        DWORD reported;
        ASSERT_EQ((ssize_t)sizeof(reported), read(fds[0], &reported, sizeof(reported)));
        last = reported;
        usleep(random() % 30000);
        kill(child, SIGKILL);
        Wait(child);
        // Takes the reports still waiting in the pipe, so that last is the newest number the child
        // managed to send.
        while (read(fds[0], &reported, sizeof(reported)) == (ssize_t)sizeof(reported))
            last = reported;
        close(fds[0]);

        // If the child saved 41 but was killed before reporting it, last is 40 and the hive holds
        // 41. Both 40 and 41 are therefore accepted below.
        WceResetDevice(); // forget the cache: read what is on disk
        HKEY fresh = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Crash", 0, KEY_READ, &fresh));
        DWORD value = 0, values = 0;
        ASSERT_EQ(ERROR_SUCCESS, QueryDword(fresh, u"Counter", value)) << round;
        // The child may have saved one more value than it lived to report.
        EXPECT_TRUE(value == last || value == last + 1)
            << "round " << round << ": " << value << " after " << last;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegQueryInfoKeyW(fresh, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   &values, nullptr, nullptr, nullptr, nullptr));
        // The 200 fillers and Counter. A half-written save would show up as a smaller count or a
        // failed open.
        EXPECT_EQ(201u, values);
        // The next child counts on from the stored number, which may be one more than the last
        // report.
        last = value;
        // The reset made the old handle invalid, so the next child must inherit this one. It was
        // opened with KEY_READ, and the test relies on it accepting writes too.
        key = fresh;
    }
    EXPECT_GE(last, 12u); // every child saved at least once
}

TEST(RegistryProcesses, TwoWritersOfOneKeyLoseNothing) {
    // Opened before the forks, so both children write through a copy of the same handle and start
    // from the same state.
    HKEY key = Open(HKEY_CURRENT_USER, u"Shared");
    std::vector<pid_t> children;
    for (char16_t writer : {u'A', u'B'}) {
        children.push_back(Spawn([&] {
            for (DWORD i = 0; i < 60; ++i) {
                // Two digits keep the names apart: writer A with i = 7 sets "A07".
                std::u16string name = std::u16string(1, writer) + (char16_t)(u'0' + i / 10) +
                                      (char16_t)(u'0' + i % 10);
                if (SetDword(key, name.c_str(), i) != ERROR_SUCCESS) return 1;
            }
            return 0;
        }));
    }
    for (pid_t child : children)
        EXPECT_EQ(0, Wait(child));
    DWORD values = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr));
    // Two writers with 60 names each. A writer that saved its own state without first taking in
    // the other's changes would drop some of them.
    EXPECT_EQ(120u, values);
    DWORD value = 0;
    EXPECT_EQ(ERROR_SUCCESS, QueryDword(key, u"A59", value));
    EXPECT_EQ(59u, value);
    EXPECT_EQ(ERROR_SUCCESS, QueryDword(key, u"b07", value));
    EXPECT_EQ(7u, value);
}

TEST(RegistryProcesses, AnotherProcessesChangesAreSeen) {
    HKEY key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvex\\LyricsSetting");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Lyrics Use Overlay", 0));
    DWORD value = 9;
    // This read makes sure the parent has already seen 0, so the 1 read later can't come from a
    // first load of the file.
    ASSERT_EQ(ERROR_SUCCESS, QueryDword(key, u"Lyrics Use Overlay", value));
    EXPECT_EQ(0u, value);

    EXPECT_EQ(0, Wait(Spawn([&] {
                  HKEY sub = nullptr;
                  bool ok = SetDword(key, u"Lyrics Use Overlay", 1) == ERROR_SUCCESS &&
                            RegCreateKeyExW(key, u"From Child", 0, nullptr, 0, 0, nullptr, &sub,
                                            nullptr) == ERROR_SUCCESS;
                  return ok ? 0 : 1;
              })));
    ASSERT_EQ(ERROR_SUCCESS, QueryDword(key, u"Lyrics Use Overlay", value));
    EXPECT_EQ(1u, value);
    char16_t name[32];
    DWORD size = 32;
    // The parent finds the new subkey through a handle that it opened before the child made it.
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::u16string(u"From Child"), name);

    // A key deleted by another process answers ERROR_KEY_DELETED here.
    EXPECT_EQ(0, Wait(Spawn([] {
                  // Deletes the parent of the key that is open here, spelled in another case.
                  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"software\\tarvex") == ERROR_SUCCESS
                             ? 0
                             : 1;
              })));
    EXPECT_EQ(ERROR_KEY_DELETED, QueryDword(key, u"Lyrics Use Overlay", value));
}

} // namespace
