// SPDX-License-Identifier: Apache-2.0
// A stand-in for the user's browser: $BROWSER names a small script that
// records each start (its process id and arguments) as a file of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ksxtest {

struct BrowserCall {
    int m_nPid = 0;
    std::vector<std::string> m_vecArgs;
};

class ScopedEnv;

class ScopedRecordingBrowser {
public:
    // Sets $BROWSER to the script. preamble: shell lines the script runs
    // before it records.
    explicit ScopedRecordingBrowser(const std::string& preamble = "");
    ~ScopedRecordingBrowser();
    ScopedRecordingBrowser(const ScopedRecordingBrowser&) = delete;
    ScopedRecordingBrowser& operator=(const ScopedRecordingBrowser&) = delete;

    // The script, for a $BROWSER or a PATH of the test's own making.
    const std::string& ScriptPath() const { return m_strScript; }
    const std::string& Folder() const { return m_strFolder; }

    // Waits (up to 20 s) for a start not yet returned; an empty call (pid 0)
    // if none came.
    BrowserCall NextCall();
    // The starts recorded so far, whether returned or not.
    int CallCount() const;

private:
    std::string m_strFolder;
    std::string m_strScript;
    std::unique_ptr<ScopedEnv> m_browserVar;
    std::vector<std::string> m_vecSeen;
};

// Waits (up to 20 s) until process pid has ended and been reaped by its
// parent; false if it is still there (running or a zombie).
bool WaitUntilReaped(int nPid);

// Sets or unsets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_strName;
    std::string m_strPrevious;
    bool m_bHadPrevious;
};

}  // namespace ksxtest
