// SPDX-License-Identifier: Apache-2.0
// What of a window must be drawn again: a few rectangles, or all of it.
// Rectangles that touch merge, and past a handful the region becomes their
// bounding box, so a frame never walks a long list.
#pragma once

#include <vector>

#include "platform/WinUser.h"

namespace ksx {

class DirtyRegion {
public:
    static constexpr std::size_t kMaxRects = 6;

    // An empty rect adds nothing, but the region is no longer untouched.
    void Add(const RECT& rect);
    void AddAll() {
        m_bAll = true;
        m_bTouched = true;
        m_rects.clear();
    }
    bool IsEmpty() const { return !m_bAll && m_rects.empty(); }
    // Nothing was added since the last Take, not even an empty rectangle.
    bool IsUntouched() const { return !m_bTouched; }
    // The rectangles clipped to client (client itself when all is dirty),
    // leaving the region empty.
    std::vector<RECT> Take(const RECT& client);
    // The smallest rectangle holding what Take would give.
    RECT Bounds(const RECT& client) const;

private:
    bool m_bAll = false;
    bool m_bTouched = false;
    std::vector<RECT> m_rects;
};

}  // namespace ksx
