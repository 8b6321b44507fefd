// SPDX-License-Identifier: Apache-2.0
// A small program that installs the crash handling as the real program does
// and then fails in the way its first argument names, so that the tests can
// watch a real crash from outside. It prints "tid=<id>" for the thread that
// is about to crash.
#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <stdexcept>
#include <string>

#include "KSXDownload/KSXDownloader.h"
#include "crash/CrashHandler.h"
#include "crash/CrashSoftwareFaults.h"
#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "platform/Thread.h"

// With external linkage: inside an unnamed namespace the optimiser knows
// every class that derives from CBase and calls CDerived's Pure directly,
// never reaching the pure-call handler.
namespace crashchild {
struct CBase {
    CBase() { CallFromBase(); }
    virtual ~CBase() = default;
    virtual void Pure() = 0;
    // Through a pointer the optimiser cannot see through, so that the call
    // takes the vtable of the object as it is now.
    [[gnu::noinline]] void CallFromBase() {
        CBase* volatile self = this;
        self->Pure();
    }
};
struct CDerived : CBase {
    void Pure() override {}
};
}  // namespace crashchild

namespace {

// An address no process maps: a real fault, which the sanitizers' checks
// for a null pointer do not stop before it happens.
volatile int* Unmapped() {
    return reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(8));
}

void SayThread() {
    std::printf("tid=%u\n", GetCurrentThreadId());
    std::fflush(stdout);
}

[[noreturn]] void Hang() {
    for (;;)
        pause();
}

// Never inlined, so that the report has its frame in every build type.
[[gnu::noinline]] void WriteToNull() {
    SayThread();
    *Unmapped() = 1;
}

// Never reached: the stack ends long before.
volatile int g_depthLimit = 1 << 30;

int Recurse(int depth) {
    if (depth > g_depthLimit)
        return 0;
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + pad[0];
}

std::atomic<int> g_ready{0};

void CrashTogether() {
    g_ready.fetch_add(1);
    while (g_ready.load() < 2) {
    }
    *Unmapped() = 2;
}

bool CrashingFilter(void*) {
    return *Unmapped() == 0;
}

int ReportWithKindZero(EXCEPTION_POINTERS*) {
    return -1;
}

int EndAtOnce(EXCEPTION_POINTERS*) {
    return 1;
}

// Another family library's thread: the engine starts one per object.
std::set<std::string> Tasks() {
    std::set<std::string> out;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.')
                out.insert(e->d_name);
        }
        closedir(dir);
    }
    return out;
}

std::atomic<int> g_onStack{-1};

void NoteStack(int) {
    stack_t ss{};
    sigaltstack(nullptr, &ss);
    g_onStack = (ss.ss_flags & SS_ONSTACK) != 0 ? 1 : 0;
}

class CIdleService : public IKSXDownloadService {
public:
    virtual ~CIdleService() = default;
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    int QueryInterface(const void*) override { return -1; }
    int SetContext(void*) override { return 0; }
    int OnDownloadFileSize(std::int64_t) override { return 0; }
    int OnDownloadProgress(std::int64_t, std::int64_t) override { return 0; }
    int OnDownloadPercent(int, std::uint32_t) override { return 0; }
    int OnDownloadEnd(int, int, int) override { return 0; }
    int OnDownloadError(int, const char*) override { return 0; }
};

int EngineThreadStack() {
    std::string lib = ksx::WideToNarrow(ksx::GetExecutableDir()) + "libKSXDownload.so";
    void* module = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::printf("no engine: %s\n", dlerror());
        return 3;
    }
    using Create = IKSXDownloader* (*)(IKSXDownloadService*);
    using Release = void (*)(IKSXDownloader*);
    auto create = reinterpret_cast<Create>(dlsym(module, "CreateDownloader"));
    auto release = reinterpret_cast<Release>(dlsym(module, "ReleaseDownloader"));
    struct sigaction sa {};
    sa.sa_handler = &NoteStack;
    sa.sa_flags = SA_ONSTACK;
    sigaction(SIGUSR1, &sa, nullptr);
    std::set<std::string> before = Tasks();
    CIdleService service;
    IKSXDownloader* engine = create(&service);
    std::string engineTid;
    for (int i = 0; i < 500 && engineTid.empty(); ++i) {
        for (const std::string& t : Tasks()) {
            if (before.count(t) == 0)
                engineTid = t;
        }
        usleep(10000);
    }
    if (engineTid.empty())
        return 4;
    // Let the thread reach its loop, past the hook.
    usleep(200000);
    syscall(SYS_tgkill, getpid(), std::stoi(engineTid), SIGUSR1);
    for (int i = 0; i < 500 && g_onStack < 0; ++i)
        usleep(10000);
    std::printf("onstack=%d\n", g_onStack.load());
    release(engine);
    return 0;
}

int PrintRecord() {
    const CrashHandlerRecord* record = GetCrashHandlerRecord();
    if (record == nullptr)
        return 3;
    std::u16string path(record->szModulePath);
    std::printf("size=%u path=%s offset=%llu\n", record->unSize,
                ksx::WideToNarrow(ksx::Utf16ToWide(path)).c_str(),
                static_cast<unsigned long long>(record->ullModuleOffset));
    return 0;
}

const void* ReportingAddress(const char* which) {
    if (std::strcmp(which, "self") == 0)
        return reinterpret_cast<const void*>(static_cast<std::intptr_t>(-1));
    if (std::strcmp(which, "library") == 0)
        return reinterpret_cast<const void*>(&getpid);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::string scenario = argv[1];
    bool silent = getenv("CRASH_CHILD_LOUD") == nullptr;
    const char* reporting = argc > 2 ? argv[2] : "self";
    std::wstring exe = ksx::GetExecutablePath();
    PFN_CRASH_PRE_REPORT_FILTER filter = scenario == "nested" ? &CrashingFilter : nullptr;
    PFN_CRASH_PRE_HANDLER preHandler = nullptr;
    if (scenario == "pre-handler-report")
        preHandler = &ReportWithKindZero;
    if (scenario == "pre-handler-end")
        preHandler = &EndAtOnce;
    InstallCrashHandler(108, L"OrlSpeedTest.exe", L"OrlSpeedTest.exe", exe.c_str(),
                        L"crash-child --test", 2, 0, 474, 1, 1, 0, 1,
                        ReportingAddress(reporting), preHandler, silent ? 1 : 0, nullptr,
                        filter, nullptr);
    if (scenario == "exit")
        return 0;
    if (scenario == "record")
        return PrintRecord();
    if (scenario == "engine-thread")
        return EngineThreadStack();
    if (scenario == "segv-main" || scenario == "nested" || scenario == "pre-handler-end")
        WriteToNull();
    if (scenario == "pre-handler-report") {
        SayThread();
        raise(SIGABRT);
    }
    if (scenario == "overflow-main") {
        SayThread();
        Recurse(0);
    }
    if (scenario == "segv-thread")
        ksx::StartDetachedThread(&WriteToNull);
    if (scenario == "overflow-thread") {
        ksx::StartDetachedThread([] {
            SayThread();
            Recurse(0);
        });
    }
    if (scenario == "two-threads") {
        ksx::StartDetachedThread(&CrashTogether);
        ksx::StartDetachedThread(&CrashTogether);
    }
    if (scenario == "terminate") {
        SayThread();
        throw std::runtime_error("the mirror list ran dry");
    }
    if (scenario == "purecall") {
        SayThread();
        crashchild::CDerived derived;
    }
    if (scenario == "invalid-parameter") {
        SayThread();
        CrashInvalidParameterHandler(L"pBuffer != nullptr", L"CopyName", nullptr, 42, 0);
    }
    Hang();
}
