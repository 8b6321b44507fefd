// SPDX-License-Identifier: Apache-2.0
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>


namespace ksxtest {
namespace {

std::string MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ksxtest-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

struct TempDirHolder {
    std::string path = MakeTempDir();
    ~TempDirHolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::string& TempDir() {
    static TempDirHolder holder;
    return holder.path;
}

std::string UniquePath(const std::string& stem) {
    static std::atomic<int> counter{0};
    return TempDir() + "/" + stem + "-" + std::to_string(++counter);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string WriteTempFile(const std::string& stem, std::string_view content) {
    std::string path = UniquePath(stem);
    WriteFile(path, content);
    return path;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

ScopedReportFile::ScopedReportFile() : m_path(UniquePath("reports") + ".jsonl") {
    if (const char* old = std::getenv("KSX_REPORT_FILE"))
        m_previous = old;
    setenv("KSX_REPORT_FILE", m_path.c_str(), 1);
}

ScopedReportFile::~ScopedReportFile() {
    setenv("KSX_REPORT_FILE", m_previous.c_str(), 1);
}

namespace {

std::vector<StartupCheck>& StartupChecks() {
    static std::vector<StartupCheck> checks;
    return checks;
}

}  // namespace

bool AddStartupCheck(StartupCheck check) {
    StartupChecks().push_back(check);
    return true;
}

bool RunStartupChecks(std::string* why) {
    for (StartupCheck check : StartupChecks()) {
        if (!check(why))
            return false;
    }
    return true;
}

}  // namespace ksxtest
