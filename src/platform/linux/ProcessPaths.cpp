// SPDX-License-Identifier: Apache-2.0
#include "platform/ProcessPaths.h"

#include <cwchar>
#include <mutex>

#include "platform/AllUsersProfile.h"
#include "platform/Environment.h"
#include "platform/Module.h"
#include "platform/ModulePath.h"

namespace ksx {
namespace {

// One process-wide path: its template, expanded on first use.
class ProcessPath {
public:
    explicit constexpr ProcessPath(const wchar_t* (*folderTemplate)())
        : m_pfnTemplate(folderTemplate) {}

    const wchar_t* Get() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bSet) {
            if (!ExpandFolderTemplate(m_pfnTemplate(), m_szPath))
                m_szPath[0] = L'\0';
            m_bSet = true;
        }
        return m_szPath;
    }

    bool Set(const wchar_t* folderTemplate) {
        wchar_t expanded[MAX_PATH];
        if (folderTemplate == nullptr || !ExpandFolderTemplate(folderTemplate, expanded))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        std::wmemcpy(m_szPath, expanded, MAX_PATH);
        m_bSet = true;
        return true;
    }

private:
    // Chosen on first use: whether ALLUSERSPROFILE is explicit is known only
    // once the environment is read.
    const wchar_t* (*m_pfnTemplate)();
    std::mutex m_mutex;
    bool m_bSet = false;
    wchar_t m_szPath[MAX_PATH] = {};
};

ProcessPath g_configFolder(ConfigFolderTemplate);

// Linked into every program that uses a process-wide path, so the profile
// variable is there before threads start.
[[maybe_unused]] const bool g_bProfileReady = (EnsureAllUsersProfile(), true);

}  // namespace

bool ExpandFolderTemplate(const wchar_t* folderTemplate, wchar_t (&out)[MAX_PATH]) {
    out[0] = L'\0';
    if (folderTemplate == nullptr)
        return false;
    EnsureAllUsersProfile();
    const DWORD needed = ExpandEnvironmentStringsW(folderTemplate, out, MAX_PATH);
    if (needed == 0 || needed > MAX_PATH) {
        out[0] = L'\0';
        return false;
    }
    const std::size_t length = std::wcslen(out);
    if (length > 0 && out[length - 1] == L'/')
        return true;
    if (length + 1 >= MAX_PATH) {
        out[0] = L'\0';
        return false;
    }
    out[length] = L'/';
    out[length + 1] = L'\0';
    return true;
}

const wchar_t* ConfigFolder() {
    return g_configFolder.Get();
}

bool SetConfigFolder(const wchar_t* folderTemplate) {
    return g_configFolder.Set(folderTemplate);
}

const wchar_t* CrashToolPath() {
    static wchar_t path[MAX_PATH] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        std::wstring dir = GetExecutableDir();
        std::wstring full = dir + ModuleFileName(kCrashToolName);
        if (!dir.empty() && full.size() < MAX_PATH)
            std::wmemcpy(path, full.c_str(), full.size() + 1);
    });
    return path;
}

}  // namespace ksx
