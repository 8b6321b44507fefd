// SPDX-License-Identifier: Apache-2.0
// The report manager: receives usage report items from the program and keeps
// them on this machine, one JSON line per submitted item. Nothing is sent
// anywhere. Callable from any thread.
#pragma once

#include <cstdint>

#define ZUDARADUVORI_API __attribute__((visibility("default")))

namespace ZuDaradUvori {

// Value types of AddFields triples.
inline constexpr int kFieldTypeInt = 0;   // the value is a 32-bit integer
inline constexpr int kFieldTypeItem = 5;  // the value is another report item

class IKSXReportItem {
public:
    virtual void SetIntField(int field, std::int32_t value) = 0;
    virtual void SetTextField(int field, const wchar_t* text) = 0;
    // count triples follow: int key, int type, then an int (type 0) or an
    // IKSXReportItem* (type 5). An item added as a value belongs to the item
    // it was added to. A triple of another type ends the list.
    virtual void AddFields(int count, ...) = 0;

protected:
    ~IKSXReportItem() = default;
};

class IKSXReportMgr {
public:
    // A new item of the given kind, or null. The item belongs to the manager:
    // it is freed when it is submitted, or with the item that holds it.
    virtual IKSXReportItem* CreateItem(int kind, int reserved) = 0;
    // Records the item and frees it. The three numbers are kept with it.
    // Returns false when it could not be recorded (it is freed all the same).
    virtual bool SubmitItem(IKSXReportItem* item, int a, int b, int c) = 0;

protected:
    ~IKSXReportMgr() = default;
};

// The process's manager. The report file is $KSX_REPORT_FILE when set, else
// $XDG_STATE_HOME/orlspeedtest/reports.jsonl (~/.local/state by default).
ZUDARADUVORI_API IKSXReportMgr* GetKSXReportMgr();

}  // namespace ZuDaradUvori
