// SPDX-License-Identifier: Apache-2.0
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

// Runs fn with standard error sent to a temporary file and returns what it
// wrote there.
template <typename Fn>
std::string CaptureStderr(Fn fn) {
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    fn();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

// Log texts come with and without their own line end; each must stay an
// entry of its own rather than run into the next one.
TEST(DebugOutputTest, EachTextIsOneLine) {
    std::string text = CaptureStderr([] {
        OutputDebugStringA("first without a line end");
        OutputDebugStringA("second with one\n");
        OutputDebugStringA("");
        OutputDebugStringA("last");
    });
    EXPECT_EQ(text, "first without a line end\nsecond with one\n\nlast\n");
}

}  // namespace
