#pragma once

#include "reports/render/page_canvas.h"

#include <QImage>
#include <QLine>
#include <QString>

#include <vector>

// The frame elements many printed pages share, drawn on a page canvas in page units with the
// current PageLayout, ConfigRecord, ExamHeader and ReportRecord: grid dots, the grid area and
// the boxes, the headers, the logos, the footer, the section heading and the signature. The
// ECG header copies five report fields into the ExamHeader first (the header in memory keeps
// them). Every routine sets the pen, brush and font it needs and leaves them so for the next.
// User-interface thread.

namespace reports::render {

/// The grid dots over an area W x H whose top-left corner is (left, top): rows every 50; a row
/// on a multiple of 500 has a dot every 50, a row on a multiple of 100 one every 100, the rows
/// between one every 500; offsets start at 50 and stay below W and H. Each dot is a vertical
/// segment from 8 above to 8 below its point.
std::vector<QLine> gridDotLines(int left, int top, int width, int height);

/// One dot at (x, y) with the current pen.
void drawGridDot(PageCanvas &canvas, int x, int y);
/// The dots of gridDotLines, pen width 1, black.
void drawGridDots(PageCanvas &canvas, int left, int top, int width, int height);

/// The stored grid bitmap: one bit a pixel, 2126 x 2778 (300 dpi over 180 x 235 mm), black dots
/// of the dot grid two pixels tall; made once.
const QImage &storedGridBitmap();

/// The grid area (LeftMargin, TopMargin + HeaderHeight, GridWidth x GridHeight): by
/// ConfigRecord.PrintGrid nothing (0), the dots (1) or the stored bitmap stretched over it (2),
/// then its frame with a pen of 20. Leaves the pen width at 20.
void drawGridArea(PageCanvas &canvas);
/// A lead box: a white rectangle framed with a pen of 20, then the dots over LeadBoxWidth x
/// LeadBoxHeight from its top-left corner when PrintGrid is not 0. Leaves the pen width at 1.
void drawLeadBox(PageCanvas &canvas, int left, int right, int top, int bottom);
/// The same with the dots over (3 x LeadBoxWidth + 200) x (LeadBoxHeight / 2).
void drawRhythmBox(PageCanvas &canvas, int left, int right, int top, int bottom);
/// The same with the dots over StripWidth x LeadBoxHeight.
void drawStripBox(PageCanvas &canvas, int left, int right, int top, int bottom);
/// The frame of the recording window: LeftMargin, TopMargin + HeaderHeight, StripWidth x
/// GridHeight, no grid. Leaves the pen width at 1.
void drawRecordingFrame(PageCanvas &canvas);

/// The header of the ECG pages: trade name, exam number and patient, age, weight and referrer,
/// date and time, and the stretch title in bold (the font stays bold).
void drawEcgPageHeader(PageCanvas &canvas);
/// The letterhead's header: trade name (bold), company, address, exam and patient, exam date.
void drawInstitutionHeader(PageCanvas &canvas);
/// The report page's centred header (navy or black).
void drawCentredClinicHeader(PageCanvas &canvas);
/// The report page's header beside the logo (navy or black).
void drawClinicHeader(PageCanvas &canvas);

/// The clinic logo (ConfigRecord.LogoPath) fitted into LogoWidth x 1700 at (LeftMargin,
/// TopMargin): a metafile at the box's corner, a bitmap centred across and top-aligned. A
/// missing or unreadable file draws nothing.
void drawCustomerLogo(PageCanvas &canvas);
/// The clinic logo fitted and centred both ways into LogoWidth x LogoHeight at (LeftMargin,
/// CardTop).
void drawCardLogo(PageCanvas &canvas);
/// The maker's emblem, MakerLogoWidth x MakerLogoHeight with its top-left corner at (x, y).
void drawMakerLogo(PageCanvas &canvas, int x, int y);

/// The footer: text at (LeftMargin + 40, YF), the device line below it when text and the
/// device serial are not empty, the version line "TALMO V6.5" and the maker's emblem at the top
/// right. Regular black font.
void drawPageFooter(PageCanvas &canvas, const QString &text);
/// The device line of the footer: "  <IdExame>  -  <capture>  -  TALMO:<serial>  -  V2.05".
QString footerDeviceLine();

/// text at (LeftMargin, y - its height / 2) and a rule with the current pen from 200 after it
/// to LeftMargin + RuleWidth. Font, colour and pen are the caller's.
void drawSectionHeading(PageCanvas &canvas, int y, const QString &text);

/// The signer's bitmap (ReportRecord.Responsible's, in ConfigRecord.DatabaseDir) fitted and
/// centred into 10000 x 2000 at (x, y). No signer or no file draws nothing.
void drawSignature(PageCanvas &canvas, int x, int y);

/// The file of the signer's bitmap, or empty when there is no signer or no such file.
QString signaturePath();

} // namespace reports::render
