// SPDX-License-Identifier: Apache-2.0
// A program that only logs, for the tests whose switches must reach the
// static initialiser before the process starts:
//   ksxlog_child <count> <threads> <module>[,<module>...] [text]
// Each thread logs <count> lines at level 4 for each module:
// "m<module> t<thread> n<index> <text>".
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "log/LogPrint.h"

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const int count = std::atoi(argv[1]);
    const int threads = std::atoi(argv[2]);
    std::vector<int> modules;
    for (const char* p = argv[3]; *p;) {
        modules.push_back(std::atoi(p));
        while (*p && *p != ',')
            ++p;
        if (*p == ',')
            ++p;
    }
    const std::string text = argc > 4 ? argv[4] : "";
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < count; ++i) {
                for (int module : modules) {
                    ksx_core_log::log_print(4, __FILE__, module, "m%d t%d n%d %s", module, t, i,
                                            text.c_str());
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    return 0;
}
