// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXControlManger.h"

#include <algorithm>

#include "platform/ImageCodec.h"
#include "platform/TextConv.h"
#include "platform/Time.h"
#include "platform/WinGdi.h"
#include "skin/CKSXCanvas.h"
#include "skin/KSXAttributeList.h"
#include "skin/KSXFocus.h"

namespace KSXSkin {

// Connects one window to its control tree: window messages come in through MessageHandler, become
// hover, press and release events for controls, and leave as notifications to the registered
// listeners. Changes only mark areas or the layout as stale; the next paint runs Layout, joins
// what was invalidated with what the layout moved, and redraws just those parts of the kept back
// buffer. m_bPainting decides whether Invalidate collects a rectangle for the current paint or
// asks the window for a new one. The hover, focus and pushed pointers do not own their controls,
// so ForgetControl has to run before a control is deleted.
UINT KSXSkinInitMessage() {
    static const UINT message = RegisterWindowMessageW(L"KSXSkin_WindowInit");
    return message;
}

namespace {

// Searches depth first, a parent before its children, so with duplicate names the first one in
// tree order is found.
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

// Compares addresses only and never reads control, which may be null; the answer is then false.
// The tree itself must still be alive.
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
    // Runs before the members are destroyed, so the controls go while the resources and fonts
    // still exist.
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
    // Hands this manager to the root, and a container passes it on to its children; until then
    // their Invalidate and NeedUpdate do nothing.
    m_pRoot->SetManager(this, nullptr);
    m_bUpdateNeeded = true;
    m_bFirstPaint = true;
    if (m_hWnd != nullptr) {
        if (m_szInit.cx > 0 && m_szInit.cy > 0) {
            SetWindowPos(m_hWnd, nullptr, 0, 0, m_szInit.cx, m_szInit.cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // Posted rather than sent, so AttachDialog returns to its caller before the message is
        // handled.
        PostMessageW(m_hWnd, KSXSkinInitMessage(), 0, 0);
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return true;
}

void CKSXControlManger::AddNotifier(INotifyUI* notifier) {
    // A listener added twice is kept once, so it hears each notification once.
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
    // An empty name is refused because it would otherwise match the first control that has no
    // name.
    if (name == nullptr || *name == 0) {
        return nullptr;
    }
    return FindByName(m_pRoot, name);
}

IControlUI* CKSXControlManger::FindControl(POINT pt) const {
    return m_pRoot != nullptr ? m_pRoot->FindControlAt(pt) : nullptr;
}

// A disabled hit gives null rather than the control behind it, so it still blocks what it covers.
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
    // The first font added becomes the default even when not marked as one; a later font marked as
    // default replaces it.
    if (isDefault || m_nDefaultFont < 0) {
        m_nDefaultFont = id;
    }
}

// An unknown id falls back to the default font. When there is no default either, a size 12 face
// that is not bold is opened.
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

void CKSXControlManger::Invalidate(const RECT& rc) {
    // Only what changed is drawn again: during a measurement that is the
    // needle, the digits and the bars, a small part of the window.
    if (rc.right <= rc.left || rc.bottom <= rc.top) {
        return;
    }
    if (m_bPainting) {
        m_layoutParts.push_back(rc);  // moved by the layout the paint makes
    } else if (m_hWnd != nullptr) {
        InvalidateRect(m_hWnd, &rc, FALSE);
    }
}

void CKSXControlManger::NeedUpdate() {
    m_bUpdateNeeded = true;
    if (m_hWnd != nullptr && !m_bPainting) {
        // A paint, whose layout finds what moved.
        const RECT nothing{0, 0, 0, 0};
        // The empty rectangle adds no area of its own to the paint. During a paint this request is
        // left out, since the layout is already under way.
        InvalidateRect(m_hWnd, &nothing, FALSE);
    }
}

void CKSXControlManger::SendNotify(IControlUI* control, const wchar_t* type, WPARAM wParam,
                                   LPARAM lParam) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    msg.dwTimestamp = GetTickCount();
    msg.wParam = wParam;
    msg.lParam = lParam;
    // The control's own listeners hear the message before the window's do. msg lives on this stack
    // frame, so a listener must not keep a pointer to it.
    if (control != nullptr) {
        control->FireNotify(msg);
    }
    // Copied: a notifier may remove itself while being told.
    const std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* n : notifiers) {
        n->Notify(msg);
    }
}

void CKSXControlManger::SetFocusControl(IControlUI* control) {
    if (control == m_pFocus) {
        return;
    }
    // Both the old and the new control are redrawn, as the ring has to vanish from one and appear
    // on the other.
    if (m_pFocus != nullptr) {
        m_pFocus->Invalidate();
    }
    m_pFocus = control;
    if (m_pFocus != nullptr) {
        m_pFocus->Invalidate();
    }
}

bool CKSXControlManger::MoveFocus(bool back) {
    IControlUI* next = NextTabStop(TabStops(m_pRoot), m_pFocus, back);
    // A null result is passed on too, so the focus is cleared when there is nothing to move to.
    SetFocusControl(next);
    return next != nullptr;
}

// Tests whole subtrees, because deleting a container deletes its children as well. Call it before
// the delete, while the tree can still be walked.
void CKSXControlManger::ForgetControl(IControlUI* control) {
    if (Contains(control, m_pFocus)) {
        m_pFocus = nullptr;
    }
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
    // Without a change of size or a request for an update the tree keeps its places, so a plain
    // repaint costs no layout.
    if (m_bUpdateNeeded || !(client == m_rcLaidOut)) {
        m_bUpdateNeeded = false;
        m_rcLaidOut = client;
        m_pRoot->SetPos(client);
        m_bUpdateNeeded = false;  // SetPos marks itself; this layout is it
    }
}

namespace {

// More parts than the window layer keeps apart; it hands over at most this.
constexpr std::size_t kMaxPaintParts = 8;

}  // namespace

// Returns rectangles inside client that neither overlap nor touch. For example 0,0,10,10 and
// 10,0,20,10 share an edge and become 0,0,20,10. Empty parts are dropped, so the result may be
// empty.
std::vector<RECT> CKSXControlManger::MergeParts(const std::vector<RECT>& parts,
                                               const std::vector<RECT>& moved,
                                               const RECT& client) {
    std::vector<RECT> out;
    auto add = [&](RECT r) {
        r = CRect(r).Intersect(CRect(client));
        if (r.right <= r.left || r.bottom <= r.top) {
            return;
        }
        // One that touches another grows it, so no pixel is drawn twice
        // over a half-transparent image.
        for (bool merged = true; merged;) {
            merged = false;
            for (auto it = out.begin(); it != out.end(); ++it) {
                if (it->left <= r.right && r.left <= it->right && it->top <= r.bottom &&
                    r.top <= it->bottom) {
                    r = RECT{std::min(r.left, it->left), std::min(r.top, it->top),
                             std::max(r.right, it->right), std::max(r.bottom, it->bottom)};
                    // The grown rectangle may now reach one that was already passed over, so the
                    // search starts again from the front. The erase also ends the use of this
                    // iterator.
                    out.erase(it);
                    merged = true;
                    break;
                }
            }
        }
        out.push_back(r);
    };
    for (const RECT& r : parts) {
        add(r);
    }
    for (const RECT& r : moved) {
        add(r);
    }
    // Past the limit a single rectangle around all of them is used, which trades some extra
    // drawing for fewer passes over the tree.
    if (out.size() > kMaxPaintParts) {
        RECT all = out.front();
        for (const RECT& r : out) {
            all = RECT{std::min(all.left, r.left), std::min(all.top, r.top),
                       std::max(all.right, r.right), std::max(all.bottom, r.bottom)};
        }
        out.assign(1, all);
    }
    return out;
}

// Without a window the layout's own size stands in, which lets Render work with no window at all.
RECT CKSXControlManger::ClientRect() const {
    RECT client{0, 0, m_szInit.cx, m_szInit.cy};
    if (m_hWnd != nullptr) {
        GetClientRect(m_hWnd, &client);
    }
    return client;
}

void CKSXControlManger::Render(ksx::Bitmap& image) {
    Draw(image, nullptr, false);
}

bool CKSXControlManger::Render(ksx::Bitmap& image, const std::vector<RECT>* parts) {
    return Draw(image, parts, true);
}

// Shared by both forms of Render. onScreen tells whether the result reaches the window, and so
// whether the areas the layout moved count as drawn.
bool CKSXControlManger::Draw(ksx::Bitmap& image, const std::vector<RECT>* parts,
                             bool onScreen) {
    const RECT client = ClientRect();
    if (client.right <= 0 || client.bottom <= 0) {
        image = ksx::Bitmap();
        return true;
    }
    // A first layout or a new size: all of it. Any other layout draws what
    // it moved, besides what was invalidated.
    bool whole = parts == nullptr || !(CRect(client) == m_rcLaidOut);
    m_layoutParts.clear();
    m_bPainting = true;
    // Layout overwrites m_rcLaidOut, so the comparison with the client size above has to come
    // before it.
    Layout(client);
    m_bPainting = false;
    if (!onScreen) {
        // A picture of the window: what its layout moved is still to be
        // drawn on screen.
        const std::vector<RECT> moved = std::move(m_layoutParts);
        m_layoutParts.clear();
        for (const RECT& r : moved) {
            // m_bPainting is false again here, so these go to the window instead of back into
            // m_layoutParts.
            Invalidate(r);
        }
    }
    // A fresh bitmap holds no earlier frame to build on, so it has to be drawn in full.
    if (image.width != client.right || image.height != client.bottom) {
        image = ksx::Bitmap(client.right, client.bottom);
        whole = true;
    }
    std::vector<RECT> todo;
    if (whole) {
        todo.push_back(client);
    } else {
        todo = MergeParts(*parts, m_layoutParts, client);
    }
    m_layoutParts.clear();
    // Kept for the WM_PAINT code, which copies exactly these parts to the window.
    m_lastParts = todo;
    CKSXCanvas canvas(image);
    for (const RECT& part : todo) {
        canvas.SetClip(CRect(part));
        // Clear overwrites instead of blending, so half-transparent controls start from a clean
        // background and do not grow denser with every repaint.
        canvas.Clear(m_resources.GetBkColor());
        const wchar_t* bk = m_resources.GetBkImageAttr();
        if (bk != nullptr && *bk != 0) {
            ImageAttr attr;
            if (ParseImageAttr(bk, &attr)) {
                if (const ksx::Bitmap* b = m_resources.GetImage(attr.file.c_str())) {
                    // The destination is the whole client area even for a small part; the clip
                    // does the cutting, so the piece lines up with the background around it.
                    canvas.DrawImage(*b, CRect(client), attr.hasSource ? attr.source : CRect(),
                                     attr.xtiled, attr.ytiled, attr.fade);
                }
            }
        }
        if (m_pRoot != nullptr) {
            m_pRoot->DoPaint(canvas, 255);
        }
        // Drawn after the tree so that no control covers the ring.
        if (IsUsable(m_pFocus)) {
            PaintFocusRing(canvas, m_pFocus->GetPos());
        }
    }
    return whole;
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
    // Set before the events go out, so a handler that causes another hover change or removes the
    // control works on current state.
    m_pHover = control;
    if (old != nullptr) {
        TEventUI leave{TEventUI::MouseLeave, pt, GetTickCount()};
        old->DoEvent(leave);
    }
    // The leave handler may have moved the hover or removed the control, which clears m_pHover;
    // then the enter event is dropped.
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
            // Collects the moved areas instead of requesting paints for them, as AttachDialog has
            // already invalidated the whole window. Doing the layout first means windowinit
            // handlers find the controls in place.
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
            std::vector<RECT> parts(kMaxPaintParts);
            const int count = GetPaintRects(m_hWnd, parts.data(), static_cast<int>(parts.size()));
            // More than there is room for: all of it, never too little.
            const bool fits = count <= static_cast<int>(parts.size());
            // A count of zero leaves an empty list, not null: the paint then draws only what its
            // layout moves, which is the case NeedUpdate sets up.
            parts.resize(fits && count > 0 ? static_cast<std::size_t>(count) : 0);
            Render(m_backBuffer, fits ? &parts : nullptr);
            // The paint may have drawn more than was asked for, so the copy below follows what was
            // really drawn.
            parts = m_lastParts;
            if (dc != nullptr && !m_backBuffer.Empty()) {
                BITMAPINFO info{};
                info.bmiHeader.biSize = sizeof info.bmiHeader;
                info.bmiHeader.biWidth = m_backBuffer.width;
                info.bmiHeader.biHeight = -m_backBuffer.height;  // top-down
                info.bmiHeader.biPlanes = 1;
                // With 32 bits a pixel each row is a multiple of four bytes, the alignment a DIB
                // needs, so the rows need no padding.
                info.bmiHeader.biBitCount = 32;
                info.bmiHeader.biCompression = BI_RGB;
                const auto lines = static_cast<UINT>(m_backBuffer.height);
                for (const RECT& r : parts) {
                    SetDIBitsToDevice(dc, r.left, r.top, static_cast<DWORD>(r.right - r.left),
                                      static_cast<DWORD>(r.bottom - r.top), r.left, r.top, 0,
                                      lines, m_backBuffer.pixels.data(), &info, DIB_RGB_COLORS);
                }
            }
            EndPaint(m_hWnd, &paint);
            if (m_bFirstPaint && m_pRoot != nullptr) {
                // Cleared before the notification, so a handler that causes another paint does not
                // get paintready twice.
                m_bFirstPaint = false;
                SendNotify(m_pRoot, L"paintready");
            }
            result = 0;
            return true;
        }
        case WM_SIZE:
            // Only marks the layout; returning false lets the window handle the message as well.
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
        // The second press of a double click is handled like any other press, so fast clicking
        // loses none.
        case WM_LBUTTONDBLCLK: {
            IControlUI* target = InputTarget(pt);
            SetHover(target, pt);
            // Stored before the event is sent, so a handler that removes the control also clears
            // this pointer through ForgetControl.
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
            // The release goes to the control that took the press, wherever the pointer is now.
            // The pointer is cleared first, so the handler may delete that control.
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
