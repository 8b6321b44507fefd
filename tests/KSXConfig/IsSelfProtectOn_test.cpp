// SPDX-License-Identifier: Apache-2.0
// The process-wide accessor: built once, even when several threads ask at the
// same moment, and reading the store only that once.
#include <gtest/gtest.h>

#include <barrier>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "KSXConfig/KSXSystemSettingConfigModel.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace {

TEST(IsSelfProtectOn, FiveThreadsAtOnceShareOneModelReadOnce) {
    {
        IntrusivePtr<KSXConfig::CKSXConfig> config(new KSXConfig::CKSXConfig);
        ASSERT_EQ(config->Init(8001, nullptr, 0), 1);
        const char on[4] = {1, 0, 0, 0};
        ASSERT_EQ(config->SetItem(L"SelfProtect", on, 4), 1);
    }
    ksxtest::LogCapture capture;
    constexpr int kThreads = 5;
    std::barrier start(kThreads);
    std::vector<int> answers(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 50; ++i)
                answers[t] += IsSelfProtectOn() ? 1 : 0;
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Changes after the first call are not seen.
    {
        IntrusivePtr<KSXConfig::CKSXConfig> config(new KSXConfig::CKSXConfig);
        ASSERT_EQ(config->Init(8001, nullptr, 0), 1);
        ASSERT_EQ(config->SetItem(L"SelfProtect", "\0\0\0\0", 4), 1);
    }
    EXPECT_TRUE(IsSelfProtectOn());
    std::string log = capture.Finish();

    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(answers[t], 50) << t;
    std::istringstream in(log);
    int reads = 0, selfProtectReads = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("]GetStreamContext(") == std::string::npos)
            continue;
        if (line.find(") Begin----") == std::string::npos)
            continue;
        ++reads;
        if (line.find(",SelfProtect) Begin") != std::string::npos)
            ++selfProtectReads;
    }
    EXPECT_EQ(reads, 8);
    EXPECT_EQ(selfProtectReads, 1);
}

}  // namespace
