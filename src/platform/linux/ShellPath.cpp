// SPDX-License-Identifier: Apache-2.0
#include "platform/ShellPath.h"

#include <sys/stat.h>

#include "platform/TextConv.h"

BOOL PathFileExistsW(const wchar_t* path) {
    if (path == nullptr || *path == L'\0')
        return 0;
    struct stat st {};
    if (stat(ksx::WideToNarrow(path).c_str(), &st) != 0)
        return 0;
    return S_ISREG(st.st_mode) ? 1 : 0;
}
