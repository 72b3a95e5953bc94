#pragma once

#include <QByteArray>
#include <QString>

class QBrush;
class QPainter;
class QRectF;
class QTextDocument;
class QTextListFormat;

// RTF for free reports and report models, between files and QTextDocument (Qt reads and writes
// no RTF). The dialect is the one the Windows rich-edit control writes, so files travel both
// ways with the stations that run it: fonts, sizes, bold, italic, underline, alignment, left,
// first-line and right indents, bullets, tabs and line breaks. Everything else of RTF is read
// past: unknown words are ignored, destinations that hold no text of the body are skipped whole,
// and no picture, object, field instruction or link is ever acted on.
//
// Units in the document: character sizes in points; indents (block left and right margins,
// first-line indent) in pixels of 96 per inch, that is 15 twips each.
namespace platform::rtf {

/// Input larger than this is refused unread.
inline constexpr qsizetype MaxInputSize = 32 * 1024 * 1024;
/// Groups nested deeper than this are skipped with their content.
inline constexpr int MaxGroupDepth = 128;
/// Font-table entries past this count are ignored (their runs take the default font).
inline constexpr int MaxFonts = 1024;
/// Twips (1/1440 in) per document pixel.
inline constexpr double TwipsPerPixel = 15.0;
/// Document pixels per point.
inline constexpr double PixelsPerPoint = 96.0 / 72.0;

/// The format of a list of bullet paragraphs, indent levels in from the paragraphs' margin: of a
/// style the text layout draws no mark for, so that drawBullets puts the bullet where the
/// control does (the layout would draw its disc right in front of the text).
QTextListFormat bulletListFormat(int indent);

/// What the reader met besides the content.
struct ReadNotes
{
    bool truncated = false; ///< the input ended inside a group: what came before was read
    bool depthCapped = false; ///< groups nested deeper than MaxGroupDepth were skipped
    bool fontsCapped = false; ///< the font table had more than MaxFonts entries
};

/// True when data begins as an RTF file does ("{\rtf", after blanks and line ends).
bool looksLikeRtf(const QByteArray &data);

/// Reads RTF into doc, replacing its content; the undo history of doc is cleared. False with
/// error (doc unchanged) when data is no RTF or is larger than MaxInputSize. A file that ends
/// early gives what came before it.
[[nodiscard]] bool readRtf(const QByteArray &data, QTextDocument &doc, QString *error,
                           ReadNotes *notes = nullptr);

/// The document as the rich-edit control writes it: the header, a font table of the fonts used
/// (and "Symbol" for bullets), one "\par" line per paragraph, 7-bit text, CR LF line ends. A
/// bullet paragraph read with a hanging indent is written with its "\fi" and "\li" as read.
QByteArray writeRtf(const QTextDocument &doc);

/// Draws the bullet of every list paragraph of doc's laid-out document whose first line meets
/// clip (layout coordinates; an invalid clip draws all): a disc as the text layout draws its
/// own (a third of the line spacing of the paragraph's font on the layout's device, centred on
/// the first line's font height), filled with brush. A paragraph read with a hanging indent has
/// it at the first-line indent, where the control puts it, the hanging part scaled to the
/// layout by pixelsPerTwip; any other one a space in front of its first line's text.
void drawBullets(QPainter &painter, const QTextDocument &doc, const QRectF &clip,
                 const QBrush &brush, double pixelsPerTwip);

/// One line per paragraph ("left li0 fi0 ri0", "bullet" when it has one; indents in twips) and
/// one indented line per run ("Arial 10 b i u" and the text quoted; tab as \t, line break as \n),
/// as the formats stand in the document. For tools and tests.
QString dumpDocument(const QTextDocument &doc);

} // namespace platform::rtf
