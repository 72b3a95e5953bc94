#pragma once

#include <cstdint>

// Moving through a finished recording on the review page: pages, blocks and marks of the
// tables RecordingBlocks and RecordingMarks (recording_folder.h), over CurrentBlock,
// ReviewPage, ReviewPageOffset, SelectionOffset, MarkCount and Zoom (acquisition_state.h). The
// review shows Zoom x Zoom pages at once; the first page shown is always 1, 1 + Zoom^2, ...
// within its block. Each step returns true when the page is to be shown again (read
// ReadRecordingPages(DisplayedLead, ReviewPageOffset, Zoom * Zoom) and draw): after a page or
// block step the window clears lbTextoMarca, after a mark step it shows
// RecordingMarkText(MarkCount). User-interface thread.

/// Byte offset of page (1-based) of block: (pages of the blocks before it + page - 1) x 198400.
int32_t ReviewOffsetFor(int block, int page);

/// btAvancaPaginaClick: the next page group, or the first of the next block. The selection
/// moves to the page shown.
bool ReviewNextPage();

/// btRecuaPaginaClick: the previous page group, or the last group of the previous block.
bool ReviewPreviousPage();

/// btAvancaBlocoClick: the first page of the next block, when there is one.
bool ReviewNextBlock();

/// btRecuaBlocoClick: the first page of the previous block, when there is one.
bool ReviewPreviousBlock();

/// btProximaMarcaClick: the first mark after the selection, when there is one.
bool ReviewNextMark();

/// btMarcaAntClick: the last mark before the selection (the first mark when none lies before
/// it), when the recording has marks.
bool ReviewPreviousMark();

/// Shows mark i: its block, the page group holding its page, the selection at its offset;
/// MarkCount := i. False for an unused entry.
bool ReviewGoToMark(int i);

/// btCapturaGravClick's title rule: a capture takes mark MarkCount's text only while the
/// selection still starts at that mark's point. Once a click, a page or a block step has moved
/// it, the stretch no longer shows the event and takes the default title.
bool SelectionAtMark();

/// cbZoomAnaGravChange with the item 0, 1, 2 ("1:1", "1:2", "1:4"), keeping the selection in
/// view. Always shows the page.
bool ReviewSetZoom(int item);
