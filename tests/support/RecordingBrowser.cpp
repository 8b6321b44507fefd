// SPDX-License-Identifier: Apache-2.0
#include "support/RecordingBrowser.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/TestEnv.h"

namespace ksxtest {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(5);

}  // namespace

ScopedRecordingBrowser::ScopedRecordingBrowser(const std::string& preamble) {
    m_strFolder = UniquePath("browser");
    std::filesystem::create_directories(m_strFolder + "/calls");
    m_strScript = m_strFolder + "/record-browser";
    // Every start writes its record under a temporary name and renames it, so
    // a record is seen whole or not at all.
    WriteFile(m_strScript, "#!/bin/sh\n" + preamble +
                               "\nf='" + m_strFolder + "/calls/call-'$$\n"
                               "{ printf '%s\\n' \"$$\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                               "done; } > \"$f.tmp\" && /bin/mv \"$f.tmp\" \"$f\"\n");
    chmod(m_strScript.c_str(), 0700);
    m_browserVar = std::make_unique<ScopedEnv>("BROWSER", m_strScript.c_str());
}

ScopedRecordingBrowser::~ScopedRecordingBrowser() = default;

int ScopedRecordingBrowser::CallCount() const {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_strFolder + "/calls")) {
        if (entry.path().extension() != ".tmp")
            ++n;
    }
    return n;
}

BrowserCall ScopedRecordingBrowser::NextCall() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : std::filesystem::directory_iterator(m_strFolder + "/calls")) {
            const std::string path = entry.path().string();
            if (entry.path().extension() == ".tmp" ||
                std::find(m_vecSeen.begin(), m_vecSeen.end(), path) != m_vecSeen.end())
                continue;
            m_vecSeen.push_back(path);
            std::vector<std::string> lines = ReadLines(path);
            BrowserCall call;
            if (!lines.empty()) {
                call.m_nPid = std::atoi(lines.front().c_str());
                call.m_vecArgs.assign(lines.begin() + 1, lines.end());
            }
            return call;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return BrowserCall{};
}

bool WaitUntilReaped(int nPid) {
    const std::string proc = "/proc/" + std::to_string(nPid);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st;
        if (stat(proc.c_str(), &st) != 0)
            return true;
        std::this_thread::sleep_for(kPoll);
    }
    return false;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_strName(name) {
    const char* previous = std::getenv(name);
    m_bHadPrevious = previous != nullptr;
    if (previous != nullptr)
        m_strPrevious = previous;
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_bHadPrevious) {
        setenv(m_strName.c_str(), m_strPrevious.c_str(), 1);
    } else {
        unsetenv(m_strName.c_str());
    }
}

}  // namespace ksxtest
