// SPDX-License-Identifier: Apache-2.0
#include "CrashReportText.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>

namespace {

CrashReportData SampleData() {
    CrashReportData data;
    data.unPid = 4242;
    data.block.unThreadId = 4243;
    data.block.unKind = CRASH_KIND_FILTER;
    data.block.unReportCount = 1;
    data.block.ullRunTimeUs = 12'000'042;
    data.block.unCode = SIGSEGV;
    data.block.unFlags = 1;
    siginfo_t info{};
    info.si_signo = SIGSEGV;
    info.si_code = SEGV_MAPERR;
    info.si_addr = reinterpret_cast<void*>(0x10);
    std::memcpy(data.block.sigInfo, &info, sizeof info);
    data.record.ullModuleOffset = 1;
    data.strings = {"OrlSpeedTest.exe", "OrlSpeedTest.exe", "/usr/bin/x", "x", "/usr/bin/x"};
    CrashFrame frame;
    frame.ullPc = 0x401000;
    frame.strModule = "/usr/bin/x";
    frame.ullModuleOffset = 0x1000;
    frame.strFunction = "CNetSpdMeasurer::Run()";
    frame.ullFunctionOffset = 0x12;
    frame.strSource = "./Controller/NetSpdMeasurer.cpp:46";
    data.unwind.frames.push_back(frame);
    return data;
}

std::string Field(const std::string& report, const std::string& name) {
    std::string key = "\n" + name + ": ";
    std::size_t at = report.find(key);
    if (at == std::string::npos)
        return "(missing)";
    at += key.size();
    return report.substr(at, report.find('\n', at) - at);
}

TEST(CrashReportText, NamesTheFaultTheThreadAndTheFrames) {
    std::string report = FormatCrashReport(SampleData());
    EXPECT_EQ(report.rfind("orlspeedtest crash report\n", 0), 0u);
    EXPECT_EQ(Field(report, "Thread"), "4243");
    EXPECT_EQ(Field(report, "Run time"), "12.000042 s");
    EXPECT_EQ(Field(report, "Cause"), "SIGSEGV (code 0xb)");
    EXPECT_EQ(Field(report, "Signal"), "SIGSEGV, SEGV_MAPERR (address not mapped)");
    EXPECT_EQ(Field(report, "Fault address"), "0x0000000000000010");
    EXPECT_EQ(Field(report, "Reporting module"), "(the executable)");
    EXPECT_EQ(Field(report, "Message"), "(missing)");
    EXPECT_NE(report.find("\n  #0 0x0000000000401000 /usr/bin/x+0x1000 CNetSpdMeasurer::Run()+0x12 "
                          "(./Controller/NetSpdMeasurer.cpp:46)\n"),
              std::string::npos)
        << report;
}

TEST(CrashReportText, RecordedTextsCannotStartLinesOfTheirOwn) {
    CrashReportData data = SampleData();
    data.block.unCode = CRASH_CODE_TERMINATE;
    std::strcpy(data.block.szMessage, "bad\nThread: 1\r\n");
    data.strings[3] = "orlspeedtest\nKind: 0";
    std::string report = FormatCrashReport(data);
    EXPECT_EQ(Field(report, "Thread"), "4243");
    EXPECT_EQ(Field(report, "Kind"), "1 (unhandled)");
    EXPECT_EQ(Field(report, "Message"), "bad | Thread: 1");
    EXPECT_EQ(Field(report, "Command line"), "orlspeedtest | Kind: 0");
    EXPECT_EQ(Field(report, "Cause"), "std::terminate (code 0xe0000003)");
}

TEST(CrashReportText, SentSignalsNameTheirSender) {
    EXPECT_EQ(CrashSignalCodeText(SIGABRT, SI_TKILL), "SI_TKILL (sent to the thread)");
    EXPECT_EQ(CrashSignalCodeText(SIGFPE, FPE_INTDIV), "FPE_INTDIV (integer divide by zero)");
    EXPECT_EQ(CrashSignalCodeText(SIGSEGV, 77), "77");
    EXPECT_EQ(CrashSignalName(40), "signal 40");
}

}  // namespace
