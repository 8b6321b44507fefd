// SPDX-License-Identifier: Apache-2.0
#include "View/FarMirrorNote.h"

#include "platform/Translation.h"

namespace ResultNotes {

std::wstring FarMirrorNote(const MirrorProbe& probe) {
    // The same rule and distance as the command line's warning.
    if (FarMirrorWarning(probe).empty())
        return std::wstring();
    // TRANSLATORS: a note line of the result page (300 px wide); %s is the
    // nearest mirror's round trip in ms.
    return ksx::FillIn(KSX_TR(L"最近的镜像相距 %s ms，结果可能达不到线路的速度"),
                       {std::to_wstring(MirrorDistanceMs(probe))});
}

}  // namespace ResultNotes
