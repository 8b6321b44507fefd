// SPDX-License-Identifier: Apache-2.0
// The machine-wide system switches of configuration 8001, with their
// built-in defaults for whatever the store does not hold.
#pragma once

#include <cstdint>

#include "KSXConfig/KSXConfigModelBasic.h"

class CKSXSystemSettingConfigModel : public KSXLogicMisc::CKSXConfigModelBasic {
public:
    static constexpr int kConfigNumber = 8001;

    // Sets the defaults and loads at once (the result is not kept).
    CKSXSystemSettingConfigModel();
    // The eight items, in the order of the fields below; returns 1.
    int RegisterItems() override;

    // Stream names: "SettingAutoStart", "DeffaultSettingAutoStart",
    // "AutoStartTips", "AutoStartTipsDefault", "SelfProtect",
    // "DefaultSelfProtect", "FullScreenFreeDistraction",
    // "DefaultFreeDistraction". Raw little-endian bytes.
    std::int32_t m_nSettingAutoStart = 1;
    std::int32_t m_nDefaultSettingAutoStart = 1;
    std::int32_t m_nAutoStartTips = 1;
    std::int32_t m_nAutoStartTipsDefault = 1;
    std::int32_t m_nSelfProtect = 0;
    std::int32_t m_nDefaultSelfProtect = 0;
    std::uint8_t m_bFullScreenFreeDistraction = 1;
    std::uint8_t m_bDefaultFreeDistraction = 1;
};

// Whether self-protection is on (SelfProtect non-zero in configuration 8001).
// The first call builds and loads the process's one model; callers that
// arrive meanwhile wait for it. Later changes of the store are not seen.
bool IsSelfProtectOn();
