// SPDX-License-Identifier: Apache-2.0
#include "KSXConfig/KSXSystemSettingConfigModel.h"

// Fills the switches from the store over defaults already in the fields. The constructor's Load
// binds a client, calls back RegisterItems for names, addresses and sizes, and reads each item
// into its field. The virtual call works here because the base and the fields are already
// constructed.
CKSXSystemSettingConfigModel::CKSXSystemSettingConfigModel()
    : CKSXConfigModelBasic(kConfigNumber, nullptr) {
    Load();
}

int CKSXSystemSettingConfigModel::RegisterItems() {
    AddItem(L"SettingAutoStart", &m_nSettingAutoStart, sizeof m_nSettingAutoStart);
    // The name is the lookup key in the store, so correcting its spelling would address a
    // different stream.
    AddItem(L"DeffaultSettingAutoStart", &m_nDefaultSettingAutoStart,
            sizeof m_nDefaultSettingAutoStart);
    AddItem(L"AutoStartTips", &m_nAutoStartTips, sizeof m_nAutoStartTips);
    AddItem(L"AutoStartTipsDefault", &m_nAutoStartTipsDefault, sizeof m_nAutoStartTipsDefault);
    AddItem(L"SelfProtect", &m_nSelfProtect, sizeof m_nSelfProtect);
    AddItem(L"DefaultSelfProtect", &m_nDefaultSelfProtect, sizeof m_nDefaultSelfProtect);
    AddItem(L"FullScreenFreeDistraction", &m_bFullScreenFreeDistraction,
            sizeof m_bFullScreenFreeDistraction);
    AddItem(L"DefaultFreeDistraction", &m_bDefaultFreeDistraction,
            sizeof m_bDefaultFreeDistraction);
    return 1;
}

bool IsSelfProtectOn() {
    // Built once, with concurrent first callers waiting for the build.
    static CKSXSystemSettingConfigModel s_model;
    return s_model.m_nSelfProtect != 0;
}
