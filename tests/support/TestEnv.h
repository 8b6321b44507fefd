// Shared helpers of the test programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ksxtest {

// A folder private to this test process, removed when it ends.
const std::string& TempDir();
// A fresh path inside TempDir() (not created).
std::string UniquePath(const std::string& stem);

std::string ReadFile(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);
// Writes content to a fresh path inside TempDir() and returns the path.
std::string WriteTempFile(const std::string& stem, std::string_view content);

// Points the report manager at a fresh file for the lifetime of the object.
class ScopedReportFile {
public:
    ScopedReportFile();
    ~ScopedReportFile();
    const std::string& path() const { return m_path; }
    std::vector<std::string> Lines() const { return ReadLines(m_path); }

private:
    std::string m_path;
    std::string m_previous;
};

// Sends log lines of every level and module to standard output and captures
// them; logging is switched off again when the capture ends.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // Stops capturing and returns everything written meanwhile.
    std::string Finish();

private:
    bool m_bActive = true;
};

}  // namespace ksxtest
