// SPDX-License-Identifier: Apache-2.0
#include "platform/ui/DirtyRegion.h"

#include <algorithm>

namespace ksx {

namespace {

bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Overlapping or sharing an edge: one rectangle covers both at little cost.
bool Touch(const RECT& a, const RECT& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

}  // namespace

void DirtyRegion::Add(const RECT& rect) {
    m_bTouched = true;
    if (m_bAll || Empty(rect)) {
        return;
    }
    RECT grown = rect;
    // A merge can make the grown rectangle touch one seen before it.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = m_rects.begin(); it != m_rects.end(); ++it) {
            if (Touch(*it, grown)) {
                grown = Union(*it, grown);
                m_rects.erase(it);
                merged = true;
                break;
            }
        }
    }
    m_rects.push_back(grown);
    if (m_rects.size() > kMaxRects) {
        RECT all = m_rects.front();
        for (const RECT& r : m_rects) {
            all = Union(all, r);
        }
        m_rects.assign(1, all);
    }
}

std::vector<RECT> DirtyRegion::Take(const RECT& client) {
    std::vector<RECT> out;
    if (m_bAll) {
        if (!Empty(client)) {
            out.push_back(client);
        }
    } else {
        for (const RECT& r : m_rects) {
            const RECT c = Intersect(r, client);
            if (!Empty(c)) {
                out.push_back(c);
            }
        }
    }
    m_bAll = false;
    m_bTouched = false;
    m_rects.clear();
    return out;
}

RECT DirtyRegion::Bounds(const RECT& client) const {
    if (m_bAll) {
        return client;
    }
    RECT all{0, 0, 0, 0};
    bool any = false;
    for (const RECT& r : m_rects) {
        const RECT c = Intersect(r, client);
        if (Empty(c)) {
            continue;
        }
        all = any ? Union(all, c) : c;
        any = true;
    }
    return all;
}

}  // namespace ksx
