// The memory-fault guard: faults on protected pages and past the end of a mapped file end
// the guarded code only; a fault outside a guard still ends the program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "wce/memguard.h"

// The guard's handler must be allowed to take SIGSEGV and SIGBUS under the sanitizers.
extern "C" const char* __asan_default_options() {
    return "allow_user_segv_handler=1";
}
extern "C" const char* __tsan_default_options() {
    return "allow_user_segv_handler=1";
}

namespace {

// One readable page followed by one protected page.
class ProtectedPage : public testing::Test {
protected:
    void SetUp() override {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* area =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(area, MAP_FAILED);
        base_ = static_cast<volatile char*>(area);
        ASSERT_EQ(mprotect(const_cast<char*>(base_) + page_, page_, PROT_NONE), 0);
    }
    void TearDown() override { munmap(const_cast<char*>(base_), 2 * page_); }

    volatile char* Readable() { return base_; }
    volatile char* Protected() { return base_ + page_; }

    size_t page_ = 0;
    volatile char* base_ = nullptr;
};

TEST_F(ProtectedPage, AFaultEndsOnlyTheGuardedCode) {
    volatile char* bad = Protected();
    volatile int reached = 0;
    EXPECT_FALSE(WceGuarded([&] {
        reached = 1;
        (void)*bad;
        reached = 2;
    }));
    EXPECT_EQ(reached, 1);

    // Writes fault the same way, the guard works again after a fault, and the thread's signal
    // mask is what it was before.
    sigset_t before, after;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(WceGuarded([&] { *bad = 1; }));
    }
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    for (int sig = 1; sig < NSIG; ++sig) {
        EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << "signal " << sig;
    }
    Readable()[0] = 7;
    int seen = 0;
    EXPECT_TRUE(WceGuarded([&] { seen = Readable()[0]; }));
    EXPECT_EQ(seen, 7);
}

TEST_F(ProtectedPage, GuardsNest) {
    volatile char* bad = Protected();
    volatile int after = 0;
    bool inner = true;
    EXPECT_TRUE(WceGuarded([&] {
        inner = WceGuarded([&] { (void)*bad; });
        after = 1;
    }));
    EXPECT_FALSE(inner);
    EXPECT_EQ(after, 1);
    // After the inner guard is gone, the outer one takes the fault.
    EXPECT_FALSE(WceGuarded([&] {
        WceGuarded([] {});
        (void)*bad;
    }));
}

TEST(MemGuard, ABusErrorPastAMappedFileIsCaught) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::string path = testing::TempDir() + "memguard-XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    unlink(path.c_str());
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(page)), 0);
    void* area = mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(area, MAP_FAILED);
    volatile const char* beyond = static_cast<const char*>(area) + page;
    EXPECT_FALSE(WceGuarded([&] { (void)*beyond; }));
    munmap(area, 2 * page);
}

TEST(MemGuard, CApiRunsTheBodyWithItsContext) {
    int value = 0;
    EXPECT_TRUE(WceGuardedCall([](void* context) { *static_cast<int*>(context) = 42; }, &value));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(WceGuardedCall(nullptr, nullptr));
}

using MemGuardDeathTest = ProtectedPage;

TEST_F(MemGuardDeathTest, AFaultOutsideAGuardStillEndsTheProgram) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    WceGuarded([] {}); // the handler is installed
    volatile char* bad = Protected();
    EXPECT_DEATH({ (void)*bad; }, "");
    EXPECT_DEATH(
        {
            WceGuarded([] {});
            *bad = 1;
        },
        "");
}

} // namespace
