// SPDX-License-Identifier: Apache-2.0
#include "crash/CrashRecord.h"

#include <cstring>

#include "platform/TextConv.h"

namespace {

std::size_t StringBytes(const std::u16string& text) {
    return (text.size() + 1) * sizeof(char16_t);
}

}  // namespace

std::size_t CrashHandlerRecordSize(const CrashRecordInput& input) {
    std::size_t size = CRASH_RECORD_FIXED_SIZE;
    for (const std::wstring& text : input.strings)
        size += StringBytes(ksx::WideToUtf16(text));
    return size;
}

void WriteCrashHandlerRecord(const CrashRecordInput& input, void* buffer, std::size_t size) {
    std::memset(buffer, 0, size);
    CrashHandlerRecord head{};
    head.unSize = static_cast<std::uint32_t>(size);
    head.unProcessId = input.unProcessId;
    head.unInstallThreadId = input.unInstallThreadId;
    head.unOptionB = input.unOptionB;
    head.ullLoaderBlock = input.ullLoaderBlock;
    head.unOptionA = input.unOptionA;
    std::u16string path = ksx::WideToUtf16(input.strModulePath);
    if (path.size() >= CRASH_MODULE_PATH_CHARS)
        path.resize(CRASH_MODULE_PATH_CHARS - 1);
    std::memcpy(head.szModulePath, path.data(), path.size() * sizeof(char16_t));
    head.ullModuleOffset = input.ullModuleOffset;
    head.usVersionMajor = input.usVersionMajor;
    head.usVersionMinor = input.usVersionMinor;
    head.unBuild = input.unBuild;
    head.ucToolFlag1 = input.bToolFlag1 ? 1 : 0;
    head.ucToolFlag2 = input.bToolFlag2 ? 1 : 0;
    head.unProduct = input.unProduct;
    head.unOne = 1;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t offset = CRASH_RECORD_FIXED_SIZE;
    for (std::size_t i = 0; i < CRASH_STRING_COUNT; ++i) {
        std::u16string text = ksx::WideToUtf16(input.strings[i]);
        std::size_t bytesOfText = StringBytes(text);
        if (offset + bytesOfText > size)
            break;
        head.unStringOffset[i] = static_cast<std::uint32_t>(offset);
        std::memcpy(bytes + offset, text.c_str(), bytesOfText);
        offset += bytesOfText;
    }
    std::memcpy(bytes, &head, sizeof head);
}

bool ReadCrashHandlerStrings(const void* record, std::size_t size,
                             std::array<std::u16string, CRASH_STRING_COUNT>* pStrings) {
    if (size < CRASH_RECORD_FIXED_SIZE)
        return false;
    CrashHandlerRecord head;
    std::memcpy(&head, record, sizeof head);
    if (head.unSize != size)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (std::size_t i = 0; i < CRASH_STRING_COUNT; ++i) {
        std::size_t offset = head.unStringOffset[i];
        if (offset < CRASH_RECORD_FIXED_SIZE || offset >= size || offset % 2 != 0)
            return false;
        std::u16string text;
        for (;; offset += 2) {
            if (offset + 2 > size)
                return false;
            char16_t c;
            std::memcpy(&c, bytes + offset, 2);
            if (c == 0)
                break;
            text.push_back(c);
        }
        (*pStrings)[i] = std::move(text);
    }
    return true;
}
