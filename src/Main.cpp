// SPDX-License-Identifier: Apache-2.0
// The program's entry point: one instance per user, the process prepared
// (network library, usage report, crash handling), then the main window and
// its message loop on the main thread. The window ends the process itself
// when it is destroyed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FileSignChk/LoadSignedLibrary.h"
#include "ToolArgs.h"
#include "View/MainWnd.h"
#include "View/RunResourceFailure.h"
#include "crash/CrashHandler.h"
#include "log/LogPrint.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/ModulePath.h"
#include "platform/NamedMutex.h"
#include "platform/MessageLoop.h"
#include "platform/Process.h"
#include "platform/ResourceFailure.h"
#include "platform/DisplayBackendChoice.h"
#include "platform/ProcessPost.h"
#include "platform/StopSignals.h"
#include "platform/Thread.h"
#include "platform/TextConv.h"
#include "platform/Translation.h"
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
constexpr char kWindowIcon[] = "orlspeedtest.png";

constexpr DWORD kProductNumber = 108;
constexpr WORD kVersionMajor = 2;
constexpr WORD kVersionMinor = 0;
constexpr DWORD kVersionBuild = 474;

// How long a second start waits for the running instance to answer its
// show request: a holder of the lock that does not answer by then is stuck
// or lost its display, and the start opens a window of its own.
constexpr DWORD kHandOverAnswerMs = 2000;
// SIGINT and SIGTERM arrive as this thread message; the window's clean-up
// has this long before the signal ends the process regardless.
constexpr UINT kStopMessage = WM_USER + 1;
constexpr DWORD kStopGraceMs = 10000;

// The window, for the ends that do not come through its own close button.
CMainWnd* g_pMainWnd = nullptr;

// Ends the window through its designed clean-up (WM_DESTROY: the workers
// stopped, the temporary download folder emptied) and then the process
// with nStatus instead of the window's 0.
[[noreturn]] void EndWindow(UINT nStatus) {
    if (g_pMainWnd != nullptr && IsWindow(g_pMainWnd->GetHWND())) {
        g_pMainWnd->SetEndProcessOnDestroy(false);
        DestroyWindow(g_pMainWnd->GetHWND());
    }
    ExitProcess(nStatus);
}

void OnDisplayLost() {
    log_print(kLogLevel, __FILE__, kLogModule, "wWinMain the connection to the display was lost");
    std::fputs("orlspeedtest: the connection to the display was lost\n", stderr);
    EndWindow(1);
}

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
    ksx::SetApplicationIdentity(ksx::ApplicationIdentity{kWindowTitle, kWindowClass, kWindowIcon});
    // The catalogues: the build tree's beside the program, else the
    // installed ones under the prefix (from lib/orlspeedtest/).
    const std::string strDir = ksx::WideToNarrow(ksx::GetExecutableDir());
    ksx::InitTranslations({strDir + "locale", strDir + "../../share/locale"});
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
    // The show request goes to the holder of this user's lock only, and
    // counts only when it answers (see docs/program.md).
    HANDLE hMutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
    UINT uShow = RegisterWindowMessageW(kShowMessage);
    if (hMutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        if (KSXShell::NotifyInstanceHolder(kInstanceMutex, uShow, 0, 0, kHandOverAnswerMs))
            ExitProcess(0);
        log_print(kLogLevel, __FILE__, kLogModule,
                  "wWinMain the running instance did not answer; starting anyway");
        std::fputs("orlspeedtest: the running instance did not answer; opening a new window\n",
                   stderr);
        CloseHandle(hMutex);
        hMutex = nullptr;
    } else if (hMutex != nullptr) {
        // A second start made while this window is still being built is
        // answered from now on (it then ends without effect, as designed).
        ksx::StartProcessPostListener();
    }
    ksx::SetDisplayLostHandler(OnDisplayLost);

    const char* pszWhy = nullptr;
    if (!ChooseWindowBackend(&pszWhy))
        FailStart(hMutex, pszWhy);
    // Memory that runs out on one of the measurement's threads ends the
    // program with the temporary files gone and the cause said.
    SpeedRunEnd::SetResourceFailureExit("orlspeedtest", 1);
    ksx::SetResourceFailureHandler(SpeedRunEnd::EndOnResourceFailure);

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
    g_pMainWnd = &appBoosterWnd;
    ksx::EnsureThreadQueue();
    ksx::PostStopSignalsTo(GetCurrentThreadId(), kStopMessage, kStopGraceMs);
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
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        // A stop signal ends through the window's clean-up, as the command
        // line test ends, with the status the signal would have given.
        if (msg.hwnd == nullptr && msg.message == kStopMessage)
            EndWindow(128 + static_cast<UINT>(msg.wParam));
        DispatchMessageW(&msg);
    }
    return 0;
}

namespace {

constexpr char kProgram[] = "orlspeedtest";
constexpr char kSynopsis[] = "usage: orlspeedtest [--help | --version]\n";
constexpr char kHelp[] =
    "Opens the speed test's window: one click on the dial measures the\n"
    "connection. A second start brings the running window to the front.\n"
    "  -V, --version   print the program's name and version\n"
    "  -h, --help      print this text\n"
    "Exit status: 0 when the window was closed or handed over to the running\n"
    "one, 1 when no window could be shown or the display went away, 2 on bad\n"
    "usage. The speed test on a terminal is orlspeedtest-cli.\n";

// The window takes no arguments; a user's --help or --version is answered
// on the terminal, without a display, as every program does.
// -1: go on and open the window; else the exit status.
int AnswerCommandLine(int argc, char** argv) {
    std::vector<ksxtool::ToolArg> parsed;
    std::string strReason;
    if (!ksxtool::ParseToolArgs(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                {{"help", 'h', nullptr}, {"version", 'V', nullptr}}, false,
                                &parsed, &strReason))
        return ksxtool::ReportToolUsageError(kProgram, kSynopsis, strReason);
    for (const ksxtool::ToolArg& arg : parsed) {
        if (arg.m_nOption == 0) {
            std::fputs(kSynopsis, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        std::fputs(ksxtool::ToolVersionText(kProgram).c_str(), stdout);
        return 0;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int nAnswered = AnswerCommandLine(argc, argv);
    if (nAnswered >= 0)
        return nAnswered;
    return wWinMain(nullptr, nullptr, nullptr, 0);
}
