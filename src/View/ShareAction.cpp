// SPDX-License-Identifier: Apache-2.0
#include "View/ShareAction.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "Controller/SettingsFile.h"
#include "View/ShareText.h"
#include "View/SpeedClassification.h"
#include "log/LogPrint.h"
#include "platform/Browser.h"
#include "report/UsageReporter.h"

namespace ShareLink {
namespace {

// Turns a press on the share or feedback button into a page in the browser. Both public functions
// build an address and pass it to Open, where an empty address or a failed browser start becomes a
// log line and false. Share sends its usage event first, so the event goes out even when no page
// opens.
constexpr std::uint32_t kLogLevel = 4;
constexpr std::int32_t kLogModule = 1901;
constexpr std::int32_t kEventShare = 8;

bool Open(const std::wstring& strAddress, const char* pszWhat) {
    if (strAddress.empty()) {
        ksx_core_log::log_print(kLogLevel, __FILE__, kLogModule,
                                "CMainWnd::%s no host for this page in config.xml", pszWhat);
        return false;
    }
    if (utils::OpenUrlWithBrowser(strAddress.c_str()) != 0) {
        // Read before logging, since the log call may itself change errno.
        const int nError = errno;
        ksx_core_log::log_print(kLogLevel, __FILE__, kLogModule,
                                "CMainWnd::%s no browser could be started, errno = %d", pszWhat,
                                nError);
        return false;
    }
    return true;
}

}  // namespace

bool Share(ShareTarget target, const CSettingsFile& settings, const SharedResult& result) {
    // The enum's number goes into the event as it stands, so renumbering ShareTarget changes the
    // reports. An average of 1000 KB/s gives rank 4 and grade 3.
    UsageReporter::Instance().ReportEvent4(kEventShare, 1, static_cast<std::int32_t>(target),
                                           SpeedEvaluation::GetSpeedRank(result.m_nAvgSpeed),
                                           result.m_nAvgSpeed,
                                           SpeedEvaluation::GetSpeedGrade(result.m_nAvgSpeed));
    const std::wstring strDesc =
        BuildShareDesc(settings, result.m_nAvgSpeed, result.m_nBandwidth, result.m_nRole);
    const std::wstring strPicture = settings.GetUrlById(result.m_nPictureLevel);
    return Open(BuildShareAddress(target, settings, strDesc, strPicture), "OnShare");
}

bool OpenFeedback(const CSettingsFile& settings) {
    return Open(BuildFeedbackAddress(settings), "OnFeedback");
}

}  // namespace ShareLink
