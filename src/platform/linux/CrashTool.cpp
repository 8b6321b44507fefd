// SPDX-License-Identifier: Apache-2.0
#include "platform/CrashTool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/TextConv.h"

extern char** environ;

namespace ksx {
namespace {

struct PreparedTool {
    bool bReady = false;
    std::string strPath;
    char szBugInfo[200] = {};
    char* argv[4] = {};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int nReadFd = -1;
    int nWriteFd = -1;
    DWORD unWaitMs = kCrashToolWaitMs;
};

// Lives for the whole process: a crash may come at any time, even while
// static objects are being destroyed.
PreparedTool& Tool() {
    static PreparedTool* tool = new PreparedTool;
    return *tool;
}

char* AppendHex(char* p, char* end, std::uint64_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int shift = 60; shift >= 0 && p < end; shift -= 4)
        *p++ = kDigits[(value >> shift) & 0xF];
    return p;
}

char* AppendDecimal(char* p, char* end, std::uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0 && p < end)
        *p++ = digits[--n];
    return p;
}

char* AppendText(char* p, char* end, const char* text) {
    while (*text != '\0' && p < end)
        *p++ = *text++;
    return p;
}

std::uint64_t MonotonicMs() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// Empties the pipe, so the next report starts with an unsignalled event.
void Drain(int fd) {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

std::size_t FormatBugInfoArgument(char* dst, std::size_t cap, std::uint64_t event,
                                  std::uint64_t process, std::uint64_t block, std::uint64_t pid) {
    if (cap == 0)
        return 0;
    char* p = dst;
    char* end = dst + cap - 1;
    p = AppendText(p, end, "/buginfo:");
    p = AppendHex(p, end, event);
    p = AppendText(p, end, ":");
    p = AppendHex(p, end, process);
    p = AppendText(p, end, ":");
    p = AppendHex(p, end, block);
    p = AppendText(p, end, ":");
    p = AppendDecimal(p, end, pid);
    *p = '\0';
    return static_cast<std::size_t>(p - dst);
}

bool PrepareCrashTool(const std::wstring& toolPath, bool bSilent, DWORD waitMs) {
    PreparedTool& tool = Tool();
    if (tool.bReady)
        return true;
    int fds[2];
    // Non-blocking: the handler polls the read end and drains it; the tool's
    // single byte always fits.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    tool.nReadFd = fds[0];
    tool.nWriteFd = fds[1];
    tool.strPath = WideToNarrow(toolPath);
    tool.unWaitMs = waitMs;
    static char argv0[] = "bugreport";
    static char silence[] = "/silence";
    int n = 0;
    tool.argv[n++] = argv0;
    if (bSilent)
        tool.argv[n++] = silence;
    tool.argv[n++] = tool.szBugInfo;
    tool.argv[n] = nullptr;
    posix_spawn_file_actions_init(&tool.actions);
    // The tool gets the write end under a fixed number, as its only
    // inherited descriptor besides the standard three.
    posix_spawn_file_actions_adddup2(&tool.actions, tool.nWriteFd, kCrashToolEventFd);
    posix_spawnattr_init(&tool.attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&tool.attr, &none);
    posix_spawnattr_setsigdefault(&tool.attr, &all);
    posix_spawnattr_setflags(&tool.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    tool.bReady = true;
    return true;
}

bool RunCrashTool(const void* pBlock) {
    PreparedTool& tool = Tool();
    if (!tool.bReady || access(tool.strPath.c_str(), X_OK) != 0)
        return false;
    pid_t self = getpid();
    FormatBugInfoArgument(tool.szBugInfo, sizeof tool.szBugInfo,
                          static_cast<std::uint64_t>(kCrashToolEventFd),
                          static_cast<std::uint64_t>(self), reinterpret_cast<std::uint64_t>(pBlock),
                          static_cast<std::uint64_t>(self));
    Drain(tool.nReadFd);
    pid_t child = -1;
    if (posix_spawn(&child, tool.strPath.c_str(), &tool.actions, &tool.attr, tool.argv, environ) !=
        0)
        return false;
    // Where ptrace is restricted to ancestors, the tool (a child) may read
    // this process only once it is named here.
    prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
    std::uint64_t deadline = MonotonicMs() + tool.unWaitMs;
    for (;;) {
        struct pollfd pfd {};
        pfd.fd = tool.nReadFd;
        pfd.events = POLLIN;
        if (poll(&pfd, 1, 100) > 0 && (pfd.revents & POLLIN) != 0)
            break;
        int status = 0;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno == ECHILD))
            break;
        if (MonotonicMs() >= deadline)
            break;
    }
    Drain(tool.nReadFd);
    // Reap the tool when it has ended; one still running is left to finish.
    int status = 0;
    waitpid(child, &status, WNOHANG);
    return true;
}

}  // namespace ksx
