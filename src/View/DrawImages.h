// SPDX-License-Identifier: Apache-2.0
// The skin images the draw and the badge show, by name.
#pragma once

#include <string>

namespace SpokespersonDraw {

// "Speedtest_role%d_mini.png": a role's thumbnail in the grid.
std::wstring ThumbImageName(int nRole);
// "Speedtest_role%d.png": a role's card.
std::wstring CardImageName(int nRole);

// The badge's three changing layers; its base layer keeps the layout's image.
struct BadgeImages {
    std::wstring m_strName;       // StampClipName: the role's name plate
    std::wstring m_strLabel;      // StampClipLabel: the bandwidth
    std::wstring m_strBandwidth;  // StampClipBandwidth: the speed class
};

// Dial-up (0 and below) and anything above 10 Mbit/s (the leased line, 12)
// have labels of their own; 1..10 have one each.
BadgeImages ChooseBadgeImages(int nRole, int nBandwidth, int nSpeedClass);

// The badge of an average speed in KB/s, through its classification.
BadgeImages BadgeImagesForSpeed(int nAvg);

}  // namespace SpokespersonDraw
