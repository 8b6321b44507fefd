// SPDX-License-Identifier: Apache-2.0
#include "CrashReportText.h"

#include <signal.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

std::string Hex(std::uint64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64, value);
    return buf;
}

std::string ShortHex(std::uint64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%" PRIx64, value);
    return buf;
}

void Line(std::string& out, const char* name, const std::string& value) {
    out += name;
    out += ": ";
    out += value;
    out += '\n';
}

// Keeps each value on its own line: a line end in a recorded text would
// otherwise start a line that reads like a field.
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::string out;
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            out += " | ";
        } else {
            out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

struct SigInfoView {
    int nSigno = 0;
    int nCode = 0;
    std::uint64_t ullAddr = 0;
    int nPid = 0;
};

SigInfoView ViewSigInfo(const std::uint8_t* raw) {
    siginfo_t info;
    std::memcpy(&info, raw, sizeof info);
    SigInfoView view;
    view.nSigno = info.si_signo;
    view.nCode = info.si_code;
    if (info.si_code > 0 && (info.si_signo == SIGSEGV || info.si_signo == SIGBUS ||
                             info.si_signo == SIGILL || info.si_signo == SIGFPE))
        view.ullAddr = reinterpret_cast<std::uint64_t>(info.si_addr);
    if (info.si_code <= 0)
        view.nPid = info.si_pid;
    return view;
}

void AppendRegisters(std::string& out, const CrashCpuContext& context) {
    static const char* const kNames[] = {"r8",  "r9",  "r10", "r11", "r12", "r13",
                                         "r14", "r15", "rdi", "rsi", "rbp", "rbx",
                                         "rdx", "rax", "rcx", "rsp", "rip", "eflags",
                                         "csgsfs", "err", "trapno", "oldmask", "cr2"};
    out += "Registers:\n";
    for (std::size_t i = 0; i < CRASH_REG_COUNT; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "  %-8s %s\n", kNames[i], Hex(context.gregs[i]).c_str());
        out += buf;
    }
}

std::string FrameLine(const CrashFrame& f) {
    std::string line = "  #" + std::to_string(f.ullDepth) + " " + Hex(f.ullPc);
    if (!f.strModule.empty())
        line += " " + f.strModule + "+" + ShortHex(f.ullModuleOffset);
    if (!f.strFunction.empty())
        line += " " + f.strFunction + "+" + ShortHex(f.ullFunctionOffset);
    if (!f.strSource.empty())
        line += " (" + f.strSource + ")";
    if (f.ullRepeat > 1) {
        line += " [" + std::to_string(f.ullRepeat) + " times, to #" +
                std::to_string(f.ullDepth + f.ullRepeat - 1) + "]";
    }
    return line + "\n";
}

void AppendFrames(std::string& out, const CrashUnwind& unwind) {
    out += "Backtrace:\n";
    for (std::size_t i = 0; i < unwind.frames.size(); ++i) {
        if (i == unwind.unLeftOutAfter && unwind.ullLeftOut > 0)
            out += "  ... " + std::to_string(unwind.ullLeftOut) + " frames left out\n";
        out += FrameLine(unwind.frames[i]);
    }
    if (unwind.bTruncated)
        out += "  ... (more frames)\n";
}

void AppendModules(std::string& out, std::vector<CrashModule> modules) {
    std::sort(modules.begin(), modules.end(),
              [](const CrashModule& a, const CrashModule& b) { return a.ullStart < b.ullStart; });
    out += "Modules:\n";
    for (const CrashModule& m : modules)
        out += "  " + Hex(m.ullStart) + "-" + Hex(m.ullEnd) + " " + m.strPath + "\n";
}

}  // namespace

std::string CrashSignalName(int nSignal) {
    switch (nSignal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal " + std::to_string(nSignal);
    }
}

std::string CrashSignalCodeText(int nSignal, int nCode) {
    struct Name {
        int sig;
        int code;
        const char* text;
    };
    static const Name kNames[] = {
        {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR (address not mapped)"},
        {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR (access not allowed)"},
        {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},
        {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
        {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},
        {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
        {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},
        {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
        {SIGFPE, FPE_INTDIV, "FPE_INTDIV (integer divide by zero)"},
        {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},
        {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
    };
    if (nCode == SI_USER)
        return "SI_USER (sent by kill)";
    if (nCode == SI_TKILL)
        return "SI_TKILL (sent to the thread)";
    if (nCode == SI_QUEUE)
        return "SI_QUEUE";
    for (const Name& n : kNames) {
        if (n.sig == nSignal && n.code == nCode)
            return n.text;
    }
    return std::to_string(nCode);
}

std::string CrashCauseText(std::uint32_t unCode) {
    switch (unCode) {
    case CRASH_CODE_INVALID_PARAMETER: return "invalid parameter";
    case CRASH_CODE_PURE_CALL: return "pure virtual function call";
    case CRASH_CODE_TERMINATE: return "std::terminate";
    case 0xC0000025: return "non-continuable exception resumed";
    default: return CrashSignalName(static_cast<int>(unCode));
    }
}

std::string FormatCrashReport(const CrashReportData& data) {
    const CrashInfoBlock& b = data.block;
    const CrashHandlerRecord& r = data.record;
    std::string out = "orlspeedtest crash report\n";
    Line(out, "Format", "1");
    Line(out, "Written", data.strWrittenUtc);
    Line(out, "Program", OneLine(data.strings[0]));
    Line(out, "Program name 2", OneLine(data.strings[1]));
    Line(out, "Version", std::to_string(r.usVersionMajor) + "." +
                             std::to_string(r.usVersionMinor) + "." + std::to_string(r.unBuild));
    Line(out, "Product", std::to_string(r.unProduct));
    Line(out, "Options", "A=" + std::to_string(r.unOptionA) + " B=" + std::to_string(r.unOptionB) +
                             " flags=" + std::to_string(r.ucToolFlag1) + "," +
                             std::to_string(r.ucToolFlag2));
    Line(out, "Module path", OneLine(data.strings[2]));
    Line(out, "Command line", OneLine(data.strings[3]));
    Line(out, "Executable", OneLine(data.strings[4]));
    std::string reporting = "(none)";
    if (!data.strModulePath.empty()) {
        reporting = OneLine(data.strModulePath) + "+" + ShortHex(r.ullModuleOffset);
    } else if (r.ullModuleOffset == 1) {
        reporting = "(the executable)";
    }
    Line(out, "Reporting module", reporting);
    Line(out, "Process", std::to_string(data.unPid));
    Line(out, "Installing thread", std::to_string(r.unInstallThreadId));
    Line(out, "Thread", std::to_string(b.unThreadId));
    Line(out, "Thread block", Hex(b.ullThreadBlock));
    Line(out, "Report on thread", std::to_string(b.unReportCount));
    Line(out, "Kind", std::to_string(b.unKind) +
                          (b.unKind == CRASH_KIND_FILTER ? " (unhandled)" : " (pre-handler)"));
    char runTime[64];
    std::snprintf(runTime, sizeof runTime, "%" PRIu64 ".%06" PRIu64 " s", b.ullRunTimeUs / 1000000,
                  b.ullRunTimeUs % 1000000);
    Line(out, "Run time", runTime);
    Line(out, "Cause", CrashCauseText(b.unCode) + " (code " + ShortHex(b.unCode) + ")");
    SigInfoView info = ViewSigInfo(b.sigInfo);
    std::string signal = CrashSignalName(info.nSigno) + ", " +
                         CrashSignalCodeText(info.nSigno, info.nCode);
    if (info.nPid != 0)
        signal += ", from process " + std::to_string(info.nPid);
    Line(out, "Signal", signal);
    if (info.ullAddr != 0 || info.nCode > 0)
        Line(out, "Fault address", Hex(info.ullAddr));
    Line(out, "Instruction", Hex(b.ullFaultAddress));
    Line(out, "Resumable", (b.unFlags & 1) != 0 ? "no" : "yes");
    if (b.szMessage[0] != '\0')
        Line(out, "Message", OneLine(std::string(b.szMessage, strnlen(b.szMessage, sizeof b.szMessage))));
    Line(out, "Available address space", std::to_string(b.ullAvailVirtual) + " bytes");
    if (data.ullSystemAvailableKb != 0)
        Line(out, "System memory available", std::to_string(data.ullSystemAvailableKb) + " kB");
    if (!data.unwind.strProblem.empty())
        Line(out, "Unwind note", OneLine(data.unwind.strProblem));
    out += '\n';
    AppendFrames(out, data.unwind);
    out += '\n';
    AppendRegisters(out, b.context);
    out += '\n';
    AppendModules(out, data.unwind.modules);
    return out;
}
