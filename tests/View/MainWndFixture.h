// SPDX-License-Identifier: Apache-2.0
// The main window on the real layout and skin package, headless, with the
// test clock: timers fire only when a test moves the clock, while the five
// real measurement workers download from a server on 127.0.0.1 in real time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "View/MainWnd.h"
#include "platform/NetworkState.h"
#include "support/LoopbackServer.h"
#include "support/SkinFixture.h"

namespace ksxtest {

class MainWndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds and shows the window; its run downloads strPath + strFile from
    // the loopback server (the probe answers every host unless told).
    void Open(const std::string& strPath, const std::string& strFile,
              NetAddrProvider::ProbeFunc pfnProbe = nullptr);
    // Settings (config.xml text) Open gives the window instead of the file
    // beside the program; empty: that file.
    std::string m_strSettingsXml;

    // Moves the test clock by one 20 ms tick and dispatches what is due;
    // the real time the workers need passes as well.
    void Tick();
    // Ticks until done() or the real time is up; done() is asked between
    // the samples of a tick and the tick itself.
    bool TickUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(40));
    // A real click on the control's centre, as the backend delivers one.
    void ClickOn(const wchar_t* pszName);
    // Draws the window into $KSX_SCREENSHOT_DIR/<name>.png (the screenshot
    // programs, not the tests).
    void Shoot(const char* pszName);

    KSXSkin::IControlUI* Control(const wchar_t* pszName);
    // The background images of a digit board's children, "." for the point.
    std::string BoardText(const wchar_t* pszName);
    std::vector<std::string> FailReasonLines() const;
    bool AnyTempFile() const;

    HeadlessScope m_scope;
    LoopbackServer m_server;
    std::unique_ptr<CMainWnd> m_pWnd;
    bool m_bNetwork = true;
    std::filesystem::path m_cwd;
    std::filesystem::path m_oldCwd;
};

}  // namespace ksxtest
