// SPDX-License-Identifier: Apache-2.0
#include "View/DrawImages.h"

#include "View/SpeedClassification.h"

namespace SpokespersonDraw {

std::wstring ThumbImageName(int nRole) {
    return L"Speedtest_role" + std::to_wstring(nRole) + L"_mini.png";
}

std::wstring CardImageName(int nRole) {
    return L"Speedtest_role" + std::to_wstring(nRole) + L".png";
}

BadgeImages ChooseBadgeImages(int nRole, int nBandwidth, int nSpeedClass) {
    BadgeImages images;
    images.m_strName = L"SpeedTest_stamp_role" + std::to_wstring(nRole) + L".png";
    if (nBandwidth <= 0) {
        images.m_strLabel = L"SpeedTest_stamp_Bandwidth_Dial.png";
    } else if (nBandwidth <= 10) {
        images.m_strLabel = L"SpeedTest_stamp_Bandwidth_" + std::to_wstring(nBandwidth) + L"M.png";
    } else {
        images.m_strLabel = L"SpeedTest_stamp_Bandwidth_Line.png";
    }
    images.m_strBandwidth = L"SpeedTest_stamp_Speed" + std::to_wstring(nSpeedClass) + L".png";
    return images;
}

BadgeImages BadgeImagesForSpeed(int nAvg) {
    const SpeedEvaluation::SpeedClassification c = SpeedEvaluation::ClassifySpeed(nAvg);
    return ChooseBadgeImages(c.m_nRole, c.m_nBandwidth, c.m_nSpeedClass);
}

}  // namespace SpokespersonDraw
