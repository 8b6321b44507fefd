// SPDX-License-Identifier: Apache-2.0
// Building the CrashHandlerRecord at installation, and reading its strings
// back (the bug-report tool does, from a copy out of the crashed process).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "crash/CrashLayout.h"

struct CrashRecordInput {
    std::uint32_t unProduct = 0;
    // Program name, second program name, module path, command line,
    // path of the running executable.
    std::array<std::wstring, CRASH_STRING_COUNT> strings;
    std::uint16_t usVersionMajor = 0;
    std::uint16_t usVersionMinor = 0;
    std::uint32_t unBuild = 0;
    bool bToolFlag1 = false;
    bool bToolFlag2 = false;
    std::uint32_t unOptionA = 0;
    std::uint32_t unOptionB = 0;
    std::uint32_t unProcessId = 0;
    std::uint32_t unInstallThreadId = 0;
    std::uint64_t ullLoaderBlock = 0;
    std::wstring strModulePath;  // cut to CRASH_MODULE_PATH_CHARS - 1 UTF-16 units
    std::uint64_t ullModuleOffset = 0;
};

// The size rule: the fixed part plus each string in UTF-16 with its zero.
std::size_t CrashHandlerRecordSize(const CrashRecordInput& input);

// Writes the whole record into buffer, which holds exactly size bytes
// (CrashHandlerRecordSize of input); every byte not set is 0.
void WriteCrashHandlerRecord(const CrashRecordInput& input, void* buffer, std::size_t size);

// The five strings of a record of size bytes. False when the size field
// disagrees with size, or an offset or a string lies outside the record.
bool ReadCrashHandlerStrings(const void* record, std::size_t size,
                             std::array<std::u16string, CRASH_STRING_COUNT>* pStrings);
