// SPDX-License-Identifier: Apache-2.0
// The main of every test program. Before any test runs it points every
// per-user location the program writes to at a private temporary folder, so
// a test run never touches the developer's own reports or configuration, and
// it makes sure no test can probe a mirror beyond this machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdio>

#include <cstdlib>

#include "platform/WindowBackendChoice.h"
#include "support/TestEnv.h"

int main(int argc, char** argv) {
    std::string why;
    if (!ksxtest::RunStartupChecks(&why)) {
        std::fprintf(stderr, "*** refusing to run tests: %s\n", why.c_str());
        return 2;
    }
    const std::string& dir = ksxtest::TempDir();
    setenv("KSX_REPORT_FILE", (dir + "/reports.jsonl").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("ALLUSERSPROFILE", (dir + "/allusers").c_str(), 1);
    // Downloads land in the per-user cache folder; keep them in ours, and
    // the per-user runtime folder too.
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    const std::string runtime = dir + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Machine-wide named mutexes of the test stay private to its processes.
    setenv("KSX_LOCK_DIR", dir.c_str(), 1);
    // Windows of the tests live without a display; a test of the display
    // backend chooses it for itself.
    ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
