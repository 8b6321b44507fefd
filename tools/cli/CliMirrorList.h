// SPDX-License-Identifier: Apache-2.0
// --list: the mirrors of the mirror file with how each answered its probe,
// whether its download port answers, and the ones the catalogue refuses,
// without measuring.
#pragma once

#include <string>
#include <vector>

#include "Controller/MirrorProbe.h"

namespace ksxcli {

// One mirror of the file as --list shows it.
struct ListedMirror {
    // The mirror (always set) and how it answered its probe.
    MirrorProbe m_probe;
    // Why the catalogue refuses it ("path must start with /"); empty for a
    // mirror it probes.
    std::string m_strRefused;
    // Whether a connect to its download port (MirrorProbePort) succeeded
    // within kConnectTimeoutMs; unknown for a refused mirror.
    enum class Port { kUnknown, kOpen, kClosed };
    Port m_port = Port::kUnknown;
};

// Probes every usable mirror of the file (mirror.xml beside the program
// when strMirrorFile is empty), all at once, then connects to the download
// port of each one whose probe was an echo (a connect probe has shown it).
// *pMirrors gets every mirror of the file in its order, refused ones with
// their reason. kExitOk when at least one answered its probe; kExitNoMirror
// with a message in *pError when none did, when the file names no usable
// mirror (*pMirrors still says so per mirror) or names none at all
// (*pMirrors empty). Never the built-in public mirrors: a list is asked of
// a file.
int ListMirrors(const std::wstring& strMirrorFile, std::vector<ListedMirror>* pMirrors,
                std::string* pError);

}  // namespace ksxcli
