// SPDX-License-Identifier: Apache-2.0
// The sample skin for the engine's tests: a fresh skin folder holding the
// sample layout and images, and a headless window built from it.
#pragma once

#include <memory>
#include <string>

#include "platform/MessageLoop.h"
#include "platform/headless/HeadlessBackend.h"

namespace ksxtest {

// The folder with the committed sample skin, beside the test binary.
std::string SampleSkinDir();
// A new folder in TempDir() with a copy of the sample skin.
std::string CopySampleSkin();

// Installs a fresh headless backend and a manual clock for a test's lifetime.
class HeadlessScope {
public:
    HeadlessScope();
    ~HeadlessScope();
    ksx::HeadlessBackend& Backend() { return *m_pBackend; }
    ksx::ManualClock& Clock() { return *m_clock; }

private:
    ksx::HeadlessBackend* m_pBackend = nullptr;
    std::shared_ptr<ksx::ManualClock> m_clock;
};

}  // namespace ksxtest
