// SPDX-License-Identifier: Apache-2.0
// The command line of orlspeedtest-configd. Pure: parsing only.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace configd {

struct ConfigdOptions {
    std::string valuesFolder;
    std::string socketPath;      // empty: the configured one
    std::set<uid_t> allowedUids;  // besides the service's own user
    bool help = false;
    bool version = false;
};

// False with why when the command line is not one the program takes.
bool ParseConfigdOptions(const std::vector<std::string>& args, ConfigdOptions& options,
                         std::string& why);

// The synopsis, and what --help prints after it.
const char* ConfigdSynopsis();
const char* ConfigdUsage();

}  // namespace configd
