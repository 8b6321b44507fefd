// SPDX-License-Identifier: Apache-2.0
// What the share and feedback buttons do: report the share, build the
// address and open it in the user's browser. Nothing here waits for the
// browser or changes the window.
#pragma once

#include "View/ShareAddress.h"

class CSettingsFile;

namespace ShareLink {

// The last result, as the share needs it.
struct SharedResult {
    int m_nAvgSpeed = 0;  // KB/s
    int m_nBandwidth = 0;
    int m_nRole = 0;
    int m_nPictureLevel = 0;
};

// Reports usage event 8 (1, target, rank, average, grade), then opens the
// target's share page with the description and the picture of the result's
// level. False, with a log line, when config.xml names no host for it or
// no browser could be started.
bool Share(ShareTarget target, const CSettingsFile& settings, const SharedResult& result);

// Opens the forum's new-thread page; no report. False, with a log line,
// without a forum host or a browser.
bool OpenFeedback(const CSettingsFile& settings);

}  // namespace ShareLink
