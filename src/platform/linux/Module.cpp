// SPDX-License-Identifier: Apache-2.0
#include "platform/Module.h"

#include <dlfcn.h>

#include <cerrno>
#include <cwctype>

#include "platform/TextConv.h"

namespace {

thread_local std::string t_lastLoadError;

}  // namespace

HMODULE LoadLibraryW(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') {
        errno = EINVAL;
        return nullptr;
    }
    std::string narrow = ksx::WideToNarrow(path);
    // A name without a slash would make dlopen search the library path;
    // callers hand a resolved path, so it is taken as one.
    if (narrow.find('/') == std::string::npos)
        narrow.insert(0, "./");
    void* handle = dlopen(narrow.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        t_lastLoadError = why != nullptr ? why : "unknown loader error";
        errno = t_lastLoadError.find("No such file") != std::string::npos ? ENOENT : EINVAL;
    }
    return handle;
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr)
        return nullptr;
    dlerror();
    return dlsym(module, name);
}

namespace ksx {

std::wstring ModuleFileName(const std::wstring& logicalName) {
    if (logicalName.find_first_of(L"/\\:") != std::wstring::npos)
        return logicalName;
    if (logicalName.size() <= 4)
        return logicalName;
    std::wstring ext = logicalName.substr(logicalName.size() - 4);
    for (wchar_t& c : ext)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    std::wstring stem = logicalName.substr(0, logicalName.size() - 4);
    if (ext == L".exe")
        return stem;
    if (ext != L".dll")
        return logicalName;
    return L"lib" + stem + L".so";
}

std::string LastLoadError() {
    return t_lastLoadError;
}

}  // namespace ksx
