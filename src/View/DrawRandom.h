// SPDX-License-Identifier: Apache-2.0
// The randomness of the spokesperson draw: it decides only how the thumbnails
// are arranged and which way the highlight frame hops, never the outcome.
//
// By default it is the C library's generator, seeded from the wall clock
// each time the draw asks for a reseed, so the arrangement differs from one
// run to the next. Tests give a fixed seed instead: the sequence then depends
// on that seed alone and reseeding leaves it running.
#pragma once

#include <optional>
#include <random>

namespace SpokespersonDraw {

class CDrawRandom {
public:
    CDrawRandom() = default;
    explicit CDrawRandom(unsigned uFixedSeed) : m_engine(std::in_place, uFixedSeed) {}

    // srand(time) for the clock-seeded source; nothing for a fixed seed.
    void Reseed();
    // A value 0..RAND_MAX.
    int Next();

private:
    std::optional<std::minstd_rand> m_engine;
};

}  // namespace SpokespersonDraw
