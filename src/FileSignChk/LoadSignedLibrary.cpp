// SPDX-License-Identifier: Apache-2.0
#include "FileSignChk/LoadSignedLibrary.h"

#include "FileSignChk/FileSignChk.h"
#include "FileSignChk/SelfProtectPolicy.h"
#include "platform/ModulePath.h"
#include "platform/ShellPath.h"
#include "platform/SystemFolders.h"

namespace {

bool IsAbsoluteName(const std::wstring& name) {
    return (name.size() >= 2 && name[1] == L':') || name[0] == L'/';
}

std::wstring Folder(UINT (*query)(wchar_t*, UINT)) {
    wchar_t buffer[MAX_PATH];
    UINT len = query(buffer, MAX_PATH);
    if (len == 0 || len >= MAX_PATH)
        return {};
    return std::wstring(buffer, len);
}

bool Candidate(const std::wstring& path, std::wstring& strPath) {
    if (path.empty() || !PathFileExistsW(path.c_str()))
        return false;
    strPath = path;
    return true;
}

}  // namespace

bool ResolveModulePath(const wchar_t* pszModuleName, bool bSystemModule, std::wstring& strPath) {
    if (pszModuleName == nullptr || *pszModuleName == L'\0')
        return false;
    const std::wstring name(pszModuleName);
    if (IsAbsoluteName(name) && Candidate(name, strPath))
        return true;
    const std::wstring file = ksx::ModuleFileName(name);
    if (!bSystemModule) {
        std::wstring dir = ksx::GetExecutableDir();
        return !dir.empty() && Candidate(dir + file, strPath);
    }
    for (auto query : {&utils::GetSystemDirectoryW, &utils::GetWindowsDirectoryW}) {
        std::wstring dir = Folder(query);
        if (!dir.empty() && Candidate(dir + L"/" + file, strPath))
            return true;
    }
    return false;
}

HMODULE LoadLibraryChecked(const wchar_t* pszModuleName, bool bSystemModule, bool bVerify) {
    std::wstring path;
    if (!ResolveModulePath(pszModuleName, bSystemModule, path))
        return nullptr;
    if (bVerify && !bSystemModule && !FileSignChk(path.c_str()))
        return nullptr;
    return LoadLibraryW(path.c_str());
}

HMODULE LoadSignedLibrary(const wchar_t* pszModuleName, bool bSystemModule) {
    return LoadLibraryChecked(pszModuleName, bSystemModule, ksx_sign::IsSelfProtectOn());
}
