// SPDX-License-Identifier: Apache-2.0
#include "platform/ProcessList.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cwctype>

#include "platform/TextConv.h"

namespace ksx {

namespace {

constexpr wchar_t kDeleted[] = L" (deleted)";
constexpr wchar_t kExeSuffix[] = L".exe";

bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix, std::size_t length) {
    if (text.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::towlower(static_cast<wint_t>(text[text.size() - length + i])) !=
            std::towlower(static_cast<wint_t>(suffix[i])))
            return false;
    }
    return true;
}

// A /proc entry name that is a process id, or 0.
DWORD PidOfEntry(const char* name) {
    char* end = nullptr;
    unsigned long pid = std::strtoul(name, &end, 10);
    if (end == name || *end != '\0' || pid == 0 || pid > 0x7FFFFFFFul)
        return 0;
    return static_cast<DWORD>(pid);
}

}  // namespace

std::wstring ImageNameOfExeLink(const std::wstring& strTarget) {
    std::wstring path = strTarget;
    constexpr std::size_t kDeletedLength = sizeof kDeleted / sizeof(wchar_t) - 1;
    if (path.size() > kDeletedLength &&
        path.compare(path.size() - kDeletedLength, kDeletedLength, kDeleted) == 0)
        path.resize(path.size() - kDeletedLength);
    std::size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring ImageFileName(const std::wstring& strLogicalName) {
    constexpr std::size_t kSuffixLength = sizeof kExeSuffix / sizeof(wchar_t) - 1;
    if (strLogicalName.size() > kSuffixLength &&
        EndsWithNoCase(strLogicalName, kExeSuffix, kSuffixLength))
        return strLogicalName.substr(0, strLogicalName.size() - kSuffixLength);
    return strLogicalName;
}

std::vector<ProcessImage> ListProcessImages() {
    std::vector<ProcessImage> out;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return out;
    while (dirent* entry = ::readdir(proc)) {
        DWORD pid = PidOfEntry(entry->d_name);
        if (pid == 0)
            continue;
        std::string link = std::string("/proc/") + entry->d_name + "/exe";
        char target[PATH_MAX];
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        std::wstring name =
            ImageNameOfExeLink(NarrowToWide(std::string_view(target, static_cast<std::size_t>(n))));
        if (!name.empty())
            out.push_back(ProcessImage{pid, std::move(name)});
    }
    ::closedir(proc);
    return out;
}

}  // namespace ksx
