/*
 * Pins the fixed tables and the start values of the acquisition settings, so that a changed limit
 * or entry shows up at once.
 */
#include "acquisition/acquisition_state.h"

#include <gtest/gtest.h>

TEST(AcquisitionState, ScreenClassByHeight)
{
    // The heights stand on both sides of the limits. The classes do not rise with the height: 900
    // to 1000 gives 4, but 1001 gives 3.
    const std::pair<int, int> cases[]
        = {{0, 0},   {719, 0},  {720, 1},  {760, 1},  {761, 2},  {899, 2},
           {900, 4}, {1000, 4}, {1001, 3}, {1199, 3}, {1200, 5}, {2160, 5}};
    for (auto [height, screenClass] : cases)
        EXPECT_EQ(ScreenClassForHeight(height), screenClass) << height;
}

TEST(AcquisitionState, GeometryTable)
{
    const int samplesPerPixel[6] = {16, 12, 12, 10, 10, 8};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(ScreenGeometryFor(c).samplesPerPixel, samplesPerPixel[c]);
    EXPECT_EQ(ScreenGeometryFor(3).cellHeight, 205);
    EXPECT_EQ(ScreenGeometryFor(4).areaHeight, 850);
    EXPECT_EQ(ScreenGeometryFor(5).cellWidth, 400);
    EXPECT_EQ(ScreenGeometryFor(0).eraseGap, 10);
    // Addresses are compared: a class outside the table, such as 9 or -1, gets the entry of class
    // 0 itself.
    EXPECT_EQ(&ScreenGeometryFor(9), &ScreenGeometryFor(0));
    EXPECT_EQ(&ScreenGeometryFor(-1), &ScreenGeometryFor(0));
}

TEST(AcquisitionState, InitialValuesAndGain)
{
    EXPECT_EQ(Sensitivity, 1);
    EXPECT_EQ(HeartRateLead, 1);
    EXPECT_EQ(MuscleFilterOn, 1);
    EXPECT_EQ(MainsFilterOn, 1);
    EXPECT_EQ(HighPassOn, 0);
    EXPECT_EQ(SweepSpeed, 0);
    EXPECT_EQ(GainFactorFor(0), 1);
    EXPECT_EQ(GainFactorFor(1), 2);
    EXPECT_EQ(GainFactorFor(2), 4);
    EXPECT_EQ(HeartRateConstant / 1000, 72);
}
