// SPDX-License-Identifier: Apache-2.0
// --list: the mirrors of the mirror file with how each answered its probe,
// without measuring.
#pragma once

#include <string>
#include <vector>

#include "Controller/MirrorProbe.h"

namespace ksxcli {

// Probes every usable mirror of the file (mirror.xml beside the program
// when strMirrorFile is empty), all at once. kExitOk with *pProbes in the
// file's order when at least one answered; kExitNoMirror with a message in
// *pError when none did (*pProbes still says so per mirror) or the file
// names no usable mirror (*pProbes empty). Never the built-in public
// mirrors: a list is asked of a file.
int ListMirrors(const std::wstring& strMirrorFile, std::vector<MirrorProbe>* pProbes,
                std::string* pError);

}  // namespace ksxcli
