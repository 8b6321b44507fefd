// SPDX-License-Identifier: Apache-2.0
// Facts about the running process that a crash description records. The
// ones marked signal-safe may be called from a crash handler.
#pragma once

#include <cstdint>
#include <string>

namespace ksx {

// When this process started, in nanoseconds of the boot clock (which counts
// suspended time too); 0 when unknown. Reads /proc: not signal-safe.
std::uint64_t ProcessStartBootNs();
// The boot clock now, in nanoseconds (signal-safe).
std::uint64_t BootClockNs();

// Address space this process can still map: the smaller of its address-space
// limit and the top of the user address space, less what it has mapped; 0
// when it cannot be read (signal-safe).
std::uint64_t AvailableVirtualMemory();

// The calling thread's thread pointer, where its thread control block and
// thread-local data start (signal-safe).
std::uint64_t CurrentThreadBlock();

// The address of the dynamic linker's debugger rendezvous, from which a
// reader finds every loaded module of the process.
std::uint64_t LoaderBlockAddress();

enum class ModuleOfAddress { None, Executable, Library };

// The loaded module that holds address: for a library also its path and the
// address's offset from the module's start.
ModuleOfAddress FindModuleOfAddress(const void* address, std::wstring* pPath,
                                    std::uint64_t* pOffset);

}  // namespace ksx
