// SPDX-License-Identifier: Apache-2.0
#include "log/KSXTraceProvider.h"

#include <atomic>

#include "platform/TraceProbe.h"

KSX_TRACE_SEMAPHORE(orlspeedtest, window_create_start);
KSX_TRACE_SEMAPHORE(orlspeedtest, window_create_stop);

namespace ksx_trace {

namespace {

// Registered before main by this static object, unregistered at exit.
class Registration {
public:
    Registration() { m_bRegistered.store(true); }
    ~Registration() { m_bRegistered.store(false); }
    bool Registered() const { return m_bRegistered.load(); }

private:
    std::atomic<bool> m_bRegistered{false};
};
Registration g_registration;

// A tracer attached to a probe stands for a session that enabled the
// provider at every level and for every keyword.
TRACE_CONTEXT AttachedContext(bool attached) {
    TRACE_CONTEXT c;
    c.RegistrationHandle = 1;
    c.IsEnabled = attached;
    c.Level = 0;
    c.MatchAnyKeyword = ~0ull;
    c.MatchAllKeyword = 0;
    return c;
}

bool Enabled(bool attached, const EVENT_DESCRIPTOR& event) {
    if (!g_registration.Registered()) {
        return false;
    }
    const TRACE_CONTEXT c = AttachedContext(attached);
    return c.IsEnabled && EventEnabled(c, event);
}

}  // namespace

bool EventEnabled(const TRACE_CONTEXT& context, const EVENT_DESCRIPTOR& event) {
    if (event.Level > context.Level && context.Level != 0) {
        return false;
    }
    if (context.Classic) {
        const auto low = static_cast<std::uint32_t>(event.Keyword);
        return low == 0 || (low & context.EnableFlags) != 0;
    }
    if (event.Keyword == 0) {
        return true;
    }
    return (event.Keyword & context.MatchAnyKeyword) != 0 &&
           (event.Keyword & context.MatchAllKeyword) == context.MatchAllKeyword;
}

bool IsRegistered() {
    return g_registration.Registered();
}

bool WindowCreateStartEnabled() {
    return Enabled(KSX_TRACE_ATTACHED(orlspeedtest, window_create_start), window_create_start);
}

bool WindowCreateStopEnabled() {
    return Enabled(KSX_TRACE_ATTACHED(orlspeedtest, window_create_stop), window_create_stop);
}

void WriteWindowCreateStart() {
    if (WindowCreateStartEnabled()) {
        KSX_TRACE_PROBE(orlspeedtest, window_create_start);
    }
}

void WriteWindowCreateStop() {
    if (WindowCreateStopEnabled()) {
        KSX_TRACE_PROBE(orlspeedtest, window_create_stop);
    }
}

}  // namespace ksx_trace
