/*
 * Moves the review position through the block and mark tables and keeps the shared position
 * globals in step. Page and block steps change CurrentBlock and ReviewPage, then end in
 * showFromHere, which derives ReviewPageOffset and puts the selection there. Mark steps end in
 * ReviewGoToMark, which selects the mark's own offset instead. ReviewSetZoom regroups the pages
 * and leaves the selection alone. A step that returns false has changed nothing.
 */
#include "acquisition/recording_review.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/recording_folder.h"

#include <algorithm>

namespace {

// An index outside the table counts as a block of 0 pages, so callers need no range check of their
// own.
int blockPages(int block)
{
    return block >= 0 && block < RecordingBlockCapacity ? int(RecordingBlocks[block].Pages) : 0;
}

bool hasBlock(int block)
{
    return block >= 0 && block < RecordingBlockCapacity && blockPages(block) > 0;
}

bool markInUse(int i)
{
    return i >= 0 && i < RecordingMarkCapacity && RecordingMarks[i].Key != 0;
}

int group()
{
    return Zoom * Zoom;
}

// The page is shown from the current position; the selection goes to its first page.
bool showFromHere()
{
    ReviewPageOffset = ReviewOffsetFor(CurrentBlock, ReviewPage);
    SelectionOffset = ReviewPageOffset;
    return true;
}

} // namespace

int32_t ReviewOffsetFor(int block, int page)
{
    // Worked in 64 bits and capped: 10824 pages before this one give 2147481600, which still fits
    // an int32_t, while one more would overflow it.
    const int64_t offset = RecordingBlockStart(std::clamp(block, 0, RecordingBlockCapacity - 1))
        + int64_t(std::max(page, 1) - 1) * RecordingPageBytes;
    return int32_t(std::min<int64_t>(offset, INT32_MAX));
}

bool ReviewNextPage()
{
    const int pages = blockPages(CurrentBlock);
    const bool nextBlock = CurrentBlock < RecordingBlockCapacity - 1 && hasBlock(CurrentBlock + 1);
    // At zoom 2 with 10 pages the last group starts at page 9, which is not page 10. Without a
    // next block the step then stays on page 9, but still returns true and takes the selection
    // back to the group's start.
    if (ReviewPage == pages && !nextBlock)
        return false;
    if (ReviewPage + group() <= pages) {
        ReviewPage = int16_t(ReviewPage + group());
    } else if (nextBlock) {
        CurrentBlock = int16_t(CurrentBlock + 1);
        ReviewPage = 1;
    }
    return showFromHere();
}

bool ReviewPreviousPage()
{
    // An offset below one page means the first page of the recording, so nothing lies before it.
    if (ReviewPageOffset < RecordingPageBytes)
        return false;
    if (ReviewPage > group()) {
        ReviewPage = int16_t(ReviewPage - group());
    } else if (CurrentBlock > 0) {
        CurrentBlock = int16_t(CurrentBlock - 1);
        const int pages = std::max(blockPages(CurrentBlock), 1);
        // First page of the block's last group: 10 pages at zoom 2 give 10 - 9 % 4 = 9.
        ReviewPage = int16_t(pages - (pages - 1) % group());
    }
    return showFromHere();
}

bool ReviewNextBlock()
{
    if (CurrentBlock >= RecordingBlockCapacity - 1 || !hasBlock(CurrentBlock + 1))
        return false;
    CurrentBlock = int16_t(CurrentBlock + 1);
    ReviewPage = 1;
    return showFromHere();
}

bool ReviewPreviousBlock()
{
    if (CurrentBlock <= 0)
        return false;
    CurrentBlock = int16_t(CurrentBlock - 1);
    ReviewPage = 1;
    return showFromHere();
}

bool ReviewNextMark()
{
    int i = 0;
    // Relies on used marks standing without gaps from entry 0 and in rising offset order: the walk
    // stops at the first unused entry.
    while (i < RecordingMarkCapacity - 1 && markInUse(i + 1)
           && RecordingMarks[i].Offset <= SelectionOffset)
        ++i;
    if (!markInUse(i) || RecordingMarks[i].Offset <= SelectionOffset)
        return false;
    return ReviewGoToMark(i);
}

bool ReviewPreviousMark()
{
    int i = RecordingMarkCapacity - 1;
    while (i > 0 && !markInUse(i))
        --i;
    if (!markInUse(i))
        return false;
    // Stops at entry 0 even if that mark is not before the selection, so the first mark is the
    // fallback.
    while (i > 0 && RecordingMarks[i].Offset >= SelectionOffset)
        --i;
    return ReviewGoToMark(i);
}

bool SelectionAtMark()
{
    // ReviewGoToMark sets MarkCount and SelectionOffset together, while page and block steps move
    // only the selection, which breaks the match unless the new page starts exactly at the mark.
    return markInUse(MarkCount) && RecordingMarks[MarkCount].Key <= RecordingMarkKeys
        && RecordingMarks[MarkCount].Offset == SelectionOffset;
}

bool ReviewGoToMark(int i)
{
    if (!markInUse(i))
        return false;
    const TRecordingMark &m = RecordingMarks[i];
    MarkCount = int16_t(i);
    CurrentBlock = int16_t(std::min<int>(m.Block, RecordingBlockCapacity - 1));
    ReviewPage = int16_t(std::max<int>(m.Page, 1));
    // Back to the start of the page group: page 7 at zoom 2 gives 7 - 6 % 4 = 5.
    if (Zoom > 1)
        ReviewPage = int16_t(ReviewPage - (ReviewPage - 1) % group());
    ReviewPageOffset = ReviewOffsetFor(CurrentBlock, ReviewPage);
    SelectionOffset = m.Offset;
    return true;
}

bool ReviewSetZoom(int item)
{
    const int pages = std::max(blockPages(CurrentBlock), 1);
    if (item == 0 && Zoom != 1) {
        // Whole pages from the group's start to the selection. The single page shown next must be
        // the selection's, or zooming in would lose it from view.
        const int k = (SelectionOffset - ReviewPageOffset) / RecordingPageBytes;
        if (k != 0) {
            ReviewPage = int16_t(std::clamp(ReviewPage + k, 1, pages));
            ReviewPageOffset = ReviewOffsetFor(CurrentBlock, ReviewPage);
        }
        Zoom = 1;
    } else if (item == 1 && Zoom != 2) {
        if (Zoom == 4) {
            // The same in groups of four pages: from page 17 with the selection 6 pages on, k is 1
            // and the view starts at page 21.
            const int k = (SelectionOffset - ReviewPageOffset) / (4 * RecordingPageBytes);
            if (k != 0) {
                ReviewPage = int16_t(std::max(ReviewPage + 4 * k, 1));
                if (ReviewPage > pages)
                    ReviewPage = int16_t(pages - (pages - 1) % 4);
                ReviewPageOffset = ReviewOffsetFor(CurrentBlock, ReviewPage);
            }
        } else {
            // Zooming out only needs the group that holds the present page: page 7 has r = 2, so
            // the view starts at page 5 and the offset drops by two pages.
            const int r = (ReviewPage - 1) % 4;
            if (r != 0) {
                ReviewPage = int16_t(std::max(ReviewPage - r, 1));
                ReviewPageOffset = std::max(ReviewPageOffset - r * RecordingPageBytes, 0);
            }
        }
        Zoom = 2;
    } else if (item == 2 && Zoom != 4) {
        Zoom = 4;
        const int r = (ReviewPage - 1) % 16;
        if (r != 0) {
            ReviewPage = int16_t(std::max(ReviewPage - r, 1));
            ReviewPageOffset = std::max(ReviewPageOffset - r * RecordingPageBytes, 0);
        }
    }
    return true;
}
