// SPDX-License-Identifier: Apache-2.0
#include "CReportItem.h"

#include <cstdarg>

#include "ksxbase/JsonText.h"
#include "ksxbase/Utf8.h"

namespace ZuDaradUvori {

void CReportItem::SetIntField(int field, std::int32_t value) {
    m_mapInts[field] = value;
}

void CReportItem::SetTextField(int field, const wchar_t* text) {
    m_mapTexts[field] = text ? text : L"";
}

void CReportItem::AddFields(int count, ...) {
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        int key = va_arg(args, int);
        int type = va_arg(args, int);
        if (type == kFieldTypeInt) {
            m_vecFields.push_back({key, type, va_arg(args, std::int32_t), nullptr});
        } else if (type == kFieldTypeItem) {
            auto* child = static_cast<CReportItem*>(va_arg(args, IKSXReportItem*));
            // An item can have one owner only; null, itself or an item that
            // already belongs elsewhere is not taken.
            if (child == nullptr || child == this || child->m_bAttached)
                continue;
            child->m_bAttached = true;
            m_vecFields.push_back({key, type, 0, std::unique_ptr<CReportItem>(child)});
        } else {
            // The size of an unknown value is unknown: nothing after it can be read.
            break;
        }
    }
    va_end(args);
}

std::string CReportItem::ToJson() const {
    std::string out = "{\"kind\":" + std::to_string(m_nKind);
    if (!m_mapInts.empty()) {
        out += ",\"int\":{";
        const char* sep = "";
        for (const auto& [field, value] : m_mapInts) {
            out += sep + ksx::JsonQuote(std::to_string(field)) + ":" + std::to_string(value);
            sep = ",";
        }
        out += "}";
    }
    if (!m_mapTexts.empty()) {
        out += ",\"text\":{";
        const char* sep = "";
        for (const auto& [field, text] : m_mapTexts) {
            out += sep + ksx::JsonQuote(std::to_string(field)) + ":" +
                   ksx::JsonQuote(ksx::WideToNarrow(text));
            sep = ",";
        }
        out += "}";
    }
    if (!m_vecFields.empty()) {
        out += ",\"fields\":[";
        const char* sep = "";
        for (const Field& f : m_vecFields) {
            out += sep;
            out += "{\"key\":" + std::to_string(f.key) + ",\"type\":" + std::to_string(f.type);
            if (f.item) {
                out += ",\"item\":" + f.item->ToJson();
            } else {
                out += ",\"value\":" + std::to_string(f.value);
            }
            out += "}";
            sep = ",";
        }
        out += "]";
    }
    out += "}";
    return out;
}

}  // namespace ZuDaradUvori
