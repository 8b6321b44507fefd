// SPDX-License-Identifier: Apache-2.0
#include "support/SkinFixture.h"

#include <filesystem>

#include "platform/ModulePath.h"
#include "platform/WindowBackendChoice.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

namespace ksxtest {

std::string SampleSkinDir() {
    return ksx::WideToNarrow(ksx::GetExecutableDir()) + "fixtures/skin";
}

std::string CopySampleSkin() {
    const std::string dir = UniquePath("skin");
    std::filesystem::create_directories(dir);
    for (const auto& entry : std::filesystem::directory_iterator(SampleSkinDir())) {
        std::filesystem::copy_file(entry.path(), dir + "/" + entry.path().filename().string());
    }
    return dir;
}

HeadlessScope::HeadlessScope() : m_clock(std::make_shared<ksx::ManualClock>()) {
    ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless);
    m_pBackend = ksx::HeadlessBackend::Active();
    ksx::SetMessageClock(m_clock);
}

HeadlessScope::~HeadlessScope() {
    ksx::SetMessageClock(nullptr);
    // A fresh headless backend again, as the test main chose.
    ksx::UseWindowBackend(ksx::WindowBackendKind::kHeadless);
}

}  // namespace ksxtest
