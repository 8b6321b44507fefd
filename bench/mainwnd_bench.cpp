// SPDX-License-Identifier: Apache-2.0
// The main window on its real layout, headless: the cost of one 20 ms
// measurement tick (needle, live digits, progress and the redraw of what
// changed), and the wake-ups of the window at rest.
//
// The tick needs workers that still run: they download from a socket on
// 127.0.0.1 that accepts and never answers, so they wait (up to the
// engine's stall time) while the bench fills the sample lists itself.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "View/MainWnd.h"
#include "platform/MessageLoop.h"
#include "platform/NetworkState.h"
#include "platform/TextConv.h"
#include "platform/WindowBackendChoice.h"
#include "platform/Time.h"
#include "platform/headless/HeadlessBackend.h"

namespace {

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// A listening socket on 127.0.0.1 that never answers.
class SilentServer {
public:
    SilentServer() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_fd, 16) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_nPort = ntohs(addr.sin_port);
    }
    ~SilentServer() {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Port() const { return m_nPort; }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

std::wstring MirrorFile(int nPort) {
    std::string strPath =
        (std::filesystem::temp_directory_path() / "ksx-bench-mirror-XXXXXX").string();
    const int fd = mkstemp(strPath.data());
    if (fd >= 0)
        close(fd);
    std::ofstream(strPath) << "<mirror type=\"http\" host=\"127.0.0.1:" << nPort
                           << "\" path=\"/\" file=\"never\"/>";
    return ksx::NarrowToWide(strPath);
}

struct HeadlessWindow {
    explicit HeadlessWindow(const std::wstring& strMirrors) {
        ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless);
        backend = ksx::HeadlessBackend::Active();
        ksx::SetNetworkCheckForTesting([] { return true; });
        wnd = std::make_unique<CMainWnd>(
            std::make_unique<CSpeedMeasureRun>(strMirrors, [](std::string) { return 1; }));
        wnd->SetEndProcessOnDestroy(false);
        hwnd = wnd->Create(nullptr, L"bench", 0x800A0000u, 0, 0, 0, 342, 520);
        wnd->ShowWindow(true, false);
        ksx::DispatchPending();
    }
    ~HeadlessWindow() {
        if (hwnd != nullptr)
            DestroyWindow(hwnd);
        ksx::DispatchPending();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        wnd.reset();
        ksx::SetNetworkCheckForTesting(nullptr);
        ksx::UseWindowBackend(ksx::WindowBackendKind::kNone);
    }
    ksx::HeadlessBackend* backend = nullptr;
    std::unique_ptr<CMainWnd> wnd;
    HWND hwnd = nullptr;
};

void BM_MeasureTick(benchmark::State& state) {
    SilentServer server;
    const std::wstring strMirrors = MirrorFile(server.Port());
    HeadlessWindow w(strMirrors);
    if (w.hwnd == nullptr || server.Port() == 0) {
        state.SkipWithError("no window or no socket");
        return;
    }
    KSXSkin::IControlUI* pMeasure = w.wnd->GetManager().FindControl(L"ClickToMeasure");
    const RECT rc = pMeasure->GetPos();
    ksx::HeadlessBackend::Click(w.hwnd, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ksx::DispatchPending();
    if (w.wnd->GetState() != 1 || !w.wnd->GetMeasureRun().AnyRunning()) {
        state.SkipWithError("the measurement did not start");
        return;
    }
    // Full lists, as late in a measurement; the speed moves every tick so
    // that the needle and the digits change.
    auto& lists = w.wnd->GetMeasureRun().Samples();
    const DWORD unNow = timeGetTime();
    int nTick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int nSpeed = 100 + (nTick * 37) % 4000;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            lists[i].assign(SpeedEvaluation::kMaxSamplesPerList,
                            SpeedSample{static_cast<int>(i), nSpeed, 0});
            for (std::size_t k = 0; k < lists[i].size(); ++k)
                lists[i][k].m_unTime = unNow + static_cast<DWORD>(20 * k);
        }
        ++nTick;
        state.ResumeTiming();
        SendMessageW(w.hwnd, WM_TIMER, CMainWnd::kTimerMeasure, 0);
        ksx::DispatchPending();  // the redraw
    }
    if (w.wnd->GetState() != 1)
        state.SkipWithError("the measurement ended during the bench");
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    w.wnd->GetMeasureRun().Stop();
    std::remove(ksx::WideToNarrow(strMirrors).c_str());
}
BENCHMARK(BM_MeasureTick)->Unit(benchmark::kMicrosecond);

// The network check the tick makes at a speed of 0: interfaces and the
// routing tables, every time.
void BM_IsNetWorkOK(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(KSXIsNetWorkOK());
}
BENCHMARK(BM_IsNetWorkOK)->Unit(benchmark::kMicrosecond);

void QuitTimer(HWND, UINT, UINT_PTR, DWORD) {
    PostQuitMessage(0);
}

// The window at rest for KSX_BENCH_IDLE_MS (default ten seconds): no timer
// of its own runs, so it should not wake at all.
void BM_IdleMainWindow(benchmark::State& state) {
    const char* env = std::getenv("KSX_BENCH_IDLE_MS");
    const UINT duration = env != nullptr ? static_cast<UINT>(std::atoi(env)) : 10000u;
    SilentServer server;
    const std::wstring strMirrors = MirrorFile(server.Port());
    HeadlessWindow w(strMirrors);
    for (auto _ : state) {
        SetTimer(w.hwnd, 4242, duration, QuitTimer);
        const auto wakeupsBefore = w.backend->Wakeups();
        const double cpuBefore = CpuMs();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
        KillTimer(w.hwnd, 4242);
        // One wake-up is the end timer's own.
        const double seconds = duration / 1000.0;
        state.counters["wakeups/s"] =
            static_cast<double>(w.backend->Wakeups() - wakeupsBefore - 1) / seconds;
        state.counters["cpu_ms"] = CpuMs() - cpuBefore;
    }
    std::remove(ksx::WideToNarrow(strMirrors).c_str());
}
BENCHMARK(BM_IdleMainWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
