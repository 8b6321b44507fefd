// SPDX-License-Identifier: Apache-2.0
#include "CrashBacktrace.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>

#include <cstdlib>

#include "CCrashFrameList.h"

namespace {

struct UnwindState {
    CCrashProcessReader* pReader;
    pid_t tid;
    const CrashCpuContext* pContext;
    Dwfl* pDwfl;
    CCrashFrameList* pFrames;
};

pid_t NextThread(Dwfl*, void* arg, void** threadArg) {
    auto* state = static_cast<UnwindState*>(arg);
    if (*threadArg != nullptr)
        return 0;
    *threadArg = state;
    return state->tid;
}

bool MemoryRead(Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void* arg) {
    auto* state = static_cast<UnwindState*>(arg);
    return state->pReader->Read(address, result, sizeof *result);
}

bool SetInitialRegisters(Dwfl_Thread* thread, void* threadArg) {
    const auto* state = static_cast<UnwindState*>(threadArg);
    const std::uint64_t* g = state->pContext->gregs;
    // The DWARF numbering of x86-64: rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp,
    // r8 to r15, then the return address column (the instruction pointer).
    Dwarf_Word regs[17] = {
        g[CRASH_REG_RAX], g[CRASH_REG_RDX], g[CRASH_REG_RCX], g[CRASH_REG_RBX],
        g[CRASH_REG_RSI], g[CRASH_REG_RDI], g[CRASH_REG_RBP], g[CRASH_REG_RSP],
        g[CRASH_REG_R8],  g[CRASH_REG_R9],  g[CRASH_REG_R10], g[CRASH_REG_R11],
        g[CRASH_REG_R12], g[CRASH_REG_R13], g[CRASH_REG_R14], g[CRASH_REG_R15],
        g[CRASH_REG_RIP]};
    return dwfl_thread_state_registers(thread, 0, 17, regs);
}

const Dwfl_Thread_Callbacks kThreadCallbacks = {
    &NextThread, nullptr, &MemoryRead, &SetInitialRegisters, nullptr, nullptr};

std::string Demangle(const char* name) {
    int status = -1;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && readable != nullptr ? readable : name;
    std::free(readable);
    return out;
}

CrashFrame Describe(Dwfl* dwfl, Dwarf_Addr pc, bool isActivation) {
    CrashFrame frame;
    frame.ullPc = pc;
    // A return address points after the call; the call itself is one before.
    Dwarf_Addr lookup = isActivation || pc == 0 ? pc : pc - 1;
    Dwfl_Module* module = dwfl_addrmodule(dwfl, lookup);
    if (module == nullptr)
        return frame;
    Dwarf_Addr start = 0;
    const char* mainFile = nullptr;
    const char* name = dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr,
                                        &mainFile, nullptr);
    frame.strModule = mainFile != nullptr ? mainFile : (name != nullptr ? name : "");
    frame.ullModuleOffset = pc - start;
    GElf_Off offset = 0;
    GElf_Sym sym;
    const char* symbol =
        dwfl_module_addrinfo(module, lookup, &offset, &sym, nullptr, nullptr, nullptr);
    if (symbol != nullptr) {
        frame.strFunction = Demangle(symbol);
        frame.ullFunctionOffset = offset + (lookup != pc ? 1 : 0);
    }
    if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
        int lineNo = 0;
        const char* file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr);
        if (file != nullptr)
            frame.strSource = std::string(file) + ":" + std::to_string(lineNo);
    }
    return frame;
}

int OnFrame(Dwfl_Frame* dwflFrame, void* arg) {
    auto* state = static_cast<UnwindState*>(arg);
    Dwarf_Addr pc = 0;
    bool isActivation = false;
    if (!dwfl_frame_pc(dwflFrame, &pc, &isActivation))
        return DWARF_CB_ABORT;
    bool more = state->pFrames->Add(pc, [&] { return Describe(state->pDwfl, pc, isActivation); });
    return more ? DWARF_CB_OK : DWARF_CB_ABORT;
}

int OnModule(Dwfl_Module* module, void**, const char* name, Dwarf_Addr start, void* arg) {
    auto* result = static_cast<CrashUnwind*>(arg);
    Dwarf_Addr end = 0;
    const char* mainFile = nullptr;
    dwfl_module_info(module, nullptr, nullptr, &end, nullptr, nullptr, &mainFile, nullptr);
    result->modules.push_back({start, end, mainFile != nullptr ? mainFile : name});
    return DWARF_CB_OK;
}

}  // namespace

CrashUnwind UnwindCrashedThread(CCrashProcessReader& reader, std::uint32_t unThreadId,
                                const CrashCpuContext& context) {
    CrashUnwind result;
    static char* debugInfoPath = nullptr;
    static const Dwfl_Callbacks callbacks = {&dwfl_linux_proc_find_elf,
                                             &dwfl_standard_find_debuginfo, nullptr,
                                             &debugInfoPath};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (dwfl == nullptr) {
        result.strProblem = "no unwinder";
        return result;
    }
    CCrashFrameList frames;
    UnwindState state{&reader, static_cast<pid_t>(unThreadId), &context, dwfl, &frames};
    if (dwfl_linux_proc_report(dwfl, reader.Pid()) != 0 ||
        dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
        result.strProblem = "the module list of the process cannot be read";
    } else {
        dwfl_getmodules(dwfl, &OnModule, &result, 0);
        if (!dwfl_attach_state(dwfl, nullptr, reader.Pid(), &kThreadCallbacks, &state)) {
            result.strProblem = dwfl_errmsg(-1);
        } else if (dwfl_getthread_frames(dwfl, state.tid, &OnFrame, &state) != 0) {
            const char* why = dwfl_errmsg(-1);
            result.strProblem = why != nullptr ? why : "";
        }
    }
    frames.Finish(&result);
    if (result.bTruncated)
        result.strProblem.clear();
    if (result.frames.empty())
        result.frames.push_back(Describe(dwfl, context.gregs[CRASH_REG_RIP], true));
    dwfl_end(dwfl);
    return result;
}
