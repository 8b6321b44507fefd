// SPDX-License-Identifier: Apache-2.0
#include "platform/ProcessFacts.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/TextConv.h"

namespace ksx {
namespace {

// The top of the user address space of x86-64 with 4-level paging; mappings
// stay below it unless a program asks for higher ones.
constexpr std::uint64_t kUserSpaceTop = 0x00007FFFFFFFF000ull;

}  // namespace

std::uint64_t ProcessStartBootNs() {
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    // The command name in parentheses may hold spaces; fields count from
    // after its closing parenthesis, the start time being field 22.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int n = 3; n <= 22; ++n) {
        if (!(fields >> field))
            return 0;
    }
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0)
        return 0;
    std::uint64_t start = std::stoull(field);
    return start * (1000000000ull / static_cast<std::uint64_t>(ticks));
}

std::uint64_t BootClockNs() {
    struct timespec ts {};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t AvailableVirtualMemory() {
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0)
        return 0;
    std::uint64_t pages = 0;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<std::uint64_t>(buf[i] - '0');
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return 0;
    std::uint64_t used = pages * static_cast<std::uint64_t>(pageSize);
    std::uint64_t limit = kUserSpaceTop;
    struct rlimit rl {};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit)
        limit = rl.rlim_cur;
    return used < limit ? limit - used : 0;
}

std::uint64_t CurrentThreadBlock() {
    // glibc's pthread_t is the thread control block, which the thread
    // pointer addresses.
    return static_cast<std::uint64_t>(pthread_self());
}

std::uint64_t LoaderBlockAddress() {
    return reinterpret_cast<std::uint64_t>(&_r_debug);
}

ModuleOfAddress FindModuleOfAddress(const void* address, std::wstring* pPath,
                                    std::uint64_t* pOffset) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (address == nullptr ||
        dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr)
        return ModuleOfAddress::None;
    // The executable's own entry in the loader's list has an empty name.
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return ModuleOfAddress::Executable;
    if (pPath != nullptr)
        *pPath = NarrowToWide(map->l_name);
    if (pOffset != nullptr) {
        *pOffset = reinterpret_cast<std::uint64_t>(address) -
                   reinterpret_cast<std::uint64_t>(info.dli_fbase);
    }
    return ModuleOfAddress::Library;
}

}  // namespace ksx
