// SPDX-License-Identifier: Apache-2.0
#include "platform/Time.h"

#include <cerrno>
#include <ctime>

namespace {

std::uint64_t MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

std::int64_t _time64(std::int64_t* now) {
    const auto seconds = static_cast<std::int64_t>(std::time(nullptr));
    if (now != nullptr)
        *now = seconds;
    return seconds;
}

void GetLocalTime(SYSTEMTIME* out) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    out->wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
    out->wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    out->wDay = static_cast<std::uint16_t>(local.tm_mday);
    out->wHour = static_cast<std::uint16_t>(local.tm_hour);
    out->wMinute = static_cast<std::uint16_t>(local.tm_min);
    out->wSecond = static_cast<std::uint16_t>(local.tm_sec);
    out->wMilliseconds = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
}

DWORD GetTickCount() {
    return ksx::TickFromNanoseconds(MonotonicNanoseconds());
}

DWORD timeGetTime() {
    return ksx::TickFromNanoseconds(MonotonicNanoseconds());
}

void Sleep(DWORD milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
    // Sleep the whole time even when a signal interrupts the wait.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
