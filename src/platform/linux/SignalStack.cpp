// SPDX-License-Identifier: Apache-2.0
#include "platform/SignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ksx {
namespace {

// A guard page below the stack turns a handler that overruns it into a
// fault of its own instead of a write into whatever lies below.
class CThreadAltStack {
public:
    ~CThreadAltStack() { Release(); }

    bool Set(std::size_t size) {
        Release();
        long page = sysconf(_SC_PAGESIZE);
        std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
        void* base =
            mmap(nullptr, size + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return false;
        mprotect(base, guard, PROT_NONE);
        stack_t ss{};
        ss.ss_sp = static_cast<char*>(base) + guard;
        ss.ss_size = size;
        ss.ss_flags = 0;
        if (sigaltstack(&ss, nullptr) != 0) {
            munmap(base, size + guard);
            return false;
        }
        m_pBase = base;
        m_size = size + guard;
        m_pStack = ss.ss_sp;
        return true;
    }

private:
    void Release() {
        if (m_pBase == nullptr)
            return;
        // Only undo what is still ours: the thread may have set another one.
        stack_t cur{};
        if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == m_pStack &&
            (cur.ss_flags & SS_ONSTACK) == 0) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(m_pBase, m_size);
        m_pBase = nullptr;
    }

    void* m_pBase = nullptr;
    void* m_pStack = nullptr;
    std::size_t m_size = 0;
};

}  // namespace

std::size_t AltSignalStackSize() {
    // 64 KiB holds the crash handler's own frame, its crash block and the
    // kernel's signal frame even with the largest register state.
    constexpr std::size_t kMin = 64 * 1024;
    long sys = sysconf(_SC_SIGSTKSZ);
    std::size_t size = sys > 0 ? static_cast<std::size_t>(sys) : 0;
    return size > kMin ? size : kMin;
}

bool HasAltSignalStack() {
    stack_t cur{};
    return sigaltstack(nullptr, &cur) == 0 && (cur.ss_flags & SS_DISABLE) == 0;
}

bool EnsureAltSignalStack() {
    std::size_t size = AltSignalStackSize();
    stack_t cur{};
    if (sigaltstack(nullptr, &cur) == 0 && (cur.ss_flags & SS_DISABLE) == 0 && cur.ss_size >= size)
        return true;
    thread_local CThreadAltStack t_stack;
    return t_stack.Set(size);
}

}  // namespace ksx
