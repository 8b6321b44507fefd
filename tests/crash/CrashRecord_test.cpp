// SPDX-License-Identifier: Apache-2.0
#include "crash/CrashRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds crash records from one sample input and checks their size, layout and strings. Each test
// takes its own copy of the input, asks for the size, writes into a buffer of that size, then
// copies the fixed head out or calls the string reader. The size has to be taken after the last
// change to the input, because the writer and the reader both receive it. The last test spoils a
// good record in one place at a time and expects the reader to refuse it.
CrashRecordInput SampleInput() {
    CrashRecordInput input;
    input.unProduct = 108;
    input.strings = {L"OrlSpeedTest.exe", L"OrlSpeedTest.exe", L"/opt/orl/orlspeedtest",
                     L"orlspeedtest --x \u00e9\U0001F600", L""};
    input.usVersionMajor = 2;
    input.unBuild = 474;
    input.bToolFlag1 = true;
    input.unOptionB = 1;
    return input;
}

TEST(CrashRecord, SizeIsTheFixedPartPlusEachUtf16StringWithItsZero) {
    CrashRecordInput input = SampleInput();
    // Each string with its zero; the emoji takes two UTF-16 units.
    std::size_t chars = 17 + 17 + 22 + 21 + 1;
    EXPECT_EQ(CrashHandlerRecordSize(input), CRASH_RECORD_FIXED_SIZE + 2 * chars);
}

TEST(CrashRecord, OffsetsPointAtTheStringsAndTheSizeFieldIsTheBufferSize) {
    CrashRecordInput input = SampleInput();
    std::size_t size = CrashHandlerRecordSize(input);
    // The 0xCC fill makes a byte the writer skips show up as non-zero in the check of reserved248
    // below; a zeroed buffer would hide it.
    std::vector<unsigned char> buffer(size, 0xCC);
    WriteCrashHandlerRecord(input, buffer.data(), size);
    CrashHandlerRecord head;
    std::memcpy(&head, buffer.data(), sizeof head);
    EXPECT_EQ(head.unSize, size);
    // The strings begin right after the fixed part: the first offset equals the fixed size, with
    // no gap.
    EXPECT_EQ(head.unStringOffset[0], CRASH_RECORD_FIXED_SIZE);
    EXPECT_EQ(head.unProduct, 108u);
    EXPECT_EQ(head.unOne, 1u);
    EXPECT_EQ(head.ucToolFlag1, 1u);
    EXPECT_EQ(head.ucToolFlag2, 0u);
    EXPECT_EQ(head.unOptionB, 1u);
    // Unlisted bytes are zero, not left over.
    for (std::uint8_t b : head.reserved248)
        EXPECT_EQ(b, 0u);

    std::array<std::u16string, CRASH_STRING_COUNT> strings;
    ASSERT_TRUE(ReadCrashHandlerStrings(buffer.data(), size, &strings));
    EXPECT_EQ(strings[0], u"OrlSpeedTest.exe");
    EXPECT_EQ(strings[2], u"/opt/orl/orlspeedtest");
    EXPECT_EQ(strings[3], u"orlspeedtest --x \u00e9\U0001F600");
    EXPECT_EQ(strings[4], u"");
    // The last string ends exactly at the end of the record.
    EXPECT_EQ(head.unStringOffset[4] + 2u, size);
}

TEST(CrashRecord, ModulePathIsCutToItsField) {
    CrashRecordInput input = SampleInput();
    // 400 characters overfill the field, so the last unit must stay free for the zero and the one
    // before it still holds an 'a'.
    input.strModulePath = std::wstring(400, L'a');
    std::size_t size = CrashHandlerRecordSize(input);
    std::vector<unsigned char> buffer(size);
    WriteCrashHandlerRecord(input, buffer.data(), size);
    CrashHandlerRecord head;
    std::memcpy(&head, buffer.data(), sizeof head);
    EXPECT_EQ(head.szModulePath[CRASH_MODULE_PATH_CHARS - 2], u'a');
    EXPECT_EQ(head.szModulePath[CRASH_MODULE_PATH_CHARS - 1], 0);
}

TEST(CrashRecord, ReaderRefusesRecordsThatLie) {
    CrashRecordInput input = SampleInput();
    std::size_t size = CrashHandlerRecordSize(input);
    std::vector<unsigned char> good(size);
    WriteCrashHandlerRecord(input, good.data(), size);
    std::array<std::u16string, CRASH_STRING_COUNT> strings;

    struct Case {
        const char* what;
        void (*spoil)(std::vector<unsigned char>&);
    } cases[] = {
        {"size field larger than the copy",
         [](std::vector<unsigned char>& r) { r[0] = static_cast<unsigned char>(r[0] + 2); }},
        {"offset beyond the end",
         [](std::vector<unsigned char>& r) {
             std::uint32_t off = 0xFFFF;
             // Offsets take 4 bytes each, so 8 bytes in is entry 2, the third string.
             std::memcpy(&r[offsetof(CrashHandlerRecord, unStringOffset) + 8], &off, 4);
         }},
        {"offset into the fixed part",
         [](std::vector<unsigned char>& r) {
             std::uint32_t off = 0x10;
             std::memcpy(&r[offsetof(CrashHandlerRecord, unStringOffset)], &off, 4);
         }},
        {"last string without its zero",
         [](std::vector<unsigned char>& r) { r[r.size() - 2] = 'x'; }},
    };
    // The untouched record must pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(ReadCrashHandlerStrings(good.data(), size, &strings));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one case's damage out of the next.
        std::vector<unsigned char> bad = good;
        c.spoil(bad);
        EXPECT_FALSE(ReadCrashHandlerStrings(bad.data(), bad.size(), &strings));
    }
    // The bytes are intact here; only the stated length is one short of the fixed part.
    EXPECT_FALSE(ReadCrashHandlerStrings(good.data(), CRASH_RECORD_FIXED_SIZE - 1, &strings));
}

}  // namespace
