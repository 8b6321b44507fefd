// SPDX-License-Identifier: Apache-2.0
#include "View/FarMirrorNote.h"

namespace ResultNotes {

std::wstring FarMirrorNote(const MirrorProbe& probe) {
    // The same rule and distance as the command line's warning.
    if (FarMirrorWarning(probe).empty())
        return std::wstring();
    return L"最近的镜像相距 " + std::to_wstring(MirrorDistanceMs(probe)) +
           L" ms，结果可能达不到线路的速度";
}

}  // namespace ResultNotes
