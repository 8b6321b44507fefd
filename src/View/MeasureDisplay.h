// SPDX-License-Identifier: Apache-2.0
// Small rules of the live display and the result: the progress bar's pace
// and the sentence that names the bandwidth class. Pure functions.
#pragma once

namespace MeasureDisplay {

// The progress value after one measurement tick: the bar gains one step
// every second tick that has a speed, or while it is below 10.
int NextProgress(int nValue, int nSpd, int& nPhase);

// How the bandwidth class is put into words on the result board.
struct BandwidthSentence {
    // The digits and their tail ("... M"), or the type words instead.
    bool bDigits = false;
    int nDigitCount = 0;
    // The type word when !bDigits: dial-up or leased line.
    const wchar_t* pszType = nullptr;
};

BandwidthSentence SentenceFor(int nBandwidth);

// The number of digits of the average board: 1 below 10, 2 below 100, else 3.
int AverageDigits(int nAvgSpeed);

}  // namespace MeasureDisplay
