// SPDX-License-Identifier: Apache-2.0
// The crashed thread's call chain, unwound from the registers saved in the
// crash block through the modules' call-frame information, and each frame
// put into words: module, function, source line where debug data has them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CCrashProcessReader.h"
#include "crash/CrashLayout.h"

struct CrashFrame {
    std::uint64_t ullDepth = 0;   // 0 for the innermost frame
    std::uint64_t ullRepeat = 1;  // the same frame this many times in a row
    std::uint64_t ullPc = 0;
    std::string strModule;  // path of the module, empty when none holds the address
    std::uint64_t ullModuleOffset = 0;
    std::string strFunction;  // demangled, empty when unknown
    std::uint64_t ullFunctionOffset = 0;
    std::string strSource;  // "file:line", empty when unknown
};

struct CrashModule {
    std::uint64_t ullStart = 0;
    std::uint64_t ullEnd = 0;
    std::string strPath;
};

struct CrashUnwind {
    // The frames shown, innermost first; a run of one frame repeated (deep
    // recursion) is one entry. Between the first kCrashHeadFrames entries
    // and the last kCrashTailFrames, ullLeftOut frames may be left out.
    std::vector<CrashFrame> frames;
    std::size_t unLeftOutAfter = 0;  // entries before the gap
    std::uint64_t ullLeftOut = 0;
    bool bTruncated = false;  // the walk stopped after kMaxCrashWalk frames
    std::vector<CrashModule> modules;
    std::string strProblem;   // why the chain ends early, if known
};

inline constexpr std::size_t kCrashHeadFrames = 48;
inline constexpr std::size_t kCrashTailFrames = 16;
inline constexpr std::uint64_t kMaxCrashWalk = 200000;

CrashUnwind UnwindCrashedThread(CCrashProcessReader& reader, std::uint32_t unThreadId,
                                const CrashCpuContext& context);
