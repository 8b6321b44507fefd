// SPDX-License-Identifier: Apache-2.0
// The bug-report tool. The crash handling of a crashed process starts it with
// the address of its crash block; it reads the block and the handler record
// out of that process, unwinds the crashed thread, writes a report file the
// user can attach to a bug, tells the user where it is, and writes the
// completion byte the crashed process waits for. Nothing leaves the machine.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "BugReportArgs.h"
#include "CCrashProcessReader.h"
#include "CrashBacktrace.h"
#include "CrashReportFile.h"
#include "CrashReportText.h"
#include "ToolArgs.h"
#include "crash/CrashRecord.h"
#include "platform/TextConv.h"

extern char** environ;

namespace {

constexpr const char* kProgram = "PelmarBugRpt";

// A record larger than this is no record of ours.
constexpr std::size_t kMaxRecordBytes = 1 << 20;

std::string Utf16ToUtf8(const std::u16string& text) {
    return ksx::WideToNarrow(ksx::Utf16ToWide(text));
}

std::string ModulePathOf(const CrashHandlerRecord& record) {
    std::u16string path;
    for (char16_t c : record.szModulePath) {
        if (c == 0)
            break;
        path.push_back(c);
    }
    return Utf16ToUtf8(path);
}

bool IsThreadOf(unsigned pid, std::uint32_t tid) {
    struct stat st {};
    std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
    return stat(path.c_str(), &st) == 0;
}

std::uint64_t SystemAvailableKb() {
    std::ifstream in("/proc/meminfo");
    std::string name;
    std::uint64_t value = 0;
    std::string unit;
    while (in >> name >> value >> unit) {
        if (name == "MemAvailable:")
            return value;
    }
    return 0;
}

void UtcNow(std::string* pIso, std::string* pStamp) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char iso[32];
    char stamp[32];
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    *pIso = iso;
    *pStamp = stamp;
}

// The crashed process waits for this byte (or for this tool's end).
void SignalCompletion(std::uint64_t event) {
    if (event > 1024)
        return;
    int fd = static_cast<int>(event);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    char done = 1;
    if (write(fd, &done, 1) < 0) {
        // The crashed process is gone or stopped waiting; nothing is lost.
    }
    close(fd);
}

// A desktop notification where notify-send is installed; waited for a
// moment only, as the notification service may be missing.
void Notify(const std::string& path) {
    std::string body = "A crash report was written to " + path;
    const char* argv[] = {"notify-send", "--app-name=orlspeedtest", "orlspeedtest stopped unexpectedly",
                          body.c_str(), nullptr};
    pid_t child = -1;
    if (posix_spawnp(&child, "notify-send", nullptr, nullptr, const_cast<char* const*>(argv),
                     environ) != 0)
        return;
    for (int i = 0; i < 50; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) != 0)
            return;
        struct timespec pause {
            0, 100 * 1000 * 1000
        };
        nanosleep(&pause, nullptr);
    }
}

int Report(const BugReportArgs& args) {
    auto pid = static_cast<unsigned>(args.ullPid);
    if (args.ullProcess != args.ullPid || pid == 0 || static_cast<pid_t>(pid) != getppid()) {
        std::fprintf(stderr, "bugreport: process %u is not the process that started this tool\n",
                     pid);
        return 1;
    }
    CCrashProcessReader reader(static_cast<pid_t>(pid));
    CrashReportData data;
    data.unPid = pid;
    if (!reader.Read(args.ullBlock, &data.block, sizeof data.block)) {
        std::fprintf(stderr, "bugreport: cannot read the crash block of process %u: %s\n", pid,
                     std::strerror(reader.LastError()));
        return 1;
    }
    const CrashInfoBlock& block = data.block;
    if (!IsThreadOf(pid, block.unThreadId) ||
        (block.unKind != CRASH_KIND_FILTER && block.unKind != CRASH_KIND_PRE_HANDLER)) {
        std::fprintf(stderr, "bugreport: no crash block at that address (thread %u, kind %u)\n",
                     block.unThreadId, block.unKind);
        return 1;
    }
    if (block.ullHandlerRecord != 0 &&
        reader.Read(block.ullHandlerRecord, &data.record, sizeof data.record) &&
        data.record.unSize >= CRASH_RECORD_FIXED_SIZE && data.record.unSize <= kMaxRecordBytes) {
        std::string whole(data.record.unSize, '\0');
        std::array<std::u16string, CRASH_STRING_COUNT> strings;
        if (reader.Read(block.ullHandlerRecord, whole.data(), whole.size()) &&
            ReadCrashHandlerStrings(whole.data(), whole.size(), &strings)) {
            for (std::size_t i = 0; i < CRASH_STRING_COUNT; ++i)
                data.strings[i] = Utf16ToUtf8(strings[i]);
        }
        data.strModulePath = ModulePathOf(data.record);
    }
    data.unwind = UnwindCrashedThread(reader, block.unThreadId, block.context);
    data.ullSystemAvailableKb = SystemAvailableKb();
    std::string stamp;
    UtcNow(&data.strWrittenUtc, &stamp);
    std::string error;
    std::string path =
        WriteCrashReport(CrashReportFolder(), stamp, pid, FormatCrashReport(data), &error);
    if (path.empty()) {
        std::fprintf(stderr, "bugreport: %s\n", error.c_str());
        return 1;
    }
    if (!args.bSilent) {
        std::fprintf(stderr,
                     "orlspeedtest stopped unexpectedly. A crash report was written to %s\n"
                     "Please attach it when you report the problem.\n",
                     path.c_str());
        Notify(path);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BugReportArgs args;
    std::string error;
    if (!ParseBugReportArgs(argc, argv, &args, &error)) {
        return ksxtool::ReportToolUsageError(kProgram, BugReportSynopsis(), error);
    }
    if (args.bVersion) {
        std::fputs(ksxtool::ToolVersionText(kProgram).c_str(), stdout);
        return 0;
    }
    if (args.bHelp) {
        std::fputs(BugReportSynopsis(), stdout);
        std::fputs(BugReportHelp(), stdout);
        return 0;
    }
    int result = Report(args);
    SignalCompletion(args.ullEvent);
    return result;
}
