// SPDX-License-Identifier: Apache-2.0
// The skin engine's costs: a full software redraw of a window of about 150
// controls with images and text, and what an idle window costs (wake-ups and
// CPU time) while nothing happens but its timers.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "platform/MessageLoop.h"
#include "platform/ModulePath.h"
#include "platform/WindowBackendChoice.h"
#include "platform/headless/HeadlessBackend.h"
#include "skin/CKSXBaseWnd.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXDialogBuilder.h"
#include "skin/KSXSkinLib.h"

namespace {

// The path starts from the executable's directory, so the benchmark can be started from any
// working directory.
void UseSampleSkin() {
    const std::wstring dir = ksx::GetExecutableDir() + L"fixtures/skin";
    KSXSkin::KSXSkinLibInit(dir.c_str(), nullptr, nullptr);
}

// 15 rows of 10: labels with text, buttons, progress bars, turned needles
// and half-transparent icons over a tiled background: 166 controls in all.
std::wstring BusyLayout() {
    std::wstring xml =
        L"<Window size='840,520'><Font id='0' name='WenQuanYi Micro Hei' size='12'/>"
        L"<VerticalLayout bkimage=\"file='bg_tile.png' xtiled='true' ytiled='true'\" "
        L"inset='4,4,4,4' childpadding='2'>";
    for (int row = 0; row < 15; ++row) {
        xml += L"<HorizontalLayout childpadding='2'>";
        for (int col = 0; col < 10; ++col) {
            // Numbers the cells from 0 to 149, so no two labels share a text: row 2, column 5
            // shows 25.
            const std::wstring n = std::to_wstring(row * 10 + col);
            // Ten columns over five cases put two controls of each kind in a row, five columns
            // apart.
            switch (col % 5) {
                case 0:
                    xml += L"<Label text='速度 " + n + L" KB/s' textcolor='#FFFFFFFF'/>";
                    break;
                case 1:
                    xml += L"<Button text='按钮' normalimage='btn_normal.png'/>";
                    break;
                case 2:
                    xml +=
                        L"<Progress bkimage='progress_bk.png' foreimage='progress_fore.png' "
                        L"value='" +
                        std::to_wstring((row * 7 + col) % 100) + L"'/>";
                    break;
                case 3:
                    xml +=
                        L"<Container bkcolor='#FF303030'><Control float='true' "
                        L"pos='30,0,36,30' bkimage='needle.png' angle='" +
                        std::to_wstring(row * 12) + L"'/></Container>";
                    break;
                default:
                    xml += L"<Control bkimage='icon.png' alpha='160'/>";
                    break;
            }
        }
        xml += L"</HorizontalLayout>";
    }
    return xml + L"</VerticalLayout></Window>";
}

// Loading the skin, building the layout and drawing the first frame all happen before the loop, so
// only repeated redraws into the same bitmap are timed.
void BM_FullRedraw(benchmark::State& state) {
    UseSampleSkin();
    KSXSkin::CKSXControlManger manager;
    KSXSkin::CKSXDialogBuilder builder;
    const std::wstring layout = BusyLayout();
    KSXSkin::IControlUI* root = builder.Create(layout.c_str(), nullptr, nullptr, &manager, nullptr);
    if (root == nullptr) {
        state.SkipWithError("layout not built");
        return;
    }
    manager.AttachDialog(root);
    ksx::Bitmap frame;
    manager.Render(frame);  // first frame shapes the texts; later frames reuse them
    for (auto _ : state) {
        root->NeedUpdate();  // a new layout every frame, as after a change
        manager.Render(frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    // kIsRate divides the count by the measured time: 50 frames in 0.5 s are reported as 100.
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

// Handles timer messages itself and does not pass them to the base class. Timer 1 ends the message
// loop of BM_IdleWindow; any other timer is only counted.
class IdleWnd : public KSXSkin::CKSXBaseWnd {
public:
    const wchar_t* GetWindowClassName() const override { return L"IdleBenchWnd"; }
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER) {
            if (wParam == 1) {
                PostQuitMessage(0);
            }
            // The end timer is counted too, so a run with argument 0 that ends on its first tick
            // reports 1, not 0.
            ++ticks;
            return 0;
        }
        return CKSXBaseWnd::HandleMessage(message, wParam, lParam);
    }
    int ticks = 0;
};

// Adds user and system time of the whole process, all threads included, in milliseconds: 1 s and
// 250000 us make 1250. It runs from process start, so only the difference of two readings is
// useful.
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// An idle window for KSX_BENCH_IDLE_MS (default ten seconds); argument 0 runs
// no other timer, 20 a 20 ms animation timer.
void BM_IdleWindow(benchmark::State& state) {
    const char* env = std::getenv("KSX_BENCH_IDLE_MS");
    const UINT duration = env != nullptr ? static_cast<UINT>(std::atoi(env)) : 10000u;
    // The backend is chosen before any window exists and put back only after the loop, when the
    // last IdleWnd has left its scope; the pointer taken here is used throughout.
    ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless);
    ksx::HeadlessBackend* backend = ksx::HeadlessBackend::Active();
    for (auto _ : state) {
        IdleWnd wnd;
        HWND hwnd = wnd.Create(nullptr, L"idle", WS_POPUP, 0, 0, 0, 100, 100, nullptr);
        wnd.ShowWindow(true, false);
        SetTimer(hwnd, 1, duration, nullptr);
        if (state.range(0) > 0) {
            SetTimer(hwnd, 2, static_cast<UINT>(state.range(0)), nullptr);
        }
        // Both readings are taken after the window is shown and the timers are set, so creating
        // them is not counted.
        const auto wakeupsBefore = backend->Wakeups();
        const double cpuBefore = CpuMs();
        MSG msg;
        // GetMessageW returns 0 for the quit message that IdleWnd posts on timer 1, so the length
        // of the run is set by that timer.
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            DispatchMessageW(&msg);
        }
        // This is a total for the run, not a rate, and the wake-up of the end timer is not
        // subtracted.
        state.counters["wakeups"] = static_cast<double>(backend->Wakeups() - wakeupsBefore);
        state.counters["timer_ticks"] = wnd.ticks;
        state.counters["cpu_ms"] = CpuMs() - cpuBefore;
        // Destroyed while wnd is still in scope, because destroying a window sends it messages
        // that its object has to handle.
        DestroyWindow(hwnd);
    }
    ksx::UseWindowBackend(ksx::WindowBackendKind::kNone);
}
// One iteration already lasts the full idle period, so the library must not repeat it to gather
// time. Real time is reported because the process mostly sleeps, and its CPU time is given
// separately in cpu_ms.
BENCHMARK(BM_IdleWindow)
    ->Arg(0)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
