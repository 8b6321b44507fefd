// SPDX-License-Identifier: Apache-2.0
#include "View/MeasureDisplay.h"

#include "platform/Translation.h"

namespace MeasureDisplay {

int NextProgress(int nValue, int nSpd, int& nPhase) {
    if (nSpd != 0 || nValue < 10) {
        ++nPhase;
        return nValue + nPhase % 2;
    }
    return nValue;
}

BandwidthSentence SentenceFor(int nBandwidth) {
    BandwidthSentence s;
    if (nBandwidth <= 0) {
        // TRANSLATORS: the line's kind on the result page, in a 30 px label.
        s.pszType = KSX_TR_NOOP(L"拨号");
    } else if (nBandwidth >= 12) {
        s.pszType = KSX_TR_NOOP(L"专线");
    } else {
        s.bDigits = true;
        s.nDigitCount = nBandwidth >= 10 ? 2 : 1;
    }
    return s;
}

int AverageDigits(int nAvgSpeed) {
    if (nAvgSpeed < 10)
        return 1;
    return nAvgSpeed < 100 ? 2 : 3;
}

}  // namespace MeasureDisplay
