// SPDX-License-Identifier: Apache-2.0
#include "FileSignChk/LoadSignedLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FileSignChk/SelfProtectPolicy.h"
#include "FileSignChk/SignLayout.h"
#include "SignFile.h"
#include "SignFixture.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

using namespace ksxtest;
namespace fs = std::filesystem;

namespace {

using AnswerFn = int (*)();

std::wstring W(const std::string& s) {
    return ksx::NarrowToWide(s);
}

fs::path BuiltLibrary() {
    return fs::path(ksx::WideToNarrow(ksx::GetExecutableDir())) / "libKSXSignTest.so";
}

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The library as the linker wrote it, before any signature.
Bytes UnsignedLibrary() {
    Bytes image = ReadBytes(BuiltLibrary());
    if (image.size() > 136) {
        const std::uint8_t* trailer = &image[image.size() - 8];
        std::uint32_t complement = ksx_sign::ReadLe32(trailer),
                      address = ksx_sign::ReadLe32(trailer + 4);
        if (ksx_sign::AddressWordsValid(complement, address) && address + 136 == image.size())
            image.resize(address);
    }
    return image;
}

int CallAnswer(HMODULE module) {
    auto fn = reinterpret_cast<AnswerFn>(GetProcAddress(module, "KSXSignTestAnswer"));
    return fn != nullptr ? fn() : -1;
}

class LoadSignedLibraryTest : public SignFixture {
protected:
    void TearDown() override {
        ksx_sign::SetSelfProtectForTesting(-1);
        SignFixture::TearDown();
    }
};

TEST_F(LoadSignedLibraryTest, LibrarySignedByTheBuildLoadsWithSelfProtectOn) {
    if (!KSX_SIGNED_AT_BUILD)
        GTEST_SKIP() << "this build has no private key and signs nothing";
    ksx_sign::SetVerifyKeyForTesting(nullptr);  // the program's own key
    ksx_sign::SetSelfProtectForTesting(1);
    LogCapture capture;
    HMODULE module = LoadSignedLibrary(L"KSXSignTest.dll", false);
    std::string log = capture.Finish();
    ASSERT_NE(module, nullptr) << log;
    EXPECT_EQ(CallAnswer(module), 42);
    EXPECT_NE(log.find("Success: File(" + BuiltLibrary().string() + ") Signed"), std::string::npos)
        << log;
}

TEST_F(LoadSignedLibraryTest, SelfProtectDecidesWhetherTheSignatureCounts) {
    Bytes signedImage = Signed(UnsignedLibrary());
    Bytes tampered = signedImage;
    tampered[signedImage.size() / 2] ^= 0x01;  // inside the region
    struct Row {
        const char* name;
        const Bytes* image;
        int selfProtect;
        bool loads;
    } rows[] = {
        {"signed, on", &signedImage, 1, true},
        {"tampered, on", &tampered, 1, false},
        {"unsigned, on", nullptr, 1, false},
        {"unsigned, off", nullptr, 0, true},
    };
    Bytes unsignedImage = UnsignedLibrary();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path =
            WriteTemp(row.image != nullptr ? *row.image : unsignedImage, "libKSXSignTest");
        ksx_sign::SetSelfProtectForTesting(row.selfProtect);
        HMODULE module = LoadSignedLibrary(W(path).c_str(), false);
        if (row.loads) {
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(CallAnswer(module), 42);
        } else {
            EXPECT_EQ(module, nullptr);
        }
    }
}

TEST_F(LoadSignedLibraryTest, SystemModulesAreNeverChecked) {
    HMODULE module = LoadLibraryChecked(L"libc.so.6", true, true);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "malloc"), nullptr);
}

TEST_F(LoadSignedLibraryTest, ASignedFileThatIsNoLibraryGivesNull) {
    std::string path = WriteTemp(Signed(MakeElf(4096)), "libNotALibrary");
    EXPECT_EQ(LoadLibraryChecked(W(path).c_str(), false, true), nullptr);
}

TEST(ResolveModulePath, FirstExistingCandidateWins) {
    const std::wstring exeDir = ksx::GetExecutableDir();
    const std::string existing = WriteTemp(Bytes(10, 0), "present");
    // A drive-letter name that names no file falls through to the folder rule,
    // which takes the whole name inside the executable's folder.
    const std::wstring driveName =
        L"C:\\ksx-test-" + W(std::to_string(::getpid())) + L"\\KSXNet.dll";
    const fs::path inExeDir = fs::path(ksx::WideToNarrow(exeDir + driveName));
    { std::ofstream(inExeDir) << "x"; }

    struct Row {
        std::wstring name;
        bool system;
        bool found;
        std::wstring path;
    } rows[] = {
        {L"", false, false, L""},
        {W(existing), false, true, W(existing)},
        {W(existing), true, true, W(existing)},
        {W(existing + ".missing"), false, false, L""},
        {driveName, false, true, exeDir + driveName},
        {L"KSXSignTest.dll", false, true, exeDir + L"libKSXSignTest.so"},
        {L"KSXSignTest.DLL", false, true, exeDir + L"libKSXSignTest.so"},
        {L"KSXSignTest.dll", true, false, L""},
        {L"KSXNoSuchModule.dll", false, false, L""},
        {L"libc.so.6", true, true, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ksx::WideToNarrow(row.name) + (row.system ? " (system)" : ""));
        std::wstring path = L"unchanged";
        EXPECT_EQ(ResolveModulePath(row.name.c_str(), row.system, path), row.found);
        if (!row.found) {
            EXPECT_EQ(path, L"unchanged");
        } else if (!row.path.empty()) {
            EXPECT_EQ(path, row.path);
        } else {
            // The system library folders: the multiarch folder, then /usr/lib.
            EXPECT_EQ(path.rfind(L"/usr/lib/", 0), 0u) << ksx::WideToNarrow(path);
        }
    }
    fs::remove(inExeDir);
}

}  // namespace
