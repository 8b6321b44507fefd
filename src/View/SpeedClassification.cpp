// SPDX-License-Identifier: Apache-2.0
#include "View/SpeedClassification.h"

#include <climits>
#include <cstddef>

namespace SpeedEvaluation {
namespace {

// Each table applies its first row whose upper bound the average does not
// exceed; the last row of each catches everything above.
struct ClassRow {
    // Inclusive: an average equal to the bound still belongs to this row.
    int nUpTo;
    // The rows fill this by position: picture level, role, bandwidth, speed class.
    SpeedClassification result;
};

// Bounds must ascend, as the first match wins. 600 KB/s passes 570 and stops at 640: picture 9,
// role 5, bandwidth 5, class 2.
constexpr ClassRow kClassRows[] = {
    {0, {0, 8, 0, 0}},     {32, {15, 8, 0, 0}},      {64, {14, 11, 0, 0}},  {128, {13, 10, 1, 0}},
    {185, {12, 6, 1, 1}},  {256, {12, 6, 2, 1}},     {384, {11, 4, 3, 1}},  {512, {10, 9, 4, 1}},
    {570, {10, 9, 4, 1}},  {640, {9, 5, 5, 2}},      {768, {8, 5, 6, 2}},   {896, {7, 7, 7, 2}},
    {1024, {6, 7, 8, 2}},  {1152, {5, 2, 9, 2}},     {1280, {4, 2, 10, 2}}, {2000, {3, 3, 12, 3}},
    {3000, {2, 1, 12, 3}}, {INT_MAX, {1, 0, 12, 4}},
};

struct ValueRow {
    int nUpTo;
    int nValue;
};

// 600 KB/s stops at 768 here, rank 5.
constexpr ValueRow kRankRows[] = {
    {32, 11}, {64, 10},  {128, 9},  {256, 8},  {384, 7},  {512, 6},
    {768, 5}, {1024, 4}, {1280, 3}, {2000, 2}, {3000, 1}, {INT_MAX, 0},
};

constexpr ValueRow kGradeRows[] = {
    {128, 5}, {512, 4}, {1280, 3}, {3000, 2}, {INT_MAX, 1},
};

// A negative average takes the first row. With INT_MAX as last bound the loop always finds a row,
// and the final return only completes the function.
template <typename Row, std::size_t N>
const Row& RowFor(const Row (&rows)[N], int nAvg) {
    for (const Row& row : rows) {
        if (nAvg <= row.nUpTo)
            return row;
    }
    return rows[N - 1];
}

}  // namespace

SpeedClassification ClassifySpeed(int nAvg) {
    return RowFor(kClassRows, nAvg).result;
}

int GetSpeedRank(int nAvg) {
    return RowFor(kRankRows, nAvg).nValue;
}

int GetSpeedGrade(int nAvg) {
    return RowFor(kGradeRows, nAvg).nValue;
}

}  // namespace SpeedEvaluation
