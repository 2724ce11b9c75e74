#include <gtest/gtest.h>

#include <cstdio>

#include "testsupport/IsolatedMachineState.h"

namespace {

// Wraps every test case in its own registry hive and temporary directory.
class IsolationListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        testsupport::IsolatedMachineState::Begin(info.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        testsupport::IsolatedMachineState::End();
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered output: a test that ends the process still shows what it printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new IsolationListener);
    return RUN_ALL_TESTS();
}
