#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "log/LogManager.h"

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

LogCapture::LogCapture() {
    testing::internal::CaptureStdout();
    ksx_core_log::log_manager::instance().configure(ksx_core_log::LOG_TYPE_CONSOLE, 0);
}

LogCapture::~LogCapture() {
    if (m_bActive)
        Finish();
}

std::string LogCapture::Finish() {
    ksx_core_log::log_manager::instance().configure(ksx_core_log::LOG_TYPE_NONE, 0xFFFFFFFFu);
    m_bActive = false;
    return testing::internal::GetCapturedStdout();
}

}  // namespace ksxtest
