// SPDX-License-Identifier: Apache-2.0
// Notifications: what a control or the manager tells the window ("click",
// "MouseEnter", "MouseLeave", "windowinit", "paintready").
#pragma once

#include "platform/WinUser.h"
#include "skin/CStdString.h"

namespace KSXSkin {

class IControlUI;

struct TNotifyUI {
    CStdString sType;
    IControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{0, 0};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual bool Notify(TNotifyUI& msg) = 0;
};

}  // namespace KSXSkin
