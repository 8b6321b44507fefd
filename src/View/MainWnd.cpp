// SPDX-License-Identifier: Apache-2.0
#include "View/MainWnd.h"

#include <cwchar>
#include <type_traits>

#include "View/DialGeometry.h"
#include "View/DigitBoard.h"
#include "View/FarMirrorNote.h"
#include "View/LatencyNote.h"
#include "View/MeasureDisplay.h"
#include "View/ResultHistory.h"
#include "View/ResultRow.h"
#include "View/ShareAction.h"
#include "View/ShareText.h"
#include "View/SpeedResultText.h"
#include "View/KeyCommands.h"
#include "platform/Translation.h"
#include "View/WindowTitle.h"
#include "log/KSXTraceProvider.h"
#include "skin/KSXFocus.h"
#include "log/LogPrint.h"
#include "platform/Browser.h"
#include "platform/Clipboard.h"
#include "platform/DiagnosticsFile.h"
#include "platform/NetworkState.h"
#include "platform/Process.h"
#include "platform/TextConv.h"
#include "platform/Time.h"
#include "report/UsageReporter.h"
#include "shell/KSXLogicMisc.h"
#include "skin/CKSXControlUI.h"
#include "skin/CKSXEventSource.h"

using ksx_core_log::log_print;
using KSXSkin::KSXNotifyDelegate;

namespace {

constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;
// WS_CAPTION is 0x00C00000 and WS_MAXIMIZEBOX is 0x00010000. Together they make 0x00C10000, and
// the inverse of that is this mask, so the AND in OnMyCreate leaves the other style bits as they
// were.
constexpr DWORD kStyleMask = 0xFF3EFFFFu;  // without WS_CAPTION and WS_MAXIMIZEBOX
// Clips and dark covers come in pairs under the same index, and OnWindowInit walks both lists with
// this one count.
constexpr int kCells = 12;
// The layout must hold ScoreBoardBandwidth0 to ScoreBoardBandwidth5. The number is also the length
// of the ScoreboardTick animation in ticks.
constexpr int kScoreBoards = 6;
constexpr int kCoverAlpha = 204;
constexpr int kArrowAlphaRest = 204;
constexpr int kOpaque = 255;
constexpr int kProgressDone = 100;
// Six steps of 45 cover the whole range of 0 to 255: 45, 90, 135, 180, 225, then 270 cut to 255.
// The cross-fade therefore ends on the same tick as the last of the kScoreBoards frames. Change
// the two together.
constexpr int kGradFadeStep = 45;
// One size in wide characters serves for control names, image names, the pos attribute of a note
// and the role name. A longer format in any of these places has to fit, terminator included.
constexpr int kNameBuffer = 64;
// The note lines: the small font, the status line's colour, a margin to
// the page's sides.
constexpr int kNoteLineHeight = 15;
constexpr int kNoteMargin = 10;
// Room kept free above and below each control the lines stay clear of.
constexpr int kNoteClearance = 4;
// The trailing space matters: ShowResultNotes appends the pos attribute directly to this list.
constexpr const wchar_t* kNoteStyle =
    L"font='2' textcolor='#FFB8C7DA' align='center' valign='center' float='true' ";

// Lines of the diagnostics file for a measurement that ends without any
// download having delivered a sample, by the reason a worker gave.
const char* NoSampleLine(int nReason) {
    // The reason comes from the run's FailureReason. A value without a case of its own still gives
    // a plain line, so the diagnostics file has an entry for each such ending. The lines carry
    // their own line break because Fail appends them as they are.
    switch (nReason) {
        case CNetSpdMeasurer::kFailNoMirror:
            return "NoSample NoMirror\r\n";
        case CNetSpdMeasurer::kFailEngine:
            return "NoSample Engine\r\n";
        case CNetSpdMeasurer::kFailThread:
            return "NoSample Thread\r\n";
        default:
            return "NoSample\r\n";
    }
}

const char* kNotStartedLine = "MeasureNotStarted\r\n";

// Accepts null, so BuildDigitLayout can set the unit labels without testing them first.
void SetText(KSXSkin::IControlUI* pControl, const wchar_t* pszText) {
    if (pControl != nullptr)
        pControl->SetText(pszText);
}

}  // namespace

CMainWnd::CMainWnd() : CMainWnd(std::make_unique<CSpeedMeasureRun>()) {}

// The run is passed in and owned by the window from here on. The default constructor supplies a
// real CSpeedMeasureRun, while another caller can hand over a subclass or a prepared run.
CMainWnd::CMainWnd(std::unique_ptr<CSpeedMeasureRun> pRun)
    : m_pRun(std::move(pRun)), m_pSettings(std::make_unique<CSettingsFile>()) {
    log_print(kLogLevel, __FILE__, kLogModule,
              "CMainWnd::CMainWnd Before KSXLogicMisc::KSXAppResourceInit");
    KSXLogicMisc::KSXAppResourceInit(L"ZidAroziDaruzed", 0);
    log_print(kLogLevel, __FILE__, kLogModule,
              "CMainWnd::CMainWnd After KSXLogicMisc::KSXAppResourceInit");
    // Registering the same string gives the same message number in every process of the session,
    // which lets another instance ask this window to come forward. The result is 0 on failure, and
    // HandleMessage tests for that so that message 0 is not taken for a show request.
    m_uShowMessage = RegisterWindowMessageW(L"QvShow_SpeedTest");
    SetSkinFiles(L"MainWnd.xml", nullptr);
}

// DestroyWindow sends WM_DESTROY before it returns. Doing this in the destructor body means
// OnDestroyWindow still finds m_pRun alive, since members are destroyed after the body. The
// IsWindow test covers a window that has already gone.
CMainWnd::~CMainWnd() {
    if (m_hWnd != nullptr && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

// The message is posted, not sent, so the caller does not wait for the handler. The code is an
// offset from WM_NETSPD_BASE and not a full message number.
void CMainWnd::Notify(int nCode, WPARAM wParam, LPARAM lParam) {
    PostMessageW(static_cast<UINT>(WM_NETSPD_BASE + nCode), wParam, lParam);
}

LRESULT CMainWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A registered message has a number known only at run time, so it cannot be a case label
    // below. After the window is raised the message still goes on to the base class.
    if (m_uShowMessage != 0 && message == m_uShowMessage)
        OnShowRequest();
    switch (message) {
        case WM_CREATE:
            // Whatever OnMyCreate returns is the answer to WM_CREATE, and -1 makes Windows give up
            // creating the window.
            return OnMyCreate();
        case WM_DESTROY:
            OnDestroyWindow();
            return 0;
        case WM_TIMER:
            OnTimer(wParam);
            break;
        case WM_NETSPD_SAMPLE:
            // The record is ours from here, kept or not.
            m_pRun->TakeSample(wParam);
            break;
        case WM_NETSPD_START_FAILED:
            m_pRun->TakeStartFailure(wParam, lParam);
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // A key that OnKey did not use goes on to the base class, so default handling of keys
            // such as system keys keeps working.
            if (OnKey(wParam))
                return 0;
            break;
        default:
            break;
    }
    return CKSXWindowImpl::HandleMessage(message, wParam, lParam);
}

void CMainWnd::OnShowRequest() {
    ::ShowWindow(m_hWnd, SW_RESTORE);
    SetForegroundWindow(m_hWnd);
    BringWindowToTop(m_hWnd);
    SetActiveWindow(m_hWnd);
    // Making the window topmost and at once not topmost again lifts it above the other windows
    // without pinning it there. Both calls are needed: after the first alone it would stay in
    // front for good.
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
}

void CMainWnd::OnDestroyWindow() {
    // The stop request has to come before WaitIdle, otherwise the wait would last as long as the
    // downloads themselves or until its bound.
    m_pRun->Stop();
    // A worker told to stop may still be opening its file: the folder is
    // emptied once they have stopped (or after the bound), so that nothing
    // is left behind when the process ends.
    m_pRun->WaitIdle();
    CSpeedMeasureRun::DeleteTempFiles();
    // With this flag the process ends here, so the quit message below is not posted and nothing
    // after the message loop runs.
    if (m_bEndProcessOnDestroy)
        ExitProcess(0);
    PostQuitMessage(0);
}

// Answers WM_CREATE: sets the frame style, loads the skin, then binds the controls. A return of
// -1, for a layout that cannot be built or lacks a control, refuses the window. OnWindowInit does
// the set-up that needs the bound controls.
LRESULT CMainWnd::OnMyCreate() {
    log_print(kLogLevel, __FILE__, kLogModule,
              "CMainWnd::OnMyCreate CMainWnd::OnMyCreate In Start");
    m_PaintManager.SetSetting(m_nManagerSetting);
    const DWORD dwStyle = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
    SetWindowLongW(m_hWnd, GWL_STYLE,
                   static_cast<LONG>((dwStyle & kStyleMask) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    // The private package is set on the resource manager before the builder reads the layout,
    // because the builder works through the same paint manager.
    if (!m_strPrivatePackage.IsEmpty()) {
        KSXLogicMisc::SetPrivatePackage(m_PaintManager.GetResourceManager(),
                                        m_strPrivatePackage.GetData());
    }
    m_PaintManager.Init(m_hWnd);
    KSXSkin::CKSXDialogBuilder builder;
    KSXSkin::IControlUI* pRoot = builder.Create(m_strSkinFile.GetData(), nullptr,
                                                m_pBuilderCallback, &m_PaintManager, nullptr);
    if (pRoot == nullptr) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CMainWnd::OnMyCreate CMainWnd::HandleMessage OnMyCreate pRoot = NULL");
        return -1;
    }
    // The tree is attached before BindControls, which looks the controls up by name through the
    // paint manager.
    m_PaintManager.AttachDialog(pRoot);
    // Every control the window drives must be there, of its kind; a layout
    // without one is refused here rather than failing on a null pointer
    // in the middle of a measurement.
    const std::vector<std::wstring> missing = BindControls();
    for (const std::wstring& strName : missing) {
        log_print(kLogLevel, __FILE__, kLogModule,
                  "CMainWnd::OnMyCreate control %ls missing from the layout or not of its kind",
                  strName.c_str());
    }
    if (!missing.empty())
        return -1;
    // Notifications are hooked up only once the bindings are known to be complete, since the
    // handlers use the members without null tests.
    m_PaintManager.AddNotifier(this);
    if (ksx_trace::WindowCreateStopEnabled())
        ksx_trace::WriteWindowCreateStop();
    log_print(kLogLevel, __FILE__, kLogModule, "CMainWnd::OnMyCreate CMainWnd::OnMyCreate In End");
    return 0;
}

// Fills the control members from the layout and returns the names that could not be bound; an
// empty list means success. It runs at creation and again in OnWindowInit and gives the same
// result both times, because members are overwritten and lists are cleared first. A control newly
// used by the window needs its line here.
std::vector<std::wstring> CMainWnd::BindControls() {
    std::vector<std::wstring> missing;
    // The wanted type is taken from the member itself, so the dynamic_cast checks the kind without
    // naming it. A control that exists under the right name but is of another class ends up null
    // and is reported just like an absent one.
    auto find = [&](auto*& pMember, const wchar_t* pszName) {
        using Kind = std::remove_pointer_t<std::remove_reference_t<decltype(pMember)>>;
        pMember = dynamic_cast<Kind*>(m_PaintManager.FindControl(pszName));
        if (pMember == nullptr)
            missing.emplace_back(pszName);
    };
    find(m_pBtnClose, L"BtnClose");
    find(m_pBtnMin, L"BtnMin");
    find(m_pClickToMeasure, L"ClickToMeasure");
    find(m_pReMeasureOnPage0, L"ReMeasureOnPage0");
    find(m_pReMeasureOnPage1, L"ReMeasureOnPage1");
    find(m_pClickToCancel, L"ClickToCancel");
    find(m_pClickToGenBadge, L"ClickToGenBadge");
    find(m_pShowHistoryChart, L"ShowHistoryChart");
    find(m_pShareToWeibo, L"ShareToWeibo");
    find(m_pShareToTencentWeibo, L"ShareToTencentWeibo");
    find(m_pShareToQZone, L"ShareToQZone");
    find(m_pShareToYurra, L"ShareToYurra");
    find(m_pBtnFeedback, L"BtnFeedback");
    find(m_pCopyResultText, L"CopyResultText");
    find(m_pDisplayTextOnPage0, L"DisplayTextOnPage0");
    find(m_pDisplayTextOnPage1Head, L"DisplayTextOnPage1Head");
    find(m_pDisplayTextOnPage1Mid, L"DisplayTextOnPage1Mid");
    find(m_pDisplayTextOnPage1Tail, L"DisplayTextOnPage1Tail");
    find(m_pAvgSpdUnit, L"AvgSpdUnit");
    find(m_pRtSpdUnit, L"RtSpdUnit");
    find(m_pResultTypeHead, L"ResultTypeHead");
    find(m_pResultTypeTail, L"ResultTypeTail");
    find(m_pResultHead, L"ResultHead");
    find(m_pResultTail, L"ResultTail");
    find(m_pFlashClip, L"FlashClip");
    find(m_pChosenCard, L"ChosenCard");
    find(m_pCardBoard, L"CardBoard");
    find(m_pStampClip, L"StampClip");
    find(m_pStampClipLabel, L"StampClipLabel");
    find(m_pStampClipBandwidth, L"StampClipBandwidth");
    find(m_pStampClipName, L"StampClipName");
    find(m_pDialNormal, L"DialNormal");
    find(m_pDialHighlight, L"DialHighlight");
    find(m_pGradInside, L"GradInside");
    find(m_pGradOutside, L"GradOutside");
    find(m_pScoreArrow, L"ScoreArrow");
    find(m_pScoreGrad, L"ScoreGrad");
    find(m_pMeasuringProgress, L"MeasuringProgress");
    find(m_pPage0, L"Page0");
    find(m_pPage1, L"Page1");
    find(m_pRealTimeSpdBoard, L"RealTimeSpdBoard");
    find(m_pResultBoard, L"ResultBoard");
    find(m_pDigitBoard, L"DigitBoard");
    find(m_pDigitBoardSpd, L"DigitBoardSpd");
    find(m_pDigitBoardBandwidth, L"DigitBoardBandwidth");

    // Binds a numbered family such as Clip0 to Clip11. These members have the base type, so only
    // presence is checked and not the kind.
    auto findNumbered = [&](std::vector<KSXSkin::IControlUI*>& vec, const wchar_t* pszFormat,
                            int nCount) {
        vec.clear();
        for (int i = 0; i < nCount; ++i) {
            wchar_t szName[kNameBuffer];
            std::swprintf(szName, kNameBuffer, pszFormat, i);
            KSXSkin::IControlUI* pControl = m_PaintManager.FindControl(szName);
            if (pControl == nullptr)
                missing.emplace_back(szName);
            // A null is stored too, which keeps the index equal to the number in the name: without
            // Clip2, Clip3 still sits at index 3. The null does not get used, because the missing
            // name makes both callers stop.
            vec.push_back(pControl);
        }
    };
    findNumbered(m_vecClips, L"Clip%d", kCells);
    findNumbered(m_vecDarkCovers, L"DarkCover%d", kCells);
    findNumbered(m_vecScoreBoards, L"ScoreBoardBandwidth%d", kScoreBoards);
    // The count comes from DialGeometry, so the layout has to offer as many ScoreGrad controls as
    // the scale has segments. ScaleFillTick indexes this list.
    findNumbered(m_vecScoreGrads, L"ScoreGrad%d", DialGeometry::kScaleSegments);
    return missing;
}

// The line the window benchmark times the start by.
bool CMainWnd::OnPaintReady() {
    log_print(kLogLevel, __FILE__, kLogModule, "CMainWnd first frame painted");
    return true;
}

bool CMainWnd::OnWindowInit() {
    CenterWindow();
    SetDoubleWindow(1);
    // The controls are bound a second time, and with anything missing the rest is skipped, since
    // every line below uses the members directly.
    if (!BindControls().empty())
        return true;  // refused at creation already

    BuildDigitLayout(0, m_pDigitBoard, 3);
    BuildDigitLayout(0, m_pDigitBoardSpd, 3);
    // BuildDigitBoard is called directly here because the bandwidth board has its own wording.
    // BuildDigitLayout would also rewrite the speed units.
    BuildDigitBoard(0, m_pDigitBoardBandwidth, 1);
    m_pDigitBoard->SetVisible(true);
    m_pGradOutside->SetAlpha(0);

    for (KSXSkin::IControlUI* pCover : m_vecDarkCovers)
        pCover->SetAlpha(kCoverAlpha);

    m_pFlashClip->SetAlpha(0);
    m_pChosenCard->SetAlpha(0);
    m_pCardBoard->SetAlpha(0);
    // There is nothing to measure again yet. State 2 enables this button once a result is on the
    // page.
    m_pReMeasureOnPage0->SetEnabled(false);

    m_pBtnClose->OnNotify += KSXNotifyDelegate(L"click", this, &CMainWnd::OnBtnClose);
    m_pBtnMin->OnNotify += KSXNotifyDelegate(L"click", this, &CMainWnd::OnBtnMin);
    m_pClickToCancel->OnNotify += KSXNotifyDelegate(L"click", this, &CMainWnd::OnClickToCancel);
    m_pClickToGenBadge->OnNotify += KSXNotifyDelegate(L"click", this, &CMainWnd::OnClickToGenBadge);
    m_pShowHistoryChart->OnNotify +=
        KSXNotifyDelegate(L"click", this, &CMainWnd::OnShowHistoryChart);
    m_pClickToMeasure->OnNotify += KSXNotifyDelegate(L"click", this, &CMainWnd::OnClickToMeasure);
    m_pReMeasureOnPage0->OnNotify +=
        KSXNotifyDelegate(L"click", this, &CMainWnd::OnReMeasureOnPage0);
    m_pReMeasureOnPage1->OnNotify +=
        KSXNotifyDelegate(L"click", this, &CMainWnd::OnReMeasureOnPage1);
    m_pClickToMeasure->OnNotify +=
        KSXNotifyDelegate(L"MouseEnter", this, &CMainWnd::OnMeasureMouseEnter);
    m_pClickToMeasure->OnNotify +=
        KSXNotifyDelegate(L"MouseLeave", this, &CMainWnd::OnMeasureMouseLeave);
    // One handler serves the four share buttons; OnShare tells them apart by the sender of the
    // notification.
    for (KSXSkin::CKSXButtonUI* pShare :
         {m_pShareToWeibo, m_pShareToTencentWeibo, m_pShareToQZone, m_pShareToYurra})
        pShare->OnNotify += KSXNotifyDelegate(L"click", this, &CMainWnd::OnShare);
    m_pBtnFeedback->OnNotify += KSXNotifyDelegate(L"click", this, &CMainWnd::OnFeedback);
    m_pCopyResultText->OnNotify +=
        KSXNotifyDelegate(L"click", this, &CMainWnd::OnCopyResultText);
    // A page whose host no deployment configured would only end on a
    // browser error: its button is not offered.
    m_pBtnFeedback->SetVisible(ShareLink::IsFeedbackConfigured(*m_pSettings));

    // Each dark cover takes the rectangle of the clip with the same index, so cover i lies exactly
    // over clip i whatever position the layout gave it.
    for (int i = 0; i < kCells; ++i) {
        const RECT rc = m_vecClips[i]->GetPos();
        m_vecClips[i]->SetPos(rc);
        m_vecDarkCovers[i]->SetPos(rc);
    }

    SpokespersonDraw::DrawControls draw;
    draw.pPage0 = m_pPage0;
    draw.pPage1 = m_pPage1;
    draw.pFlashClip = m_pFlashClip;
    draw.pChosenCard = m_pChosenCard;
    draw.pCardBoard = m_pCardBoard;
    draw.pStampClip = m_pStampClip;
    draw.pStampClipLabel = m_pStampClipLabel;
    draw.pStampClipBandwidth = m_pStampClipBandwidth;
    draw.pStampClipName = m_pStampClipName;
    // The lists are copied, but the pointers in them still refer to the controls of this window.
    // The binding therefore holds only as long as the layout does, and it has to come after
    // BindControls has filled the lists.
    draw.vecClips = m_vecClips;
    draw.vecDarkCovers = m_vecDarkCovers;
    m_draw.Bind(m_hWnd, std::move(draw));
    return true;
}

// Keys.

bool CMainWnd::OnKey(WPARAM wParam) {
    using KeyCommands::Command;
    KSXSkin::CKSXControlManger& manager = GetManager();
    // GetKeyState sets the high bit of its 16-bit result while a key is down, which makes the
    // value negative; that is what the comparison with 0 tests. The low bit, the toggle state,
    // does not matter here.
    const Command command =
        KeyCommands::ForKey(wParam, GetKeyState(static_cast<int>(VK_SHIFT)) < 0,
                            GetKeyState(static_cast<int>(VK_CONTROL)) < 0,
                            GetKeyState(static_cast<int>(VK_MENU)) < 0);
    // A press goes through the button, as a click does: what cannot be
    // clicked now cannot be pressed either.
    auto press = [&](KSXSkin::IControlUI* pButton) {
        if (!KSXSkin::IsUsable(pButton))
            return false;
        manager.SendNotify(pButton, L"click");
        return true;
    };
    switch (command) {
        case Command::kPress:
            // The focused control gets the press first. If it cannot be used, the first usable
            // button in kPressOrder takes it, so the same key does what the current page offers.
            // The order of that list decides when several are usable.
            if (press(manager.GetFocusControl()))
                return true;
            for (const wchar_t* pszName : KeyCommands::kPressOrder) {
                if (press(manager.FindControl(pszName)))
                    return true;
            }
            return false;
        case Command::kCancel:
            return press(manager.FindControl(KeyCommands::kCancelButton));
        case Command::kClose:
            // Closing and minimising call their handlers directly instead of going through press,
            // so they do not depend on the state of the two buttons. The handlers ignore their
            // argument, which is why null will do.
            OnBtnClose(nullptr);
            return true;
        case Command::kMinimise:
            OnBtnMin(nullptr);
            return true;
        case Command::kFocusNext:
        case Command::kFocusPrevious:
            return manager.MoveFocus(command == Command::kFocusPrevious);
        case Command::kNone:
            break;
    }
    return false;
}

// Handlers.

bool CMainWnd::OnBtnClose(void*) {
    Close();
    PostQuitMessage(-1);
    return true;
}

bool CMainWnd::OnBtnMin(void*) {
    ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return true;
}

bool CMainWnd::OnClickToCancel(void*) {
    // What the measurement had reached, taken before the lists are cleared.
    const auto llSeconds = static_cast<std::int32_t>(std::time(nullptr) - m_llStartTime);
    const int nSpeed = m_pRun->InstantSpeed();
    m_nArrowAngle = 0;
    // This call swaps the cancel button for the measure button and sets the needle back. State 0
    // below does not touch those two buttons, so both calls are needed to get the start page back.
    ResetDialDisplay();
    ResetSamples();
    UsageReporter::Instance().ReportEvent2(3, 1, llSeconds, nSpeed);
    ChangeState(0);
    return true;
}

bool CMainWnd::OnClickToGenBadge(void*) {
    UsageReporter::Instance().ReportEvent(6, 1);
    ChangeState(3);
    return true;
}

bool CMainWnd::OnShowHistoryChart(void*) {
    std::string strError;
    const std::string strChart = ResultHistory::DrawChart(&strError);
    // An empty path means that no chart was drawn, and the browser is then not tried. A result
    // other than 0 from the browser call counts as a failure too.
    if (strChart.empty() ||
        utils::OpenUrlWithBrowser(ksx::NarrowToWide("file://" + strChart).c_str()) != 0) {
        // The chart may have been drawn with only the viewer failing. DrawChart has given no
        // reason in that case, so one is filled in to keep the note from ending after its colon.
        if (strError.empty())
            strError = "no viewer could be started";
        log_print(kLogLevel, __FILE__, kLogModule, "CMainWnd::OnShowHistoryChart %s\n",
                  strError.c_str());
        SetResultNote(ResultNotes::NoteKind::kHistory,
                      // TRANSLATORS: a note line of the result page; %s is
                      // why (English, from the system).
                      ksx::FillIn(KSX_TR(L"历史图表无法打开：%s"),
                                  {ksx::NarrowToWide(strError)}));
    }
    return true;
}

bool CMainWnd::OnClickToMeasure(void*) {
    ChangeState(1);
    return true;
}

bool CMainWnd::OnReMeasureOnPage0(void*) {
    UsageReporter::Instance().ReportEvent(5, 1);
    ResetDialDisplay();
    m_nArrowAngle = 0;
    ChangeState(1);
    return true;
}

// Does what the page 0 button does, and also resets the cards of the draw and starts the page
// slide. That timer's ticks reach m_draw through DrawTick. ChangeState(1) then takes the ordinary
// way into a measurement.
bool CMainWnd::OnReMeasureOnPage1(void*) {
    UsageReporter::Instance().ReportEvent(5, 2);
    ResetDialDisplay();
    ResetCardArea();
    m_nArrowAngle = 0;
    SetTimer(m_hWnd, kTimerPageSlide, kTickMs, nullptr);
    ChangeState(1);
    return true;
}

bool CMainWnd::OnMeasureMouseEnter(void*) {
    // While workers run the highlighted dial belongs to the measurement, which EnterMeasuring
    // switched on. Hovering must not change it, and the same test in OnMeasureMouseLeave keeps the
    // pointer's departure from turning it off.
    if (m_pRun->AnyRunning())
        return false;
    m_pDialNormal->SetVisible(false);
    m_pDialHighlight->SetVisible(true);
    m_pScoreArrow->SetAlpha(kOpaque);
    return true;
}

bool CMainWnd::OnMeasureMouseLeave(void*) {
    if (m_pRun->AnyRunning())
        return false;
    m_pDialNormal->SetVisible(true);
    m_pDialHighlight->SetVisible(false);
    m_pScoreArrow->SetAlpha(kArrowAlphaRest);
    return true;
}

// Finds the target from the identity of the button. On false the target is not written, so a
// caller must test the result before reading it. OnShare uses this for a click and state 4 uses it
// to decide which buttons to show.
bool CMainWnd::ShareTargetOf(const KSXSkin::IControlUI* pButton,
                             ShareLink::ShareTarget* pTarget) const {
    if (pButton == nullptr)
        return false;
    if (pButton == m_pShareToWeibo) {
        *pTarget = ShareLink::ShareTarget::Weibo;
    } else if (pButton == m_pShareToTencentWeibo) {
        *pTarget = ShareLink::ShareTarget::TencentWeibo;
    } else if (pButton == m_pShareToQZone) {
        *pTarget = ShareLink::ShareTarget::QZone;
    } else if (pButton == m_pShareToYurra) {
        *pTarget = ShareLink::ShareTarget::Yurra;
    } else {
        return false;
    }
    return true;
}

bool CMainWnd::OnShare(void* pParam) {
    const auto* pMsg = static_cast<const KSXSkin::TNotifyUI*>(pParam);
    ShareLink::ShareTarget target;
    if (!ShareTargetOf(pMsg != nullptr ? pMsg->pSender : nullptr, &target))
        return false;
    ShareLink::Share(target, *m_pSettings,
                     ShareLink::SharedResult{m_nAvgSpeed, m_nBandwidth, m_nRole, m_nPictureLevel});
    return true;
}

bool CMainWnd::OnFeedback(void*) {
    ShareLink::OpenFeedback(*m_pSettings);
    return true;
}

// Sharing that needs no service: the result as text, pasted wherever the
// user likes.
bool CMainWnd::OnCopyResultText(void*) {
    std::tm when{};
    // The text carries the time the measurement began, as local time, and not the moment of
    // copying.
    localtime_r(&m_llStartTime, &when);
    const bool bCopied = ksx::SetClipboardText(
        ShareLink::BuildResultText(m_nAvgSpeed, m_nBandwidth, m_draw.ChosenRole(), when));
    if (!bCopied)
        log_print(kLogLevel, __FILE__, kLogModule, "CMainWnd::OnCopyResultText no clipboard");
    // The caption of the button itself tells the outcome. It stays that way until state 4 is
    // entered again and puts the normal caption back.
    m_pCopyResultText->SetText(KSX_TR(bCopied ? L"已复制" : L"无法复制").c_str());
    return true;
}

// Puts page 0 back to its look before a measurement, for cancelling and for measuring again. It
// changes controls only: timers, samples and state are left alone. Callers also set m_nArrowAngle
// to 0, because turning the needle control here does not alter the angle the next tick starts
// from.
void CMainWnd::ResetDialDisplay() {
    m_pScoreArrow->SetVisible(true);
    for (KSXSkin::IControlUI* pGrad : m_vecScoreGrads)
        pGrad->SetVisible(false);
    for (KSXSkin::IControlUI* pBoard : m_vecScoreBoards)
        pBoard->SetVisible(false);
    m_pGradInside->SetAlpha(kOpaque);
    m_pGradOutside->SetAlpha(0);
    m_pScoreArrow->SetAngle(0.0f);
    m_pRealTimeSpdBoard->SetVisible(true);
    m_pResultBoard->SetVisible(false);
    m_pClickToGenBadge->SetVisible(false);
    m_pClickToMeasure->SetVisible(true);
    m_pClickToCancel->SetVisible(false);
    m_pMeasuringProgress->SetValue(0, true);
    BuildDigitLayout(0, m_pDigitBoard, 3);
    // Only the labels go. The texts in m_notes stay until EnterMeasuring clears them.
    RemoveResultNotes();
}

// Keeps one text for each kind of note: a new text replaces the old one and an empty text removes
// it. While the result board is hidden the text is merely stored, and ScoreboardTick shows the
// whole set later. With the board visible, as when opening the history chart fails, the lines are
// rebuilt at once.
void CMainWnd::SetResultNote(ResultNotes::NoteKind kind, std::wstring strText) {
    if (strText.empty()) {
        m_notes.erase(kind);
    } else {
        m_notes[kind] = std::move(strText);
    }
    if (m_pResultBoard != nullptr && m_pResultBoard->IsVisible())
        ShowResultNotes();
}

void CMainWnd::RemoveResultNotes() {
    for (KSXSkin::CKSXLabelUI* pLabel : m_vecNoteLabels)
        m_pPage0->Remove(pLabel);
    // The list records which labels are on the page at present. Emptying it here keeps a label
    // from being removed a second time.
    m_vecNoteLabels.clear();
}

void CMainWnd::ShowResultNotes() {
    // The labels are built afresh from m_notes on every call, so calling this repeatedly does not
    // pile up lines.
    RemoveResultNotes();
    const std::vector<std::wstring> lines = ResultNotes::NoteLines(m_notes);
    if (lines.empty())
        return;
    // Below the bandwidth sentence, clear of what the result page shows:
    // the dial, the progress bar, the status line and the buttons.
    const RECT rcPage = m_pPage0->GetPos();
    // The result head normally sits in a row with the other parts of the sentence, and the bottom
    // of that row is what the notes must stay below. Without a parent the label's own rectangle
    // has to do.
    const RECT rcSentence = m_pResultHead->GetParent() != nullptr
                                ? m_pResultHead->GetParent()->GetPos()
                                : m_pResultHead->GetPos();
    const RECT rcArea{rcPage.left + kNoteMargin, rcSentence.bottom, rcPage.right - kNoteMargin,
                      rcPage.bottom};
    std::vector<RECT> occupied = {m_pDialNormal->GetPos(), m_pMeasuringProgress->GetPos(),
                                  m_pDisplayTextOnPage0->GetPos()};
    if (KSXSkin::IControlUI* pButtons = m_pReMeasureOnPage0->GetParent())
        occupied.push_back(pButtons->GetPos());
    // The button is listed in addition to its parent, so its own rectangle is kept clear even
    // where there is no parent.
    occupied.push_back(m_pReMeasureOnPage0->GetPos());
    // A bar from 200 to 210 is treated as reaching from 196 to 214, which keeps the text of a note
    // from touching it.
    for (RECT& rc : occupied) {
        rc.top -= kNoteClearance;
        rc.bottom += kNoteClearance;
    }
    const std::vector<RECT> places =
        ResultNotes::LayOutNoteLines(rcArea, occupied, kNoteLineHeight, lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The layout may find room for fewer lines than there are notes. Those left over are
        // logged and not shown, but they stay in m_notes and get another chance at the next
        // rebuild.
        if (i >= places.size()) {
            log_print(kLogLevel, __FILE__, kLogModule,
                      "CMainWnd::ShowResultNotes no room for the note %ls", lines[i].c_str());
            continue;
        }
        const RECT& rc = places[i];
        wchar_t szPos[kNameBuffer];
        // GetPos gives window coordinates, while the pos attribute counts from the corner of the
        // page. With the page starting at 100, a line at 110 is written as 10. Without the
        // subtraction the notes would shift whenever the page is not at the origin.
        std::swprintf(szPos, kNameBuffer, L"pos='%ld,%ld,%ld,%ld'",
                      static_cast<long>(rc.left - rcPage.left),
                      static_cast<long>(rc.top - rcPage.top),
                      static_cast<long>(rc.right - rcPage.left),
                      static_cast<long>(rc.bottom - rcPage.top));
        auto* pLabel = new KSXSkin::CKSXLabelUI();
        pLabel->ApplyAttributeList((std::wstring(kNoteStyle) + szPos).c_str());
        pLabel->SetText(lines[i].c_str());
        // A label the page did not accept still belongs to this function and is deleted here. Only
        // accepted labels are remembered for removal.
        if (!m_pPage0->Add(pLabel)) {
            delete pLabel;
            continue;
        }
        m_vecNoteLabels.push_back(pLabel);
    }
    m_pPage0->NeedUpdate();
}

void CMainWnd::ReportResult() {
    std::int32_t fields[4];
    // When this is false the array has not been filled, so the short form must not read it. Both
    // forms use event 4 with the average speed. The call relies on m_nAvgSpeed and m_latency,
    // which CompleteMeasurement has set before state 2 is reached.
    if (ResultNotes::LatencyReportFields(m_latency, fields)) {
        UsageReporter::Instance().ReportEvent4(4, m_nAvgSpeed, fields[0], fields[1], fields[2],
                                               fields[3]);
    } else {
        UsageReporter::Instance().ReportEvent(4, m_nAvgSpeed);
    }
}

// Drops the raw samples and the values tied to them. The finished figures, such as m_nAvgSpeed,
// m_nBandwidth and m_latency, are left alone, which is what allows state 2 to call this while its
// result is still on display.
void CMainWnd::ResetSamples() {
    m_pRun->ClearSamples();
    m_unWindowStart = 0;
    m_nAvgSum = 0;
    m_nInstantSum = 0;
}

// States.

void CMainWnd::ChangeState(int nState) {
    // State 0 is the start page, 1 measuring, 2 the result, 3 the draw in progress, 4 the drawn
    // role and 5 a failure. The usual way is 1, 2, 3, 4. Cancelling leads from 1 to 0, a failure
    // from 1 to 5, and a new measurement enters 1 again. An unknown number changes nothing but
    // refreshes the title.
    switch (nState) {
        case 0:
            m_nState = 0;
            m_pMeasuringProgress->SetValue(0, true);
            m_pReMeasureOnPage0->SetEnabled(false);
            m_pBtnClose->SetEnabled(true);
            m_pDisplayTextOnPage0->SetText(L"");
            // This asks the workers to end and does not wait, so the window stays responsive.
            // EnterMeasuring does the waiting before it starts new ones.
            m_pRun->Stop();
            CSpeedMeasureRun::DeleteTempFiles();
            KillTimer(m_hWnd, kTimerMeasure);
            break;
        case 1:
            EnterMeasuring();
            break;
        case 2:
            m_nState = 2;
            ReportResult();
            ShuffleClips();
            m_pDisplayTextOnPage0->SetText(KSX_TR(L"想知道您的网速代言人吗？快来围观~").c_str());
            m_pScoreArrow->SetVisible(false);
            m_pRealTimeSpdBoard->SetVisible(false);
            m_pReMeasureOnPage0->SetEnabled(true);
            m_pClickToCancel->SetVisible(false);
            m_pClickToMeasure->SetVisible(false);
            m_pClickToGenBadge->SetVisible(true);
            // The samples have served their purpose: the average, its class and the history row
            // were all made in CompleteMeasurement before the result animation began.
            ResetSamples();
            CSpeedMeasureRun::DeleteTempFiles();
            // The tick that fills the scale led here, and its timer would otherwise start filling
            // again from the first segment.
            KillTimer(m_hWnd, kTimerScaleFill);
            break;
        case 3:
            m_nState = 3;
            UsageReporter::Instance().ReportEvent(7, SpeedEvaluation::GetSpeedRank(m_nAvgSpeed));
            for (KSXSkin::CKSXButtonUI* pShare :
                 {m_pShareToQZone, m_pShareToTencentWeibo, m_pShareToYurra, m_pShareToWeibo})
                pShare->SetEnabled(false);
            // The copied text names m_draw.ChosenRole(), so copying is not offered until the draw
            // has ended and state 4 shows the button again.
            m_pCopyResultText->SetVisible(false);
            m_pDisplayTextOnPage1Head->SetText(KSX_TR(L"正在帮您挑选网速代言人~~").c_str());
            m_pDisplayTextOnPage1Mid->SetText(L"");
            m_pDisplayTextOnPage1Tail->SetText(L"");
            m_pReMeasureOnPage1->SetEnabled(false);
            // Page 0 stays in reach while it slides away: a second click
            // would start the draw's timers again, a re-measure would start
            // under them. The result state gives both back.
            m_pClickToGenBadge->SetVisible(false);
            m_pReMeasureOnPage0->SetEnabled(false);
            // Both timers feed DrawTick. The object in m_draw runs the animation from there, and
            // state 4 follows when it reports the end.
            SetTimer(m_hWnd, kTimerPageSlide, kTickMs, nullptr);
            SetTimer(m_hWnd, kTimerGather, kTickMs, nullptr);
            break;
        case 4:
            m_nState = 4;
            for (KSXSkin::CKSXButtonUI* pShare :
                 {m_pShareToWeibo, m_pShareToYurra, m_pShareToTencentWeibo, m_pShareToQZone}) {
                pShare->SetEnabled(true);
                ShareLink::ShareTarget target;
                // A button appears only if its service is configured. The order of the two tests
                // matters, because the target has no value unless the first one succeeds.
                pShare->SetVisible(ShareTargetOf(pShare, &target) &&
                                   ShareLink::IsShareConfigured(target, *m_pSettings));
            }
            m_pCopyResultText->SetText(KSX_TR(L"复制结果").c_str());
            m_pCopyResultText->SetVisible(true);
            {
                // Designed texts, and the role's name, in the user's language.
                auto say = [](KSXSkin::CKSXLabelUI* pLabel, const wchar_t* pszText) {
                    pLabel->SetText(KSX_TR(pszText).c_str());
                    pLabel->NeedParentUpdate();
                    pLabel->NeedUpdate();
                };
                wchar_t szRole[kNameBuffer] = {0};
                say(m_pDisplayTextOnPage1Head, L"您的网速代言人是");
                // The buffer lives until the end of this block, so the returned name stays valid
                // while it is translated and put on the label, even if it points into the buffer.
                say(m_pDisplayTextOnPage1Mid,
                    SpeedEvaluation::GetRoleName(m_draw.ChosenRole(), szRole, kNameBuffer));
                say(m_pDisplayTextOnPage1Tail, L"！！快让小伙伴们为你点赞~");
            }
            m_pReMeasureOnPage1->SetEnabled(true);
            KillTimer(m_hWnd, kTimerBadgeDrop);
            break;
        case 5:
            m_nState = 5;
            // The workers are told to stop, so their late samples cannot
            // mix into the next measurement.
            m_pRun->Stop();
            ResetSamples();
            CSpeedMeasureRun::DeleteTempFiles();
            m_pMeasuringProgress->SetValue(0, true);
            m_pDialNormal->SetVisible(true);
            m_pDialHighlight->SetVisible(false);
            m_pDisplayTextOnPage0->SetText(KSX_TR(L"网络访问失败，请检查网络后重试~").c_str());
            // The button now invites another try. EnterMeasuring gives it back its normal caption
            // once the network check has passed.
            m_pClickToMeasure->SetText(KSX_TR(L"重新测速").c_str());
            m_pClickToCancel->SetEnabled(false);
            m_pClickToCancel->SetVisible(false);
            m_pClickToMeasure->SetVisible(true);
            KillTimer(m_hWnd, kTimerMeasure);
            break;
        default:
            break;
    }
    // What task bars and screen readers read follows the page.
    const int nShown = m_nState == 1 ? 0 : (m_nState >= 2 && m_nState <= 4 ? m_nAvgSpeed : -1);
    // The title goes by m_nState and not by the argument. If EnterMeasuring fails, it has already
    // moved to state 5 in a nested call, and on the way back this line still passes -1 rather than
    // the 0 of a running measurement. States 2 to 4 pass the average speed.
    SetWindowTextW(m_hWnd, WindowTitle::ForSpeed(nShown).c_str());
}

// Clears what the last measurement left, checks the network, switches the page and then starts the
// workers. Any failure on the way goes through Fail to state 5, and the measure timer is not
// started.
void CMainWnd::EnterMeasuring() {
    m_nState = 1;
    ResetSamples();
    m_notes.clear();
    RemoveResultNotes();
    // Without this reset a measurement could carry the previous latency until CompleteMeasurement
    // stores its own.
    m_latency = LatencyResult();
    m_nAvgSpeed = 0;
    m_nLastSpeed = 0;
    m_nAngleStep = 0;
    m_pRtSpdUnit->SetText(L"KB/S");
    m_pAvgSpdUnit->SetText(L"KB/S");
    m_pScoreArrow->SetAngle(0.0f);
    // Tested before the usage event, the start times and the change of page, so an attempt without
    // a network is not reported as a started measurement.
    if (!KSXIsNetWorkOK()) {
        Fail(kFailNoNetworkAtStart);
        return;
    }
    UsageReporter::Instance().ReportEvent(2, 1);
    // Two clocks are kept on purpose. The calendar time dates the history row and the copied text,
    // while the tick count below measures the duration and is not affected when the system clock
    // is adjusted.
    m_llStartTime = std::time(nullptr);
    m_unStartTick = GetTickCount();
    m_pClickToMeasure->SetText(KSX_TR(L"开始测速").c_str());
    m_pScoreArrow->SetAlpha(kOpaque);
    m_pDisplayTextOnPage0->SetText(KSX_TR(L"为了得到准确结果，测速需要大约15秒~").c_str());
    m_pReMeasureOnPage0->SetEnabled(false);
    m_pClickToCancel->SetEnabled(true);
    m_pClickToCancel->SetVisible(true);
    m_pClickToMeasure->SetVisible(false);
    m_pClickToGenBadge->SetVisible(false);
    m_pDialNormal->SetVisible(false);
    m_pDialHighlight->SetVisible(true);
    // Start blocks this thread for the idle latency train and the start
    // events: the measuring page is drawn first, so the click shows at once.
    UpdateWindow(m_hWnd);
    // Workers of an earlier measurement (cancelled or failed) were told to
    // stop; the controllers refuse to start while one still runs.
    if (!m_pRun->WaitIdle() || !m_pRun->Start(m_hWnd)) {
        // Reached when an old worker did not stop in time, in which case Start is not tried, or
        // when Start itself fails.
        Fail(kNotStartedLine);
        return;
    }
    // The timer is set only after a successful start. A tick that finds no worker running takes
    // the measurement for finished and would report it as one without samples.
    SetTimer(m_hWnd, kTimerMeasure, kTickMs, nullptr);
}

// The page changes first, so the user sees the failure even if no line can be written; an empty
// path simply skips the file. State 5 also kills the measure timer, which keeps a failed
// measurement from being handled again on the next tick.
void CMainWnd::Fail(const char* pszLine) {
    ChangeState(5);
    const std::string strPath = ksx::DiagnosticsFilePath(kFailReasonFile);
    if (!strPath.empty())
        ksx::AppendToFile(strPath, pszLine);
}

// Timers.

void CMainWnd::OnTimer(UINT_PTR nId) {
    // The first three timers hand over to one another: measuring, then the score boards, then the
    // scale, which ends in state 2. The remaining six belong to the draw and are passed on with
    // their id.
    switch (nId) {
        case kTimerMeasure:
            MeasureTimerTicks();
            break;
        case kTimerScoreboard:
            ScoreboardTick();
            break;
        case kTimerScaleFill:
            ScaleFillTick();
            break;
        case kTimerFlashStep:
        case kTimerFlashDwell:
        case kTimerPageSlide:
        case kTimerCardZoom:
        case kTimerGather:
        case kTimerBadgeDrop:
            DrawTick(nId);
            break;
        default:
            break;
    }
}

// One step of the live display, and also the place where the end is noticed: the workers are
// polled here. The needle, digits and bar are updated before that check, so the last speed is
// still shown.
void CMainWnd::MeasureTimerTicks() {
    const int nSpd = m_pRun->InstantSpeed();
    // This holds the latest speed and not a running total.
    m_nInstantSum = nSpd;
    // The live speed in the title once a second, not at the dial's pace.
    if (++m_nTitleTicks % kTitleTicks == 0)
        SetWindowTextW(m_hWnd, WindowTitle::ForSpeed(nSpd).c_str());
    // A speed of 0 alone is no failure, since a connection may be slow to deliver or pause. It
    // ends the measurement only if the network is gone as well.
    if (nSpd == 0 && !KSXIsNetWorkOK()) {
        Fail(kFailNoNetworkWhileMeasuring);
        return;
    }
    // The target angle and the smoothed angle are two steps: the needle moves from where it
    // stands, and the result is kept in m_nArrowAngle as the starting point of the next tick.
    const int nTarget = DialGeometry::NeedleTarget(nSpd, m_nArrowAngle, m_nSweepDelta);
    m_nArrowAngle =
        DialGeometry::SmoothNeedle(m_nArrowAngle, nTarget, nSpd, m_nLastSpeed, m_nAngleStep);
    log_print(kLogLevel, __FILE__, kLogModule,
              "CMainWnd::MeasureTimerTicks ScoreArrow - SetAngle = %d\n", m_nArrowAngle);
    m_pScoreArrow->SetAngle(static_cast<float>(m_nArrowAngle));
    log_print(kLogLevel, __FILE__, kLogModule,
              "CMainWnd::MeasureTimerTicks BuildDigitLayout - nSpd = %d\n", nSpd);
    BuildDigitLayout(nSpd, m_pDigitBoard, 3);
    const int nValue = m_pMeasuringProgress->GetValue();
    const int nNext = MeasureDisplay::NextProgress(nValue, nSpd, m_nProgressPhase);
    if (nNext != nValue)
        m_pMeasuringProgress->SetValue(nNext, true);
    if (m_pRun->AnyRunning())
        return;
    CompleteMeasurement();
}

// Turns the samples into the result and starts its animation. It runs once per measurement,
// because both ways out stop the measure timer: Fail through state 5, the normal end further down.
// m_nState stays 1 until the animation is over.
void CMainWnd::CompleteMeasurement() {
    // Without a single sample there is nothing to average: that is a
    // failure, not a dial-up result.
    if (!m_pRun->AnySample()) {
        Fail(NoSampleLine(m_pRun->FailureReason()));
        return;
    }
    // A result of fewer than five downloads is shown as such.
    SetResultNote(ResultNotes::NoteKind::kDelivered,
                  ResultNotes::DeliveredNote(m_pRun->DeliveredCount(), CSpeedMeasureRun::kCount));
    // No else is needed: EnterMeasuring emptied the notes, so an earlier measurement cannot have
    // left this one behind.
    if (m_pRun->SawConcurrentMeasurement())
        SetResultNote(ResultNotes::NoteKind::kConcurrent, ResultNotes::ConcurrentNote());
    m_latency = m_pRun->Latency();
    SetResultNote(ResultNotes::NoteKind::kLatency, ResultNotes::LatencyNote(m_latency));
    // A far mirror may be what held the result back.
    SetResultNote(ResultNotes::NoteKind::kFarMirror,
                  ResultNotes::FarMirrorNote(m_pRun->MirrorProbeUsed()));
    // Must run while the samples are still there; state 2 clears them. The call also receives the
    // address of m_unWindowStart.
    const int nAvg = m_pRun->Evaluate(&m_unWindowStart);
    m_nAvgSum = nAvg;
    log_print(kLogLevel, __FILE__, kLogModule,
              "CMainWnd::MeasureTimerTicksGetArvgSpeed - nSpd = %d\n", nAvg);
    m_nAvgSpeed = nAvg;
    const SpeedEvaluation::SpeedClassification cls = SpeedEvaluation::ClassifySpeed(nAvg);
    m_nPictureLevel = cls.m_nPicLevel;
    m_nBandwidth = cls.m_nBandwidth;
    m_nRole = cls.m_nRole;
    // Comes after the classification because the row takes its speed and bandwidth from the
    // members set just above.
    KeepInHistory(m_latency);

    // The button is still visible during the result animation. A cancel at this point would go to
    // state 0, which stops the measure timer but not the two animation timers.
    m_pClickToCancel->SetEnabled(false);
    m_pMeasuringProgress->SetValue(kProgressDone, true);
    m_pScoreArrow->SetVisible(false);
    KillTimer(m_hWnd, kTimerMeasure);
    SetTimer(m_hWnd, kTimerScoreboard, kTickMs, nullptr);

    BuildDigitLayout(nAvg, m_pDigitBoardSpd, MeasureDisplay::AverageDigits(nAvg));
    // This copy is what DrawTick hands to the draw, apart from the m_nBandwidth used for sharing
    // and history.
    m_nBandwidthCopy = m_nBandwidth;
    log_print(kLogLevel, __FILE__, kLogModule, "CMainWnd::MeasureTimerTicksBandWidth - V = %d\n",
              m_nBandwidthCopy);
    const MeasureDisplay::BandwidthSentence sentence = MeasureDisplay::SentenceFor(m_nBandwidth);
    // The sentence has two forms that exclude each other: a number with its tail, or a named type
    // with its own head and tail. All four controls are set each time, so the form of the previous
    // result does not linger.
    m_pDigitBoardBandwidth->SetVisible(sentence.bDigits);
    m_pResultTail->SetVisible(sentence.bDigits);
    m_pResultTypeHead->SetVisible(!sentence.bDigits);
    m_pResultTypeTail->SetVisible(!sentence.bDigits);
    if (sentence.bDigits) {
        BuildDigitBoard(m_nBandwidth, m_pDigitBoardBandwidth, sentence.nDigitCount);
    } else {
        m_pResultTypeHead->SetText(KSX_TR(sentence.pszType).c_str());
    }
}

void CMainWnd::KeepInHistory(const LatencyResult& latency) {
    ResultHistory::FinishedResult result;
    result.m_nStartTime = m_llStartTime;
    // The count begins at the tick taken before WaitIdle and Start, so the idle latency part is
    // included. A difference of 15200 ms is stored as 15.2 seconds.
    result.m_dDuration = static_cast<double>(GetTickCount() - m_unStartTick) / 1000.0;
    result.m_strMirrorUrl = m_pRun->MirrorUsed();
    result.m_method = m_pRun->MirrorProbeUsed().m_method;
    result.m_nAvgSpeed = m_nAvgSpeed;
    result.m_nBandwidth = m_nBandwidth;
    result.m_latency = latency;
    // An empty text means there is nothing to tell the user. Otherwise the text goes both to the
    // log and to the result page; the speed result itself is unaffected.
    const std::wstring strNote = ResultHistory::Keep(ResultHistory::RowOf(result, "window"));
    if (!strNote.empty()) {
        log_print(kLogLevel, __FILE__, kLogModule, "CMainWnd::KeepInHistory %ls\n",
                  strNote.c_str());
        SetResultNote(ResultNotes::NoteKind::kHistory, strNote);
    }
}

void CMainWnd::ScoreboardTick() {
    // All boards are hidden before the current one is shown, so exactly one is visible after a
    // tick.
    for (KSXSkin::IControlUI* pBoard : m_vecScoreBoards)
        pBoard->SetVisible(false);
    m_vecScoreBoards[static_cast<std::size_t>(m_nScoreboardFrame)]->SetVisible(true);
    // Starting from 255 the inner ring goes 210, 165, 120, 75, 30 and then 0 instead of -15, while
    // the outer ring rises by the same steps and stops at 255.
    const int nInside = m_pGradInside->GetAlpha() - kGradFadeStep;
    m_pGradInside->SetAlpha(nInside > 0 ? nInside : 0);
    const int nOutside = m_pGradOutside->GetAlpha() + kGradFadeStep;
    m_pGradOutside->SetAlpha(nOutside < kOpaque ? nOutside : kOpaque);
    // The sixth tick ends the animation. The index returns to 0 for the next measurement, while
    // the last board stays visible until ResetDialDisplay hides it.
    if (++m_nScoreboardFrame >= kScoreBoards) {
        m_nScoreboardFrame = 0;
        // From this moment SetResultNote redraws the lines itself; the notes gathered while the
        // board was hidden are shown by the call below.
        m_pResultBoard->SetVisible(true);
        ShowResultNotes();
        KillTimer(m_hWnd, kTimerScoreboard);
        SetTimer(m_hWnd, kTimerScaleFill, kTickMs, nullptr);
    }
}

// Lights one segment of the scale per tick. The index rests at -1 between runs and is raised
// before use, so the first tick lights segment 0. With a count of 3, three ticks light 0, 1 and 2,
// and the fourth sets the index back and enters state 2. A count of 0 enters it on the first tick.
// The count must not exceed the size of m_vecScoreGrads.
void CMainWnd::ScaleFillTick() {
    const int nCount = DialGeometry::ScaleFillSegments(m_nAvgSpeed);
    ++m_nScaleIndex;
    if (m_nScaleIndex >= nCount) {
        m_nScaleIndex = -1;
        ChangeState(2);
        return;
    }
    KSXSkin::IControlUI* pGrad = m_vecScoreGrads[static_cast<std::size_t>(m_nScaleIndex)];
    pGrad->SetAlpha(DialGeometry::ScaleSegmentAlpha(m_nScaleIndex, nCount));
    pGrad->SetVisible(true);
}

void CMainWnd::ShuffleClips() {
    m_draw.ShuffleClips();
}

void CMainWnd::ResetCardArea() {
    m_draw.ResetCardArea();
}

void CMainWnd::DrawTick(UINT_PTR nId) {
    // OnTimer returns true when the draw has come to its end, and only then does the page move on
    // to state 4.
    if (m_draw.OnTimer(nId, m_nAvgSpeed, m_nBandwidthCopy))
        ChangeState(4);
}

// Digit boards.

void CMainWnd::BuildDigitLayout(int nValue, KSXSkin::CKSXHorizontalLayoutUI* pBoard,
                                int nMinDigits) {
    // The limit itself still counts as the small unit: 1000 is shown in KB/S and 1001 in M/S.
    const bool bMega = nValue > 1000;
    // The units of the live and the average speed are both changed, whichever board is being
    // built, so the two cannot disagree. The value is passed on unconverted;
    // DigitBoard::Characters decides which digits appear.
    for (KSXSkin::IControlUI* pControl : {static_cast<KSXSkin::IControlUI*>(m_pDigitBoardSpd),
                                          static_cast<KSXSkin::IControlUI*>(m_pAvgSpdUnit)}) {
        if (pControl != nullptr)
            pControl->ApplyAttributeList(bMega ? L"padding='0,5,0,0' " : L"padding='5,5,0,0' ");
    }
    SetText(m_pAvgSpdUnit, bMega ? L"M/S" : L"KB/S");
    SetText(m_pRtSpdUnit, bMega ? L"M/S" : L"KB/S");
    BuildDigitBoard(nValue, pBoard, nMinDigits);
}

void CMainWnd::BuildDigitBoard(int nValue, KSXSkin::CKSXHorizontalLayoutUI* pBoard,
                               int nMinDigits) {
    // With a negative value, no board or no digits asked for, the board keeps what it shows,
    // because the old characters are removed only after this test.
    if (nValue < 0 || pBoard == nullptr || nMinDigits < 1)
        return;
    const std::vector<int> chars = DigitBoard::Characters(nValue, nMinDigits);
    pBoard->RemoveAll();
    bool bFirstDigit = true;
    for (int c : chars) {
        auto* pChar = new KSXSkin::CKSXControlUI();
        // The decimal point has no image: it is a white square of 3 by 3, pushed down by its top
        // padding.
        if (c == DigitBoard::kPoint) {
            pChar->SetBkColor(0xFFFFFFFFu);
            pChar->ApplyAttributeList(L"width='3' height='3' padding='3,10,0,0'");
        } else {
            wchar_t szImage[kNameBuffer];
            std::swprintf(szImage, kNameBuffer, L"SpeedTest_number_%d.png", c);
            pChar->SetBkImage(szImage);
            // The first digit starts at the edge and later ones keep a gap of 3. The flag is
            // cleared by a digit and not by a point.
            pChar->ApplyAttributeList(bFirstDigit ? L"width='15' height='25' padding='0,0,0,0' "
                                                  : L"width='15' height='25' padding='3,0,0,0' ");
            bFirstDigit = false;
        }
        pBoard->Add(pChar);
    }
    // The width is worked out from the same characters, so BoardWidth has to follow any change to
    // the sizes and paddings used in the loop.
    pBoard->SetFixedWidth(DigitBoard::BoardWidth(chars));
}
