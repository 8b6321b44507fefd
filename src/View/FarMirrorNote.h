// SPDX-License-Identifier: Apache-2.0
// The result page's line for a far mirror: the fastest mirror found is more
// than kFarMirrorMs away, and a few TCP streams over such a path seldom fill
// a fast line, so the result may say more about the path than the line.
#pragma once

#include <string>

#include "Controller/MirrorProbe.h"

namespace ResultNotes {

// "最近的镜像相距 180 ms，结果可能达不到线路的速度" (the nearest mirror is
// 180 ms away; the result may not reach your line's speed) when the mirror
// is farther than kFarMirrorMs, by the distance FarMirrorWarning uses;
// empty otherwise.
std::wstring FarMirrorNote(const MirrorProbe& probe);

}  // namespace ResultNotes
