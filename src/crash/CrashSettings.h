// SPDX-License-Identifier: Apache-2.0
// What InstallCrashHandler leaves for the handlers: written once at
// installation, before the handlers can run, and only read afterwards.
#pragma once

#include <cstdint>

#include "crash/CrashHandler.h"

struct CrashSettings {
    bool bInstalled = false;
    bool bSilent = false;
    PFN_CRASH_PRE_HANDLER pfnPreHandler = nullptr;
    PFN_CRASH_PRE_REPORT_FILTER pfnPreReportFilter = nullptr;
    void* pFilterArg = nullptr;
    CrashHandlerRecord* pRecord = nullptr;
    std::uint64_t ullProcessStartBootNs = 0;
};

CrashSettings& GetCrashSettings();
