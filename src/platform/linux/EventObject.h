// SPDX-License-Identifier: Apache-2.0
// What SetEvent and ResetEvent act on: the events of this process and the
// named events shared between processes.
#pragma once

#include "platform/Handle.h"

namespace ksx {

class IEventObject : public KernelObject {
public:
    virtual void Set(bool bSet) = 0;
};

// A named event for CreateEventW; null with the last error set.
HANDLE CreateNamedEvent(const wchar_t* name, bool bInitialState);

}  // namespace ksx
