// SPDX-License-Identifier: Apache-2.0
// The command line of every tool of the project, read one way: GNU
// getopt_long (long options, their unique abbreviations, --opt=value,
// clustered short options, "--" ending the options, operands anywhere), with
// one wording for every fault. Pure: no output, no exit.
#pragma once

#include <string>
#include <vector>

namespace ksxtool {

struct ToolOption {
    // Without the dashes; null for a short option alone.
    const char* m_pszLong = nullptr;
    // 0 for a long option alone.
    char m_chShort = 0;
    // What its value is, for the fault of a missing one ("a file name": "--mirrors needs a
    // file name"); null for an option without a value.
    const char* m_pszNeeds = nullptr;
};

struct ToolArg {
    // Index into the option table; kOperand for an argument that is no option.
    int m_nOption = kOperand;
    // The option's value (never empty) or the operand.
    std::string m_strValue;

    static constexpr int kOperand = -1;
};

// Reads args (argv[1..]) against the table. Options and operands come back
// in the order given, except that operands follow the options when they were
// mixed. False with a one-line reason in *pError: "unknown option --fast",
// "unknown option -x", "ambiguous option --m (--mirrors, --mode)",
// "--mirrors needs a file name" (missing or empty), "--json takes no value",
// and, when bOperands is false, "unexpected argument FILE". An option
// "version" without a letter of its own takes -V, unless another option of
// the table has it.
bool ParseToolArgs(const std::vector<std::string>& args, const std::vector<ToolOption>& options,
                   bool bOperands, std::vector<ToolArg>* pArgs, std::string* pError);

// The text a wrong command line prints on standard error:
// "PROG: <reason>", the synopsis (which ends in '\n') and
// "Try 'PROG --help' for more information.".
std::string ToolUsageError(const std::string& strProgram, const std::string& strSynopsis,
                           const std::string& strReason);

// The exit status of every tool on a wrong command line.
inline constexpr int kToolUsageExit = 2;

// Prints ToolUsageError on standard error and returns kToolUsageExit.
int ReportToolUsageError(const std::string& strProgram, const std::string& strSynopsis,
                         const std::string& strReason);

// "PROG 1.2.3" and a '\n': the project's version, the same for every tool.
std::string ToolVersionText(const std::string& strProgram);

}  // namespace ksxtool
