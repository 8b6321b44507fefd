// SPDX-License-Identifier: Apache-2.0
// The loader takes its decision from the system setting in the shared store.
#include <gtest/gtest.h>

#include "FileSignChk/SelfProtectPolicy.h"
#include "KSXConfig/KSXConfig.h"

namespace {

TEST(SelfProtectSetting, LoaderFollowsTheStoredSystemSetting) {
    // The setting is read once per process: store it before the first ask.
    IntrusivePtr<KSXConfig::CKSXConfig> config(new KSXConfig::CKSXConfig);
    ASSERT_EQ(config->Init(8001, nullptr, 0), 1);
    const char on[4] = {1, 0, 0, 0};
    ASSERT_EQ(config->SetItem(L"SelfProtect", on, 4), 1);

    EXPECT_TRUE(ksx_sign::IsSelfProtectOn());
    ksx_sign::SetSelfProtectForTesting(0);
    EXPECT_FALSE(ksx_sign::IsSelfProtectOn());
    ksx_sign::SetSelfProtectForTesting(-1);
    EXPECT_TRUE(ksx_sign::IsSelfProtectOn());
}

}  // namespace
