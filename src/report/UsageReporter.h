// SPDX-License-Identifier: Apache-2.0
// Usage reports: what users do and how the mirror probes went, handed to the
// report manager. Reporting never fails visibly: without an item nothing is
// reported and the caller carries on.
#pragma once

#include <cstdint>

namespace ZuDaradUvori {
class IKSXReportMgr;
}

class UsageReporter {
public:
    using ManagerGetter = ZuDaradUvori::IKSXReportMgr* (*)();

    // The process-wide reporter, on the report manager library.
    static const UsageReporter& Instance();

    explicit constexpr UsageReporter(ManagerGetter getManager) : m_pfnGetManager(getManager) {}

    void ReportEvent(std::int32_t event, std::int32_t value) const;
    void ReportEventText(std::int32_t event, std::int32_t value, std::int32_t number,
                         const wchar_t* text) const;
    void ReportEvent2(std::int32_t event, std::int32_t value, std::int32_t first,
                      std::int32_t second) const;
    void ReportEvent4(std::int32_t event, std::int32_t value, std::int32_t first,
                      std::int32_t second, std::int32_t third, std::int32_t fourth) const;

    // Item kinds of the manager.
    static constexpr int kKindEvent = 31;
    static constexpr int kKindProbe = 35;

private:
    ManagerGetter m_pfnGetManager;
};
