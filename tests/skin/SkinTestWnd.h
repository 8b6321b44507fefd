// SPDX-License-Identifier: Apache-2.0
// A minimal window on the engine for its tests: builds a layout on
// WM_CREATE and gives the manager every message.
#pragma once

#include <string>
#include <vector>

#include "skin/CKSXBaseWnd.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXDialogBuilder.h"

namespace ksxtest {

class SkinTestWnd : public KSXSkin::CKSXBaseWnd, public KSXSkin::INotifyUI {
public:
    explicit SkinTestWnd(std::wstring layout) : m_layout(std::move(layout)) {}
    const wchar_t* GetWindowClassName() const override { return L"SkinTestWnd"; }
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CREATE) {
            m_manager.Init(m_hWnd);
            KSXSkin::CKSXDialogBuilder builder;
            KSXSkin::IControlUI* root =
                builder.Create(m_layout.c_str(), nullptr, nullptr, &m_manager, nullptr);
            if (root == nullptr) {
                return -1;
            }
            m_manager.AttachDialog(root);
            m_manager.AddNotifier(this);
            return 0;
        }
        LRESULT result = 0;
        if (m_manager.MessageHandler(message, wParam, lParam, result)) {
            return result;
        }
        return CKSXBaseWnd::HandleMessage(message, wParam, lParam);
    }
    bool Notify(KSXSkin::TNotifyUI& msg) override {
        std::wstring who = msg.pSender != nullptr ? msg.pSender->GetName().Str() : L"";
        notes.push_back(msg.sType.Str() + L":" + who);
        return true;
    }
    HWND CreateShown() {
        HWND hwnd = Create(nullptr, L"test", WS_POPUP, 0, 0, 0, 100, 100, nullptr);
        if (hwnd != nullptr) {
            ShowWindow(true, false);
        }
        return hwnd;
    }

    KSXSkin::CKSXControlManger m_manager;
    std::vector<std::wstring> notes;

private:
    std::wstring m_layout;
};

}  // namespace ksxtest
