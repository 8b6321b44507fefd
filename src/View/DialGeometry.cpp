// SPDX-License-Identifier: Apache-2.0
#include "View/DialGeometry.h"

namespace DialGeometry {

namespace {

constexpr int kOctave = 45;
constexpr int kLinearFrom = 1000;
constexpr int kLinearTo = 5000;
constexpr int kSweepStep = 5;
constexpr int kSweepTurn = 270;
constexpr int kSmoothing = 30;

}  // namespace

int OctaveAngle(int nSpd) {
    int c = 0;
    int d = 64;
    while (d <= nSpd) {
        ++c;
        d *= 2;
    }
    d = d > 64 ? d / 2 : 64;
    const int e = nSpd - d >= 0 ? nSpd - d : nSpd;
    return kOctave * c + (kOctave * e) / d;
}

int NeedleTarget(int nSpd, int nAngle, int& nSweepDelta) {
    if (nSpd <= 0) {
        if (nAngle <= kSweepStep)
            nSweepDelta = kSweepStep;
        if (nAngle >= kSweepTurn)
            nSweepDelta = -kSweepStep;
        return nAngle + nSweepDelta;
    }
    if (nSpd >= kLinearTo)
        return kFullScale;
    if (nSpd > kLinearFrom)
        return 5 * kOctave + (kOctave * (nSpd - kLinearFrom)) / (kLinearTo - kLinearFrom);
    return OctaveAngle(nSpd);
}

int SmoothNeedle(int nAngle, int nTarget, int nSpd, int& nLastSpeed, int& nStep) {
    if (nAngle > nTarget) {
        if (nSpd == nLastSpeed) {
            nAngle -= nStep;
            if (nAngle < 0)
                nAngle = 0;
            if (nAngle <= nTarget)
                nAngle = nTarget;
        } else {
            nLastSpeed = nSpd;
            nStep = static_cast<int>(static_cast<unsigned>(nAngle - nTarget) / kSmoothing);
            if (nStep < 1)
                nStep = 1;
            nAngle -= nStep;
            if (nAngle < 0)
                nAngle = 0;
        }
    } else if (nAngle < nTarget) {
        if (nSpd == nLastSpeed) {
            nAngle += nStep;
            if (nAngle >= nTarget)
                nAngle = nTarget;
        } else {
            nLastSpeed = nSpd;
            nStep = (nTarget - nAngle) / kSmoothing;
            if (nStep < 1)
                nStep = 1;
            nAngle += nStep;
        }
    }
    return nAngle == kFullScale ? kFullScaleTremble : nAngle;
}

int ScaleFillSegments(int nAvgSpeed) {
    int a = nAvgSpeed;
    // The segments between the scale's marks snap to the nearest mark.
    if (a > 570 && a < 640) {
        a = 640;
    } else if (a > 185 && a < 260) {
        a = 190;
    } else if (a > 64 && a < 186) {
        a = 128;
    }
    int g = 0;
    if (a > 1312) {
        g = kFullScale;
    } else if (a <= 256) {
        g = OctaveAngle(a);
    }
    int n = (kScaleSegments * g) / kSweepTurn;
    if (a >= 188 && a <= 1312) {
        const int k = (8 * a) / 1024;
        n = k == 3 ? 14 : 12 + k;
    }
    return n;
}

}  // namespace DialGeometry
