// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXControlManger.h"

#include <algorithm>

#include "platform/ImageCodec.h"
#include "platform/TextConv.h"
#include "platform/Time.h"
#include "platform/WinGdi.h"
#include "skin/CKSXCanvas.h"
#include "skin/KSXAttributeList.h"

namespace KSXSkin {

UINT KSXSkinInitMessage() {
    static const UINT message = RegisterWindowMessageW(L"KSXSkin_WindowInit");
    return message;
}

namespace {

IControlUI* FindByName(IControlUI* control, const wchar_t* name) {
    if (control == nullptr) {
        return nullptr;
    }
    if (control->GetName() == name) {
        return control;
    }
    for (int i = 0; i < control->GetCount(); ++i) {
        if (IControlUI* hit = FindByName(control->GetItemAt(i), name)) {
            return hit;
        }
    }
    return nullptr;
}

bool Contains(IControlUI* tree, IControlUI* control) {
    if (tree == nullptr) {
        return false;
    }
    if (tree == control) {
        return true;
    }
    for (int i = 0; i < tree->GetCount(); ++i) {
        if (Contains(tree->GetItemAt(i), control)) {
            return true;
        }
    }
    return false;
}

}  // namespace

CKSXControlManger::CKSXControlManger() = default;

CKSXControlManger::~CKSXControlManger() {
    delete m_pRoot;
}

void CKSXControlManger::Init(HWND hwnd) {
    m_hWnd = hwnd;
}

bool CKSXControlManger::AttachDialog(IControlUI* root) {
    if (root == nullptr) {
        return false;
    }
    if (m_pRoot != nullptr && m_pRoot != root) {
        m_pHover = nullptr;
        m_pPushed = nullptr;
        delete m_pRoot;
    }
    m_pRoot = root;
    m_pRoot->SetManager(this, nullptr);
    m_bUpdateNeeded = true;
    m_bFirstPaint = true;
    if (m_hWnd != nullptr) {
        if (m_szInit.cx > 0 && m_szInit.cy > 0) {
            SetWindowPos(m_hWnd, nullptr, 0, 0, m_szInit.cx, m_szInit.cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        PostMessageW(m_hWnd, KSXSkinInitMessage(), 0, 0);
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return true;
}

void CKSXControlManger::AddNotifier(INotifyUI* notifier) {
    if (notifier != nullptr &&
        std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) {
        m_notifiers.push_back(notifier);
    }
}

void CKSXControlManger::RemoveNotifier(INotifyUI* notifier) {
    m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), notifier),
                      m_notifiers.end());
}

IControlUI* CKSXControlManger::FindControl(const wchar_t* name) const {
    if (name == nullptr || *name == 0) {
        return nullptr;
    }
    return FindByName(m_pRoot, name);
}

IControlUI* CKSXControlManger::FindControl(POINT pt) const {
    return m_pRoot != nullptr ? m_pRoot->FindControlAt(pt) : nullptr;
}

IControlUI* CKSXControlManger::InputTarget(POINT pt) const {
    IControlUI* hit = FindControl(pt);
    // A disabled control (or one inside a disabled parent) takes no input.
    for (IControlUI* c = hit; c != nullptr; c = c->GetParent()) {
        if (!c->IsEnabled()) {
            return nullptr;
        }
    }
    return hit;
}

void CKSXControlManger::AddFont(int id, const FontInfo& font, bool isDefault) {
    m_fonts[id] = font;
    if (isDefault || m_nDefaultFont < 0) {
        m_nDefaultFont = id;
    }
}

std::shared_ptr<ksx::IFontFace> CKSXControlManger::GetFont(int id) {
    auto it = m_fonts.find(id);
    if (it == m_fonts.end()) {
        it = m_fonts.find(m_nDefaultFont);
    }
    if (it == m_fonts.end()) {
        return ksx::OpenFontFace("", 12, false);
    }
    return ksx::OpenFontFace(ksx::WideToNarrow(it->second.family), it->second.size,
                             it->second.bold);
}

void CKSXControlManger::Invalidate(const RECT& /*rc*/) {
    // The whole frame is drawn again: cheaper to reason about than dirty
    // rectangles, and well inside a frame's time for the window's size.
    if (m_hWnd != nullptr && !m_bPainting) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CKSXControlManger::NeedUpdate() {
    m_bUpdateNeeded = true;
    Invalidate(RECT{});
}

void CKSXControlManger::SendNotify(IControlUI* control, const wchar_t* type, WPARAM wParam,
                                   LPARAM lParam) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    msg.dwTimestamp = GetTickCount();
    msg.wParam = wParam;
    msg.lParam = lParam;
    if (control != nullptr) {
        control->FireNotify(msg);
    }
    // Copied: a notifier may remove itself while being told.
    const std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* n : notifiers) {
        n->Notify(msg);
    }
}

void CKSXControlManger::ForgetControl(IControlUI* control) {
    if (Contains(control, m_pHover)) {
        m_pHover = nullptr;
    }
    if (Contains(control, m_pPushed)) {
        m_pPushed = nullptr;
    }
}

void CKSXControlManger::Layout(const CRect& client) {
    if (m_pRoot == nullptr) {
        return;
    }
    if (m_bUpdateNeeded || !(client == m_rcLaidOut)) {
        m_bUpdateNeeded = false;
        m_rcLaidOut = client;
        m_pRoot->SetPos(client);
        m_bUpdateNeeded = false;  // SetPos marks itself; this layout is it
    }
}

void CKSXControlManger::Render(ksx::Bitmap& image) {
    RECT client{0, 0, m_szInit.cx, m_szInit.cy};
    if (m_hWnd != nullptr) {
        GetClientRect(m_hWnd, &client);
    }
    if (client.right <= 0 || client.bottom <= 0) {
        image = ksx::Bitmap();
        return;
    }
    m_bPainting = true;
    Layout(client);
    m_bPainting = false;
    if (image.width != client.right || image.height != client.bottom) {
        image = ksx::Bitmap(client.right, client.bottom);
    }
    CKSXCanvas canvas(image);
    canvas.Clear(m_resources.GetBkColor());
    const wchar_t* bk = m_resources.GetBkImageAttr();
    if (bk != nullptr && *bk != 0) {
        ImageAttr attr;
        if (ParseImageAttr(bk, &attr)) {
            if (const ksx::Bitmap* b = m_resources.GetImage(attr.file.c_str())) {
                canvas.DrawImage(*b, CRect(client), attr.hasSource ? attr.source : CRect(),
                                 attr.xtiled, attr.ytiled, attr.fade);
            }
        }
    }
    if (m_pRoot != nullptr) {
        m_pRoot->DoPaint(canvas, 255);
    }
}

bool CKSXControlManger::RenderToPng(const std::string& path) {
    ksx::Bitmap image;
    Render(image);
    return ksx::WritePngFile(path, image);
}

void CKSXControlManger::SetHover(IControlUI* control, POINT pt) {
    if (control == m_pHover) {
        return;
    }
    IControlUI* old = m_pHover;
    m_pHover = control;
    if (old != nullptr) {
        TEventUI leave{TEventUI::MouseLeave, pt, GetTickCount()};
        old->DoEvent(leave);
    }
    if (control != nullptr && control == m_pHover) {
        TEventUI enter{TEventUI::MouseEnter, pt, GetTickCount()};
        control->DoEvent(enter);
    }
}

bool CKSXControlManger::MessageHandler(UINT message, WPARAM /*wParam*/, LPARAM lParam,
                                       LRESULT& result) {
    if (m_hWnd == nullptr) {
        return false;
    }
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (message == KSXSkinInitMessage()) {
        if (m_pRoot != nullptr) {
            RECT client;
            GetClientRect(m_hWnd, &client);
            m_bPainting = true;
            Layout(client);
            m_bPainting = false;
            SendNotify(m_pRoot, L"windowinit");
        }
        result = 0;
        return true;
    }
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(m_hWnd, &paint);
            Render(m_backBuffer);
            if (dc != nullptr && !m_backBuffer.Empty()) {
                BITMAPINFO info{};
                info.bmiHeader.biSize = sizeof info.bmiHeader;
                info.bmiHeader.biWidth = m_backBuffer.width;
                info.bmiHeader.biHeight = -m_backBuffer.height;  // top-down
                info.bmiHeader.biPlanes = 1;
                info.bmiHeader.biBitCount = 32;
                info.bmiHeader.biCompression = BI_RGB;
                const auto width = static_cast<DWORD>(m_backBuffer.width);
                const auto height = static_cast<DWORD>(m_backBuffer.height);
                SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height,
                                  m_backBuffer.pixels.data(), &info, DIB_RGB_COLORS);
            }
            EndPaint(m_hWnd, &paint);
            if (m_bFirstPaint && m_pRoot != nullptr) {
                m_bFirstPaint = false;
                SendNotify(m_pRoot, L"paintready");
            }
            result = 0;
            return true;
        }
        case WM_SIZE:
            m_bUpdateNeeded = true;
            return false;
        case WM_MOUSEMOVE:
            SetHover(InputTarget(pt), pt);
            result = 0;
            return true;
        case WM_MOUSELEAVE:
            SetHover(nullptr, pt);
            result = 0;
            return true;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            IControlUI* target = InputTarget(pt);
            SetHover(target, pt);
            m_pPushed = target;
            if (target != nullptr) {
                TEventUI down{TEventUI::ButtonDown, pt, GetTickCount()};
                target->DoEvent(down);
            }
            result = 0;
            return true;
        }
        case WM_LBUTTONUP: {
            IControlUI* pushed = m_pPushed;
            m_pPushed = nullptr;
            if (pushed != nullptr) {
                TEventUI up{TEventUI::ButtonUp, pt, GetTickCount()};
                pushed->DoEvent(up);
            }
            result = 0;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace KSXSkin
