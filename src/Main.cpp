// SPDX-License-Identifier: Apache-2.0
// The program's entry point: one instance per user, the process prepared
// (network library, usage report, crash handling), then the main window and
// its message loop on the main thread. The window ends the process itself
// when it is destroyed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileSignChk/LoadSignedLibrary.h"
#include "View/MainWnd.h"
#include "crash/CrashHandler.h"
#include "log/LogPrint.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/ModulePath.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/DisplayBackendChoice.h"
#include "platform/WindowBackendChoice.h"
#include "report/UsageReporter.h"
#include "shell/InstanceSearch.h"

using ksx_core_log::log_print;

namespace {

constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;

constexpr wchar_t kInstanceMutex[] = L"{C923E232-CBA2-4f4e-AFD3-395F626C8DF5}";
constexpr wchar_t kShowMessage[] = L"QvShow_SpeedTest";
constexpr wchar_t kImageName[] = L"OrlSpeedTest.exe";
constexpr wchar_t kNetLibrary[] = L"KSXNet.dll";
constexpr wchar_t kLayoutFile[] = L"MainWnd.xml";
constexpr wchar_t kPrivatePackage[] = L"ZidAroziDaruzed";
constexpr wchar_t kWindowName[] = L"ZidAroziDaruzedMainWnd";
constexpr DWORD kMainWndStyle = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x800A0000

// What the desktop entry names: the title and the window class.
constexpr char kWindowTitle[] = "OrlSpeedTest";
constexpr char kWindowClass[] = "orlspeedtest";

constexpr DWORD kProductNumber = 108;
constexpr WORD kVersionMajor = 2;
constexpr WORD kVersionMinor = 0;
constexpr DWORD kVersionBuild = 474;

// "headless" runs the window without a display (tests); unset or "sdl"
// opens the user's display.
constexpr char kBackendVariable[] = "KSX_WINDOW_BACKEND";

// A start that cannot show its window says why and leaves at once. The
// instance lock goes first, so that the next start is a first instance.
[[noreturn]] void FailStart(HANDLE hMutex, const char* pszWhy) {
    log_print(kLogLevel, __FILE__, kLogModule, "wWinMain %s", pszWhy);
    std::fprintf(stderr, "orlspeedtest: %s\n", pszWhy);
    if (hMutex != nullptr)
        CloseHandle(hMutex);
    ExitProcess(1);
}

// False with the reason when no window can be shown.
bool ChooseWindowBackend(const char** ppszWhy) {
    ksx::SetApplicationIdentity(ksx::ApplicationIdentity{kWindowTitle, kWindowClass});
    const char* pszChoice = std::getenv(kBackendVariable);
    if (pszChoice != nullptr && std::strcmp(pszChoice, "headless") == 0)
        return ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless);
    if (pszChoice != nullptr && *pszChoice != '\0' && std::strcmp(pszChoice, "sdl") != 0) {
        *ppszWhy = "KSX_WINDOW_BACKEND must be \"sdl\" or \"headless\"";
        return false;
    }
    if (!ksx::UseDisplayWindowBackend()) {
        *ppszWhy = "cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)";
        return false;
    }
    return true;
}

}  // namespace

int wWinMain(void* /*hInstance*/, void* /*hPrevInstance*/, wchar_t* /*pszCmdLine*/,
             int /*nCmdShow*/) {
    // One instance per user: a later start hands over to the running one.
    HANDLE hMutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
    if (hMutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        UINT uShow = RegisterWindowMessageW(kShowMessage);
        KSXShell::FindAndNotifyRunningInstance(kImageName, uShow, 0, 0);
        ExitProcess(0);
    }

    const char* pszWhy = nullptr;
    if (!ChooseWindowBackend(&pszWhy))
        FailStart(hMutex, pszWhy);

    // Loaded through the signature check like every family library, from
    // the executable's folder; a missing library only matters to the
    // service requests that need it later.
    if (LoadSignedLibrary(kNetLibrary, false) == nullptr)
        log_print(kLogLevel, __FILE__, kLogModule, "wWinMain KSXNet.dll not loaded");

    UsageReporter::Instance().ReportEvent(1, 1);

    wchar_t szModulePath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szModulePath, MAX_PATH);
    InstallCrashHandler(kProductNumber, kImageName, kImageName, szModulePath, GetCommandLineW(),
                        kVersionMajor, kVersionMinor, kVersionBuild, TRUE, TRUE, 0, 1,
                        reinterpret_cast<const void*>(-1), nullptr, FALSE, nullptr, nullptr,
                        nullptr);

    log_print(kLogLevel, __FILE__, kLogModule, "wWinMain Before CMainWnd appBoosterWnd");
    CMainWnd appBoosterWnd;
    log_print(kLogLevel, __FILE__, kLogModule, "wWinMain After CMainWnd appBoosterWnd");
    appBoosterWnd.SetSkinFiles(kLayoutFile, kPrivatePackage);
    log_print(kLogLevel, __FILE__, kLogModule, "wWinMain Before TryCreate");
    // A window that fails while it is being built is destroyed before Create
    // returns; it must not end the process as if the user had closed it.
    appBoosterWnd.SetEndProcessOnDestroy(false);
    HWND hWnd = appBoosterWnd.Create(nullptr, kWindowName, kMainWndStyle, 0, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    log_print(kLogLevel, __FILE__, kLogModule, "wWinMain After TryCreate");
    appBoosterWnd.SetEndProcessOnDestroy(true);
    if (hWnd == nullptr) {
        // A window without its layout or package would show nothing and
        // could not be closed.
        FailStart(hMutex,
                  "the main window could not be built from Skins/Default "
                  "(MainWnd.xml, ZidAroziDaruzed.rdb) beside the program");
    }
    appBoosterWnd.ShowWindow(true, true);

    MSG msg = {};
    while (GetMessageW(&msg, nullptr, 0, 0))
        DispatchMessageW(&msg);
    return 0;
}

int main() {
    return wWinMain(nullptr, nullptr, nullptr, 0);
}
