// SPDX-License-Identifier: Apache-2.0
#include "ToolArgs.h"

#include <cstdio>

#include <getopt.h>

namespace ksxtool {

namespace {

// getopt_long's value of the long option at table index i; a short option
// is its own character, which stays below this.
constexpr int kLongBase = 256;

std::string NameOf(const ToolOption& option, bool bLong) {
    return bLong ? std::string("--") + option.m_pszLong : std::string("-") + option.m_chShort;
}

int IndexOfShort(const std::vector<ToolOption>& options, int nChar) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].m_chShort != 0 && options[i].m_chShort == nChar)
            return static_cast<int>(i);
    }
    return ToolArg::kOperand;
}

// An unknown or ambiguous "--name[=value]": getopt_long tells the two apart
// only on standard error, which it must not write.
std::string UnknownLong(const std::vector<ToolOption>& options, const std::string& strArg) {
    const std::string strName = strArg.substr(2, strArg.find('=') - 2);
    std::string strCandidates;
    int nCandidates = 0;
    for (const ToolOption& option : options) {
        if (option.m_pszLong != nullptr && !strName.empty() &&
            std::string(option.m_pszLong).rfind(strName, 0) == 0) {
            strCandidates += (nCandidates++ != 0 ? ", --" : "--") + std::string(option.m_pszLong);
        }
    }
    if (nCandidates > 1)
        return "ambiguous option --" + strName + " (" + strCandidates + ")";
    return "unknown option --" + strName;
}

// Every tool takes -V for --version, as users of other programs expect,
// unless the tool gives the letter to another option.
std::vector<ToolOption> WithVersionLetter(std::vector<ToolOption> options) {
    if (IndexOfShort(options, 'V') != ToolArg::kOperand)
        return options;
    for (ToolOption& o : options) {
        if (o.m_pszLong != nullptr && std::string(o.m_pszLong) == "version" && o.m_chShort == 0 &&
            o.m_pszNeeds == nullptr) {
            o.m_chShort = 'V';
        }
    }
    return options;
}

}  // namespace

bool ParseToolArgs(const std::vector<std::string>& args, const std::vector<ToolOption>& table,
                   bool bOperands, std::vector<ToolArg>* pArgs, std::string* pError) {
    const std::vector<ToolOption> options = WithVersionLetter(table);
    // ':' first: a missing value is told from an unknown option.
    std::string strShort = ":";
    std::vector<option> longs;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const ToolOption& o = options[i];
        if (o.m_chShort != 0)
            strShort += std::string(1, o.m_chShort) + (o.m_pszNeeds != nullptr ? ":" : "");
        if (o.m_pszLong != nullptr) {
            longs.push_back(option{o.m_pszLong,
                                   o.m_pszNeeds != nullptr ? required_argument : no_argument,
                                   nullptr, kLongBase + static_cast<int>(i)});
        }
    }
    longs.push_back(option{nullptr, 0, nullptr, 0});

    // getopt_long reorders its vector; the caller's stays as it was.
    std::vector<std::string> copy = args;
    std::string strProgram = "program";
    std::vector<char*> argv{strProgram.data()};
    for (std::string& arg : copy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;

    std::vector<ToolArg> parsed;
    std::string strError;
    // 0 starts getopt_long afresh, whatever an earlier parse left behind.
    optind = 0;
    opterr = 0;
    while (strError.empty()) {
        optopt = 0;
        const int c = getopt_long(argc, argv.data(), strShort.c_str(), longs.data(), nullptr);
        if (c == -1)
            break;
        if (c == '?') {
            // optopt: the long option given a value, the unknown short one,
            // or 0 for an unknown or ambiguous long one.
            if (optopt >= kLongBase) {
                strError = NameOf(options[optopt - kLongBase], true) + " takes no value";
            } else if (optopt != 0) {
                strError = "unknown option -" + std::string(1, static_cast<char>(optopt));
            } else {
                strError = UnknownLong(options, argv[optind - 1]);
            }
            break;
        }
        // A missing value names its option in optopt, a found one in c.
        const int nCode = c == ':' ? optopt : c;
        const bool bLong = nCode >= kLongBase;
        const int nIndex = bLong ? nCode - kLongBase : IndexOfShort(options, nCode);
        const ToolOption& o = options[static_cast<std::size_t>(nIndex)];
        if (c == ':' || (o.m_pszNeeds != nullptr && (optarg == nullptr || *optarg == 0))) {
            strError = NameOf(o, bLong) + " needs " + o.m_pszNeeds;
            break;
        }
        parsed.push_back(ToolArg{nIndex, o.m_pszNeeds != nullptr ? optarg : ""});
    }
    for (int i = optind; strError.empty() && i < argc; ++i) {
        const char* pszArg = argv[static_cast<std::size_t>(i)];
        if (!bOperands)
            strError = std::string("unexpected argument ") + pszArg;
        if (bOperands)
            parsed.push_back(ToolArg{ToolArg::kOperand, pszArg});
    }
    if (!strError.empty()) {
        *pError = strError;
        return false;
    }
    *pArgs = std::move(parsed);
    return true;
}

std::string ToolUsageError(const std::string& strProgram, const std::string& strSynopsis,
                           const std::string& strReason) {
    return strProgram + ": " + strReason + "\n" + strSynopsis + "Try '" + strProgram +
           " --help' for more information.\n";
}

int ReportToolUsageError(const std::string& strProgram, const std::string& strSynopsis,
                         const std::string& strReason) {
    std::fputs(ToolUsageError(strProgram, strSynopsis, strReason).c_str(), stderr);
    return kToolUsageExit;
}

std::string ToolVersionText(const std::string& strProgram) {
    return strProgram + " " + KSX_PROGRAM_VERSION + "\n";
}

}  // namespace ksxtool
