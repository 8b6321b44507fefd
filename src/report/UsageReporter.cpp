#include "report/UsageReporter.h"

#include "ZuDaradUvori/ReportMgr.h"

using ZuDaradUvori::IKSXReportItem;
using ZuDaradUvori::IKSXReportMgr;
using ZuDaradUvori::kFieldTypeInt;
using ZuDaradUvori::kFieldTypeItem;

namespace {

// Wraps a filled detail item into an event item and submits it. Without an
// event item the detail is dropped, as the manager owns it.
void SubmitWithDetail(IKSXReportMgr* manager, int kind, std::int32_t event, std::int32_t value,
                      IKSXReportItem* detail) {
    IKSXReportItem* item = manager->CreateItem(kind, 0);
    if (item == nullptr) return;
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
    if (manager == nullptr) return;
    IKSXReportItem* item = manager->CreateItem(kKindEvent, 0);
    if (item == nullptr) return;
    item->AddFields(1, event, kFieldTypeInt, value);
    manager->SubmitItem(item, 1, 0, 0);
}

void UsageReporter::ReportEventText(std::int32_t event, std::int32_t value, std::int32_t number,
                                    const wchar_t* text) const {
    IKSXReportMgr* manager = m_pfnGetManager();
    if (manager == nullptr) return;
    IKSXReportItem* detail = manager->CreateItem(event, 0);
    if (detail == nullptr) return;
    detail->SetIntField(1, number);
    detail->SetTextField(2, text);
    SubmitWithDetail(manager, kKindProbe, event, value, detail);
}

void UsageReporter::ReportEvent2(std::int32_t event, std::int32_t value, std::int32_t first,
                                 std::int32_t second) const {
    IKSXReportMgr* manager = m_pfnGetManager();
    if (manager == nullptr) return;
    IKSXReportItem* detail = manager->CreateItem(event, 0);
    if (detail == nullptr) return;
    detail->SetIntField(1, first);
    detail->SetIntField(2, second);
    SubmitWithDetail(manager, kKindEvent, event, value, detail);
}

void UsageReporter::ReportEvent4(std::int32_t event, std::int32_t value, std::int32_t first,
                                 std::int32_t second, std::int32_t third,
                                 std::int32_t fourth) const {
    IKSXReportMgr* manager = m_pfnGetManager();
    if (manager == nullptr) return;
    IKSXReportItem* detail = manager->CreateItem(event, 0);
    if (detail == nullptr) return;
    detail->SetIntField(1, first);
    detail->SetIntField(2, second);
    detail->SetIntField(3, third);
    detail->SetIntField(4, fourth);
    SubmitWithDetail(manager, kKindEvent, event, value, detail);
}
