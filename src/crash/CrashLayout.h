// SPDX-License-Identifier: Apache-2.0
// The two records a crash hands to the bug-report tool, in their Linux x86-64
// form. The program writes them and the tool reads them out of the crashed
// process, so both take the layout from here. Field order follows the
// records of the 32-bit Windows form: addresses are 64-bit, the exception
// record is the signal's siginfo_t, the thread context is the general
// registers and the FXSAVE area of the signal's ucontext_t. docs/crash.md
// maps every field.
#pragma once

#include <cstddef>
#include <cstdint>

// The exit code of a crashed process; the kernel keeps its low 8 bits (52).
inline constexpr std::uint32_t CRASH_EXIT_CODE = 4660;

// Exception codes raised in software, in place of a signal number.
inline constexpr std::uint32_t CRASH_CODE_INVALID_PARAMETER = 0xE0000001;
inline constexpr std::uint32_t CRASH_CODE_PURE_CALL = 0xE0000002;
inline constexpr std::uint32_t CRASH_CODE_TERMINATE = 0xE0000003;

// Handler kinds.
inline constexpr std::uint32_t CRASH_KIND_PRE_HANDLER = 0;
inline constexpr std::uint32_t CRASH_KIND_FILTER = 1;

// Characters of the module path field, the terminating zero included.
inline constexpr std::size_t CRASH_MODULE_PATH_CHARS = 260;
inline constexpr std::size_t CRASH_STRING_COUNT = 5;

// One record per process, written once at installation. The five UTF-16
// strings follow the fixed part, each with its terminating zero, in the
// order program name, second program name, module path given by the
// caller, command line, path of the running executable.
struct CrashHandlerRecord {
    std::uint32_t unSize;              // the fixed part plus the strings, in bytes
    std::uint32_t unReserved04;
    std::uint64_t ullStackBase;        // 0: reserved for a thread that overflowed its stack
    std::uint64_t ullStackLimit;       // 0: reserved for that thread's stack limit
    std::uint32_t unProcessId;
    std::uint32_t unInstallThreadId;
    std::uint32_t unReserved20;
    std::uint32_t unOptionB;
    std::uint64_t ullLoaderBlock;      // the dynamic linker's rendezvous (r_debug)
    std::uint32_t unOptionA;
    char16_t szModulePath[CRASH_MODULE_PATH_CHARS];  // module of the reporting address
    std::uint32_t unReserved23C;
    std::uint64_t ullModuleOffset;     // the reporting address inside it; 1 for "the executable"
    std::uint8_t reserved248[120];
    std::uint32_t unStringOffset[CRASH_STRING_COUNT];  // from the record's start
    std::uint16_t usVersionMajor;
    std::uint16_t usVersionMinor;
    std::uint32_t unBuild;
    std::uint8_t ucToolFlag1;          // 0 or 1
    std::uint8_t ucToolFlag2;          // 0 or 1
    std::uint8_t reserved2DE[2];
    std::uint32_t unProduct;
    std::uint32_t unOne;               // always 1
    std::uint8_t reserved2E8[120];
};

inline constexpr std::size_t CRASH_RECORD_FIXED_SIZE = 0x360;
static_assert(sizeof(CrashHandlerRecord) == CRASH_RECORD_FIXED_SIZE);
static_assert(offsetof(CrashHandlerRecord, unProcessId) == 0x018);
static_assert(offsetof(CrashHandlerRecord, ullLoaderBlock) == 0x028);
static_assert(offsetof(CrashHandlerRecord, szModulePath) == 0x034);
static_assert(offsetof(CrashHandlerRecord, ullModuleOffset) == 0x240);
static_assert(offsetof(CrashHandlerRecord, unStringOffset) == 0x2C0);
static_assert(offsetof(CrashHandlerRecord, usVersionMajor) == 0x2D4);
static_assert(offsetof(CrashHandlerRecord, ucToolFlag1) == 0x2DC);
static_assert(offsetof(CrashHandlerRecord, unProduct) == 0x2E0);

// The general registers in the order of the ucontext_t's gregs.
enum CrashRegister : std::size_t {
    CRASH_REG_R8, CRASH_REG_R9, CRASH_REG_R10, CRASH_REG_R11, CRASH_REG_R12, CRASH_REG_R13,
    CRASH_REG_R14, CRASH_REG_R15, CRASH_REG_RDI, CRASH_REG_RSI, CRASH_REG_RBP, CRASH_REG_RBX,
    CRASH_REG_RDX, CRASH_REG_RAX, CRASH_REG_RCX, CRASH_REG_RSP, CRASH_REG_RIP, CRASH_REG_EFL,
    CRASH_REG_CSGSFS, CRASH_REG_ERR, CRASH_REG_TRAPNO, CRASH_REG_OLDMASK, CRASH_REG_CR2,
    CRASH_REG_COUNT
};

struct CrashCpuContext {
    std::uint64_t gregs[CRASH_REG_COUNT];
    std::uint8_t fpstate[512];  // FXSAVE layout
};
static_assert(sizeof(CrashCpuContext) == 696);

// In place of the exception pointers: where the signal frame keeps the
// siginfo_t and the ucontext_t, in the crashed process.
struct CrashExceptionPointers {
    std::uint64_t ullSigInfo;
    std::uint64_t ullContext;
};

inline constexpr std::size_t CRASH_MESSAGE_BYTES = 2048;

// Built on the crash handler's stack for one crash; the tool gets its
// address on its command line.
struct CrashInfoBlock {
    std::uint32_t unThreadId;           // kernel thread id of the crashing thread
    std::uint32_t unReserved04;
    std::uint64_t ullThreadBlock;       // its thread pointer
    std::uint32_t unReportCount;        // 1 for the first report of the thread
    std::uint32_t unReserved14;
    std::uint64_t ullRunTimeUs;         // now minus the process start, 0 if the clock is earlier
    std::uint32_t unKind;               // CRASH_KIND_
    std::uint32_t unReserved24;
    std::uint8_t sigInfo[128];          // the signal's siginfo_t
    CrashCpuContext context;            // the interrupted thread's registers
    std::uint64_t ullExceptionPointers;  // address of a CrashExceptionPointers
    std::uint64_t ullHandlerRecord;     // address of the CrashHandlerRecord
    std::uint32_t unReserved370;
    std::uint32_t unReserved374;
    std::uint64_t ullAvailVirtual;      // bytes, 0 if it cannot be read
    // Added in this form: what the Windows form carries in its exception record.
    std::uint32_t unCode;               // signal number, or a CRASH_CODE_
    std::uint32_t unFlags;              // 1: the fault cannot be resumed
    std::uint64_t ullFaultAddress;      // the instruction that faulted or raised
    char szMessage[CRASH_MESSAGE_BYTES];  // UTF-8, zero-terminated: the raised text
};

static_assert(offsetof(CrashInfoBlock, unKind) == 0x020);
static_assert(offsetof(CrashInfoBlock, sigInfo) == 0x028);
static_assert(offsetof(CrashInfoBlock, context) == 0x0A8);
static_assert(offsetof(CrashInfoBlock, ullExceptionPointers) == 0x360);
static_assert(offsetof(CrashInfoBlock, ullAvailVirtual) == 0x378);
static_assert(offsetof(CrashInfoBlock, unCode) == 0x380);
static_assert(offsetof(CrashInfoBlock, szMessage) == 0x390);
static_assert(sizeof(CrashInfoBlock) == 0x390 + CRASH_MESSAGE_BYTES);
