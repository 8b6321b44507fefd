// SPDX-License-Identifier: Apache-2.0
#include "platform/Process.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/TextConv.h"

namespace {

constexpr int kMaxFlushes = 16;
std::atomic<void (*)()> g_flushes[kMaxFlushes];
std::atomic<int> g_flushCount{0};

std::vector<std::wstring> ReadOwnArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> arguments;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        arguments.push_back(ksx::NarrowToWide(std::string_view(bytes).substr(start, end - start)));
        start = end + 1;
    }
    return arguments;
}

}  // namespace

namespace ksx {

void AddExitFlush(void (*flush)()) {
    int slot = g_flushCount.fetch_add(1);
    if (slot < kMaxFlushes)
        g_flushes[slot].store(flush);
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& arg : arguments) {
        if (!line.empty())
            line += L' ';
        if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += arg;
            continue;
        }
        line += L'"';
        std::size_t backslashes = 0;
        for (wchar_t c : arg) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            // Backslashes count only before a quote: there each doubles.
            line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, L'\\');  // they stand before the closing quote
        line += L'"';
    }
    return line;
}

}  // namespace ksx

const wchar_t* GetCommandLineW() {
    static const std::wstring line = ksx::JoinCommandLine(ReadOwnArguments());
    return line.c_str();
}

void ExitProcess(UINT exitCode) {
    int count = g_flushCount.load();
    for (int i = 0; i < count && i < kMaxFlushes; ++i) {
        if (void (*flush)() = g_flushes[i].load())
            flush();
    }
    std::fflush(nullptr);
    ::_exit(static_cast<int>(exitCode & 0xFFu));
}
