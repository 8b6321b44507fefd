// SPDX-License-Identifier: Apache-2.0
#include "ConfigdOptions.h"

#include <charconv>

#include "ToolArgs.h"

namespace configd {

namespace {

// Turns the command line into ConfigdOptions and holds the text that explains it. ParseToolArgs
// splits the arguments against kOptions, and ParseConfigdOptions then stores each result by its
// index in that table. The enumerators are those indices, so both lists must keep the same order.
// A failure sets why and may leave options partly filled.
enum Option { kHelp, kVersion, kValues, kSocket, kAllowUid };

// "socket" stands at index 3, the value of kSocket. An entry inserted here without its enumerator
// would send values to the wrong field.
const std::vector<ksxtool::ToolOption> kOptions = {
    {"help", 'h', nullptr},
    {"version", 0, nullptr},
    {"values", 0, "a folder"},
    {"socket", 0, "a socket path"},
    {"allow-uid", 0, "a numeric user id"},
};

}  // namespace

bool ParseConfigdOptions(const std::vector<std::string>& args, ConfigdOptions& options,
                         std::string& why) {
    std::vector<ksxtool::ToolArg> parsed;
    // With operands refused by the false argument, kOperand does not reach the loop, and its last
    // branch can only mean kAllowUid.
    if (!ksxtool::ParseToolArgs(args, kOptions, false, &parsed, &why))
        return false;
    for (const ksxtool::ToolArg& arg : parsed) {
        const std::string& value = arg.m_strValue;
        if (arg.m_nOption == kHelp) {
            options.help = true;
        } else if (arg.m_nOption == kVersion) {
            options.version = true;
        } else if (arg.m_nOption == kValues) {
            // When the option is repeated the last folder wins, as with --socket; --allow-uid adds
            // to a set instead.
            options.valuesFolder = value;
        } else if (arg.m_nOption == kSocket) {
            options.socketPath = value;
        } else {
            unsigned long uid = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), uid);
            // The whole value must be digits: "12x" stops before its end and is refused. The
            // highest uid_t value, which system calls use for "no user", is refused too: with a
            // 32-bit uid_t, 4294967294 passes and 4294967295 does not. The bound also keeps the
            // cast below lossless.
            if (ec != std::errc() || end != value.data() + value.size() ||
                uid > static_cast<unsigned long>(static_cast<uid_t>(-1) - 1)) {
                why = "--allow-uid takes a numeric user id, not " + value;
                return false;
            }
            options.allowedUids.insert(static_cast<uid_t>(uid));
        }
    }
    // Tested after the loop because options come in any order. --help and --version work without a
    // folder.
    if (options.valuesFolder.empty() && !options.help && !options.version) {
        why = "--values FOLDER is required";
        return false;
    }
    return true;
}

const char* ConfigdSynopsis() {
    return "usage: orlspeedtest-configd --values FOLDER [--socket PATH] [--allow-uid UID]...\n";
}

// Starts with an empty line because main prints it directly after the synopsis.
const char* ConfigdUsage() {
    return "\n"
           "Answers the configuration requests of the family's programs with the values\n"
           "in FOLDER: FOLDER/<configuration number>/<key> holds the bytes of one value.\n"
           "\n"
           "  --values FOLDER   the folder of values (read afresh for every request)\n"
           "  --socket PATH     listen there instead of the configured socket\n"
           "                    (KSX_CONFIG_SERVICE_SOCKET, ConfigServiceSocket in\n"
           "                    KSX.conf, else the user's runtime folder); @NAME is an\n"
           "                    abstract socket\n"
           "  --allow-uid UID   also answer processes of that user (repeatable); by\n"
           "                    default only the service's own user is answered\n"
           "  -V, --version     print the program's name and version\n"
           "  -h, --help        print this text\n";
}

}  // namespace configd
