// SPDX-License-Identifier: Apache-2.0
#include "report/UsageReporter.h"

#include "ZuDaradUvori/ReportMgr.h"

using ZuDaradUvori::IKSXReportItem;
using ZuDaradUvori::IKSXReportMgr;
using ZuDaradUvori::kFieldTypeInt;
using ZuDaradUvori::kFieldTypeItem;

namespace {

// The detailed forms: a detail item of kind "event", filled by the caller,
// travels inside an event item. Without either item nothing is reported.
template <typename Fill>
void ReportDetailed(IKSXReportMgr* manager, int kind, std::int32_t event, std::int32_t value,
                    Fill fill) {
    if (manager == nullptr)
        return;
    IKSXReportItem* detail = manager->CreateItem(event, 0);
    if (detail == nullptr)
        return;
    fill(detail);
    IKSXReportItem* item = manager->CreateItem(kind, 0);
    if (item == nullptr)
        return;
    item->AddFields(2, event, kFieldTypeInt, value, event, kFieldTypeItem, detail);
    manager->SubmitItem(item, 1, 0, 0);
}

}  // namespace

const UsageReporter& UsageReporter::Instance() {
    static constexpr UsageReporter reporter(&ZuDaradUvori::GetKSXReportMgr);
    return reporter;
}

void UsageReporter::ReportEvent(std::int32_t event, std::int32_t value) const {
    IKSXReportMgr* manager = m_pfnGetManager();
    if (manager == nullptr)
        return;
    IKSXReportItem* item = manager->CreateItem(kKindEvent, 0);
    if (item == nullptr)
        return;
    item->AddFields(1, event, kFieldTypeInt, value);
    manager->SubmitItem(item, 1, 0, 0);
}

void UsageReporter::ReportEventText(std::int32_t event, std::int32_t value, std::int32_t number,
                                    const wchar_t* text) const {
    ReportDetailed(m_pfnGetManager(), kKindProbe, event, value, [&](IKSXReportItem* detail) {
        detail->SetIntField(1, number);
        detail->SetTextField(2, text);
    });
}

void UsageReporter::ReportEvent2(std::int32_t event, std::int32_t value, std::int32_t first,
                                 std::int32_t second) const {
    ReportDetailed(m_pfnGetManager(), kKindEvent, event, value, [&](IKSXReportItem* detail) {
        detail->SetIntField(1, first);
        detail->SetIntField(2, second);
    });
}

void UsageReporter::ReportEvent4(std::int32_t event, std::int32_t value, std::int32_t first,
                                 std::int32_t second, std::int32_t third,
                                 std::int32_t fourth) const {
    ReportDetailed(m_pfnGetManager(), kKindEvent, event, value, [&](IKSXReportItem* detail) {
        detail->SetIntField(1, first);
        detail->SetIntField(2, second);
        detail->SetIntField(3, third);
        detail->SetIntField(4, fourth);
    });
}
