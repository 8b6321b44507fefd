// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes as what the bug-report tool reads out of a crashed process,
// whose memory may be damaged: a crash block, then a handler record. Reading
// the record's strings never leaves the record, and a report is always
// written, one field per line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CrashReportText.h"
#include "crash/CrashRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CrashReportData report;
    std::size_t blockBytes = size < sizeof report.block ? size : sizeof report.block;
    std::memcpy(&report.block, data, blockBytes);
    const std::uint8_t* record = data + blockBytes;
    std::size_t recordBytes = size - blockBytes;
    std::memcpy(&report.record, record,
                recordBytes < sizeof report.record ? recordBytes : sizeof report.record);
    std::array<std::u16string, CRASH_STRING_COUNT> strings;
    if (ReadCrashHandlerStrings(record, recordBytes, &strings)) {
        std::size_t total = 0;
        for (const std::u16string& s : strings)
            total += (s.size() + 1) * 2;
        if (total > recordBytes)
            std::abort();
        for (std::size_t i = 0; i < CRASH_STRING_COUNT; ++i)
            report.strings[i].assign(strings[i].begin(), strings[i].end());
    }
    std::string text = FormatCrashReport(report);
    if (text.rfind("orlspeedtest crash report\nFormat: 1\n", 0) != 0)
        std::abort();
    return 0;
}
