#include "platform/rtf/rtf.h"

#include "platform/bytes/cp1252.h"
#include "platform/rtf/code_pages.h"

#include <QAbstractTextDocumentLayout>
#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::rtf {

namespace {

// Bounds of the values the reader takes from numbers of the file.
constexpr int MaxTwips = 31680; // 22 in, beyond any page
constexpr int MinHalfPoints = 2;
constexpr int MaxHalfPoints = 3276;
constexpr int DefaultHalfPoints = 24; // RTF's default size, 12 pt
constexpr int MaxWordLength = 32;
constexpr int MaxNumberDigits = 10;
constexpr qsizetype MaxFontNameLength = 64;
// A bullet paragraph's hanging indent as the file gave it (twips, positive), kept in the block
// format for writing back and for drawing its bullet at the first-line indent.
constexpr int HangingIndentProperty = QTextFormat::UserProperty + 1;
// The tab stops the file gave a paragraph (twips from the margin, each as position x 4 + kind),
// kept for writing back and for placing its tabs again when its indents change.
constexpr int FileTabStopsProperty = QTextFormat::UserProperty + 2;
constexpr int MaxTabStops = 64;
// The document's default tab interval when the file gave one (twips), on the root frame.
constexpr int DefaultTabProperty = QTextFormat::UserProperty + 3;
// The symbol font a run's characters came in (they are shown in a text font), for writing.
constexpr int SymbolFontProperty = QTextFormat::UserProperty + 4;
constexpr int MaxLabelLength = 32;
// The font of text that names none (the editor's): a symbol run's text after no text font.
constexpr int NoFont = INT_MIN + 1;
// Default stops set out per paragraph past its last own stop; Qt's grid takes over after them.
constexpr int MaxDefaultStops = 64;
// The text column is at most 7 in wide: default stops beyond it are never reached.
constexpr int TextColumnTwips = 10080;
constexpr int MinDefaultTab = 36;

enum TabKind : uint8_t { TabLeft = 0, TabCentre = 1, TabRight = 2, TabDecimal = 3 };

struct TabStopSpec
{
    int16_t twips = 0;
    uint8_t kind = TabLeft;

    bool operator==(const TabStopSpec &) const = default;
};

// ---------------------------------------------------------------------------------------------
// Reader

struct CharState
{
    int font = -1; // font number of the table; -1: the default font
    int halfPoints = DefaultHalfPoints;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false; // "\strike", "\striked1"
    uint8_t script = 0; // ScriptSuper, ScriptSub or 0 on the line
    bool hidden = false; // "\v": not shown
    bool deleted = false; // "\deleted": a tracked deletion, not of the text

    bool operator==(const CharState &) const = default;
};

enum : uint8_t { ScriptNone = 0, ScriptSuper = 1, ScriptSub = 2 };

struct ParaState
{
    Qt::Alignment align = Qt::AlignLeft;
    int li = 0;
    int fi = 0;
    int ri = 0;
    int sb = 0; // space before and after, twips
    int sa = 0;
    bool rtl = false; // "\rtlpar"
    bool pageBreakBefore = false; // "\pagebb"
    int sl = 0; // "\sl": line spacing in twips (at least; negative: exactly), 0 single
    bool slmult = false; // "\slmult1": sl in 240ths of a line
    bool bullet = false;
    bool labelSeen = false; // a list label ("\listtext", "\pntext") came for this paragraph
    QString label; // its text, blanks trimmed
    uint8_t pendingTabKind = TabLeft; // "\tqr", "\tqc" or "\tqdec" waiting for its "\tx"
    uint8_t tabCount = 0;
    bool hasDecimalStop = false;
    // A numbered list's level ("{\\*\\pn\\pnlvlbody\\pndec...}"): its style (NumberStyle), first
    // number and the texts around the number; its label is made when no "\\pntext" gives one.
    uint8_t numberStyle = 0;
    int numberStart = 1;
    QString numberBefore;
    QString numberAfter;
    std::array<TabStopSpec, MaxTabStops> tabs {};
};

enum NumberStyle : uint8_t { NoNumber, Decimal, UpperLetter, LowerLetter, UpperRoman, LowerRoman };

enum class Dest : uint8_t {
    Body, // text of the document
    FontTable, // the font table and its entries
    ListLabel, // the text of a list label in front of its paragraph
    ListLevel, // a list level's description ("\\*\\pn")
    ListLevelText, // the text before or after its number ("\\pntxtb", "\\pntxta")
    Upr, // "\\upr": its ANSI part is the text until a "\\*\\ud" part takes its place
    Skip, // read past, content dropped
};

struct GroupState
{
    Dest dest = Dest::Body;
    CharState chr;
    ParaState para;
    int uc = 1; // bytes of fallback after a \u character
    bool starred = false; // "\*" seen at the start of this group
    bool wordSeen = false; // a control word came after the group's brace
};

struct Run
{
    CharState chr;
    QString text;
};

// Destinations whose content is no text of the body.
bool isSkippedDestination(std::string_view word)
{
    static constexpr std::string_view Words[]
        = {"colortbl",     "stylesheet", "info",       "pict",          "object",
           "objdata",      "fldinst",    "header",     "headerl",       "headerr",
           "headerf",      "footer",     "footerl",    "footerr",       "footerf",
           "footnote",     "annotation", "atnid",      "atnauthor",     "xe",
           "tc",           "txe",        "rxe",        "listtable",     "listoverridetable",
           "revtbl",       "rsidtbl",    "generator",  "themedata",     "colorschememapping",
           "latentstyles", "datastore",  "xmlnstbl",   "pgdsctbl",      "filetbl",
           "shp",          "shpinst",    "shppict",    "nonshppict",    "bkmkstart",
           "bkmkend",      "private",    "userprops",  "docvar",        "template",
           "pntxta",       "pntxtb",     "falt",       "panose",        "fontemb",
           "fontfile",     "mmathPr",    "background", "wgrffmtfilter", "pnseclvl"};
    return std::find(std::begin(Words), std::end(Words), word) != std::end(Words);
}

char16_t symbolOf(std::string_view word)
{
    struct Symbol
    {
        std::string_view word;
        char16_t c;
    };
    static constexpr Symbol Symbols[] = {
        {"emdash", 0x2014}, {"endash", 0x2013},    {"lquote", 0x2018},
        {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
        {"bullet", 0x2022}, {"emspace", 0x0020},   {"enspace", 0x0020},
    };
    for (const Symbol &s : Symbols) {
        if (s.word == word)
            return s.c;
    }
    return 0;
}

// Characters that may stand in a block's text; others are dropped or mapped.
char16_t acceptedChar(char16_t c)
{
    if (c == u'\t')
        return c;
    if (c < 0x20 || c == 0x7F)
        return 0;
    if (c == 0x2029) // a paragraph separator inside text: kept as a line break
        return 0x2028;
    if (c == 0xFFFC || c == 0xFFFE || c == 0xFFFF || (c >= 0xFDD0 && c <= 0xFDEF))
        return 0; // object replacement and Qt's frame markers never enter from a file
    return c;
}

// The most characters of text between two places where the text layout may break a line (by
// Unicode's line-break rules, as the layout finds them), the blanks a line may end in not counted.
qsizetype unbrokenLength(const QString &text)
{
    qsizetype longest = 0;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    for (qsizetype to = lines.toNextBoundary(); to >= 0; to = lines.toNextBoundary()) {
        qsizetype end = to;
        while (end > from && (text.at(end - 1).isSpace() || text.at(end - 1) == QChar(0x2028)))
            --end;
        longest = std::max(longest, end - from);
        from = to;
    }
    return std::max(longest, text.size() - from);
}

// A character of a symbol font's run (a font of the symbol page page) that the font has no byte
// for (Latin text above all): it is the text of a text font. Nothing for a text font's run.
bool needsTextFont(int page, char16_t c)
{
    return isSymbolPage(page) && c >= 0x20 && c != 0x2028 && symbolFontByte(page, c) < 0x20;
}

// Unpaired surrogates become U+FFFD, so a run is always valid UTF-16.
void repairSurrogates(QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            text[i] = QChar(0xFFFD);
    }
}

// What a dropped destination held, for the notes.
void noteDropped(std::string_view word, ReadNotes &notes)
{
    static constexpr std::string_view Pictures[]
        = {"pict", "object", "objdata", "shppict", "nonshppict"};
    static constexpr std::string_view Headers[]
        = {"header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf"};
    static constexpr std::string_view Comments[] = {"annotation", "atnid", "atnauthor"};
    if (std::find(std::begin(Pictures), std::end(Pictures), word) != std::end(Pictures))
        notes.pictures = true;
    else if (std::find(std::begin(Headers), std::end(Headers), word) != std::end(Headers))
        notes.headers = true;
    else if (word == "footnote")
        notes.footnotes = true;
    else if (std::find(std::begin(Comments), std::end(Comments), word) != std::end(Comments))
        notes.comments = true;
}

bool containsCaseless(std::string_view text, std::string_view what)
{
    return std::search(text.begin(), text.end(), what.begin(), what.end(),
                       [](char a, char b) {
                           return std::tolower(static_cast<unsigned char>(a))
                               == std::tolower(static_cast<unsigned char>(b));
                       })
        != text.end();
}

// What a destination read past held, for the notes, from its RTF: a shape is a text box (its
// text dropped) or a drawing; a field's instruction names a link's target.
void noteSkipped(std::string_view word, std::string_view group, ReadNotes &notes)
{
    if (word == "shp" || word == "shpinst" || word == "do") {
        const bool textBox = group.find("\\shptxt") != std::string_view::npos
            || group.find("\\dptxbxtext") != std::string_view::npos;
        if (textBox)
            notes.textBoxes = true;
        if (!textBox || group.find("\\pict") != std::string_view::npos)
            notes.pictures = true;
    } else if (word == "fldinst" && containsCaseless(group, "HYPERLINK")) {
        notes.links = true;
    }
}

// A list label that is a bullet glyph (a disc, a dash, a symbol font's mark, Word's "o"), not a
// number or letter the paragraph must keep.
bool isBulletLabel(const QString &label)
{
    if (label == QLatin1String("o"))
        return true;
    return std::none_of(label.begin(), label.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

class Reader
{
public:
    // countOnly reads without building the document: the paragraphs and their lengths only.
    Reader(const QByteArray &data, QTextDocument *doc)
        : m_data(data.constData())
        , m_size(std::size_t(data.size()))
        , m_doc(doc)
    {
        if (m_doc)
            m_cursor = QTextCursor(m_doc);
    }

    ReadNotes run();
    qsizetype paragraphs() const { return m_paragraphs; }
    qsizetype longestParagraph() const { return m_longest; }
    qsizetype mostRuns() const { return m_mostRuns; }
    qsizetype mostTabs() const { return m_mostTabs; }
    qsizetype longestUnbroken() const { return m_longestUnbroken; }
    int defaultTab() const { return m_defaultTab; }
    // Stops once the content is past these (counting only).
    void setBounds(qsizetype paragraphs, qsizetype length)
    {
        m_maxParagraphs = paragraphs;
        m_maxLength = length;
    }
    bool pastBounds() const
    {
        return m_paragraphs > m_maxParagraphs || m_longest > m_maxLength
            || m_paragraphLength > m_maxLength || m_mostRuns > MaxParagraphRuns
            || m_runCount > MaxParagraphRuns || m_tabCount > MaxParagraphTabs
            || m_mostTabs > MaxParagraphTabs || m_longestUnbroken > MaxUnbrokenLength;
    }

private:
    GroupState &top() { return m_stack.back(); }
    void openGroup();
    void closeGroup();
    void controlWord(std::string_view word, bool hasParam, int param);
    void controlSymbol(char c);
    void character(char16_t c);
    void hexByte(unsigned char b);
    int codePageOf(int font) const;
    struct PageDecoder
    {
        std::shared_ptr<QStringDecoder> decoder;
        bool valid = false;
        bool doubleByte = false;
        std::array<char16_t, 256> table {}; // its single bytes
    };
    PageDecoder &decoderOf(int page);
    void endListLevel();
    void dropUprAnsiPart();
    void endParagraph();
    void flushParagraph(bool atEnd);
    void commitFontName();
    const QString *fontName(int font) const;
    bool sameFormat(const CharState &a, const CharState &b) const;
    QTextCharFormat charFormat(const CharState &c) const;
    // The formats made lately: a paragraph of many runs switches among a few of them.
    const QTextCharFormat &cachedCharFormat(const CharState &c);
    void fontTableChanged();
    QTextBlockFormat blockFormat(const ParaState &p) const;
    std::size_t skipSkippedGroup(std::size_t pos);
    bool readWord(std::size_t &pos, std::string_view &word, bool &hasParam, int &param);

    const char *m_data;
    std::size_t m_size;
    QTextDocument *m_doc; // null: counting only
    QTextCursor m_cursor;
    ReadNotes m_notes;
    qsizetype m_paragraphs = 0;
    qsizetype m_paragraphLength = 0;
    qsizetype m_longest = 0;
    // counting: the paragraph's runs, tabs and characters since its last break opportunity
    qsizetype m_runCount = 0;
    qsizetype m_tabCount = 0;
    QString m_countText; // the paragraph's text, for its break opportunities
    bool m_countTextInSymbol = false; // the last one needed a text font in a symbol font's run
    CharState m_countFormat;
    qsizetype m_mostRuns = 0;
    qsizetype m_mostTabs = 0;
    qsizetype m_longestUnbroken = 0;
    qsizetype m_maxParagraphs = std::numeric_limits<qsizetype>::max();
    qsizetype m_maxLength = std::numeric_limits<qsizetype>::max();
    int m_defaultTab = DefaultTabTwips;
    int m_ansiCodePage = 1252;
    QHash<int, int> m_fontCodePages; // by font number, for the fonts that name one
    QHash<int, PageDecoder> m_decoders; // of the code pages without a table here
    PageDecoder *m_lastDecoder = nullptr;
    int m_lastDecoderPage = 0;
    int m_leadByte = -1; // a double-byte page's lead byte waiting for its trail byte
    int m_leadPage = 0;
    mutable int m_lastFont = INT_MIN; // the last font codePageOf looked up, and its page
    mutable int m_lastPage = 1252;
    struct ListLevelState
    {
        bool bullet = false;
        bool body = false;
        uint8_t style = NoNumber;
        int start = 1;
        QString before;
        QString after;
    };
    ListLevelState m_level; // the list level being read
    std::size_t m_levelDepth = 0; // the stack size of its group
    bool m_levelTextAfter = false;
    int m_number = 0; // the last number of a numbered list going on; 0: none
    QString m_label; // the list label being read
    std::size_t m_labelDepth = 0; // the stack size of its group

    std::vector<GroupState> m_stack;
    int m_unicodeSkip = 0;
    int m_defaultFont = 0;

    // font table
    QHash<int, QString> m_fonts;
    int m_fontNumber = -1;
    QString m_fontName;
    bool m_fontNameOpen = false;

    std::vector<std::pair<CharState, QTextCharFormat>> m_formats;
    std::size_t m_nextFormat = 0;

    // paragraph being read
    std::vector<Run> m_runs;
    bool m_firstBlock = true;
    bool m_pendingText = false; // text or a \par since the last paragraph end
    bool m_pageBreakNext = false; // a "\page" came: the next paragraph begins a page
    bool m_sectionBreakNext = false; // a "\sect" came: the next paragraph begins a section
    bool m_sectionPage = true; // a section begins a page ("\sbkpage", RTF's default)
    // Where the text stood when "\upr" began, so that its "\ud" part takes its ANSI part's place.
    struct UprMark
    {
        std::size_t depth = 0; // the stack size of its group; 0: none going on
        qsizetype paragraphs = 0;
        std::size_t runs = 0;
        qsizetype lastRunLength = 0;
        bool udSeen = false;
    };
    UprMark m_upr;
    int m_textFont = -1; // the font of the last text of a text font, for a symbol run's text
    QTextList *m_list = nullptr;
};

bool Reader::readWord(std::size_t &pos, std::string_view &word, bool &hasParam, int &param)
{
    // pos stands after the backslash on a letter.
    const std::size_t start = pos;
    while (pos < m_size && std::isalpha(static_cast<unsigned char>(m_data[pos])))
        ++pos;
    word = std::string_view(m_data + start, std::min<std::size_t>(pos - start, MaxWordLength + 1));
    hasParam = false;
    param = 0;
    bool negative = false;
    if (pos < m_size && m_data[pos] == '-' && pos + 1 < m_size
        && std::isdigit(static_cast<unsigned char>(m_data[pos + 1]))) {
        negative = true;
        ++pos;
    }
    int64_t value = 0;
    int digits = 0;
    while (pos < m_size && std::isdigit(static_cast<unsigned char>(m_data[pos]))) {
        if (digits < MaxNumberDigits)
            value = value * 10 + (m_data[pos] - '0');
        ++digits;
        ++pos;
    }
    if (digits > 0) {
        hasParam = true;
        value = std::min<int64_t>(value, INT32_MAX);
        param = int(negative ? -value : value);
    }
    if (pos < m_size && m_data[pos] == ' ')
        ++pos; // the delimiting blank belongs to the word
    return true;
}

// Reads past a skipped group whose opening brace is already behind; returns the position after
// its closing brace (or the end). Only braces, escapes and \bin matter here.
std::size_t Reader::skipSkippedGroup(std::size_t pos)
{
    int depth = 1;
    while (pos < m_size) {
        const char c = m_data[pos++];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0)
                return pos;
        } else if (c == '\\' && pos < m_size) {
            if (std::isalpha(static_cast<unsigned char>(m_data[pos]))) {
                std::string_view word;
                bool hasParam = false;
                int param = 0;
                readWord(pos, word, hasParam, param);
                if (word == "bin" && hasParam && param > 0)
                    pos += std::min<std::size_t>(std::size_t(param), m_size - pos);
            } else {
                ++pos; // an escaped brace or backslash is no group mark
            }
        }
    }
    m_notes.truncated = true;
    return pos;
}

void Reader::openGroup()
{
    m_unicodeSkip = 0;
    m_leadByte = -1;
    GroupState next = top();
    next.starred = false;
    next.wordSeen = false;
    m_stack.push_back(next);
}

void Reader::closeGroup()
{
    m_unicodeSkip = 0;
    m_leadByte = -1;
    if (top().dest == Dest::FontTable)
        commitFontName();
    if (m_upr.depth == m_stack.size())
        m_upr = UprMark();
    if (top().dest == Dest::ListLevel && m_stack.size() == m_levelDepth) {
        endListLevel();
        m_levelDepth = 0;
    }
    if (top().dest == Dest::ListLabel && m_stack.size() == m_labelDepth && m_stack.size() >= 2) {
        // The label belongs to the paragraph of the group around it.
        ParaState &p = m_stack[m_stack.size() - 2].para;
        p.labelSeen = true;
        p.label = m_label.trimmed();
        m_label.clear();
        m_labelDepth = 0;
    }
    if (m_stack.size() > 1)
        m_stack.pop_back();
}

// The list level read, given to the paragraph of the group around it: a bullet unless it
// numbers body text.
void Reader::endListLevel()
{
    if (m_stack.size() < 2)
        return;
    ParaState &p = m_stack[m_stack.size() - 2].para;
    if (m_level.bullet || !m_level.body || m_level.style == NoNumber) {
        p.bullet = true;
        p.numberStyle = NoNumber;
        return;
    }
    p.bullet = false;
    p.numberStyle = m_level.style;
    p.numberStart = m_level.start;
    p.numberBefore = m_level.before;
    p.numberAfter = m_level.after;
}

// The "\ud" part of "\upr" came: the ANSI part's text read since "\upr" goes (unless a paragraph
// ended meanwhile: that text is the file's).
void Reader::dropUprAnsiPart()
{
    if (m_upr.depth == 0)
        return;
    m_upr.udSeen = true;
    if (!m_doc || m_upr.paragraphs != m_paragraphs || m_runs.size() < m_upr.runs)
        return;
    m_runs.resize(m_upr.runs);
    if (!m_runs.empty())
        m_runs.back().text.truncate(m_upr.lastRunLength);
}

// A list number as text of its style: 3, C, c, III, iii.
QString numberText(int n, uint8_t style)
{
    if (style == UpperLetter || style == LowerLetter) {
        QString letters;
        for (int k = std::max(n, 1); k > 0; k = (k - 1) / 26)
            letters.prepend(QChar(char16_t((style == UpperLetter ? u'A' : u'a') + (k - 1) % 26)));
        return letters;
    }
    if ((style == UpperRoman || style == LowerRoman) && n > 0 && n < 4000) {
        static const struct
        {
            int value;
            const char *digits;
        } Romans[]
            = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
               {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
        QString out;
        for (const auto &r : Romans) {
            for (; n >= r.value; n -= r.value)
                out += QLatin1String(r.digits);
        }
        return style == UpperRoman ? out.toUpper() : out;
    }
    return QString::number(n);
}

void Reader::commitFontName()
{
    if (!m_fontNameOpen)
        return;
    m_fontNameOpen = false;
    QString name = m_fontName.trimmed();
    m_fontName.clear();
    repairSurrogates(name);
    if (m_fontNumber < 0 || name.isEmpty())
        return;
    if (m_fonts.contains(m_fontNumber))
        return; // the first entry of a number holds
    if (m_fonts.size() >= MaxFonts) {
        m_notes.fontsCapped = true;
        return;
    }
    m_fonts.insert(m_fontNumber, name);
    fontTableChanged();
    // A font is a symbol font by its character set or by its name, for reading as for writing;
    // its table is its name's (the Symbol font's only for the Symbol font).
    const auto charset = m_fontCodePages.constFind(m_fontNumber);
    const bool symbolCharset = charset != m_fontCodePages.constEnd() && isSymbolPage(*charset);
    if (const int page = symbolPageOfFont(name, symbolCharset);
        page != 0 && (symbolCharset || m_fontCodePages.size() < MaxFonts)) {
        m_fontCodePages.insert(m_fontNumber, page);
        fontTableChanged();
    }
}

void Reader::controlWord(std::string_view word, bool hasParam, int param)
{
    GroupState &g = top();
    m_leadByte = -1; // a lead byte's character never reaches past a control word
    const bool firstWord = !g.wordSeen;
    g.wordSeen = true;
    const bool breaks
        = word == "par" || word == "pard" || word == "sect" || word == "page" || word == "row";
    if (breaks)
        m_unicodeSkip = 0; // the fallback of a \u character never reaches past a paragraph
    if (m_unicodeSkip > 0) {
        --m_unicodeSkip; // a word inside the fallback counts as one character
        return;
    }
    if (word == "u" && hasParam) {
        // A signed 16-bit number; anything else names no character (and no fallback follows
        // "\u" without one).
        if (param >= -32768 && param <= 65535) {
            char16_t c = char16_t(param < 0 ? param + 65536 : param);
            // A symbol font's byte as a private-use character: its character of the font.
            if (const int page = codePageOf(g.chr.font);
                c >= 0xF020 && c <= 0xF0FF && g.dest != Dest::FontTable && isSymbolPage(page))
                c = decodeByte(page, static_cast<unsigned char>(c & 0xFF));
            character(c);
        }
        m_unicodeSkip = g.uc;
        return;
    }

    // Destinations first: they decide what the rest of the group is (the document's own group
    // is none).
    if (firstWord && m_stack.size() > 2) {
        if (word == "fonttbl") {
            g.dest = Dest::FontTable;
            return;
        }
        if ((word == "pntext" || word == "listtext") && g.dest == Dest::Body) {
            g.dest = Dest::ListLabel;
            m_label.clear();
            m_labelDepth = m_stack.size();
            return;
        }
        if (word == "pn" && g.starred && g.dest == Dest::Body) {
            g.dest = Dest::ListLevel;
            m_level = ListLevelState();
            m_levelDepth = m_stack.size();
            return;
        }
        // A Unicode reader takes the "\\*\\ud" part of "\\upr" in place of its ANSI part; without
        // one the ANSI part is the text.
        if (word == "upr" && g.dest == Dest::Body) {
            g.dest = Dest::Upr;
            m_upr = UprMark {m_stack.size(), m_paragraphs, m_runs.size(),
                             m_runs.empty() ? 0 : m_runs.back().text.size(), false};
            return;
        }
        if (word == "ud" && g.dest == Dest::Upr) {
            dropUprAnsiPart();
            g.dest = Dest::Body;
            return;
        }
        if ((word == "pntxtb" || word == "pntxta") && g.dest == Dest::ListLevel) {
            g.dest = Dest::ListLevelText;
            m_levelTextAfter = word == "pntxta";
            return;
        }
        if (isSkippedDestination(word) || g.starred) {
            noteDropped(word, m_notes);
            g.dest = Dest::Skip;
            return;
        }
    }
    if (g.dest == Dest::Skip || g.dest == Dest::ListLevelText
        || (g.dest == Dest::Upr && m_upr.udSeen))
        return;
    if (g.dest == Dest::ListLevel) {
        if (word == "pnlvlblt")
            m_level.bullet = true;
        else if (word == "pnlvlbody" || word == "pnlvlcont" || word == "pnlvl")
            m_level.body = true;
        else if (word == "pndec")
            m_level.style = Decimal;
        else if (word == "pnucltr")
            m_level.style = UpperLetter;
        else if (word == "pnlcltr")
            m_level.style = LowerLetter;
        else if (word == "pnucrm")
            m_level.style = UpperRoman;
        else if (word == "pnlcrm")
            m_level.style = LowerRoman;
        else if (word == "pnstart" && hasParam)
            m_level.start = std::clamp(param, 0, 32767);
        return;
    }

    if (g.dest == Dest::FontTable) {
        if (word == "f") {
            commitFontName();
            m_fontNumber = hasParam ? param : -1;
            m_fontNameOpen = true;
        } else if ((word == "fcharset" || word == "cpg") && hasParam && m_fontNumber >= 0
                   && m_fontCodePages.size() < MaxFonts) {
            const int page = word == "cpg" ? param : codePageOfCharset(param);
            // A font number's first entry holds (text already read in it keeps its font).
            if (page > 0 && !m_fonts.contains(m_fontNumber)) {
                m_fontCodePages.insert(m_fontNumber, page);
                fontTableChanged();
            }
        }
        return;
    }
    if (g.dest == Dest::ListLabel
        && (word == "par" || word == "sect" || word == "page" || word == "row" || word == "line"
            || word == "tab" || word == "cell"))
        return; // a label is one line, its tab is the paragraph's
    if (g.dest == Dest::Upr && (word == "par" || word == "sect" || word == "page" || word == "row"))
        return; // the ANSI part stands in for text within its paragraph

    CharState &c = g.chr;
    ParaState &p = g.para;
    const bool on = !hasParam || param != 0;
    if (word == "trowd" || word == "row" || word == "cell" || word == "intbl")
        m_notes.tables = true; // its cells are shown as text with tabs between them
    if (word == "par" && (c.hidden || c.deleted)) {
        // A hidden or deleted paragraph mark joins its paragraph to the next one.
        (c.deleted ? m_notes.deletions : m_notes.hiddenText) = true;
    } else if (word == "par" || word == "row") {
        endParagraph();
    } else if (word == "sect") {
        endParagraph();
        m_sectionBreakNext = true; // the section's kind of break comes after it
    } else if (word == "sectd" || word == "sbkpage" || word == "sbkeven" || word == "sbkodd") {
        m_sectionPage = true; // RTF's default: a section begins a page
    } else if (word == "sbknone" || word == "sbkcol") {
        m_sectionPage = false;
    } else if (word == "page") {
        // The text after it begins a page: a paragraph of its own, the page broken before it.
        if (m_pendingText)
            endParagraph();
        m_pageBreakNext = true;
    } else if (word == "pagebb") {
        p.pageBreakBefore = on;
    } else if (word == "sl") {
        p.sl = std::clamp(param, -MaxTwips, MaxTwips);
    } else if (word == "slmult") {
        p.slmult = on;
    } else if (word == "sb") {
        p.sb = std::clamp(param, 0, MaxTwips);
    } else if (word == "sa") {
        p.sa = std::clamp(param, 0, MaxTwips);
    } else if (word == "ltrpar") {
        p.rtl = false;
    } else if (word == "rtlpar") {
        p.rtl = true;
    } else if (word == "line") {
        character(0x2028);
    } else if (word == "tab" || word == "cell") {
        character(u'\t');
    } else if (word == "pard") {
        p = ParaState();
    } else if (word == "plain") {
        c = CharState();
    } else if (word == "f") {
        c.font = hasParam ? std::max(param, 0) : -1;
    } else if (word == "fs") {
        c.halfPoints
            = hasParam ? std::clamp(param, MinHalfPoints, MaxHalfPoints) : DefaultHalfPoints;
    } else if (word == "b") {
        c.bold = on;
    } else if (word == "i") {
        c.italic = on;
    } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash"
               || word == "ulth" || word == "ulwave") {
        c.underline = on;
    } else if (word == "ulnone") {
        c.underline = false;
    } else if (word == "strike" || word == "striked") {
        c.strike = on;
    } else if (word == "super") {
        c.script = ScriptSuper;
    } else if (word == "sub") {
        c.script = ScriptSub;
    } else if (word == "nosupersub") {
        c.script = ScriptNone;
    } else if (word == "v") {
        c.hidden = on;
    } else if (word == "deleted") {
        c.deleted = on;
    } else if (word == "ql") {
        p.align = Qt::AlignLeft;
    } else if (word == "qc") {
        p.align = Qt::AlignHCenter;
    } else if (word == "qr") {
        p.align = Qt::AlignRight;
    } else if (word == "qj") {
        p.align = Qt::AlignJustify;
    } else if (word == "li") {
        p.li = std::clamp(param, -MaxTwips, MaxTwips);
    } else if (word == "fi") {
        p.fi = std::clamp(param, -MaxTwips, MaxTwips);
    } else if (word == "ri") {
        p.ri = std::clamp(param, -MaxTwips, MaxTwips);
    } else if (word == "ls") {
        if (hasParam && param > 0)
            p.bullet = true;
    } else if (word == "tqr") {
        p.pendingTabKind = TabRight;
    } else if (word == "tqc") {
        p.pendingTabKind = TabCentre;
    } else if (word == "tqdec") {
        p.pendingTabKind = TabDecimal;
    } else if (word == "tb") {
        p.pendingTabKind = TabLeft; // a bar is drawn at no stop here
    } else if (word == "tx") {
        const int kind = p.pendingTabKind;
        p.pendingTabKind = TabLeft;
        if (hasParam && param > 0 && param <= MaxTwips && p.tabCount < MaxTabStops) {
            // In order of position; a stop given twice is one.
            auto *end = p.tabs.begin() + p.tabCount;
            auto *at = std::lower_bound(p.tabs.begin(), end, param,
                                        [](const TabStopSpec &t, int x) { return t.twips < x; });
            if (kind == TabDecimal)
                p.hasDecimalStop = true;
            if (at != end && at->twips == param) {
                at->kind = uint8_t(kind);
            } else {
                std::move_backward(at, end, end + 1);
                *at = TabStopSpec {int16_t(param), uint8_t(kind)};
                ++p.tabCount;
            }
        }
    } else if (word == "deftab") {
        if (hasParam && param > 0)
            m_defaultTab = std::clamp(param, MinDefaultTab, MaxTwips);
    } else if (word == "ansicpg" || word == "mac" || word == "pc" || word == "pca") {
        const int page = word == "mac" ? 10000
            : word == "pc"             ? 437
            : word == "pca"            ? 850
            : hasParam                 ? param
                                       : 0;
        if (page > 0) {
            m_ansiCodePage = page;
            fontTableChanged();
        }
    } else if (word == "deff") {
        m_defaultFont = std::max(param, 0);
        fontTableChanged();
    } else if (word == "uc") {
        g.uc = std::clamp(param, 0, 10);
    } else if (const char16_t s = symbolOf(word)) {
        character(s);
    }
}

void Reader::controlSymbol(char s)
{
    switch (s) {
    case '\\':
    case '{':
    case '}':
        character(char16_t(s));
        break;
    case '~':
        character(0x00A0);
        break;
    case '_':
        character(0x2011);
        break;
    case '*':
        top().starred = true;
        break;
    case '\r':
    case '\n':
        if (top().dest == Dest::Body)
            endParagraph();
        break;
    default: // "\-" (optional hyphen), "\|", "\:" and the rest carry no text
        break;
    }
}

// The code page of a font's bytes: its own, else the document's.
int Reader::codePageOf(int font) const
{
    if (m_fontCodePages.isEmpty() || font == NoFont)
        return m_ansiCodePage;
    if (font == m_lastFont)
        return m_lastPage; // runs of text ask for one font again and again
    // A number the table does not name is the default font, for its characters as for its name
    // (fontName).
    int number = font < 0 ? m_defaultFont : font;
    if (!m_fonts.contains(number))
        number = m_defaultFont;
    const auto page = m_fontCodePages.constFind(number);
    m_lastFont = font;
    m_lastPage = page == m_fontCodePages.constEnd() ? m_ansiCodePage : *page;
    return m_lastPage;
}

void Reader::hexByte(unsigned char b)
{
    const GroupState &g = top();
    if (g.dest == Dest::Skip)
        return;
    if (m_unicodeSkip > 0) {
        --m_unicodeSkip; // a byte of a \u character's fallback
        m_leadByte = -1;
        return;
    }
    const int page = g.dest == Dest::FontTable ? m_ansiCodePage : codePageOf(g.chr.font);
    if (knownCodePage(page)) {
        m_leadByte = -1;
        character(decodeByte(page, b));
        return;
    }
    PageDecoder &d = decoderOf(page);
    if (!d.valid) {
        m_leadByte = -1;
        character(decodeByte(1252, b));
        return;
    }
    if (d.doubleByte && m_leadByte >= 0 && m_leadPage == page) {
        const char pair[2] = {char(m_leadByte), char(b)};
        m_leadByte = -1;
        const QString text = d.decoder->decode(QByteArrayView(pair, 2));
        if (text.isEmpty())
            character(0xFFFD);
        for (const QChar c : text)
            character(c.unicode());
        return;
    }
    m_leadByte = -1;
    if (d.doubleByte && isLeadByte(page, b)) {
        m_leadByte = b; // its character comes with the next byte
        m_leadPage = page;
        return;
    }
    character(d.table[b]);
}

// The decoder of a code page of no table here, made once per page; a page no decoder reads is
// noted and read as 1252.
Reader::PageDecoder &Reader::decoderOf(int page)
{
    if (m_lastDecoder && m_lastDecoderPage == page)
        return *m_lastDecoder;
    auto it = m_decoders.find(page);
    if (it == m_decoders.end()) {
        PageDecoder d;
        d.decoder = std::make_shared<QStringDecoder>(decoderName(page).constData(),
                                                     QStringDecoder::Flag::Stateless);
        d.valid = d.decoder->isValid();
        d.doubleByte = isDoubleByte(page);
        if (d.valid) {
            for (int b = 0; b < 256; ++b) {
                const char byte = char(b);
                const QString one = (d.doubleByte && isLeadByte(page, uchar(b)))
                    ? QString()
                    : d.decoder->decode(QByteArrayView(&byte, 1));
                d.table[std::size_t(b)] = one.size() == 1 ? one.at(0).unicode() : char16_t(0xFFFD);
            }
        } else if (m_notes.undecodedCodePages.size() < 8) {
            m_notes.undecodedCodePages.append(QString::number(page));
        }
        it = m_decoders.insert(page, d);
    }
    m_lastDecoder = &*it;
    m_lastDecoderPage = page;
    return *it;
}

void Reader::character(char16_t c)
{
    GroupState &g = top();
    if (g.dest == Dest::Skip)
        return;
    if (m_unicodeSkip > 0) {
        --m_unicodeSkip;
        return;
    }
    if (g.dest == Dest::ListLevel || (g.dest == Dest::Upr && m_upr.udSeen))
        return;
    if (g.dest == Dest::ListLevelText) {
        QString &text = m_levelTextAfter ? m_level.after : m_level.before;
        if (const char16_t a = acceptedChar(c);
            a && a != u'\t' && a != 0x2028 && text.size() < MaxLabelLength)
            text.append(QChar(a));
        return;
    }
    if (g.dest == Dest::ListLabel) {
        const char16_t a = acceptedChar(c);
        if (a && a != u'\t' && a != 0x2028 && m_label.size() < MaxLabelLength)
            m_label.append(QChar(a));
        return;
    }
    if (g.dest == Dest::FontTable) {
        if (!m_fontNameOpen)
            return;
        if (c == u';') {
            commitFontName();
            return;
        }
        if (const char16_t a = acceptedChar(c);
            a && a != u'\t' && a != 0x2028 && m_fontName.size() < MaxFontNameLength)
            m_fontName.append(QChar(a));
        return;
    }
    const char16_t a = acceptedChar(c);
    if (!a)
        return;
    if (g.chr.deleted || g.chr.hidden) {
        // The final text: what the author deleted or hid is not the report's.
        (g.chr.deleted ? m_notes.deletions : m_notes.hiddenText) = true;
        return;
    }
    m_pendingText = true;
    if (!m_doc) {
        ++m_paragraphLength;
        // Text of a symbol font's run that the font has no byte for is a run of a text font.
        const bool textInSymbol = needsTextFont(codePageOf(g.chr.font), a);
        if (m_runCount == 0 || !sameFormat(m_countFormat, g.chr)
            || textInSymbol != m_countTextInSymbol) {
            ++m_runCount;
            m_countFormat = g.chr;
            m_countTextInSymbol = textInSymbol;
        }
        if (a == u'\t')
            ++m_tabCount;
        m_countText.append(QChar(a)); // for its break opportunities at the paragraph's end
        return;
    }
    if (m_runs.empty() || !sameFormat(m_runs.back().chr, g.chr))
        m_runs.push_back(Run {g.chr, QString()});
    m_runs.back().text.append(QChar(a));
    m_pendingText = true;
}

// The name a font number stands for: its table entry, else the default font's; null for none.
const QString *Reader::fontName(int font) const
{
    if (font == NoFont)
        return nullptr;
    auto name = m_fonts.constFind(font < 0 ? m_defaultFont : font);
    if (name == m_fonts.constEnd())
        name = m_fonts.constFind(m_defaultFont);
    return name == m_fonts.constEnd() ? nullptr : &*name;
}

// Runs of equal formats are one run, whatever font numbers name the same font.
bool Reader::sameFormat(const CharState &a, const CharState &b) const
{
    if (a.halfPoints != b.halfPoints || a.bold != b.bold || a.italic != b.italic
        || a.underline != b.underline || a.strike != b.strike || a.script != b.script)
        return false;
    if (a.font == b.font)
        return true;
    const QString *x = fontName(a.font);
    const QString *y = fontName(b.font);
    // A symbol font and a text font of one name are two.
    const auto symbolPage = [this](int font) {
        const int page = codePageOf(font);
        return isSymbolPage(page) ? page : 0;
    };
    return (x == y || (x && y && *x == *y)) && symbolPage(a.font) == symbolPage(b.font);
}

QTextCharFormat Reader::charFormat(const CharState &c) const
{
    QTextCharFormat f;
    if (const QString *name = fontName(c.font)) {
        if (isSymbolPage(codePageOf(c.font))) {
            // Its characters are read as Unicode: shown in the text's font (a symbol font's own
            // table would find none of them), written back in the symbol font.
            f.setProperty(SymbolFontProperty, *name);
            if (const QString *text = fontName(-1); text && !isSymbolPage(codePageOf(-1)))
                f.setFontFamilies(QStringList {*text});
        } else {
            f.setFontFamilies(QStringList {*name});
        }
    }
    f.setFontPointSize(c.halfPoints / 2.0);
    f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.italic);
    f.setFontUnderline(c.underline);
    if (c.strike)
        f.setFontStrikeOut(true);
    if (c.script != ScriptNone)
        f.setVerticalAlignment(c.script == ScriptSuper ? QTextCharFormat::AlignSuperScript
                                                       : QTextCharFormat::AlignSubScript);
    return f;
}

const QTextCharFormat &Reader::cachedCharFormat(const CharState &c)
{
    for (const auto &[state, format] : m_formats) {
        if (state == c)
            return format;
    }
    constexpr std::size_t Kept = 8;
    if (m_formats.size() < Kept) {
        m_formats.emplace_back(c, charFormat(c));
        return m_formats.back().second;
    }
    auto &slot = m_formats[m_nextFormat];
    m_nextFormat = (m_nextFormat + 1) % Kept;
    slot = {c, charFormat(c)};
    return slot.second;
}

void Reader::fontTableChanged()
{
    m_lastFont = INT_MIN;
    m_formats.clear();
    m_nextFormat = 0;
}

QTextBlockFormat Reader::blockFormat(const ParaState &p) const
{
    QTextBlockFormat f;
    // The file's alignment is the page's left or right, whatever the paragraph's direction; the
    // direction is left to right unless the file says otherwise (not the first letter's). The
    // layout justifies only a paragraph of no other alignment flag.
    f.setAlignment(p.align == Qt::AlignJustify ? Qt::Alignment(Qt::AlignJustify)
                                               : p.align | Qt::AlignAbsolute);
    // Line spacing: a multiple of the single line, at least or exactly a height.
    if (p.slmult && p.sl > 0)
        f.setLineHeight(p.sl * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
    else if (p.sl > 0)
        f.setLineHeight(p.sl / TwipsPerPixel, QTextBlockFormat::MinimumHeight);
    else if (p.sl < 0)
        f.setLineHeight(-p.sl / TwipsPerPixel, QTextBlockFormat::FixedHeight);
    f.setLayoutDirection(p.rtl ? Qt::RightToLeft : Qt::LeftToRight);
    if (p.sb > 0)
        f.setTopMargin(p.sb / TwipsPerPixel);
    if (p.sa > 0)
        f.setBottomMargin(p.sa / TwipsPerPixel);
    f.setLeftMargin(p.li / TwipsPerPixel);
    if (p.bullet) {
        // The control sets the text of a bullet paragraph at the left indent, its bullet in
        // the hanging part in front of it; the list (of no indent of its own) draws its bullet
        // in front of the text.
        f.setTextIndent(std::max(p.fi, 0) / TwipsPerPixel);
        // The hanging part goes back into the file as it came, so the other station's control
        // places bullet and text where they stood.
        if (p.fi < 0)
            f.setProperty(HangingIndentProperty, -p.fi);
    } else {
        f.setTextIndent(p.fi / TwipsPerPixel);
    }
    f.setRightMargin(p.ri / TwipsPerPixel);
    if (p.tabCount > 0) {
        QList<int> stops;
        stops.reserve(p.tabCount);
        for (int i = 0; i < p.tabCount; ++i)
            stops.append(p.tabs[std::size_t(i)].twips * 4 + p.tabs[std::size_t(i)].kind);
        f.setProperty(FileTabStopsProperty, QVariant::fromValue(stops));
    }
    placeTabs(f, m_defaultTab);
    return f;
}

void Reader::endParagraph()
{
    flushParagraph(false);
}

void Reader::flushParagraph(bool atEnd)
{
    // The control ends its last paragraph with "\par" too: text after it, or nothing, closes
    // the document, so a final empty paragraph is no paragraph.
    if (atEnd && !m_pendingText)
        return;
    GroupState &g = top();
    ParaState para = g.para;
    QString label;
    if (para.labelSeen) {
        // A bullet glyph stays a bullet; a number or letter is the paragraph's own text, in
        // front of it with its tab, as a reader without lists shows it.
        if (isBulletLabel(para.label)) {
            para.bullet = true;
        } else {
            para.bullet = false;
            label = para.label + QLatin1Char('\t');
        }
    }
    // A numbered list's paragraphs count on while they follow one another; a label the file
    // gives is the paragraph's, else it is made from the number.
    if (para.numberStyle != NoNumber) {
        m_number = m_number > 0 ? m_number + 1 : para.numberStart;
        if (!para.labelSeen)
            label = para.numberBefore + numberText(m_number, para.numberStyle) + para.numberAfter
                + QLatin1Char('\t');
    } else {
        m_number = 0;
    }
    g.para.labelSeen = false; // the next paragraph brings its own
    g.para.label.clear();
    ++m_paragraphs;
    if (!m_doc) {
        m_longest = std::max(m_longest, m_paragraphLength + label.size());
        m_mostRuns = std::max(m_mostRuns, m_runCount + (label.isEmpty() ? 0 : 1));
        m_mostTabs = std::max(m_mostTabs, m_tabCount + (label.isEmpty() ? 0 : 1));
        m_paragraphLength = 0;
        m_runCount = 0;
        m_tabCount = 0;
        if (m_countText.size() > MaxUnbrokenLength)
            m_longestUnbroken = std::max(m_longestUnbroken, unbrokenLength(m_countText));
        m_countText.clear();
        m_countTextInSymbol = false;
        m_pendingText = false;
        return;
    }
    if (!label.isEmpty()) {
        // The label takes the format of the text it stands in front of.
        if (!m_runs.empty())
            m_runs.front().text.prepend(label);
        else
            m_runs.push_back(Run {g.chr, label});
    }
    QTextBlockFormat bf = blockFormat(para);
    // The first page needs no break before it.
    if ((para.pageBreakBefore || m_pageBreakNext || (m_sectionBreakNext && m_sectionPage))
        && !m_firstBlock)
        bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    m_pageBreakNext = false;
    m_sectionBreakNext = false;
    if (para.hasDecimalStop) {
        QString text;
        for (const Run &r : m_runs)
            text += r.text;
        (void)placeDecimalMark(bf, text);
    }
    const QTextCharFormat endFormat = cachedCharFormat(g.chr);
    if (m_firstBlock) {
        m_cursor.setBlockFormat(bf);
        m_cursor.setBlockCharFormat(endFormat);
        m_firstBlock = false;
    } else {
        m_cursor.insertBlock(bf, endFormat);
    }
    if (para.bullet) {
        if (m_list) {
            m_list->add(m_cursor.block());
        } else {
            // The paragraph's own indents place it, as in the control.
            m_list = m_cursor.createList(bulletListFormat(0));
        }
    } else {
        m_list = nullptr;
    }
    for (Run &r : m_runs) {
        repairSurrogates(r.text);
        const int page = codePageOf(r.chr.font);
        if (isSymbolPage(page)) {
            // A font named a symbol font only after its text was read (a font table behind the
            // text): its private-use characters are its symbols all the same. A byte the font's
            // table has no character for stays private (written back as it came) and is told.
            bool unshown = false;
            for (QChar &c : r.text) {
                if (c.unicode() >= 0xF020 && c.unicode() <= 0xF0FF)
                    c = QChar(decodeByte(page, static_cast<unsigned char>(c.unicode())));
                unshown = unshown || (c.unicode() >= 0xF020 && c.unicode() <= 0xF0FF);
            }
            const QString *name = fontName(r.chr.font);
            if (unshown && name && !m_notes.unshownSymbolFonts.contains(*name)
                && m_notes.unshownSymbolFonts.size() < 8)
                m_notes.unshownSymbolFonts.append(*name);
        }
        if (!isSymbolPage(page)) {
            m_textFont = r.chr.font;
            m_cursor.insertText(r.text, cachedCharFormat(r.chr));
            continue;
        }
        // What the symbol font has no byte for is text of the text font before it (else of no
        // font: the editor's), as the writer writes it.
        CharState text = r.chr;
        text.font = !isSymbolPage(codePageOf(m_textFont)) ? m_textFont : NoFont;
        qsizetype from = 0;
        while (from < r.text.size()) {
            const bool inText = needsTextFont(page, r.text.at(from).unicode());
            qsizetype to = from + 1;
            while (to < r.text.size() && needsTextFont(page, r.text.at(to).unicode()) == inText)
                ++to;
            m_cursor.insertText(r.text.mid(from, to - from),
                                cachedCharFormat(inText ? text : r.chr));
            from = to;
        }
    }
    m_runs.clear();
    m_pendingText = false;
}

ReadNotes Reader::run()
{
    m_stack.reserve(MaxGroupDepth + 1);
    m_stack.push_back(GroupState());
    std::size_t pos = 0;
    while (pos < m_size && m_data[pos] != '{')
        ++pos;
    bool closed = false;
    int openGroups = 0;
    while (pos < m_size) {
        if (!m_doc && pastBounds())
            break;
        const char ch = m_data[pos++];
        if (ch == '{') {
            if (int(m_stack.size()) >= MaxGroupDepth || top().dest == Dest::Skip) {
                if (int(m_stack.size()) >= MaxGroupDepth)
                    m_notes.depthCapped = true;
                m_unicodeSkip = 0;
                pos = skipSkippedGroup(pos);
                continue;
            }
            openGroup();
            ++openGroups;
        } else if (ch == '}') {
            closeGroup();
            if (--openGroups <= 0) {
                closed = true;
                break; // the document's outermost group is closed: the rest is no RTF
            }
        } else if (ch == '\\') {
            if (pos >= m_size)
                break;
            const char next = m_data[pos];
            if (std::isalpha(static_cast<unsigned char>(next))) {
                std::string_view word;
                bool hasParam = false;
                int param = 0;
                readWord(pos, word, hasParam, param);
                if (word == "bin") {
                    const std::size_t n = hasParam && param > 0 ? std::size_t(param) : 0;
                    pos += std::min(n, m_size - pos); // binary data is never text
                    continue;
                }
                controlWord(word, hasParam, param);
                if (top().dest == Dest::Skip && m_stack.size() > 2) {
                    // Read past the rest of the group at once.
                    const std::size_t from = pos;
                    pos = skipSkippedGroup(pos);
                    noteSkipped(word, std::string_view(m_data + from, pos - from), m_notes);
                    closeGroup();
                    if (--openGroups <= 0) {
                        closed = true;
                        break;
                    }
                }
            } else if (next == '\'') {
                ++pos;
                auto hex = [](char h) {
                    if (h >= '0' && h <= '9')
                        return h - '0';
                    if (h >= 'a' && h <= 'f')
                        return h - 'a' + 10;
                    if (h >= 'A' && h <= 'F')
                        return h - 'A' + 10;
                    return -1;
                };
                if (pos + 2 <= m_size) {
                    const int hi = hex(m_data[pos]);
                    const int lo = hex(m_data[pos + 1]);
                    if (hi >= 0 && lo >= 0) {
                        pos += 2;
                        hexByte(static_cast<unsigned char>(hi * 16 + lo));
                    }
                }
            } else {
                ++pos;
                if (m_unicodeSkip > 0 && next != '*' && next != '\r' && next != '\n') {
                    --m_unicodeSkip;
                    continue;
                }
                controlSymbol(next);
            }
        } else if (ch == '\r' || ch == '\n' || ch == '\0') {
            continue;
        } else {
            const auto b = static_cast<unsigned char>(ch);
            // Letters in a symbol font are its symbols too.
            if (b >= 0x80 || m_leadByte >= 0
                || ((top().dest == Dest::Body || top().dest == Dest::Upr)
                    && isSymbolPage(codePageOf(top().chr.font))))
                hexByte(b);
            else
                character(char16_t(b));
        }
    }
    if (!closed)
        m_notes.truncated = true;
    while (m_stack.size() > 1)
        closeGroup();
    flushParagraph(true);
    return m_notes;
}

// ---------------------------------------------------------------------------------------------
// Writer

struct CharOut
{
    int font = -1;
    int halfPoints = -1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    uint8_t script = ScriptNone;
};

struct ParaOut
{
    int align = 0; // 0 left, 1 centre, 2 right, 3 justified
    int li = 0;
    int fi = 0;
    int ri = 0;
    int sb = 0;
    int sa = 0;
    bool rtl = false;
    bool bullet = false;
    bool pageBreak = false; // the paragraph begins a page (never the first)
    int sl = 0; // line spacing as "\sl" has it, with slmult
    bool slmult = false;
    QList<int> tabs; // the file's stops: twips x 4 + kind

    bool operator==(const ParaOut &) const = default;
};

QString familyOf(const QTextCharFormat &f, const QTextDocument &doc)
{
    QString name = f.stringProperty(SymbolFontProperty);
    if (!name.isEmpty())
        return name.remove(QLatin1Char(';')).trimmed().left(MaxFontNameLength);
    const QVariant families = f.fontFamilies();
    if (families.isValid()) {
        const QStringList list = families.toStringList();
        if (!list.isEmpty())
            name = list.first();
    }
    if (name.isEmpty())
        name = doc.defaultFont().family();
    name.remove(QLatin1Char(';'));
    name = name.trimmed().left(MaxFontNameLength);
    if (name.isEmpty())
        name = QStringLiteral("Arial");
    return name;
}

int halfPointsOf(const QTextCharFormat &f, const QTextDocument &doc)
{
    double points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 0.0;
    if (points <= 0.0)
        points = doc.defaultFont().pointSizeF();
    if (points <= 0.0)
        points = 10.0;
    return std::clamp(int(points * 2.0 + 0.5), MinHalfPoints, MaxHalfPoints);
}

int twips(double pixels)
{
    return std::clamp(int(std::lround(pixels * TwipsPerPixel)), -MaxTwips, MaxTwips);
}

// The hanging part of a list made in the editor (twips): its bullet stands there in front of the
// text, as the control puts it.
constexpr int MadeListHanging = 360;

// The indent of b's list in front of the paragraph's margin (document pixels): a list made in the
// editor has one, a list read from a file none.
double listIndent(const QTextBlock &b)
{
    const QTextList *list = b.textList();
    if (!list || !b.document())
        return 0.0;
    return std::max(list->format().indent(), 0) * b.document()->indentWidth();
}

// Where a bullet paragraph's bullet stands in front of its text (twips), 0 for right in front of
// it: as the file gave it, or the hanging part of a list made in the editor (never left of the
// margin).
int hangingOf(const QTextBlock &b)
{
    const QTextBlockFormat f = b.blockFormat();
    if (f.hasProperty(HangingIndentProperty))
        return std::clamp(f.intProperty(HangingIndentProperty), 0, MaxTwips);
    const double indent = listIndent(b);
    if (indent <= 0.0)
        return 0;
    return std::min(MadeListHanging,
                    int(std::lround((f.leftMargin() + indent + f.textIndent()) * TwipsPerPixel)));
}

ParaOut paraOf(const QTextBlock &b)
{
    const QTextBlockFormat f = b.blockFormat();
    ParaOut p;
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter)
        p.align = 1;
    else if (a & (Qt::AlignRight | Qt::AlignTrailing))
        p.align = 2;
    else if (a & Qt::AlignJustify)
        p.align = 3;
    // A list's own indent is the paragraph's in the file.
    p.li = twips(f.leftMargin() + listIndent(b));
    p.fi = twips(f.textIndent());
    p.ri = twips(f.rightMargin());
    p.sb = std::max(twips(f.topMargin()), 0);
    p.sa = std::max(twips(f.bottomMargin()), 0);
    p.rtl = f.layoutDirection() == Qt::RightToLeft;
    p.bullet = b.textList() != nullptr;
    p.pageBreak = b.previous().isValid()
        && ((f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            || (b.previous().blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter));
    const double height = f.lineHeight();
    switch (f.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        if (height > 0.0 && std::abs(height - 100.0) > 1e-6) {
            p.sl = std::clamp(int(std::lround(height * 240.0 / 100.0)), 1, MaxTwips);
            p.slmult = true;
        }
        break;
    case QTextBlockFormat::MinimumHeight:
        if (height > 0.0)
            p.sl = std::clamp(twips(height), 1, MaxTwips);
        break;
    case QTextBlockFormat::FixedHeight:
        if (height > 0.0)
            p.sl = -std::clamp(twips(height), 1, MaxTwips);
        break;
    default:
        break;
    }
    p.tabs = f.property(FileTabStopsProperty).value<QList<int>>();
    return p;
}

// The paragraph as the control's file holds it: a bullet read with a hanging indent gets its
// text back at the left indent and its bullet at the first-line indent.
ParaOut paraWritten(const QTextBlock &b)
{
    ParaOut p = paraOf(b);
    if (!p.bullet)
        return p;
    p.fi = std::clamp(p.fi - hangingOf(b), -MaxTwips, MaxTwips);
    return p;
}

class Writer
{
public:
    explicit Writer(const QTextDocument &doc)
        : m_doc(doc)
    { }
    QByteArray run();

private:
    int fontIndex(const QString &name, bool symbol = false);
    int fontIndexOf(const QTextCharFormat &f)
    {
        return fontIndex(familyOf(f, m_doc), !f.stringProperty(SymbolFontProperty).isEmpty());
    }
    void charFormat(const QTextCharFormat &f);
    void text(const QString &t);
    void textCharacter(char16_t c);
    void word(const char *w, int value);
    void word(const char *w)
    {
        m_body += w;
        m_wordOpen = true;
    }
    void collectFonts();
    void switchFont(int font)
    {
        word("\\f", font);
        m_char.font = font;
    }

    const QTextDocument &m_doc;
    QStringList m_fonts;
    // By font index: the symbol page of a font written with the symbol character set, else 0.
    QList<int> m_fontPages;
    int m_symbolFont = -1;
    int m_runSymbolFont = -1; // the symbol font of the run being written, -1 for a text run
    int m_textFont = -1; // the last text font written
    QByteArray m_body;
    CharOut m_char;
    bool m_wordOpen = false; // a control word awaits its delimiter before text
};

// A symbol font a run was read in and a text font of the same name are two entries.
int Writer::fontIndex(const QString &name, bool symbol)
{
    const int page = symbolPageOfFont(name, symbol);
    for (qsizetype i = 0; i < m_fonts.size(); ++i) {
        if (m_fonts.at(i) == name && m_fontPages.at(i) == page)
            return int(i);
    }
    m_fonts.append(name);
    m_fontPages.append(page);
    return int(m_fonts.size() - 1);
}

void Writer::word(const char *w, int value)
{
    m_body += w;
    m_body += QByteArray::number(value);
    m_wordOpen = true;
}

void Writer::charFormat(const QTextCharFormat &f)
{
    const int font = fontIndexOf(f);
    const int size = halfPointsOf(f, m_doc);
    const bool bold = f.fontWeight() > QFont::Medium;
    const bool italic = f.fontItalic();
    const bool underline = f.fontUnderline();
    const bool strike = f.fontStrikeOut();
    const uint8_t script = f.verticalAlignment() == QTextCharFormat::AlignSuperScript ? ScriptSuper
        : f.verticalAlignment() == QTextCharFormat::AlignSubScript                    ? ScriptSub
                                                                                      : ScriptNone;
    if (font != m_char.font)
        word("\\f", font);
    if (size != m_char.halfPoints)
        word("\\fs", size);
    if (bold != m_char.bold)
        word(bold ? "\\b" : "\\b0");
    if (italic != m_char.italic)
        word(italic ? "\\i" : "\\i0");
    if (underline != m_char.underline)
        word(underline ? "\\ul" : "\\ulnone");
    if (strike != m_char.strike)
        word(strike ? "\\strike" : "\\strike0");
    if (script != m_char.script)
        word(script == ScriptSuper ? "\\super" : script == ScriptSub ? "\\sub" : "\\nosupersub");
    m_char = CharOut {font, size, bold, italic, underline, strike, script};
    if (m_fontPages.at(font) != 0) {
        m_runSymbolFont = font;
    } else {
        m_runSymbolFont = -1;
        m_textFont = font;
    }
}

void Writer::text(const QString &t)
{
    for (const QChar qc : t) {
        const char16_t c = qc.unicode();
        const char *escape = nullptr;
        if (c == u'\\')
            escape = "\\\\";
        else if (c == u'{')
            escape = "\\{";
        else if (c == u'}')
            escape = "\\}";
        else if (c == 0x00A0)
            escape = "\\~";
        if (escape) {
            m_body += escape;
            m_wordOpen = false;
            continue;
        }
        if (c == u'\t') {
            word("\\tab");
            continue;
        }
        if (c == 0x2028) {
            word("\\line");
            continue;
        }
        if (c < 0x20 || c == 0x7F || c == 0xFFFC)
            continue;
        if (m_runSymbolFont >= 0) {
            // The symbol font's bytes, as the control writes them. What it has no byte for goes
            // out in the text font before the run (else the editor's), as it is shown, and stays
            // in it while that font has the character; the symbol font resumes after it.
            const int b = symbolFontByte(m_fontPages.at(m_runSymbolFont), c);
            const bool inText = m_char.font != m_runSymbolFont;
            const bool textHasIt = c < 0x80 || bytes::cp1252Byte(c) >= 0x80;
            if (b < 0x20 || (inText && textHasIt)) {
                if (!inText)
                    switchFont(m_textFont >= 0 ? m_textFont
                                               : fontIndex(familyOf(QTextCharFormat(), m_doc)));
                textCharacter(c);
                continue;
            }
            if (inText)
                switchFont(m_runSymbolFont);
            if (b >= 0x80) {
                static const char Hex[] = "0123456789abcdef";
                m_body += "\\'";
                m_body += Hex[b >> 4];
                m_body += Hex[b & 15];
                m_wordOpen = false;
                continue;
            }
            if (b >= 0x20 && b != '\\' && b != '{' && b != '}') {
                if (m_wordOpen)
                    m_body += ' ';
                m_wordOpen = false;
                m_body += char(b);
                continue;
            }
        }
        textCharacter(c);
    }
}

// A character of a text font: 7-bit as it is, else its byte of code page 1252, else Unicode.
void Writer::textCharacter(char16_t c)
{
    if (c < 0x80) {
        if (m_wordOpen)
            m_body += ' ';
        m_wordOpen = false;
        m_body += char(c);
        return;
    }
    const int b = bytes::cp1252Byte(c);
    if (b >= 0x80) {
        static const char Hex[] = "0123456789abcdef";
        m_body += "\\'";
        m_body += Hex[b >> 4];
        m_body += Hex[b & 15];
        m_wordOpen = false;
        return;
    }
    // Outside the code page: the character and "?" for readers without Unicode.
    m_body += "\\u";
    m_body += QByteArray::number(int(int16_t(c)));
    m_body += '?';
    m_wordOpen = false;
}

// Fonts in the order of their first use, so \f0 is the first text's; "Symbol" after them when
// a paragraph has a bullet.
void Writer::collectFonts()
{
    bool bullets = false;
    for (QTextBlock b = m_doc.begin(); b.isValid(); b = b.next()) {
        bullets = bullets || b.textList() != nullptr;
        bool any = false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().isImageFormat())
                continue;
            fontIndexOf(fragment.charFormat());
            any = true;
        }
        if (!any)
            fontIndexOf(b.charFormat());
    }
    if (bullets)
        m_symbolFont = fontIndex(QStringLiteral("Symbol"));
}

QByteArray Writer::run()
{
    collectFonts();
    bool first = true;
    ParaOut previous;
    for (QTextBlock b = m_doc.begin(); b.isValid(); b = b.next()) {
        const ParaOut p = paraWritten(b);
        if (first) {
            m_body += "\\viewkind4\\uc1";
            m_wordOpen = true;
        }
        if (first || !(p == previous)) {
            word("\\pard");
            // A page break as a property of the paragraph that begins the page: a "\page" in
            // front of the "\pard" would give the paragraph the previous one's format elsewhere.
            if (p.pageBreak)
                word("\\pagebb");
            if (p.bullet) {
                m_body += "{\\pntext\\f" + QByteArray::number(m_symbolFont)
                    + "\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf" + QByteArray::number(m_symbolFont)
                    + "\\pnindent0{\\pntxtb\\'B7}}";
                m_wordOpen = false;
            }
            if (p.fi != 0)
                word("\\fi", p.fi);
            if (p.li != 0)
                word("\\li", p.li);
            if (p.ri != 0)
                word("\\ri", p.ri);
            if (p.sb != 0)
                word("\\sb", p.sb);
            if (p.sa != 0)
                word("\\sa", p.sa);
            if (p.sl != 0) {
                word("\\sl", p.sl);
                word(p.slmult ? "\\slmult1" : "\\slmult0");
            }
            if (p.rtl)
                word("\\rtlpar");
            for (const int stop : p.tabs) {
                if ((stop & 3) == TabRight)
                    word("\\tqr");
                else if ((stop & 3) == TabCentre)
                    word("\\tqc");
                else if ((stop & 3) == TabDecimal)
                    word("\\tqdec");
                word("\\tx", std::clamp(stop >> 2, 1, MaxTwips));
            }
            if (p.align == 1)
                word("\\qc");
            else if (p.align == 2)
                word("\\qr");
            else if (p.align == 3)
                word("\\qj");
            if (first)
                word("\\lang1046");
        } else if (p.bullet) {
            m_body += "{\\pntext\\f" + QByteArray::number(m_symbolFont) + "\\'B7\\tab}";
            m_wordOpen = false;
        }
        first = false;
        previous = p;

        bool any = false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().isImageFormat())
                continue;
            charFormat(fragment.charFormat());
            text(fragment.text());
            any = true;
        }
        if (!any)
            charFormat(b.charFormat()); // an empty paragraph keeps its size and font
        m_body += "\\par\r\n";
        m_wordOpen = false;
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0";
    // The control's own interval goes without a word, as it writes it.
    const int defaultTab = defaultTabTwips(m_doc);
    if (defaultTab != DefaultTabTwips)
        out += "\\deftab" + QByteArray::number(defaultTab);
    out += "\\deflang1046{\\fonttbl";
    for (qsizetype i = 0; i < m_fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i);
        out += m_fontPages.at(i) != 0 ? "\\fnil\\fcharset2 " : "\\fnil\\fcharset0 ";
        // Font names in the same 7-bit form as the text.
        Writer name(m_doc);
        name.text(m_fonts.at(i));
        out += name.m_body;
        out += ";}";
    }
    out += "}\r\n";
    out += m_body;
    out += "}\r\n";
    return out;
}

} // namespace

bool looksLikeRtf(const QByteArray &data)
{
    qsizetype i = 0;
    while (i < data.size()
           && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    return data.mid(i, 5) == "{\\rtf";
}

bool isBlank(const QByteArray &data)
{
    return std::all_of(data.begin(), data.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
    });
}

bool readRtf(const QByteArray &data, QTextDocument &doc, QString *error, ReadNotes *notes)
{
    ReadNotes found;
    const auto refuse = [&](Refusal why, const QString &text) {
        found.refusal = why;
        if (error)
            *error = text;
        if (notes)
            *notes = found;
        return false;
    };
    if (data.size() > MaxInputSize)
        return refuse(Refusal::TooLarge,
                      QStringLiteral("RTF text of %1 bytes is larger than the %2 bytes read")
                          .arg(data.size())
                          .arg(MaxInputSize));
    const bool blank = isBlank(data);
    if (!blank && !looksLikeRtf(data))
        return refuse(Refusal::NotRtf,
                      QStringLiteral("not an RTF text (it does not begin with \"{\\rtf\")"));
    int defaultTab = DefaultTabTwips;
    if (!blank) {
        // What the document would hold, before any of it is changed.
        Reader count(data, nullptr);
        count.setBounds(MaxParagraphs, MaxParagraphLength);
        (void)count.run();
        if (count.paragraphs() > MaxParagraphs)
            return refuse(Refusal::TooManyParagraphs,
                          QStringLiteral("more than %1 paragraphs").arg(MaxParagraphs));
        if (count.longestParagraph() > MaxParagraphLength)
            return refuse(
                Refusal::ParagraphTooLong,
                QStringLiteral("a paragraph of more than %1 characters").arg(MaxParagraphLength));
        if (count.mostRuns() > MaxParagraphRuns)
            return refuse(
                Refusal::TooManyRuns,
                QStringLiteral("a paragraph of more than %1 format runs").arg(MaxParagraphRuns));
        if (count.mostTabs() > MaxParagraphTabs)
            return refuse(Refusal::TooManyTabs,
                          QStringLiteral("a paragraph of more than %1 tabs").arg(MaxParagraphTabs));
        if (count.longestUnbroken() > MaxUnbrokenLength)
            return refuse(Refusal::WordTooLong,
                          QStringLiteral("more than %1 characters without a break opportunity")
                              .arg(MaxUnbrokenLength));
        defaultTab = count.defaultTab();
    }
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    setDefaultTab(doc, defaultTab); // while the document is empty: no layout to redo
    {
        // One edit: a layout (the editor's) is told once, at the end, not at every insert.
        QTextCursor edit(&doc);
        edit.beginEditBlock();
        if (!blank) {
            Reader reader(data, &doc);
            found = reader.run();
        }
        edit.endEditBlock();
    }
    doc.setUndoRedoEnabled(undo);
    if (notes)
        *notes = found;
    return true;
}

QByteArray writeRtf(const QTextDocument &doc)
{
    return Writer(doc).run();
}

namespace {

// A left stop for the layout. The text layout measures all the rest of the paragraph at every
// tab to a left stop (a measure a left stop never uses), so a paragraph of many tabs cost the
// square of its length; a delimiter stop whose delimiter (none) is never found measures nothing
// and places the text at the stop, as a left stop does.
QTextOption::Tab leftStop(double position)
{
    return QTextOption::Tab(position, QTextOption::DelimiterTab, QChar());
}

} // namespace

void placeTabs(QTextBlockFormat &f, int defaultTabTwips)
{
    const int interval = std::clamp(defaultTabTwips, MinDefaultTab, MaxTwips);
    const double indent = f.textIndent();
    const int start = int(std::lround((f.leftMargin() + indent) * TwipsPerPixel));
    const QList<int> own = f.property(FileTabStopsProperty).value<QList<int>>();
    QList<QTextOption::Tab> tabs;
    int last = start;
    auto add = [&](int twips, QTextOption::TabType type) {
        if (twips <= start)
            return; // behind the line's start: never reached
        const double at = (twips - start) / TwipsPerPixel;
        if (type == QTextOption::LeftTab)
            tabs.append(leftStop(at));
        else
            tabs.append(QTextOption::Tab(
                at, type, type == QTextOption::DelimiterTab ? QLatin1Char('.') : QChar()));
        last = std::max(last, twips);
    };
    // Hanging: the first line's tab goes to the left indent unless an own stop comes first.
    const int hanging = indent < 0 ? int(std::lround(f.leftMargin() * TwipsPerPixel)) : INT_MIN;
    bool hangingPlaced = hanging == INT_MIN;
    for (const int stop : own) {
        const int twips = stop >> 2;
        if (!hangingPlaced && hanging <= twips) {
            if (hanging < twips)
                add(hanging, QTextOption::LeftTab);
            hangingPlaced = true;
        }
        const int kind = stop & 3;
        add(twips,
            kind == TabRight         ? QTextOption::RightTab
                : kind == TabCentre  ? QTextOption::CenterTab
                : kind == TabDecimal ? QTextOption::DelimiterTab
                                     : QTextOption::LeftTab);
    }
    if (!hangingPlaced)
        add(hanging, QTextOption::LeftTab);
    // The default stops from the margin, past every stop of the paragraph's own.
    int next = (std::max(last, 0) / interval + 1) * interval;
    for (int n = 0; n < MaxDefaultStops && next <= TextColumnTwips + interval;
         ++n, next += interval)
        add(next, QTextOption::LeftTab);
    f.setTabPositions(tabs);
}

bool placeDecimalMark(QTextBlockFormat &f, const QString &text)
{
    const QList<int> own = f.property(FileTabStopsProperty).value<QList<int>>();
    if (std::none_of(own.begin(), own.end(), [](int stop) { return (stop & 3) == TabDecimal; }))
        return false;
    const int start = int(std::lround((f.leftMargin() + f.textIndent()) * TwipsPerPixel));
    QList<QTextOption::Tab> tabs = f.tabPositions();
    // The text after each tab, up to the next one.
    QList<QStringView> after;
    for (qsizetype tab = text.indexOf(u'\t'); tab >= 0;) {
        const qsizetype next = text.indexOf(u'\t', tab + 1);
        after.append(QStringView(text).mid(tab + 1, (next < 0 ? text.size() : next) - tab - 1));
        tab = next;
    }
    bool changed = false;
    for (qsizetype k = 0; k < tabs.size(); ++k) {
        QTextOption::Tab &t = tabs[k];
        const bool decimal = std::any_of(own.begin(), own.end(), [&](int stop) {
            return (stop & 3) == TabDecimal
                && std::abs(((stop >> 2) - start) / TwipsPerPixel - t.position) < 1e-6;
        });
        if (!decimal)
            continue;
        // The k-th tab's text goes to the k-th stop: its first mark stands on the stop, a number
        // without one ends on it.
        QChar mark = QLatin1Char('.');
        bool marked = k >= after.size();
        if (!marked) {
            for (const QChar c : after.at(k)) {
                if (c == u'.' || c == u',') {
                    mark = c;
                    marked = true;
                    break;
                }
            }
        }
        const QTextOption::TabType type
            = marked ? QTextOption::DelimiterTab : QTextOption::RightTab;
        const QChar delimiter = marked ? mark : QChar();
        if (t.type != type || t.delimiter != delimiter) {
            t.type = type;
            t.delimiter = delimiter;
            changed = true;
        }
    }
    if (changed)
        f.setTabPositions(tabs);
    return changed;
}

int defaultTabTwips(const QTextDocument &doc)
{
    const QTextFrameFormat root = doc.rootFrame()->frameFormat();
    if (!root.hasProperty(DefaultTabProperty))
        return DefaultTabTwips;
    return std::clamp(root.intProperty(DefaultTabProperty), MinDefaultTab, MaxTwips);
}

void setDefaultTab(QTextDocument &doc, int twips)
{
    twips = std::clamp(twips, MinDefaultTab, MaxTwips);
    QTextOption option = doc.defaultTextOption();
    option.setTabStopDistance(twips / TwipsPerPixel);
    doc.setDefaultTextOption(option);
    QTextFrameFormat root = doc.rootFrame()->frameFormat();
    if (twips == DefaultTabTwips)
        root.clearProperty(DefaultTabProperty);
    else
        root.setProperty(DefaultTabProperty, twips);
    doc.rootFrame()->setFrameFormat(root);
}

void setChosenFont(QTextCharFormat &f, const QString &family)
{
    f.setFontFamilies(QStringList {family});
    f.setProperty(SymbolFontProperty, QString()); // merged over a symbol run, it ends it
}

QTextListFormat bulletListFormat(int indent)
{
    QTextListFormat f;
    f.setStyle(QTextListFormat::ListStyleUndefined);
    f.setIndent(indent);
    return f;
}

void drawBullets(QPainter &painter, const QTextDocument &doc, const QRectF &clip,
                 const QBrush &brush, double pixelsPerTwip)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    // From the paragraph at the clip's top to the first one below it: a page costs its own
    // paragraphs, not the whole document's.
    QTextBlock from = doc.begin();
    if (clip.isValid()) {
        const int at = layout->hitTest(QPointF(clip.left(), clip.top()), Qt::FuzzyHit);
        if (at >= 0 && doc.findBlock(at).isValid())
            from = doc.findBlock(at);
        if (from.previous().isValid())
            from = from.previous();
    }
    for (QTextBlock b = from; b.isValid(); b = b.next()) {
        if (clip.isValid() && layout->blockBoundingRect(b).top() > clip.bottom())
            break;
        if (!b.textList() || !b.isVisible() || !b.layout() || b.layout()->lineCount() == 0)
            continue;
        const QTextLine first = b.layout()->lineAt(0);
        // The block's layout position in the document, as the layout draws it from.
        const QPointF origin = layout->blockBoundingRect(b).topLeft();
        const qreal top = origin.y() + first.y();
        if (clip.isValid() && (top > clip.bottom() || top + first.height() < clip.top()))
            continue;
        QFont font = b.charFormat().font();
        if (QPaintDevice *device = layout->paintDevice())
            font = QFont(font, device);
        const QFontMetrics metrics(font);
        const int size = metrics.lineSpacing() / 3;
        // The layout's own place for a list mark: the first line's text start in whole pixels.
        const QPointF text = origin.toPoint() + first.naturalTextRect().topLeft().toPoint();
        const int hanging = hangingOf(b);
        const qreal x = hanging > 0 ? origin.x() + first.x() - hanging * pixelsPerTwip
                                    : text.x() - metrics.horizontalAdvance(QLatin1Char(' ')) - size;
        const qreal y = text.y() + metrics.height() / 2 - size / 2.0;
        painter.drawEllipse(QRectF(x, y, size, size));
    }
    painter.restore();
}

QString dumpDocument(const QTextDocument &doc)
{
    static const char *const Alignments[] = {"left", "centre", "right", "justified"};
    QString out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const ParaOut p = paraOf(b);
        QString stops;
        for (const int stop : p.tabs)
            stops += QStringLiteral(" %1%2")
                         .arg(QLatin1String((stop & 3) == TabRight         ? "tqr"
                                                : (stop & 3) == TabCentre  ? "tqc"
                                                : (stop & 3) == TabDecimal ? "tqdec"
                                                                           : "tx"))
                         .arg(stop >> 2);
        QString more;
        if (p.sb != 0)
            more += QStringLiteral(" sb%1").arg(p.sb);
        if (p.sa != 0)
            more += QStringLiteral(" sa%1").arg(p.sa);
        if (p.rtl)
            more += QStringLiteral(" rtl");
        if (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            more += QStringLiteral(" page");
        if (p.sl != 0)
            more += QStringLiteral(" sl%1%2").arg(p.sl).arg(p.slmult ? " mult" : "");
        out += QStringLiteral("%1 li%2 fi%3 ri%4%5%6%7\n")
                   .arg(QLatin1String(Alignments[p.align]))
                   .arg(p.li)
                   .arg(p.fi)
                   .arg(p.ri)
                   .arg(p.bullet ? QStringLiteral(" bullet") : QString(), more, stops);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat f = fragment.charFormat();
            QString text = fragment.text();
            text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                .replace(QLatin1Char('"'), QStringLiteral("\\\""))
                .replace(QLatin1Char('\t'), QStringLiteral("\\t"))
                .replace(QChar(0x2028), QStringLiteral("\\n"));
            out += QStringLiteral("  ") + familyOf(f, doc) + QLatin1Char(' ')
                + QString::number(halfPointsOf(f, doc) / 2.0)
                + (f.fontWeight() > QFont::Medium ? QStringLiteral(" b") : QString())
                + (f.fontItalic() ? QStringLiteral(" i") : QString())
                + (f.fontUnderline() ? QStringLiteral(" u") : QString())
                + (f.fontStrikeOut() ? QStringLiteral(" strike") : QString())
                + (f.verticalAlignment() == QTextCharFormat::AlignSuperScript
                       ? QStringLiteral(" super")
                       : f.verticalAlignment() == QTextCharFormat::AlignSubScript
                       ? QStringLiteral(" sub")
                       : QString())
                + QStringLiteral(" \"") + text + QStringLiteral("\"\n");
        }
    }
    return out;
}

} // namespace platform::rtf
