// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXResourceManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/TextConv.h"
#include "skin/CKSXPackage.h"
#include "skin/KSXSkinLib.h"
#include "support/SkinFixture.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace KSXSkin {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}
std::string Text(const std::vector<std::uint8_t>& b) {
    return {b.begin(), b.end()};
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = ksxtest::UniquePath("skinres");
        std::filesystem::create_directories(m_dir);
        KSXSkinLibInit(ksx::NarrowToWide(m_dir).c_str(), nullptr, L"App.rdb");
    }
    void Pack(const std::string& package, const std::string& name, const std::string& text) {
        ASSERT_TRUE(CKSXPackage::InsertFile(m_dir + "/" + package, name, Bytes(text), true));
        CKSXResourceManager::ForgetPackage(m_dir + "/" + package);
    }
    std::string Load(CKSXResourceManager& r, const wchar_t* name) {
        std::vector<std::uint8_t> out;
        return r.LoadFile(name, &out) ? Text(out) : "<none>";
    }
    std::string m_dir;
};

TEST_F(Resources, SearchOrderPrivateResourceCommonThenFolder) {
    WriteFile(m_dir + "/a.txt", "folder");
    WriteFile(m_dir + "/b.txt", "folder");
    WriteFile(m_dir + "/c.txt", "folder");
    WriteFile(m_dir + "/d.txt", "folder");
    Pack("CommonRes.rdb", "a.txt", "common");
    Pack("CommonRes.rdb", "b.txt", "common");
    Pack("CommonRes.rdb", "c.txt", "common");
    Pack("App.rdb", "a.txt", "resource");
    Pack("App.rdb", "b.txt", "resource");
    Pack("Private.rdb", "a.txt", "private");

    CKSXResourceManager r;
    ASSERT_TRUE(KSXSkinLibSetPrivateResDir(&r, nullptr, L"Private.rdb"));
    EXPECT_EQ(Load(r, L"a.txt"), "private");
    EXPECT_EQ(Load(r, L"b.txt"), "resource");
    EXPECT_EQ(Load(r, L"c.txt"), "common");
    EXPECT_EQ(Load(r, L"d.txt"), "folder");
    EXPECT_EQ(Load(r, L"e.txt"), "<none>");
    EXPECT_TRUE(KSXSkinCheckHasFile(&r, L"c.txt"));
    EXPECT_FALSE(KSXSkinCheckHasFile(&r, L"e.txt"));
}

TEST_F(Resources, NamesCannotLeaveTheSkinFolder) {
    WriteFile(m_dir + "/../outside.txt", "secret");
    CKSXResourceManager r;
    for (const wchar_t* name :
         {L"../outside.txt", L"..\\outside.txt", L"sub/../../outside.txt", L"/etc/hostname", L""}) {
        EXPECT_EQ(Load(r, name), "<none>") << ksx::WideToNarrow(name);
        EXPECT_FALSE(r.HasFile(name));
    }
    std::filesystem::create_directories(m_dir + "/sub");
    WriteFile(m_dir + "/sub/in.txt", "inside");
    EXPECT_EQ(Load(r, L"sub\\in.txt"), "inside");
}

// A link inside the skin folder may point within it, never out of it; and a
// FIFO under a file's name is no file (reading it would wait for a writer).
TEST_F(Resources, LinksLeadingOutOfTheSkinFolderAreRefused) {
    namespace fs = std::filesystem;
    const std::string outside = ksxtest::WriteTempFile("outside-skin", "secret");
    fs::create_directories(m_dir + "/art");
    WriteFile(m_dir + "/art/real.png", "inside");
    fs::create_symlink(outside, m_dir + "/leak.txt");
    fs::create_directory_symlink(fs::path(outside).parent_path(), m_dir + "/up");
    fs::create_symlink("art/real.png", m_dir + "/alias.png");
    ASSERT_EQ(mkfifo((m_dir + "/pipe.txt").c_str(), 0600), 0);
    CKSXResourceManager r;
    for (const wchar_t* name : {L"leak.txt", L"pipe.txt"}) {
        EXPECT_EQ(Load(r, name), "<none>") << ksx::WideToNarrow(name);
        EXPECT_FALSE(r.HasFile(name));
    }
    const std::wstring viaFolder = L"up/" + ksx::NarrowToWide(fs::path(outside).filename().string());
    EXPECT_EQ(Load(r, viaFolder.c_str()), "<none>");
    EXPECT_EQ(Load(r, L"alias.png"), "inside");
    EXPECT_TRUE(r.HasFile(L"alias.png"));
}

TEST_F(Resources, InsertIntoCommonResKeepsTheOtherEntries) {
    Pack("CommonRes.rdb", "old.png", "old");
    const std::string themes = ksxtest::UniquePath("themes");
    std::filesystem::create_directories(themes);
    const std::string theme = themes + "/theme7.png";
    WriteFile(theme, "new image");

    CKSXResourceManager r;
    EXPECT_FALSE(KSXSkinCheckHasFile(&r, L"theme7.png"));
    ASSERT_TRUE(KSXSkinInsertFileToRes(L"CommonRes.rdb", ksx::NarrowToWide(theme).c_str(), true));
    EXPECT_TRUE(KSXSkinCheckHasFile(&r, L"theme7.png"));
    EXPECT_EQ(Load(r, L"theme7.png"), "new image");
    EXPECT_EQ(Load(r, L"old.png"), "old");

    // Really in the file on disk, and no temporary left beside it.
    auto pkg = CKSXPackage::Open(m_dir + "/CommonRes.rdb");
    ASSERT_NE(pkg, nullptr);
    EXPECT_TRUE(pkg->Has("theme7.png"));
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir)) {
        ++files;
    }
    EXPECT_EQ(files, 1);

    // Without replace an existing entry stays; with it, it is replaced.
    WriteFile(theme, "newer");
    EXPECT_FALSE(KSXSkinInsertFileToRes(L"CommonRes.rdb", ksx::NarrowToWide(theme).c_str(), false));
    EXPECT_EQ(Load(r, L"theme7.png"), "new image");
    EXPECT_TRUE(KSXSkinInsertFileToRes(L"CommonRes.rdb", ksx::NarrowToWide(theme).c_str(), true));
    EXPECT_EQ(Load(r, L"theme7.png"), "newer");

    EXPECT_FALSE(KSXSkinInsertFileToRes(L"CommonRes.rdb", L"/no/such/file.png", true));
}

TEST_F(Resources, BrokenPackageIsSkippedAndNotOverwritten) {
    WriteFile(m_dir + "/App.rdb", "this is not a zip archive");
    WriteFile(m_dir + "/a.txt", "folder");
    ksxtest::LogCapture log;
    CKSXResourceManager r;
    EXPECT_EQ(Load(r, L"a.txt"), "folder");
    EXPECT_EQ(Load(r, L"a.txt"), "folder");
    const std::string lines = log.Finish();
    const auto first = lines.find("not a readable package");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(lines.find("not a readable package", first + 1), std::string::npos);  // once

    const std::string theme = ksxtest::UniquePath("t.png");
    WriteFile(theme, "x");
    EXPECT_FALSE(KSXSkinInsertFileToRes(L"App.rdb", ksx::NarrowToWide(theme).c_str(), true));
    EXPECT_EQ(ksxtest::ReadFile(m_dir + "/App.rdb"), "this is not a zip archive");
}

TEST_F(Resources, MissingOrBrokenImageIsNullAndLoggedOnce) {
    WriteFile(m_dir + "/broken.png", "not a png");
    ksxtest::LogCapture log;
    CKSXResourceManager r;
    EXPECT_EQ(r.GetImage(L"broken.png"), nullptr);
    EXPECT_EQ(r.GetImage(L"broken.png"), nullptr);
    EXPECT_EQ(r.GetImage(L"absent.png"), nullptr);
    const std::string lines = log.Finish();
    const auto first = lines.find("broken.png");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(lines.find("broken.png", first + 1), std::string::npos);
    EXPECT_NE(lines.find("absent.png"), std::string::npos);

    std::filesystem::copy_file(ksxtest::SampleSkinDir() + "/icon.png", m_dir + "/icon.png");
    const ksx::Bitmap* icon = r.GetImage(L"icon.png");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->At(0, 0) >> 24, 0u);       // clear corner
    EXPECT_EQ(icon->At(16, 16), 0xFFFFFFFFu);  // white, opaque centre
}

}  // namespace
}  // namespace KSXSkin
