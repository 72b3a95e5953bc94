#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QBrush;
class QPainter;
class QRectF;
class QTextDocument;
class QTextBlockFormat;
class QTextCharFormat;
class QTextListFormat;

// RTF for free reports and report models, between files and QTextDocument (Qt reads and writes
// no RTF). The dialect is the one the Windows rich-edit control writes, so files travel both
// ways with the stations that run it: fonts, sizes, bold, italic, underline, strike-out,
// superscript and subscript, alignment, left, first-line and right indents, space before and
// after, line spacing, direction, page breaks, bullets, tabs with the file's stops and default
// interval, and line breaks; a numbered list's labels stay as text. The text read is the final
// one: tracked deletions and hidden text are left out (and noted). Everything else of RTF is
// read past: unknown words are ignored, destinations that hold
// no text of the body are skipped whole (the notes tell of pictures, text boxes, headers and
// footers, footnotes, comments and link targets; a table's cells are read as text parted by
// tabs), and no picture, object, field instruction or link is ever acted on.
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
/// A document with more paragraphs than this is refused unread: more than any report holds,
/// and more than the editor lays out without freezing.
inline constexpr qsizetype MaxParagraphs = 400000;
/// A document with a paragraph longer than this (characters) is refused unread.
inline constexpr qsizetype MaxParagraphLength = 2 * 1024 * 1024;
/// A document with a paragraph of more format runs than this (a change of font, size or style
/// between two characters starts a run) is refused unread: past it the text layout's cost of a
/// paragraph grows faster than its runs, and a report's paragraph holds a few.
inline constexpr qsizetype MaxParagraphRuns = 1000;
/// A document with a paragraph of more tabs than this is refused unread: the layout measures the
/// text after a right, centre or decimal stop up to the paragraph's end (a report's tabbed line
/// holds a handful).
inline constexpr qsizetype MaxParagraphTabs = 256;
/// A document with more characters than this in a row without a line-break opportunity (as
/// Unicode's line-break rules find them, the text layout's own; blanks a line may end in not
/// counted) is refused unread: the layout's cost of such a word grows with the square of its
/// length.
inline constexpr qsizetype MaxUnbrokenLength = 4000;
/// RTF's default tab interval ("\deftab" absent), in twips.
inline constexpr int DefaultTabTwips = 720;
/// Twips (1/1440 in) per document pixel.
inline constexpr double TwipsPerPixel = 15.0;
/// Document pixels per point.
inline constexpr double PixelsPerPoint = 96.0 / 72.0;

/// The format of a list of bullet paragraphs, indent levels in from the paragraphs' margin: of a
/// style the text layout draws no mark for, so that drawBullets puts the bullet where the
/// control does (the layout would draw its disc right in front of the text).
QTextListFormat bulletListFormat(int indent);

/// Why readRtf refused its input.
enum class Refusal {
    None,
    NotRtf, ///< neither RTF nor blank
    TooLarge, ///< more than MaxInputSize bytes
    TooManyParagraphs, ///< more than MaxParagraphs paragraphs
    ParagraphTooLong, ///< a paragraph of more than MaxParagraphLength characters
    TooManyRuns, ///< a paragraph of more than MaxParagraphRuns format runs
    TooManyTabs, ///< a paragraph of more than MaxParagraphTabs tabs
    WordTooLong, ///< more than MaxUnbrokenLength characters without a break opportunity
};

/// What the reader met besides the content.
struct ReadNotes
{
    bool truncated = false; ///< the input ended inside a group: what came before was read
    bool depthCapped = false; ///< groups nested deeper than MaxGroupDepth were skipped
    bool fontsCapped = false; ///< the font table had more than MaxFonts entries
    bool pictures = false; ///< pictures, objects or drawings were skipped
    bool headers = false; ///< headers or footers were skipped
    bool footnotes = false; ///< footnotes were skipped
    bool comments = false; ///< comments (annotations) were skipped
    bool tables = false; ///< tables were read as text, their cells parted by tabs
    bool textBoxes = false; ///< text boxes were skipped with their text
    bool links = false; ///< links were read as their text, without their targets
    bool deletions = false; ///< tracked deletions ("\deleted") were left out: the final text
    bool hiddenText = false; ///< hidden text ("\v") was left out
    /// Symbol fonts of which bytes were read that no character here shows (Wingdings' rarer
    /// marks, other symbol fonts): shown as private-use characters, written back as they came.
    QStringList unshownSymbolFonts;
    /// Code pages the file names that no decoder here reads ("932", "mac"): their bytes were
    /// read as 1252.
    QStringList undecodedCodePages;
    Refusal refusal = Refusal::None; ///< set when readRtf returned false
};

/// True when data begins as an RTF file does ("{\rtf", after blanks and line ends).
bool looksLikeRtf(const QByteArray &data);

/// Reads RTF into doc, replacing its content, in one edit (a layout of doc is told once); the
/// undo history of doc is cleared and its default tab interval becomes the file's ("\deftab",
/// else 720 twips). Empty or blank data reads as an empty document. False with error and
/// notes->refusal (doc unchanged) when data is no RTF, is larger than MaxInputSize, or holds
/// more paragraphs, a longer paragraph, a paragraph of more runs or tabs or a longer word than
/// the bounds (a counting pass before anything is built). A file that ends early gives what came
/// before it. "\'xx" bytes are read in the code page of their font's character set, else of
/// "\ansicpg" (1252 when neither names one of code_pages.h); a numbered list's label stays in
/// front of its paragraph as text and a tab, a bullet glyph's label makes a bullet paragraph.
/// Each paragraph is left to right unless "\rtlpar", its alignment the page's (absolute); a
/// "\page", a "\pagebb" or a "\sect" of a section that begins a page breaks the page before a
/// paragraph. A symbol font's bytes are read through its own table (the Symbol font's, the
/// Wingdings font's common marks), else kept as private-use characters (noted); in a symbol
/// font's run, what the font has no byte for (a "\u" character) is text of the text font before
/// it. "\upr" gives its "\*\ud" part, else its ANSI part.
[[nodiscard]] bool readRtf(const QByteArray &data, QTextDocument &doc, QString *error,
                           ReadNotes *notes = nullptr);

/// The document as the rich-edit control writes it: the header, a font table of the fonts used
/// (and "Symbol" for bullets), one "\par" line per paragraph, 7-bit text, CR LF line ends; a page
/// break as "\pagebb" of the paragraph that begins the page. A
/// bullet paragraph read with a hanging indent is written with its "\fi" and "\li" as read;
/// one of a list made in the editor with the list's indent as "\li" and its bullet in a hanging
/// "\fi". In a run of a symbol font, what the font has no byte for goes out in the text font
/// before the run (else the document's default font), as it is shown.
QByteArray writeRtf(const QTextDocument &doc);

/// Sets the tab positions of a paragraph format f (of the document's pixels, as read) from the
/// stops the file gave it (kept in f, in twips from the margin, with their alignment; a decimal
/// stop on '.', see placeDecimalMark), the
/// hanging indent's stop at the left indent, then stops every defaultTabTwips from the margin
/// past the last of them: as positions from the first line's start, as the text layout measures
/// them. Called again when the paragraph's indents change.
void placeTabs(QTextBlockFormat &f, int defaultTabTwips);

/// Sets the decimal stops of f (placed by placeTabs, on '.') from text, the paragraph's own: the
/// text after the k-th tab goes to the k-th stop, and its first '.' or ',' stands on it, or its
/// right end when it has neither. True when they changed; called again when the paragraph's text
/// or indents change.
bool placeDecimalMark(QTextBlockFormat &f, const QString &text);

/// The font family a user chose for f: a run read from a symbol font becomes text of that font.
void setChosenFont(QTextCharFormat &f, const QString &family);

/// The default tab interval of doc in twips: the one readRtf or setDefaultTab gave it, 720 for
/// a document of neither (and after clear()).
int defaultTabTwips(const QTextDocument &doc);
/// Gives doc the default tab interval twips: for writing, and as its layout's tab distance.
void setDefaultTab(QTextDocument &doc, int twips);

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
