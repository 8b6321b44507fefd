// SPDX-License-Identifier: Apache-2.0
// The window-creation trace provider: one provider, two events with no
// payload. Here the events are USDT probes (provider "orlspeedtest") with
// semaphores: a probe counts as enabled while a tracer (bpftrace, perf,
// systemtap) is attached to it, and the enabled test of a trace session then
// runs on the context record as a session would have set it.
#pragma once

#include <cstdint>

namespace ksx_trace {

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

struct EVENT_DESCRIPTOR {
    std::uint16_t Id;
    std::uint8_t Version;
    std::uint8_t Channel;
    std::uint8_t Level;
    std::uint8_t Opcode;
    std::uint16_t Task;
    std::uint64_t Keyword;
};

// {353D3095-9E20-4789-B283-7506B0E98A6B}
inline constexpr GUID kProviderGuid = {
    0x353D3095, 0x9E20, 0x4789, {0xB2, 0x83, 0x75, 0x06, 0xB0, 0xE9, 0x8A, 0x6B}};
// {A8D257D8-C16F-4490-947A-100FD69AE744}, the event class of the classic interface.
inline constexpr GUID kEventClassGuid = {
    0xA8D257D8, 0xC16F, 0x4490, {0x94, 0x7A, 0x10, 0x0F, 0xD6, 0x9A, 0xE7, 0x44}};

inline constexpr EVENT_DESCRIPTOR window_create_start = {5, 0, 16, 4, 1, 3, 0x8000000000000000ull};
inline constexpr EVENT_DESCRIPTOR window_create_stop = {6, 0, 16, 4, 2, 3, 0x8000000000000000ull};

// What a session's enable request leaves behind.
struct TRACE_CONTEXT {
    std::uint64_t RegistrationHandle = 0;
    bool IsEnabled = false;
    std::uint8_t Level = 0;
    bool Classic = false;  // which interface the provider registered with
    // Manifest interface.
    std::uint64_t MatchAnyKeyword = 0;
    std::uint64_t MatchAllKeyword = 0;
    // Classic interface.
    std::uint32_t EnableFlags = 0;
    std::uint64_t Logger = 0;
};

// The enabled test of one event against the context (no lock: the record
// is only stored into by the tracing side).
bool EventEnabled(const TRACE_CONTEXT& context, const EVENT_DESCRIPTOR& event);

bool IsRegistered();
// Registered, a tracer attached to the probe, and the event passes the test.
bool WindowCreateStartEnabled();
bool WindowCreateStopEnabled();
void WriteWindowCreateStart();
void WriteWindowCreateStop();

}  // namespace ksx_trace
