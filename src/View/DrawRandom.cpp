// SPDX-License-Identifier: Apache-2.0
#include "View/DrawRandom.h"

#include <cstdlib>

#include "platform/Time.h"

namespace SpokespersonDraw {

void CDrawRandom::Reseed() {
    if (!m_engine)
        std::srand(static_cast<unsigned>(_time64(nullptr)));
}

int CDrawRandom::Next() {
    if (!m_engine)
        return std::rand();
    return static_cast<int>((*m_engine)() % (static_cast<unsigned>(RAND_MAX) + 1u));
}

}  // namespace SpokespersonDraw
