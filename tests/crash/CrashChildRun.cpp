// SPDX-License-Identifier: Apache-2.0
#include "CrashChildRun.h"

#include <elf.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/ModulePath.h"
#include "platform/TextConv.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

namespace crashtest {

// Runs the crash child and gathers its exit status, output and report files into a ChildResult.
// RunChild gives each run its own state folder and reads the reports from there once the program
// has been run; ReportField and ChildThreadId then cut single values out of the collected texts.
// ReadDebugFacts stands apart: it looks through a program's ELF section names, so that a test can
// expect function names or source lines only where the file carries them.
DebugFacts ReadDebugFacts(const std::string& program) {
    DebugFacts facts;
    std::ifstream in(program, std::ios::binary);
    Elf64_Ehdr header{};
    // A file that cannot be read or is not 64-bit ELF reports both facts as false. The last
    // condition keeps the index of the name section inside the table read below, and also turns
    // away a file with no sections.
    if (!in.read(reinterpret_cast<char*>(&header), sizeof(header)) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shstrndx >= header.e_shnum)
        return facts;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    in.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!in.read(reinterpret_cast<char*>(sections.data()),
                 static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return facts;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    std::string table(names.sh_size, '\0');
    in.seekg(static_cast<std::streamoff>(names.sh_offset));
    if (!in.read(table.data(), static_cast<std::streamsize>(table.size())))
        return facts;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= table.size())
            continue;
        std::string name(table.c_str() + section.sh_name);
        facts.bSymbols = facts.bSymbols || (name == ".symtab" && section.sh_type == SHT_SYMTAB);
        // A section of type SHT_NOBITS has a header but no bytes in the file, so the name alone
        // does not prove that line tables are there.
        facts.bLines = facts.bLines || (name == ".debug_line" && section.sh_type != SHT_NOBITS);
    }
    return facts;
}
namespace {

namespace fs = std::filesystem;

// Under AddressSanitizer the child's own crash handling must see the
// signals, and the tool's exit must not fail on the unwinder's caches.
constexpr const char* kSanitizerOptions =
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:"
    "handle_sigfpe=0:use_sigaltstack=0:detect_leaks=0:allow_user_segv_handler=1";

}  // namespace

std::string ChildPath() {
    return ksx::WideToNarrow(ksx::GetExecutableDir()) + "ksx-crash-child";
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv) {
    ChildResult result;
    result.strStateDir = ksxtest::UniquePath("state");
    ksxtest::ProgramRunOptions options;
    options.m_env = {"XDG_STATE_HOME=" + result.strStateDir, kSanitizerOptions};
    options.m_env.insert(options.m_env.end(), extraEnv.begin(), extraEnv.end());
    options.m_limit = std::chrono::seconds(90);
    std::vector<std::string> command = {program};
    command.insert(command.end(), args.begin(), args.end());
    const ksxtest::ProgramRun run = ksxtest::RunProgram(command, options);
    // With a negative m_nExit the result keeps its defaults, bExited false and nStatus -1.
    if (run.m_nExit >= 0) {
        result.bExited = run.m_nSignal == 0;
        result.nStatus = result.bExited ? run.m_nExit : run.m_nSignal;
    }
    result.strOut = run.m_strOut;
    result.strErr = run.m_strErr;
    fs::path crashes = fs::path(result.strStateDir) / "orlspeedtest" / "crashes";
    std::error_code ec;
    // Because an error code is passed, a missing crashes folder gives an empty loop and not an
    // exception; a run without a report thus ends with empty lists.
    for (const auto& entry : fs::directory_iterator(crashes, ec)) {
        result.reportPaths.push_back(entry.path().string());
        result.reports.push_back(ksxtest::ReadFile(entry.path().string()));
    }
    return result;
}

std::string ReportField(const std::string& report, const std::string& name) {
    // The leading newline ties the name to the start of a line, so the same words inside another
    // value do not match. A field on the very first line is not found.
    std::string key = "\n" + name + ": ";
    std::size_t at = report.find(key);
    if (at == std::string::npos)
        return {};
    at += key.size();
    // If no newline follows, the length becomes huge and substr stops at the end of the text.
    return report.substr(at, report.find('\n', at) - at);
}

std::string ChildThreadId(const std::string& out) {
    std::size_t at = out.find("tid=");
    if (at == std::string::npos)
        return {};
    at += 4;
    return out.substr(at, out.find('\n', at) - at);
}

}  // namespace crashtest
