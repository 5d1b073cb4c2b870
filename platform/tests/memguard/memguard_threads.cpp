// The memory-fault guard on several threads at once: each thread's faults end its own
// guarded code, whatever the other threads are doing.
#include <gtest/gtest.h>

#include <atomic>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "wce/memguard.h"

// The guard's handler must be allowed to take SIGSEGV and SIGBUS under the sanitizers.
extern "C" const char* __asan_default_options() {
    return "allow_user_segv_handler=1";
}
extern "C" const char* __tsan_default_options() {
    return "allow_user_segv_handler=1";
}

namespace {

TEST(MemGuardThreads, EachThreadCatchesItsOwnFaults) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* area = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    volatile const char* bad = static_cast<const char*>(area);

    std::atomic<int> caught{0}, completed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const bool fault = (i + t) % 2 == 0;
                int local = 0;
                const bool ok = WceGuarded([&] {
                    local = 1;
                    if (fault) (void)*bad;
                });
                if (ok && local == 1) ++completed;
                if (!ok && fault) ++caught;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(caught.load(), 400);
    EXPECT_EQ(completed.load(), 400);
    munmap(area, page);
}

} // namespace
