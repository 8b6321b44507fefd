// SPDX-License-Identifier: Apache-2.0
#include "platform/TempFolder.h"

#include <cstdlib>

#include "platform/AllUsersProfile.h"
#include "platform/TextConv.h"

namespace ksx {

namespace {

std::string WithoutSlash(std::string str) {
    while (str.size() > 1 && str.back() == '/')
        str.pop_back();
    return str == "/" ? std::string() : str;
}

}  // namespace

std::wstring GetUserTempFolder(const std::wstring& strName) {
    // Relative values are to be ignored, as the XDG rules say.
    const char* pszCache = std::getenv("XDG_CACHE_HOME");
    std::string strCache = pszCache != nullptr && pszCache[0] == '/'
                               ? WithoutSlash(pszCache)
                               : WithoutSlash(UserHomeFolder()) + "/.cache";
    return NarrowToWide(strCache + "/orlspeedtest/") + strName + L"/";
}

}  // namespace ksx
