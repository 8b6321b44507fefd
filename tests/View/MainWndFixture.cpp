// SPDX-License-Identifier: Apache-2.0
#include "View/MainWndFixture.h"

#include <cstdlib>
#include <thread>

#include "Controller/DownloaderProxy.h"
#include "platform/DiagnosticsFile.h"
#include "platform/MessageLoop.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace ksxtest {

namespace {

// Drives a real main window against a loopback server on two clocks: downloads take real time,
// while window timers wait for the test clock. Open builds the window after SetUp has prepared a
// private folder and the network check; the tick methods then let samples arrive before time moves
// on, and clicks go in through the headless backend. TearDown undoes the process-wide changes, the
// current folder and the network hook, so that the next test starts afresh.
int AnswerEveryHost(std::string) {
    return 1;
}

}  // namespace

void MainWndTest::SetUp() {
    ASSERT_TRUE(m_server.ok());
    // failreason.txt goes to the current folder (one of this test's own) or,
    // in a run without a terminal, to the state folder: emptied first.
    m_oldCwd = std::filesystem::current_path();
    m_cwd = UniquePath("cwd");
    std::filesystem::create_directories(m_cwd);
    std::filesystem::current_path(m_cwd);
    // Comes after the folder change, because the path may depend on the current folder.
    std::filesystem::remove(ksx::DiagnosticsFilePath("failreason.txt"));
    // Reads m_bNetwork at each call, so a test can cut the network after Open. The lambda holds
    // this, which is why TearDown has to remove it.
    ksx::SetNetworkCheckForTesting([this] { return m_bNetwork; });
}

void MainWndTest::TearDown() {
    if (m_pWnd != nullptr && m_pWnd->GetHWND() != nullptr)
        DestroyWindow(m_pWnd->GetHWND());
    // Messages left by the destruction are delivered while the window object still exists; only
    // then is it released.
    ksx::DispatchPending();
    m_pWnd.reset();
    MSG msg;
    // Discards what is still queued without dispatching it, so nothing reaches the next test.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    ksx::SetNetworkCheckForTesting(nullptr);
    std::filesystem::current_path(m_oldCwd);
}

void MainWndTest::Open(const std::string& strPath, const std::string& strFile,
                       NetAddrProvider::ProbeFunc pfnProbe) {
    const std::string strMirrors =
        WriteTempFile("mirror", "<mirror type=\"http\" host=\"" + m_server.HttpHost() +
                                    "\" path=\"" + strPath + "\" file=\"" + strFile + "\"/>");
    m_pWnd = std::make_unique<CMainWnd>(std::make_unique<CSpeedMeasureRun>(
        ksx::NarrowToWide(strMirrors), pfnProbe ? pfnProbe : AnswerEveryHost));
    // TearDown destroys the window while the test process has to go on.
    m_pWnd->SetEndProcessOnDestroy(false);
    // Settings go in before Create, so a test must fill m_strSettingsXml before it calls Open.
    if (!m_strSettingsXml.empty())
        m_pWnd->UseSettings(
            std::make_unique<CSettingsFile>(CSettingsFile::FromXmlText(m_strSettingsXml)));
    HWND hwnd = m_pWnd->Create(nullptr, L"网速测试", 0x800A0000u, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT);
    ASSERT_NE(hwnd, nullptr);
    m_pWnd->ShowWindow(true, true);
    ksx::DispatchPending();
}

void MainWndTest::Tick() {
    std::this_thread::sleep_for(std::chrono::milliseconds(CMainWnd::kTickMs));
    ksx::DispatchPending();  // the samples posted meanwhile come before the tick
    m_scope.Clock().Advance(CMainWnd::kTickMs);
    ksx::DispatchPending();
}

// The limit is real time, not test time. done() is asked before the deadline is looked at, so it
// gets at least one call even with a limit of zero, and on success or timeout the clock is not
// advanced again.
bool MainWndTest::TickUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // done() sees every sample posted so far, before the tick that would
        // take them in.
        std::this_thread::sleep_for(std::chrono::milliseconds(CMainWnd::kTickMs));
        ksx::DispatchPending();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        m_scope.Clock().Advance(CMainWnd::kTickMs);
        ksx::DispatchPending();
    }
}

void MainWndTest::Shoot(const char* pszName) {
    // The null check must precede the path, since a std::string cannot be built from a null
    // pointer.
    const char* pszDir = std::getenv("KSX_SCREENSHOT_DIR");
    ASSERT_NE(pszDir, nullptr) << "KSX_SCREENSHOT_DIR names the folder for the pictures";
    const std::string path = std::string(pszDir) + "/" + pszName + ".png";
    ASSERT_TRUE(m_pWnd->GetManager().RenderToPng(path)) << pszName;
}

// The name only picks the point; the click itself is sent by coordinates. A control at {90, 75,
// 250, 270} is clicked at (170, 172), the half pixel being cut off.
void MainWndTest::ClickOn(const wchar_t* pszName) {
    KSXSkin::IControlUI* pControl = Control(pszName);
    ASSERT_NE(pControl, nullptr) << ksx::WideToNarrow(pszName);
    const RECT& rc = pControl->GetPos();
    const int x = (rc.left + rc.right) / 2;
    const int y = (rc.top + rc.bottom) / 2;
    ksx::HeadlessBackend::MouseMove(m_pWnd->GetHWND(), x, y);
    ksx::HeadlessBackend::Click(m_pWnd->GetHWND(), x, y);
    ksx::DispatchPending();
}

KSXSkin::IControlUI* MainWndTest::Control(const wchar_t* pszName) {
    return m_pWnd->GetManager().FindControl(pszName);
}

std::string MainWndTest::BoardText(const wchar_t* pszName) {
    std::string text;
    KSXSkin::IControlUI* pBoard = Control(pszName);
    for (int i = 0; pBoard != nullptr && i < pBoard->GetCount(); ++i) {
        const std::string image = ksx::WideToNarrow(pBoard->GetItemAt(i)->GetBkImage().GetData());
        const std::string stem = "SpeedTest_number_";
        // Takes the one character after the stem, so an image starting SpeedTest_number_7 adds
        // "7". A missing board gives an empty string.
        text += image.rfind(stem, 0) == 0 ? image.substr(stem.size(), 1) : ".";
    }
    return text;
}

std::vector<std::string> MainWndTest::FailReasonLines() const {
    const std::string path = ksx::DiagnosticsFilePath("failreason.txt");
    if (!std::filesystem::exists(path))
        return {};
    std::vector<std::string> lines;
    const std::string content = ReadFile(path);
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t end = content.find("\r\n", at);
        if (end == std::string::npos) {
            // An unterminated last line is marked rather than accepted: "a\r\nb" gives "a" and
            // "b<no CR LF>".
            lines.push_back(content.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(content.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

bool MainWndTest::AnyTempFile() const {
    const std::string folder = ksx::WideToNarrow(CDownloaderProxy::GetTempFolder());
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields an empty range, and the answer is
    // false.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind("QvSpdTestTmpFile", 0) == 0)
            return true;
    }
    return false;
}

}  // namespace ksxtest
