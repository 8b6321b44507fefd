// SPDX-License-Identifier: Apache-2.0
// The program's window: a dial, a digit board and a progress bar follow the
// five parallel downloads of a measurement; the result page shows the
// average and its bandwidth class, the failure page what went wrong. All of
// it runs on the window's thread, driven by window timers and by the
// samples the measurement workers post.
//
// States: 0 reset, 1 measuring, 2 result, 3 drawing, 4 revealed, 5 failed.
#pragma once

#include <array>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Controller/INetSpdObvr.h"
#include "Controller/LatencyResult.h"
#include "Controller/SettingsFile.h"
#include "View/DrawPage.h"
#include "View/ShareAddress.h"
#include "View/ResultNotes.h"
#include "View/SpeedClassification.h"
#include "View/SpeedMeasureRun.h"
#include "shell/CKSXWindowImpl.h"
#include "skin/CKSXButtonUI.h"
#include "skin/CKSXHorizontalLayoutUI.h"
#include "skin/CKSXLabelUI.h"
#include "skin/CKSXProgressUI.h"
#include "skin/CKSXVerticalLayoutUI.h"

class CMainWnd : public KSXShell::CKSXWindowImpl, public INetSpdObvr {
public:
    // Timers, all window timers of 20 ms but the flash step.
    static constexpr UINT_PTR kTimerFlashStep = SpokespersonDraw::kTimerFlashStep;
    static constexpr UINT_PTR kTimerScaleFill = 1002;
    static constexpr UINT_PTR kTimerFlashDwell = SpokespersonDraw::kTimerFlashDwell;
    static constexpr UINT_PTR kTimerPageSlide = SpokespersonDraw::kTimerPageSlide;
    static constexpr UINT_PTR kTimerCardZoom = SpokespersonDraw::kTimerCardZoom;
    static constexpr UINT_PTR kTimerGather = SpokespersonDraw::kTimerGather;
    static constexpr UINT_PTR kTimerBadgeDrop = SpokespersonDraw::kTimerBadgeDrop;
    static constexpr UINT_PTR kTimerMeasure = 1008;
    static constexpr UINT_PTR kTimerScoreboard = 1009;
    static constexpr UINT kTickMs = 20;

    // The diagnostics file of failed measurements and its lines (CR LF).
    static constexpr const char* kFailReasonFile = "failreason.txt";
    static constexpr const char* kFailNoNetworkAtStart = "KSXIsNetWorkOk\r\n";
    static constexpr const char* kFailNoNetworkWhileMeasuring =
        "瞬时速度为0，并且KSXIsNetWorkOk\r\n";

    // Mirrors from mirror.xml beside the executable, probed with ICMP.
    CMainWnd();
    // Another measurement run (tests and tools).
    explicit CMainWnd(std::unique_ptr<CSpeedMeasureRun> pRun);
    ~CMainWnd() override;

    const wchar_t* GetWindowClassName() const override { return L"ZidAroziDaruzedMainWnd"; }
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnWindowInit() override;
    bool OnPaintReady() override;
    // A key of KeyCommands; true when it did something.
    bool OnKey(WPARAM wParam);

    // INetSpdObvr: message 10000 + code to this window.
    void Notify(int nCode, WPARAM wParam, LPARAM lParam) override;
    using CKSXWindowImpl::Notify;

    void ChangeState(int nState);
    int GetState() const { return m_nState; }

    // Off, the window posts a quit message when it is destroyed instead of
    // ending the process (tests, the skin renderer).
    void SetEndProcessOnDestroy(bool bOn) { m_bEndProcessOnDestroy = bOn; }
    // Other settings than config.xml beside the program (tests); before
    // Create.
    void UseSettings(std::unique_ptr<CSettingsFile> pSettings) {
        m_pSettings = std::move(pSettings);
    }

    // What a test or a tool reads back.
    CSpeedMeasureRun& GetMeasureRun() { return *m_pRun; }
    int GetArrowAngle() const { return m_nArrowAngle; }
    int GetAverageSpeed() const { return m_nAvgSpeed; }
    int GetBandwidth() const { return m_nBandwidth; }
    int GetRole() const { return m_nRole; }
    int GetPictureLevel() const { return m_nPictureLevel; }
    int GetInstantSum() const { return m_nInstantSum; }
    // The spokesperson page: its arrangement, the frame, the chosen role;
    // tests give it a seeded random source.
    SpokespersonDraw::CDrawPage& GetDrawPage() { return m_draw; }

    // A note line of the result page below the bandwidth sentence (one per
    // kind, in the kinds' order; empty text takes it away). Notes belong to
    // the result of the current measurement: a new measurement clears them,
    // and they show with the result board.
    void SetResultNote(ResultNotes::NoteKind kind, std::wstring strText);
    const ResultNotes::NoteSet& GetResultNotes() const { return m_notes; }
    // The note lines on the page now, top first (tests).
    const std::vector<KSXSkin::CKSXLabelUI*>& GetResultNoteLabels() const {
        return m_vecNoteLabels;
    }

    // The live display for a speed, as one tick shows it.
    void BuildDigitLayout(int nValue, KSXSkin::CKSXHorizontalLayoutUI* pBoard, int nMinDigits);
    void BuildDigitBoard(int nValue, KSXSkin::CKSXHorizontalLayoutUI* pBoard, int nMinDigits);

private:
    LRESULT OnMyCreate();
    // Finds every named control and converts it to its kind; the names that
    // are missing or of another kind are returned.
    std::vector<std::wstring> BindControls();
    void OnTimer(UINT_PTR nId);
    void OnShowRequest();
    void OnDestroyWindow();

    bool OnBtnClose(void* pParam);
    bool OnBtnMin(void* pParam);
    bool OnClickToCancel(void* pParam);
    bool OnClickToGenBadge(void* pParam);
    // The history chart, drawn afresh and opened with the desktop's viewer.
    bool OnShowHistoryChart(void* pParam);
    bool OnClickToMeasure(void* pParam);
    bool OnReMeasureOnPage0(void* pParam);
    bool OnReMeasureOnPage1(void* pParam);
    bool OnMeasureMouseEnter(void* pParam);
    bool OnMeasureMouseLeave(void* pParam);
    bool OnShare(void* pParam);
    bool OnFeedback(void* pParam);
    bool OnCopyResultText(void* pParam);
    // The share target of one of the four share buttons.
    bool ShareTargetOf(const KSXSkin::IControlUI* pButton, ShareLink::ShareTarget* pTarget) const;

    void ResetDialDisplay();
    // Puts the note lines on page 0 (again), or takes them off.
    void ShowResultNotes();
    void RemoveResultNotes();
    void ResetSamples();
    // Usage event 4 with the average; with the latency as its detail when
    // that is known.
    void ReportResult();
    void EnterMeasuring();
    // State 5 and one line in the diagnostics file.
    void Fail(const char* pszLine);

    void MeasureTimerTicks();
    void CompleteMeasurement();
    // The finished result into the local history; a note line when it
    // could not be kept.
    void KeepInHistory(const LatencyResult& latency);
    void ScoreboardTick();
    void ScaleFillTick();
    // The draw and the badge; their steps come with the draw.
    void ShuffleClips();
    void ResetCardArea();
    void DrawTick(UINT_PTR nId);

    std::unique_ptr<CSpeedMeasureRun> m_pRun;

    KSXSkin::CKSXButtonUI* m_pBtnClose = nullptr;
    KSXSkin::CKSXButtonUI* m_pBtnMin = nullptr;
    KSXSkin::CKSXButtonUI* m_pClickToMeasure = nullptr;
    KSXSkin::CKSXButtonUI* m_pReMeasureOnPage0 = nullptr;
    KSXSkin::CKSXButtonUI* m_pReMeasureOnPage1 = nullptr;
    KSXSkin::CKSXButtonUI* m_pClickToCancel = nullptr;
    KSXSkin::CKSXButtonUI* m_pClickToGenBadge = nullptr;
    KSXSkin::CKSXButtonUI* m_pShowHistoryChart = nullptr;
    KSXSkin::CKSXButtonUI* m_pShareToWeibo = nullptr;
    KSXSkin::CKSXButtonUI* m_pShareToTencentWeibo = nullptr;
    KSXSkin::CKSXButtonUI* m_pShareToQZone = nullptr;
    KSXSkin::CKSXButtonUI* m_pShareToYurra = nullptr;
    KSXSkin::CKSXButtonUI* m_pBtnFeedback = nullptr;
    KSXSkin::CKSXButtonUI* m_pCopyResultText = nullptr;
    KSXSkin::CKSXLabelUI* m_pDisplayTextOnPage0 = nullptr;
    KSXSkin::CKSXLabelUI* m_pDisplayTextOnPage1Head = nullptr;
    KSXSkin::CKSXLabelUI* m_pDisplayTextOnPage1Mid = nullptr;
    KSXSkin::CKSXLabelUI* m_pDisplayTextOnPage1Tail = nullptr;
    KSXSkin::CKSXLabelUI* m_pAvgSpdUnit = nullptr;
    KSXSkin::CKSXLabelUI* m_pRtSpdUnit = nullptr;
    KSXSkin::CKSXLabelUI* m_pResultTypeHead = nullptr;
    KSXSkin::CKSXLabelUI* m_pResultTypeTail = nullptr;
    KSXSkin::CKSXLabelUI* m_pResultHead = nullptr;
    KSXSkin::CKSXLabelUI* m_pResultTail = nullptr;
    KSXSkin::IControlUI* m_pFlashClip = nullptr;
    KSXSkin::IControlUI* m_pChosenCard = nullptr;
    KSXSkin::IControlUI* m_pCardBoard = nullptr;
    KSXSkin::IControlUI* m_pStampClip = nullptr;
    KSXSkin::IControlUI* m_pStampClipLabel = nullptr;
    KSXSkin::IControlUI* m_pStampClipBandwidth = nullptr;
    KSXSkin::IControlUI* m_pStampClipName = nullptr;
    KSXSkin::IControlUI* m_pDialNormal = nullptr;
    KSXSkin::IControlUI* m_pDialHighlight = nullptr;
    KSXSkin::IControlUI* m_pGradInside = nullptr;
    KSXSkin::IControlUI* m_pGradOutside = nullptr;
    KSXSkin::IControlUI* m_pScoreArrow = nullptr;
    KSXSkin::IControlUI* m_pScoreGrad = nullptr;
    KSXSkin::CKSXProgressUI* m_pMeasuringProgress = nullptr;
    KSXSkin::CKSXVerticalLayoutUI* m_pPage0 = nullptr;
    KSXSkin::CKSXVerticalLayoutUI* m_pPage1 = nullptr;
    KSXSkin::CKSXVerticalLayoutUI* m_pRealTimeSpdBoard = nullptr;
    KSXSkin::CKSXVerticalLayoutUI* m_pResultBoard = nullptr;
    KSXSkin::CKSXHorizontalLayoutUI* m_pDigitBoard = nullptr;
    KSXSkin::CKSXHorizontalLayoutUI* m_pDigitBoardSpd = nullptr;
    KSXSkin::CKSXHorizontalLayoutUI* m_pDigitBoardBandwidth = nullptr;

    std::vector<KSXSkin::IControlUI*> m_vecClips;
    std::vector<KSXSkin::IControlUI*> m_vecDarkCovers;
    std::vector<KSXSkin::IControlUI*> m_vecScoreGrads;
    std::vector<KSXSkin::IControlUI*> m_vecScoreBoards;

    int m_nArrowAngle = 0;
    int m_nAvgSpeed = 0;
    static constexpr int kTitleTicks = 50;
    int m_nTitleTicks = 0;
    int m_nAngleStep = 0;
    int m_nLastSpeed = 0;
    // The draw's page offset, frame, current cell, chosen role and the
    // arrangement of the thumbnails (cell -> role).
    SpokespersonDraw::CDrawPage m_draw;
    std::unique_ptr<CSettingsFile> m_pSettings;
    int m_nPictureLevel = 0;
    int m_nBandwidth = 0;
    int m_nRole = 0;
    UINT m_uShowMessage = 0;
    int m_nBandwidthCopy = 0;
    std::time_t m_llStartTime = 0;
    DWORD m_unStartTick = 0;
    DWORD m_unWindowStart = 0;
    int m_nAvgSum = 0;
    int m_nInstantSum = 0;

    // Counters of the display that carry over from one measurement to the
    // next.
    int m_nSweepDelta = 0;
    int m_nProgressPhase = 0;
    int m_nScoreboardFrame = 0;
    int m_nScaleIndex = -1;

    int m_nState = 0;
    bool m_bEndProcessOnDestroy = true;

    ResultNotes::NoteSet m_notes;
    // The latency of the last result.
    LatencyResult m_latency;
    // Children of page 0, which owns them.
    std::vector<KSXSkin::CKSXLabelUI*> m_vecNoteLabels;
};
