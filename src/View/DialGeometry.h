// SPDX-License-Identifier: Apache-2.0
// The dial's arithmetic: where the needle goes for a live speed and how it
// gets there, and how many scale segments light up for a result. Pure
// functions; the window keeps the state they read and write.
#pragma once

namespace DialGeometry {

// The needle's stop at full scale; at the stop it trembles back to 275.
inline constexpr int kFullScale = 278;
inline constexpr int kFullScaleTremble = 275;
inline constexpr int kScaleSegments = 24;

// Degrees for 0 < nSpd <= 1000 KB/s: each octave 0-64, 64-128, 128-256,
// 256-512 and 512-1000 takes 45. Also used for the result's scale fill.
int OctaveAngle(int nSpd);

// The needle's target for a live speed. At speed 0 the needle sweeps: the
// delta turns to +5 at or below 5 degrees and to -5 at or above 270, and
// the target is the angle plus the delta.
int NeedleTarget(int nSpd, int nAngle, int& nSweepDelta);

// One smoothing step from nAngle toward nTarget. A new speed sets the step
// to a thirtieth of the distance (at least 1); the same speed keeps it.
// Returns the new angle, with the full-scale stop turned into its tremble.
int SmoothNeedle(int nAngle, int nTarget, int nSpd, int& nLastSpeed, int& nStep);

// How many of the 24 segments an average (KB/s) lights.
int ScaleFillSegments(int nAvgSpeed);

// The alpha of segment nIndex of nCount while they fade in.
inline int ScaleSegmentAlpha(int nIndex, int nCount) {
    return nCount > 0 ? (204 * nIndex) / nCount + 51 : 255;
}

}  // namespace DialGeometry
