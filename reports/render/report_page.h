#pragma once

#include "reports/render/page_canvas.h"

#include <QString>

// The printed report page: one A4 page from ReportRecord, PrintedReportLines,
// ReportPrintOptions, the latest measurements of the ExamHeader and ConfigRecord. The body lies
// below ReportBodyTop in one of three vertical layouts, chosen by the sections that print.
// User-interface thread.

namespace reports::render {

/// QTc in ms from the texts of a heart rate (bpm) and a QT interval (ms): QT / sqrt(60 / HR),
/// 0 when the heart rate read as an integer is below 1 (empty, zero, not a number).
double qtcFromTexts(const QString &heartRate, const QString &qt);

/// The layout of the body: 2 when the clinical data and the medications both print, 1 when
/// one of them does, 0 when neither. A section prints when its option is set and its memo has
/// lines.
int reportLayoutCase();

/// "%c%c/%c%c/%c%c" of a six-character date field (DDMMYY) as C prints it: a NUL among the
/// characters ends the text there.
QString slashedDate(const char *field, std::size_t n);

/// The whole report page on canvas (the caller has done the page set-up). Leaves the font
/// regular and black.
void drawReportPage(PageCanvas &canvas);

} // namespace reports::render
