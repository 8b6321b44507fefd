// SPDX-License-Identifier: Apache-2.0
// Static trace points (USDT) for tracers such as bpftrace or perf: the one
// place that includes <sys/sdt.h>.
#pragma once

// Semaphores make "is a tracer attached" one load of a counter the tracer
// raises; without them every probe would be taken as enabled.
#define _SDT_HAS_SEMAPHORES 1
#include <sys/sdt.h>

// Defines the semaphore of probe name of provider (at namespace scope, once).
#define KSX_TRACE_SEMAPHORE(provider, name)                                  \
    __extension__ unsigned short provider##_##name##_semaphore               \
        __attribute__((unused)) __attribute__((section(".probes")))

// True while a tracer is attached to the probe.
#define KSX_TRACE_ATTACHED(provider, name) (provider##_##name##_semaphore != 0)

// Fires the probe (no arguments).
#define KSX_TRACE_PROBE(provider, name) STAP_PROBE(provider, name)
