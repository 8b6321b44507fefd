// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZuDaradUvori/ReportMgr.h"

namespace ZuDaradUvori {

class CReportItem final : public IKSXReportItem {
public:
    explicit CReportItem(int kind) : m_nKind(kind) {}
    ~CReportItem() = default;

    void SetIntField(int field, std::int32_t value) override;
    void SetTextField(int field, const wchar_t* text) override;
    void AddFields(int count, ...) override;

    bool IsAttached() const { return m_bAttached; }
    // The item as one JSON object; top-level items add the envelope fields.
    std::string ToJson() const;

private:
    struct Field {
        int key;
        int type;
        std::int32_t value;
        std::unique_ptr<CReportItem> item;
    };

    int m_nKind;
    bool m_bAttached = false;
    std::map<int, std::int32_t> m_mapInts;
    std::map<int, std::wstring> m_mapTexts;
    std::vector<Field> m_vecFields;
};

}  // namespace ZuDaradUvori
