// SPDX-License-Identifier: Apache-2.0
#include "platform/DebugOutput.h"

#include <cstdio>
#include <cstring>

void OutputDebugStringA(const char* text) {
    // A debugger shows each text as an entry of its own; on a terminal that
    // is a line, whether or not the text brings its own line end.
    std::size_t length = std::strlen(text);
    std::fputs(text, stderr);
    if (length == 0 || text[length - 1] != '\n')
        std::fputc('\n', stderr);
    std::fflush(stderr);
}
