// SPDX-License-Identifier: Apache-2.0
// Draws a layout of a skin folder into a PNG file, in software and without a
// display: for documentation and for checking a skin by eye.
//   orlspeedtest-skinrender <skin folder> <layout file> <out.png> [package]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolArgs.h"
#include "platform/TextConv.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXDialogBuilder.h"
#include "skin/KSXSkinLib.h"

namespace {

// Parses the command line into three or four operands, builds the layout's control tree and
// renders it to a PNG. The first build uses the named package, or the folder alone; without a
// named package, the folder's packages are then tried in name order until one yields a root. One
// control manager serves all the tries and then the rendering. Bad usage ends before any skin is
// loaded, and a failed build or write is reported on standard error with status 1.
constexpr const char* kProgram = "orlspeedtest-skinrender";
constexpr const char* kSynopsis =
    "usage: orlspeedtest-skinrender SKIN-FOLDER LAYOUT OUT.png [PACKAGE]\n";
constexpr const char* kHelp =
    "Draws the layout LAYOUT of the skin in SKIN-FOLDER into the PNG file\n"
    "OUT.png, without a display. The layout and its images are taken from the\n"
    "package PACKAGE (a .rdb file of SKIN-FOLDER, \".rdb\" optional) when given,\n"
    "else from the folder itself or the first of its packages that holds it.\n"
    "  -V, --version   print the program's name and version\n"
    "  -h, --help      print this text\n"
    "Exit status: 0 when the picture was written, 1 when it was not, 2 on bad usage.\n";

int Usage(const std::string& reason) {
    return ksxtool::ReportToolUsageError(kProgram, kSynopsis, reason);
}

// The packages of a skin folder, by name.
std::vector<std::string> PackagesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a folder that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // A directory named like a package is skipped, and so is an entry whose type cannot be
        // read. The extension must match in lower case.
        if (entry.path().extension() == ".rdb" && entry.is_regular_file(ec))
            names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting makes the search in main try the packages in the
    // same order each time.
    std::sort(names.begin(), names.end());
    return names;
}

// The layout's root built from package (empty: the folder alone).
KSXSkin::IControlUI* Build(const std::string& folder, const std::string& package,
                           const std::string& layout, KSXSkin::CKSXControlManger* manager) {
    const std::wstring wide = ksx::NarrowToWide(package);
    // The library is set up again on each call, so every try looks in its own package. No package
    // is passed as null, not as an empty string.
    KSXSkin::KSXSkinLibInit(ksx::NarrowToWide(folder).c_str(), nullptr,
                            wide.empty() ? nullptr : wide.c_str());
    KSXSkin::CKSXDialogBuilder builder;
    return builder.Create(ksx::NarrowToWide(layout).c_str(), nullptr, nullptr, manager, nullptr);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<ksxtool::ToolArg> parsed;
    std::string reason;
    // The program's name is skipped; with argc 0 the range is empty instead of starting past its
    // end.
    if (!ksxtool::ParseToolArgs(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                {{"help", 'h', nullptr}, {"version", 0, nullptr}}, true, &parsed,
                                &reason)) {
        return Usage(reason);
    }
    std::vector<std::string> operands;
    for (const ksxtool::ToolArg& arg : parsed) {
        // m_nOption is the position in the option table above: 0 is help, 1 is version. Both
        // return before the operands are counted, so they work without any, and the one given
        // first wins.
        if (arg.m_nOption == 0) {
            std::fputs(kSynopsis, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg.m_nOption == 1) {
            std::fputs(ksxtool::ToolVersionText(kProgram).c_str(), stdout);
            return 0;
        }
        operands.push_back(arg.m_strValue);
    }
    if (operands.size() < 3)
        return Usage("needs a skin folder, a layout and a picture file");
    if (operands.size() > 4)
        return Usage("unexpected argument " + operands[4]);
    ksx::InitProcessLocale();
    // These references point into operands, which must not grow from here on.
    const std::string& folder = operands[0];
    const std::string& layout = operands[1];
    std::string package = operands.size() > 3 ? operands[3] : std::string();
    // "classic" becomes "classic.rdb", and so does "my.skin" become "my.skin.rdb", unless the
    // folder holds an entry of exactly the name given.
    if (!package.empty() && std::filesystem::path(package).extension() != ".rdb" &&
        !std::filesystem::exists(std::filesystem::path(folder) / package))
        package += ".rdb";
    // Declared before the root and alive until main returns, so it is still there when the picture
    // is drawn.
    KSXSkin::CKSXControlManger manager;
    KSXSkin::IControlUI* root = Build(folder, package, layout, &manager);
    // Listed even when the first build succeeded; the failure message below names these packages
    // too.
    const std::vector<std::string> packages = PackagesOf(folder);
    // Without a package named, a layout that is not a file of the folder is
    // looked for in the folder's packages, as the program finds its own.
    for (std::size_t i = 0; root == nullptr && operands.size() <= 3 && i < packages.size(); ++i)
        root = Build(folder, packages[i], layout, &manager);
    if (root == nullptr) {
        // Only chooses the wording: a named package is blamed first, then a layout found nowhere,
        // then a file that is present but was not accepted.
        const bool inFolder = std::filesystem::is_regular_file(std::filesystem::path(folder) / layout);
        std::string why = "the layout cannot be built";
        if (!package.empty()) {
            why += " from " + folder + "/" + package + " (is it there, and does it hold " + layout +
                   " and its images?)";
        } else if (!inFolder) {
            why += ": it is neither a file of " + folder +
                   (packages.empty() ? std::string(" and the folder has no package (.rdb)")
                                     : " nor in its packages (" + Joined(packages) + ")");
        } else {
            why += " (the file is there, but it is no layout the engine takes)";
        }
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, layout.c_str(), why.c_str());
        return 1;
    }
    // The root must be attached before RenderToPng, which is given only the output path and draws
    // what the manager holds.
    manager.AttachDialog(root);
    if (!manager.RenderToPng(operands[2].c_str())) {
        std::fprintf(stderr, "%s: %s: cannot write the picture\n", kProgram, operands[2].c_str());
        return 1;
    }
    return 0;
}
