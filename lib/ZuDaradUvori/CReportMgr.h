// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <mutex>
#include <string>

#include "ZuDaradUvori/ReportMgr.h"

namespace ZuDaradUvori {

// Appends each submitted item as one line to the report file. A line is
// written with a single append, so lines of several threads or processes do
// not mix; past kRotateBytes the file is moved aside to "<file>.1" once, so
// reports never fill the disk.
class CReportMgr final : public IKSXReportMgr {
public:
    static constexpr long kRotateBytes = 1 << 20;

    IKSXReportItem* CreateItem(int kind, int reserved) override;
    bool SubmitItem(IKSXReportItem* item, int a, int b, int c) override;

    // Where reports go now: the environment is read at each submission.
    static std::string ReportFilePath();

private:
    bool SubmitOrThrow(IKSXReportItem* item, int a, int b, int c);
    bool AppendLine(const std::string& path, const std::string& line);

    std::mutex m_lock;
};

}  // namespace ZuDaradUvori
