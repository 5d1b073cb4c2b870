// Main of the test programs. Every test case gets a fresh device root in a temporary host
// folder, removed after the case unless WCE_KEEP_DEVICE is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "wce/host.h"

namespace {

class FreshDeviceRoot : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override {
        std::string pattern = (std::filesystem::temp_directory_path() / "wce-device-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        WceSetDeviceRoot(root_.c_str());
    }
    void OnTestEnd(const testing::TestInfo&) override {
        WceResetDevice();
        if (!std::getenv("WCE_KEEP_DEVICE")) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }

private:
    std::string root_;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshDeviceRoot);
    return RUN_ALL_TESTS();
}
