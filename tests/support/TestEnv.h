// SPDX-License-Identifier: Apache-2.0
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

// A check the test main runs before any test, in the order registered; a
// failing one stops the program with why. Support units register theirs
// from a static initialiser, so a test gets the checks of what it links.
using StartupCheck = bool (*)(std::string* why);
bool AddStartupCheck(StartupCheck check);
bool RunStartupChecks(std::string* why);

}  // namespace ksxtest
