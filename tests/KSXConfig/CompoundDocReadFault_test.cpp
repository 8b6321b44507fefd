// SPDX-License-Identifier: Apache-2.0
// Read errors of the disk under the store: this program replaces read() so
// that reading one chosen file fails with EIO, as a failing disk does.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "KSXConfig/CompoundDoc/CompoundDoc.h"
#include "StoreTestUtil.h"
#include "support/TestEnv.h"

namespace {

std::atomic<bool> g_bFailing{false};
char g_szFailingPath[PATH_MAX] = {};

bool IsFailingFile(int fd) {
    if (!g_bFailing.load())
        return false;
    char szLink[64];
    std::snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", fd);
    char szTarget[PATH_MAX] = {};
    ssize_t n = readlink(szLink, szTarget, sizeof szTarget - 1);
    return n > 0 && std::strcmp(szTarget, g_szFailingPath) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* pBuffer, size_t nBytes) {
    using ReadFunc = ssize_t (*)(int, void*, size_t);
    static ReadFunc pfnRead = reinterpret_cast<ReadFunc>(dlsym(RTLD_NEXT, "read"));
    if (IsFailingFile(fd)) {
        errno = EIO;
        return -1;
    }
    return pfnRead(fd, pBuffer, nBytes);
}

namespace {

using storetest::W;

constexpr wchar_t kPath[] = L"KSX\\ComCfg";

HRESULT Put(const std::wstring& file, const wchar_t* key, const std::string& value) {
    DWORD written = 0;
    return CompoundDoc::SetStreamContext(file.c_str(), kPath, key, value.data(),
                                         static_cast<DWORD>(value.size()), &written);
}

std::string Get(const std::wstring& file, const wchar_t* key, HRESULT* pHr) {
    std::string buffer(256, '\0');
    DWORD read = 0;
    *pHr = CompoundDoc::GetStreamContext(file.c_str(), kPath, key, buffer.data(), 256, &read);
    return SUCCEEDED(*pHr) ? buffer.substr(0, read) : std::string();
}

// One read error must not make a write take the file for a damaged one and
// replace it with a file holding only the new value: the write fails with
// the read error and every value stays.
TEST(CompoundDocReadFault, AReadErrorFailsTheCallAndKeepsTheFile) {
    std::string strDir = ksxtest::UniquePath("eio");
    std::filesystem::create_directories(strDir);
    std::string strFile = std::filesystem::canonical(strDir).string() + "/900.dat";
    std::wstring wFile = W(strFile);
    ASSERT_EQ(Put(wFile, L"skin_type", "blue"), S_OK);
    ASSERT_EQ(Put(wFile, L"other", "kept"), S_OK);
    const std::string before = ksxtest::ReadFile(strFile);

    std::strncpy(g_szFailingPath, strFile.c_str(), sizeof g_szFailingPath - 1);
    g_bFailing = true;
    HRESULT hrWrite = Put(wFile, L"skin_type", "red");
    HRESULT hrRead = E_FAIL;
    Get(wFile, L"other", &hrRead);
    g_bFailing = false;

    EXPECT_EQ(hrWrite, STG_E_READFAULT);
    EXPECT_EQ(hrRead, STG_E_READFAULT);
    EXPECT_TRUE(ksxtest::ReadFile(strFile) == before) << "the file was replaced";
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Get(wFile, L"other", &hr), "kept");
    EXPECT_EQ(Get(wFile, L"skin_type", &hr), "blue");
}

}  // namespace
