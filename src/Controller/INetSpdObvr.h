// SPDX-License-Identifier: Apache-2.0
// The measurement's observer: the main window turns each notification into
// window message 10000 + code posted to itself.
#pragma once

#include "platform/WinUser.h"

inline constexpr UINT WM_NETSPD_BASE = 10000;
// A SpeedSample* in WPARAM.
inline constexpr UINT WM_NETSPD_SAMPLE = WM_NETSPD_BASE + 1;
// A worker gave up before its download started: the controller's index in
// WPARAM, the reason (CNetSpdMeasurer::kFailNoMirror ...) in LPARAM.
inline constexpr UINT WM_NETSPD_START_FAILED = WM_NETSPD_BASE + 2;

class INetSpdObvr {
public:
    virtual void Notify(int nCode, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~INetSpdObvr() = default;
};
