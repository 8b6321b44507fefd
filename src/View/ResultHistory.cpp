// SPDX-License-Identifier: Apache-2.0
#include "View/ResultHistory.h"

#include "ksxbase/DurableFile.h"
#include "ksxbase/Folders.h"
#include "ksxhistory/HistoryPlot.h"
#include "ksxhistory/HistoryStore.h"
#include "platform/TempFolder.h"
#include "platform/TextConv.h"
#include "platform/Translation.h"

namespace ResultHistory {

// Appends a finished result to the history store and draws the whole store as an SVG chart. Both
// functions open the store at the same default path and go on only while each step succeeds. A
// failure comes back as text: a note line from Keep, the reason in *pError from DrawChart.
std::wstring Keep(const ksx::HistoryRecord& row) {
    ksx::CHistoryStore store;
    ksx::HistoryStatus status = store.Open(ksx::DefaultHistoryPath());
    if (status.m_bOk)
        status = store.Append(row);
    if (status.m_bOk)
        return {};
    // TRANSLATORS: a note line of the result page; %s is why (English).
    return ksx::FillIn(KSX_TR(L"结果未存入历史记录：%s"), {ksx::NarrowToWide(status.m_strReason)});
}

std::string DrawChart(std::string* pError) {
    ksx::CHistoryStore store;
    ksx::HistoryStatus status = store.Open(ksx::DefaultHistoryPath());
    std::vector<ksx::HistoryRecord> rows;
    if (status.m_bOk)
        status = store.Read(std::nullopt, 0, &rows);
    // Read is skipped when Open failed, so the reason is that of the first step that failed.
    if (!status.m_bOk) {
        *pError = status.m_strReason;
        return {};
    }
    // The program's own cache folder, as the downloads' temporary folder
    // finds it, without a name below it.
    std::string strFolder = ksx::WideToNarrow(ksx::GetUserTempFolder(L""));
    // Dropping trailing slashes keeps the joined path to a single one; the size check leaves a
    // bare "/" intact.
    while (strFolder.size() > 1 && strFolder.back() == '/')
        strFolder.pop_back();
    if (!ksx::CreateFolders(strFolder, {.own = 0700, .parents = 0700})) {
        *pError = "cannot make " + strFolder;
        return {};
    }
    std::string strPath = strFolder + "/history.svg";
    ksx::HistoryPlotOptions plot;
    // One offset serves the whole chart, taken at the last row's time; an empty history has no
    // last row, so time 0 is used.
    plot.m_nUtcOffset = ksx::LocalUtcOffset(rows.empty() ? 0 : rows.back().m_nTime);
    std::string strSvg = ksx::RenderHistorySvg(rows, plot);
    if (ksx::ReplaceFileContent(strPath, strSvg.data(), strSvg.size(), 0600) != 0) {
        *pError = "cannot write " + strPath;
        return {};
    }
    return strPath;
}

}  // namespace ResultHistory
