// SPDX-License-Identifier: Apache-2.0
#include "shell/CKSXWindowImpl.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/TextConv.h"
#include "shell/KSXSkinTheme.h"
#include "skin/CKSXPackage.h"
#include "skin/KSXSkinLib.h"
#include "support/SkinFixture.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace KSXShell {
namespace {

// Drives a skinned window on the headless backend with messages and checks its creation, hit
// areas, theme, closing and system commands. TestWindow answers the base class from public flags
// and counts its callbacks, so a test sets flags, sends a message and reads the counters. The
// WindowBase fixture prepares a skin folder and starts the skin library before a window exists.
// SetSkinFiles comes before Create, which fails without a layout, and CreateSample must succeed
// before HitAt is used.
class TestWindow : public CKSXWindowImpl {
public:
    const wchar_t* GetWindowClassName() const override { return L"TestSkinnedWnd"; }
    bool OnWindowInit() override {
        ++windowInits;
        return true;
    }
    bool OnPaintReady() override {
        ++paintReadies;
        return true;
    }
    bool CanClose() override { return canClose; }
    void OnClosing() override { ++closings; }
    bool DestroyOnClose() override { return destroyOnClose; }
    void OnDestroying() override { ++destroyings; }
    bool QuitOnDestroy() override { return quitOnDestroy; }

    int windowInits = 0;
    int paintReadies = 0;
    int closings = 0;
    int destroyings = 0;
    bool canClose = true;
    bool destroyOnClose = true;
    bool quitOnDestroy = false;
};

class WindowBase : public ::testing::Test {
protected:
    void SetUp() override {
        // The layout comes only from the private package; images from the folder.
        m_skin = ksxtest::CopySampleSkin();
        const std::string layout = ksxtest::ReadFile(m_skin + "/SampleWnd.xml");
        ASSERT_TRUE(KSXSkin::CKSXPackage::InsertFile(
            m_skin + "/Sample.rdb", "SampleWnd.xml",
            std::vector<std::uint8_t>(layout.begin(), layout.end()), true));
        // Deleted only after its bytes are in the package. With the loose file still there, a
        // layout that loads would not prove that the package was read.
        std::filesystem::remove(m_skin + "/SampleWnd.xml");
        KSXSkin::KSXSkinLibInit(ksx::NarrowToWide(m_skin).c_str(), nullptr, L"none.rdb");
        // Clears a theme configuration left by an earlier test, whose callbacks may refer to
        // objects that no longer exist.
        SetSkinThemeConfig({});
    }
    void TearDown() override {
        // The handle is null when a test made no window or its creation failed.
        if (m_wnd.GetHWND() != nullptr) {
            DestroyWindow(m_wnd.GetHWND());
        }
        // Queued work runs first, then the queue is emptied. The queue belongs to the thread and
        // not to the window, so leftovers would reach the next test.
        ksx::DispatchPending();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {  // a quit left by a case
        }
    }
    HWND CreateSample() {
        m_wnd.SetSkinFiles(L"SampleWnd.xml", L"Sample");
        HWND hwnd = m_wnd.Create(nullptr, L"ZidAroziDaruzedMainWnd", 0x800A0000u, 0, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
        if (hwnd != nullptr) {
            // Creation alone does not settle the window; DispatchPending runs what showing it has
            // queued, so that tests see the finished state.
            m_wnd.ShowWindow(true, true);
            ksx::DispatchPending();
        }
        return hwnd;
    }
    // Takes client coordinates, as the layout uses them. WM_NCHITTEST carries screen coordinates,
    // hence the conversion before packing.
    LRESULT HitAt(int x, int y) {
        POINT pt{x, y};
        ClientToScreen(m_wnd.GetHWND(), &pt);
        return SendMessageW(m_wnd.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    }

    ksxtest::HeadlessScope m_scope;
    std::string m_skin;
    TestWindow m_wnd;
};

TEST_F(WindowBase, CreationSequence) {
    HWND hwnd = CreateSample();
    ASSERT_NE(hwnd, nullptr);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    // WS_VISIBLE is masked out because CreateSample has already shown the window. The two clip
    // styles are not in the style passed to Create, so the window adds them itself.
    EXPECT_EQ(style & ~WS_VISIBLE,
              WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    EXPECT_EQ(m_wnd.windowInits, 1);
    EXPECT_EQ(m_wnd.paintReadies, 1);
    EXPECT_NE(m_wnd.GetManager().FindControl(L"ClickToMeasure"), nullptr);
    // The layout's round corners became the window's region.
    ksx::HeadlessBackend::NativeState state;
    ASSERT_TRUE(m_scope.Backend().State(hwnd, &state));
    EXPECT_EQ(state.cornerWidth, 10);
    EXPECT_EQ(state.cornerHeight, 10);
    // CreateSample passes CW_USEDEFAULT, so this width is not one the caller asked for.
    EXPECT_EQ(state.width, 400);
}

TEST_F(WindowBase, LayoutThatCannotBeBuiltFailsCreation) {
    // Capturing starts before Create, so that the message about the missing layout is in the text
    // Finish returns.
    ksxtest::LogCapture log;
    m_wnd.SetSkinFiles(L"Missing.xml", nullptr);
    EXPECT_EQ(m_wnd.Create(nullptr, L"x", 0x800A0000u, 0, 0, 0, 10, 10), nullptr);
    EXPECT_NE(log.Finish().find("Missing.xml not found"), std::string::npos);
    // A failed creation leaves no handle behind, and the same object can be tried again below.
    EXPECT_EQ(m_wnd.GetHWND(), nullptr);

    // Without the private package the layout is not found either.
    m_wnd.SetSkinFiles(L"SampleWnd.xml", L"");
    EXPECT_EQ(m_wnd.Create(nullptr, L"x", 0x800A0000u, 0, 0, 0, 10, 10), nullptr);
}

TEST_F(WindowBase, HitTestOnTheSampleLayout) {
    ASSERT_NE(CreateSample(), nullptr);
    struct Case {
        const char* what;
        int x, y;
        LRESULT expected;
    };
    // HTCAPTION makes a point drag the window and HTCLIENT leaves it to the controls. The close
    // button lies at the same height as the title label, y = 20, yet must stay clickable.
    // HTTRANSPARENT passes the mouse on to a window beneath.
    for (const Case& c :
         {Case{"title label in the drag band", 50, 20, HTCAPTION},
          Case{"title bar background", 5, 38, HTCAPTION}, Case{"close button", 370, 20, HTCLIENT},
          Case{"body below the band", 200, 250, HTCLIENT},
          Case{"transparent band", 1, 150, HTTRANSPARENT}}) {
        EXPECT_EQ(HitAt(c.x, c.y), c.expected) << c.what;
    }
}

TEST_F(WindowBase, ThemeFromTheConfigurationReachesTheResources) {
    // Stands in for the saved configuration: the callbacks below read and write this map, so the
    // test can choose what a window finds and see what it stores.
    std::map<std::wstring, std::wstring> store{{L"skin_type", L"color"}};
    SkinThemeConfigOps config;
    config.bind = [](int) { return true; };
    config.release = [](int) {};
    config.readText = [&](const wchar_t* k, std::wstring* v) {
        auto it = store.find(k);
        // The output is assigned only when the key exists; the comma expression then yields true.
        // A missing key returns false and leaves the output untouched.
        return it != store.end() && (*v = it->second, true);
    };
    config.readColour = [](const wchar_t*, DWORD* v) { return *v = 0xFF445566, true; };
    config.writeText = [&](const wchar_t* k, const std::wstring& v) { return store[k] = v, true; };
    SetSkinThemeConfig(config);
    ASSERT_NE(CreateSample(), nullptr);
    EXPECT_EQ(m_wnd.GetManager().GetResourceManager()->GetBkColor(), 0xFF445566u);
    DestroyWindow(m_wnd.GetHWND());

    // An image that nobody has: the default goes to the window and to the store.
    store = {{L"skin_type", L"image"}, {L"skin_image", L"file='nowhere.png'"}};
    // A new window reads the store again through the same callbacks, so changing the map is enough
    // to give it another theme.
    TestWindow second;
    second.SetSkinFiles(L"SampleWnd.xml", L"Sample");
    ASSERT_NE(second.Create(nullptr, L"x", 0x800A0000u, 0, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(std::wstring(second.GetManager().GetResourceManager()->GetBkImageAttr()),
              kDefaultSkinBackground);
    // The default is also written back through writeText, replacing the image name that could not
    // be found.
    EXPECT_EQ(store[L"skin_image"], kDefaultSkinBackground);
    // The callbacks hold references to the local store and must not outlive it.
    SetSkinThemeConfig({});
}

TEST_F(WindowBase, CloseAndDestroySequences) {
    // The first three flags are the window's answers and the last three the state expected after
    // the message: still visible, still existing, and WM_QUIT found in the queue.
    struct Case {
        const char* what;
        bool canClose, destroyOnClose, quitOnDestroy;
        UINT message;
        WPARAM wParam;
        bool visible, alive, quit;
    };
    const Case cases[] = {
        {"refused", false, true, false, WM_CLOSE, 0, true, true, false},
        {"hidden only", true, false, false, WM_CLOSE, 0, false, true, false},
        {"destroyed", true, true, false, WM_CLOSE, 0, false, false, false},
        {"destroyed and quit", true, true, true, WM_CLOSE, 0, false, false, true},
        {"system close", true, true, false, WM_SYSCOMMAND, SC_CLOSE, false, false, false},
    };
    for (const Case& c : cases) {
        TestWindow w;
        w.canClose = c.canClose;
        w.destroyOnClose = c.destroyOnClose;
        w.quitOnDestroy = c.quitOnDestroy;
        w.SetSkinFiles(L"SampleWnd.xml", L"Sample");
        HWND hwnd = w.Create(nullptr, L"x", 0x800A0000u, 0, 0, 0, 10, 10);
        ASSERT_NE(hwnd, nullptr) << c.what;
        // Shown first, so that the refused case can prove the window stays visible and the others
        // that it was hidden or destroyed.
        w.ShowWindow(true, false);
        // The answer is 1 even when the close is refused, so the result does not tell whether the
        // window closed.
        EXPECT_EQ(SendMessageW(hwnd, c.message, c.wParam, 0), 1) << c.what;
        EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, c.visible) << c.what;
        EXPECT_EQ(IsWindow(hwnd) != FALSE, c.alive) << c.what;
        // OnClosing runs only once CanClose has agreed, and OnDestroying only when the window
        // really goes. The hidden window therefore counts 1 and 0, the refused one 0 and 0.
        EXPECT_EQ(w.closings, c.canClose ? 1 : 0) << c.what;
        EXPECT_EQ(w.destroyings, c.alive ? 0 : 1) << c.what;
        MSG msg;
        bool quit = false;
        // A quit waits in the thread's queue and is not sent to a window, so it is looked for
        // here. Emptying the queue also keeps it out of the next case.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            quit = quit || msg.message == WM_QUIT;
            DispatchMessageW(&msg);
        }
        EXPECT_EQ(quit, c.quit) << c.what;
        // The refused and the hidden windows are still alive and must go before w, which handles
        // their messages, leaves scope.
        if (IsWindow(hwnd)) {
            DestroyWindow(hwnd);
        }
    }
}

TEST_F(WindowBase, NonClientMessagesAndSystemCommands) {
    HWND hwnd = CreateSample();
    ASSERT_NE(hwnd, nullptr);
    // TRUE in answer to a deactivation lets it go ahead.
    EXPECT_EQ(SendMessageW(hwnd, WM_NCACTIVATE, 0, 0), TRUE);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCACTIVATE, 1, 0), FALSE);
    // Zeroed, so the limits read back below must have been written while the message was handled.
    MINMAXINFO info{};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 840);
    EXPECT_EQ(info.ptMaxTrackSize.y, 520);
    // A double click on a caption normally maximises a window; here it is swallowed and the window
    // keeps its size.
    EXPECT_EQ(SendMessageW(hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0), 0);
    EXPECT_FALSE(IsZoomed(hwnd));

    // Focus is cleared first, so that finding it on the window afterwards shows that the drag
    // command put it there.
    SetFocus(nullptr);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_DRAGMOVE, 0);
    EXPECT_EQ(GetFocus(), hwnd);
    ksx::HeadlessBackend::NativeState state;
    m_scope.Backend().State(hwnd, &state);
    // The drag reaches the backend as a single move.
    EXPECT_EQ(state.moves, 1);

    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(hwnd));
    // Minimised: WM_NCACTIVATE goes on to the default handling.
    EXPECT_EQ(SendMessageW(hwnd, WM_NCACTIVATE, 1, 0), TRUE);
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(hwnd));
}

}  // namespace
}  // namespace KSXShell
