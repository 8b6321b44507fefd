#include "platform/TempFolder.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/TextConv.h"

namespace ksx {

namespace {

// Relative values are to be ignored, as the XDG rules say.
const char* AbsoluteEnv(const char* pszName) {
    const char* psz = std::getenv(pszName);
    return psz != nullptr && psz[0] == '/' ? psz : nullptr;
}

std::wstring WithSlash(std::string str) {
    while (str.size() > 1 && str.back() == '/')
        str.pop_back();
    return NarrowToWide(str == "/" ? str : str + "/");
}

}  // namespace

std::wstring GetUserTempFolder(const std::wstring& strName) {
    if (const char* pszRuntime = AbsoluteEnv("XDG_RUNTIME_DIR"))
        return WithSlash(pszRuntime) + strName + L"/";
    const char* pszTmp = AbsoluteEnv("TMPDIR");
    return WithSlash(pszTmp != nullptr ? pszTmp : "/tmp") + strName + L"-" +
           std::to_wstring(getuid()) + L"/";
}

}  // namespace ksx
