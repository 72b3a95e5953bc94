// Moving through a recording's pages, blocks and marks on the review page, over a block table
// of 6, 3 and 20 pages and marks in each block.
#include "acquisition/recording_review.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/recording_folder.h"

#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int32_t Page = RecordingPageBytes;

class RecordingReviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::memset(RecordingBlocks, 0, sizeof RecordingBlocks);
        std::memset(RecordingMarks, 0, sizeof RecordingMarks);
        RecordingBlocks[0].Pages = 6;
        RecordingBlocks[1].Pages = 3;
        RecordingBlocks[2].Pages = 20;
        // Marks: block 0 page 2, block 1 page 3, block 2 page 14 (block starts 0, 6, 9 pages).
        mark(0, 4, 0, 2, 1 * Page + 5000);
        mark(1, 9, 1, 3, 8 * Page + 100);
        mark(2, 1, 2, 14, 22 * Page + 7);
        at(0, 1, 1);
    }

    static void mark(int i, int key, int block, int page, int32_t offset)
    {
        RecordingMarks[i].Key = uint8_t(key);
        RecordingMarks[i].Block = uint8_t(block);
        RecordingMarks[i].Page = int16_t(page);
        RecordingMarks[i].Offset = offset;
    }

    static void at(int block, int page, int zoom)
    {
        CurrentBlock = int16_t(block);
        ReviewPage = int16_t(page);
        Zoom = int16_t(zoom);
        ReviewPageOffset = ReviewOffsetFor(block, page);
        SelectionOffset = ReviewPageOffset;
        MarkCount = -1;
    }

    static std::pair<int, int> where() { return {CurrentBlock, ReviewPage}; }
};

} // namespace

TEST_F(RecordingReviewTest, PageStepsWalkEveryPageGroup)
{
    struct Case
    {
        int zoom;
        std::vector<std::pair<int, int>> forward; // after each next-page step
    } cases[] = {
        {1, {{0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {1, 1}, {1, 2}, {1, 3}, {2, 1}}},
        {2, {{0, 5}, {1, 1}, {2, 1}, {2, 5}, {2, 9}, {2, 13}, {2, 17}}},
        {4, {{1, 1}, {2, 1}, {2, 17}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zoom);
        at(0, 1, c.zoom);
        for (const auto &expected : c.forward) {
            ASSERT_TRUE(ReviewNextPage());
            EXPECT_EQ(where(), expected);
            EXPECT_EQ(ReviewPageOffset, ReviewOffsetFor(expected.first, expected.second));
            EXPECT_EQ(SelectionOffset, ReviewPageOffset);
        }
        if (c.zoom == 1) {
            // Block 2 has 20 pages: walk to its last, where a next step does nothing.
            for (int p = 2; p <= 20; ++p)
                ASSERT_TRUE(ReviewNextPage());
            EXPECT_EQ(where(), std::make_pair(2, 20));
            EXPECT_FALSE(ReviewNextPage());
        } else {
            // The last group does not reach the block's last page: the position stays.
            EXPECT_TRUE(ReviewNextPage());
            EXPECT_EQ(where(), c.forward.back());
        }
        // And back to the first page, group by group, the previous block's last group first.
        std::vector<std::pair<int, int>> backward;
        while (ReviewPreviousPage())
            backward.push_back(where());
        ASSERT_FALSE(backward.empty());
        EXPECT_EQ(backward.back(), std::make_pair(0, 1));
        EXPECT_EQ(ReviewPageOffset, 0);
    }
}

TEST_F(RecordingReviewTest, PreviousPageAtABlockStartGoesToThePreviousBlocksLastGroup)
{
    const std::pair<int, std::pair<int, int>> cases[] = {{1, {0, 6}}, {2, {0, 5}}, {4, {0, 1}}};
    for (const auto &[zoom, expected] : cases) {
        at(1, 1, zoom);
        ASSERT_TRUE(ReviewPreviousPage());
        EXPECT_EQ(where(), expected) << zoom;
    }
    at(2, 1, 2);
    ASSERT_TRUE(ReviewPreviousPage());
    EXPECT_EQ(where(), std::make_pair(1, 1)) << "3 pages at 1:2: the group of page 1";
    at(0, 1, 1);
    EXPECT_FALSE(ReviewPreviousPage());
}

TEST_F(RecordingReviewTest, BlockSteps)
{
    at(0, 4, 1);
    ASSERT_TRUE(ReviewNextBlock());
    EXPECT_EQ(where(), std::make_pair(1, 1));
    EXPECT_EQ(ReviewPageOffset, 6 * Page);
    ASSERT_TRUE(ReviewNextBlock());
    EXPECT_EQ(ReviewPageOffset, 9 * Page);
    EXPECT_FALSE(ReviewNextBlock()) << "no fourth block";
    ASSERT_TRUE(ReviewPreviousBlock());
    ASSERT_TRUE(ReviewPreviousBlock());
    EXPECT_EQ(where(), std::make_pair(0, 1));
    EXPECT_FALSE(ReviewPreviousBlock());
    RecordingBlocks[49].Pages = 1;
    at(49, 1, 1);
    EXPECT_FALSE(ReviewNextBlock()) << "the fiftieth block is the last";
}

TEST_F(RecordingReviewTest, MarkStepsFollowTheSelection)
{
    at(0, 1, 1);
    ASSERT_TRUE(ReviewNextMark());
    EXPECT_EQ(MarkCount, 0);
    EXPECT_EQ(where(), std::make_pair(0, 2));
    EXPECT_EQ(SelectionOffset, 1 * Page + 5000);
    ASSERT_TRUE(ReviewNextMark());
    EXPECT_EQ(MarkCount, 1);
    EXPECT_EQ(where(), std::make_pair(1, 3));
    ASSERT_TRUE(ReviewNextMark());
    EXPECT_EQ(MarkCount, 2);
    EXPECT_EQ(where(), std::make_pair(2, 14));
    EXPECT_FALSE(ReviewNextMark()) << "the selection is after the last mark";
    ASSERT_TRUE(ReviewPreviousMark());
    EXPECT_EQ(MarkCount, 1);
    ASSERT_TRUE(ReviewPreviousMark());
    EXPECT_EQ(MarkCount, 0);
    ASSERT_TRUE(ReviewPreviousMark()) << "none before: the first mark again";
    EXPECT_EQ(MarkCount, 0);

    // At 1:2 and 1:4 a mark shows the page group that holds it.
    at(0, 1, 2);
    ReviewGoToMark(2);
    EXPECT_EQ(where(), std::make_pair(2, 13));
    at(0, 1, 4);
    ReviewGoToMark(2);
    EXPECT_EQ(where(), std::make_pair(2, 1));
    EXPECT_EQ(SelectionOffset, 22 * Page + 7);

    std::memset(RecordingMarks, 0, sizeof RecordingMarks);
    at(0, 1, 1);
    EXPECT_FALSE(ReviewNextMark());
    EXPECT_FALSE(ReviewPreviousMark());
    EXPECT_FALSE(ReviewGoToMark(0));
}

TEST_F(RecordingReviewTest, ZoomKeepsTheSelectionInView)
{
    // 1:4 showing pages 1-16 of block 2, the selection on page 14: 1:1 shows page 14 first.
    at(2, 1, 4);
    SelectionOffset = ReviewOffsetFor(2, 14) + 300;
    ReviewSetZoom(0);
    EXPECT_EQ(Zoom, 1);
    EXPECT_EQ(where(), std::make_pair(2, 14));
    EXPECT_EQ(ReviewPageOffset, ReviewOffsetFor(2, 14));
    // 1:1 on page 14 to 1:2: the group of pages 13-16.
    ReviewSetZoom(1);
    EXPECT_EQ(Zoom, 2);
    EXPECT_EQ(where(), std::make_pair(2, 13));
    EXPECT_EQ(ReviewPageOffset, ReviewOffsetFor(2, 13));
    // 1:2 to 1:4: the group of pages 1-16.
    ReviewSetZoom(2);
    EXPECT_EQ(where(), std::make_pair(2, 1));
    // 1:4 to 1:2 with the selection in the fourth group of four pages.
    ReviewSetZoom(1);
    EXPECT_EQ(where(), std::make_pair(2, 13));
    // The same item again changes nothing.
    ReviewSetZoom(1);
    EXPECT_EQ(where(), std::make_pair(2, 13));
    EXPECT_EQ(Zoom, 2);
}

TEST_F(RecordingReviewTest, CaptureKeepsTheMarkTitleOnlyAtTheMark)
{
    struct Case
    {
        const char *moved;
        bool (*step)();
        bool atMark;
    } cases[] = {
        {"at the mark", [] { return true; }, true},
        {"a click",
         [] {
             SelectionOffset += 2 * 720;
             return true;
         },
         false},
        {"a page step", ReviewNextPage, false},
        {"a page step back", ReviewPreviousPage, false},
        {"a block step", ReviewNextBlock, false},
        {"a block step back", ReviewPreviousBlock, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moved);
        at(1, 1, 1);
        ASSERT_TRUE(ReviewGoToMark(1));
        ASSERT_TRUE(c.step());
        EXPECT_EQ(SelectionAtMark(), c.atMark);
        EXPECT_EQ(MarkCount, 1) << "the steps leave MarkCount as it was";
    }
    // A click back onto the mark's point takes the title again; an unused entry never does.
    ASSERT_TRUE(ReviewGoToMark(2));
    SelectionOffset = 0;
    SelectionOffset = RecordingMarks[2].Offset;
    EXPECT_TRUE(SelectionAtMark());
    MarkCount = 3;
    SelectionOffset = RecordingMarks[3].Offset;
    EXPECT_FALSE(SelectionAtMark());
    MarkCount = -1;
    EXPECT_FALSE(SelectionAtMark());
}
