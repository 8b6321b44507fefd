// SPDX-License-Identifier: Apache-2.0
#include "FileSignChk/SelfProtectPolicy.h"

#include <atomic>

#include "KSXConfig/KSXSystemSettingConfigModel.h"

namespace ksx_sign {

namespace {

std::atomic<int> g_nTestState{-1};

// The system setting, read once per process by the settings model.
bool QuerySelfProtectSetting() {
    return ::IsSelfProtectOn();
}

}  // namespace

bool IsSelfProtectOn() {
    int state = g_nTestState.load(std::memory_order_acquire);
    if (state >= 0)
        return state != 0;
    return QuerySelfProtectSetting();
}

void SetSelfProtectForTesting(int nState) {
    g_nTestState.store(nState < 0 ? -1 : (nState != 0 ? 1 : 0), std::memory_order_release);
}

}  // namespace ksx_sign
