// SPDX-License-Identifier: Apache-2.0
#include "platform/NetworkState.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

std::mutex g_mutex;
std::function<bool()> g_check;

// Interfaces other than loopback that are up and hold an address.
std::set<std::string> UsableInterfaces() {
    std::set<std::string> names;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_UP) == 0 ||
            (a->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const int family = a->ifa_addr->sa_family;
        if (family == AF_INET || family == AF_INET6)
            names.insert(a->ifa_name);
    }
    freeifaddrs(list);
    return names;
}

// The calling thread's view: a thread may sit in a network namespace of its
// own, and /proc/net shows the main thread's.
std::FILE* OpenNetTable(const char* pszName) {
    const std::string strThread = std::string("/proc/thread-self/net/") + pszName;
    if (std::FILE* f = std::fopen(strThread.c_str(), "re"))
        return f;
    return std::fopen((std::string("/proc/net/") + pszName).c_str(), "re");
}

// A route that is up through one of the interfaces, in the kernel's IPv4
// or IPv6 routing table (the IPv6 table lists the interface last).
bool RouteThrough(const std::set<std::string>& interfaces) {
    constexpr unsigned kRouteUp = 0x1;
    if (std::FILE* f = OpenNetTable("route")) {
        char line[512];
        bool found = false;
        std::fgets(line, sizeof line, f);  // the heading
        while (!found && std::fgets(line, sizeof line, f) != nullptr) {
            char name[64] = {0};
            unsigned destination = 0;
            unsigned gateway = 0;
            unsigned flags = 0;
            if (std::sscanf(line, "%63s %x %x %x", name, &destination, &gateway, &flags) == 4)
                found = (flags & kRouteUp) != 0 && interfaces.count(name) != 0;
        }
        std::fclose(f);
        if (found)
            return true;
    }
    if (std::FILE* f = OpenNetTable("ipv6_route")) {
        char line[512];
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f) != nullptr) {
            char destination[40] = {0};
            unsigned prefix = 0;
            unsigned flags = 0;
            char name[64] = {0};
            if (std::sscanf(line, "%39s %x %*s %*s %*s %*s %*s %*s %x %63s", destination, &prefix,
                            &flags, name) != 4)
                continue;
            // Link-local routes (fe80::/64) exist on every interface that is up
            // and lead nowhere beyond the link's neighbours.
            const bool linkLocal = std::strncmp(destination, "fe80", 4) == 0;
            found = (flags & kRouteUp) != 0 && !linkLocal && interfaces.count(name) != 0;
        }
        std::fclose(f);
        if (found)
            return true;
    }
    return false;
}

}  // namespace

BOOL KSXIsNetWorkOK() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_check)
            return g_check() ? 1 : 0;
    }
    const std::set<std::string> interfaces = UsableInterfaces();
    return !interfaces.empty() && RouteThrough(interfaces) ? 1 : 0;
}

namespace ksx {

void SetNetworkCheckForTesting(std::function<bool()> check) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_check = std::move(check);
}

}  // namespace ksx
