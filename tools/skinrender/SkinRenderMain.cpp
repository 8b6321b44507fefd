// SPDX-License-Identifier: Apache-2.0
// Draws a layout of a skin folder into a PNG file, in software and without a
// display: for documentation and for checking a skin by eye.
//   orlspeedtest-skinrender <skin folder> <layout file> <out.png> [package]
#include <cstdio>
#include <string>
#include <vector>

#include "ToolArgs.h"
#include "platform/TextConv.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXDialogBuilder.h"
#include "skin/KSXSkinLib.h"

namespace {

constexpr const char* kProgram = "orlspeedtest-skinrender";
constexpr const char* kSynopsis =
    "usage: orlspeedtest-skinrender SKIN-FOLDER LAYOUT OUT.png [PACKAGE]\n";
constexpr const char* kHelp =
    "Draws the layout LAYOUT of the skin in SKIN-FOLDER (its images taken from\n"
    "PACKAGE when given) into the PNG file OUT.png, without a display.\n"
    "  --version       print the program's name and version\n"
    "  -h, --help      print this text\n"
    "Exit status: 0 when the picture was written, 1 when it was not, 2 on bad usage.\n";

int Usage(const std::string& reason) {
    return ksxtool::ReportToolUsageError(kProgram, kSynopsis, reason);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<ksxtool::ToolArg> parsed;
    std::string reason;
    if (!ksxtool::ParseToolArgs(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                {{"help", 'h', nullptr}, {"version", 0, nullptr}}, true, &parsed,
                                &reason)) {
        return Usage(reason);
    }
    std::vector<std::string> operands;
    for (const ksxtool::ToolArg& arg : parsed) {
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
    const std::wstring package =
        operands.size() > 3 ? ksx::NarrowToWide(operands[3]) : std::wstring();
    KSXSkin::KSXSkinLibInit(ksx::NarrowToWide(operands[0]).c_str(), nullptr,
                            package.empty() ? nullptr : package.c_str());
    KSXSkin::CKSXControlManger manager;
    KSXSkin::CKSXDialogBuilder builder;
    KSXSkin::IControlUI* root =
        builder.Create(ksx::NarrowToWide(operands[1]).c_str(), nullptr, nullptr, &manager, nullptr);
    if (root == nullptr) {
        std::fprintf(stderr, "%s: %s: the layout cannot be built\n", kProgram, operands[1].c_str());
        return 1;
    }
    manager.AttachDialog(root);
    if (!manager.RenderToPng(operands[2].c_str())) {
        std::fprintf(stderr, "%s: %s: cannot write the picture\n", kProgram, operands[2].c_str());
        return 1;
    }
    return 0;
}
