#include "platform/rtf/rtf.h"

#include "platform/bytes/cp1252.h"

#include <QAbstractTextDocumentLayout>
#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// ---------------------------------------------------------------------------------------------
// Reader

struct CharState
{
    int font = -1; // font number of the table; -1: the default font
    int halfPoints = DefaultHalfPoints;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const CharState &) const = default;
};

struct ParaState
{
    Qt::Alignment align = Qt::AlignLeft;
    int li = 0;
    int fi = 0;
    int ri = 0;
    bool bullet = false;
};

enum class Dest : uint8_t {
    Body, // text of the document
    FontTable, // the font table and its entries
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

class Reader
{
public:
    Reader(const QByteArray &data, QTextDocument &doc)
        : m_data(data.constData())
        , m_size(std::size_t(data.size()))
        , m_doc(doc)
        , m_cursor(&doc)
    { }

    ReadNotes run();

private:
    GroupState &top() { return m_stack.back(); }
    void openGroup();
    void closeGroup();
    void controlWord(std::string_view word, bool hasParam, int param);
    void controlSymbol(char c);
    void character(char16_t c);
    void hexByte(unsigned char b);
    void markParentBullet();
    void endParagraph();
    void flushParagraph(bool atEnd);
    void commitFontName();
    const QString *fontName(int font) const;
    bool sameFormat(const CharState &a, const CharState &b) const;
    QTextCharFormat charFormat(const CharState &c) const;
    QTextBlockFormat blockFormat(const ParaState &p) const;
    std::size_t skipSkippedGroup(std::size_t pos);
    bool readWord(std::size_t &pos, std::string_view &word, bool &hasParam, int &param);

    const char *m_data;
    std::size_t m_size;
    QTextDocument &m_doc;
    QTextCursor m_cursor;
    ReadNotes m_notes;

    std::vector<GroupState> m_stack;
    int m_unicodeSkip = 0;
    int m_defaultFont = 0;

    // font table
    QHash<int, QString> m_fonts;
    int m_fontNumber = -1;
    QString m_fontName;
    bool m_fontNameOpen = false;

    // paragraph being read
    std::vector<Run> m_runs;
    bool m_firstBlock = true;
    bool m_pendingText = false; // text or a \par since the last paragraph end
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
    GroupState next = top();
    next.starred = false;
    next.wordSeen = false;
    m_stack.push_back(next);
}

void Reader::closeGroup()
{
    m_unicodeSkip = 0;
    if (top().dest == Dest::FontTable)
        commitFontName();
    if (m_stack.size() > 1)
        m_stack.pop_back();
}

void Reader::markParentBullet()
{
    if (m_stack.size() >= 2)
        m_stack[m_stack.size() - 2].para.bullet = true;
    top().dest = Dest::Skip;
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
    if (m_fonts.size() >= MaxFonts && !m_fonts.contains(m_fontNumber)) {
        m_notes.fontsCapped = true;
        return;
    }
    m_fonts.insert(m_fontNumber, name);
}

void Reader::controlWord(std::string_view word, bool hasParam, int param)
{
    GroupState &g = top();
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
    if (word == "u") {
        // A signed 16-bit number; anything else names no character.
        if (param >= -32768 && param <= 65535)
            character(char16_t(param < 0 ? param + 65536 : param));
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
        if (word == "pntext" || word == "listtext") {
            markParentBullet();
            return;
        }
        if (word == "pn" && g.starred) {
            markParentBullet();
            return;
        }
        if (isSkippedDestination(word) || g.starred) {
            g.dest = Dest::Skip;
            return;
        }
    }
    if (g.dest == Dest::Skip)
        return;

    if (g.dest == Dest::FontTable) {
        if (word == "f") {
            commitFontName();
            m_fontNumber = hasParam ? param : -1;
            m_fontNameOpen = true;
        }
        return;
    }

    CharState &c = g.chr;
    ParaState &p = g.para;
    const bool on = !hasParam || param != 0;
    if (word == "par" || word == "sect" || word == "page" || word == "row") {
        endParagraph();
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
    } else if (word == "deff") {
        m_defaultFont = std::max(param, 0);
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

void Reader::hexByte(unsigned char b)
{
    static const QString Table = [] {
        char all[256];
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        return bytes::fromCp1252(std::string_view(all, sizeof all));
    }();
    character(Table.at(b).unicode());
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
    if (m_runs.empty() || !sameFormat(m_runs.back().chr, g.chr))
        m_runs.push_back(Run {g.chr, QString()});
    m_runs.back().text.append(QChar(a));
    m_pendingText = true;
}

// The name a font number stands for: its table entry, else the default font's; null for none.
const QString *Reader::fontName(int font) const
{
    auto name = m_fonts.constFind(font < 0 ? m_defaultFont : font);
    if (name == m_fonts.constEnd())
        name = m_fonts.constFind(m_defaultFont);
    return name == m_fonts.constEnd() ? nullptr : &*name;
}

// Runs of equal formats are one run, whatever font numbers name the same font.
bool Reader::sameFormat(const CharState &a, const CharState &b) const
{
    if (a.halfPoints != b.halfPoints || a.bold != b.bold || a.italic != b.italic
        || a.underline != b.underline)
        return false;
    if (a.font == b.font)
        return true;
    const QString *x = fontName(a.font);
    const QString *y = fontName(b.font);
    return x == y || (x && y && *x == *y);
}

QTextCharFormat Reader::charFormat(const CharState &c) const
{
    QTextCharFormat f;
    if (const QString *name = fontName(c.font))
        f.setFontFamilies(QStringList {*name});
    f.setFontPointSize(c.halfPoints / 2.0);
    f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.italic);
    f.setFontUnderline(c.underline);
    return f;
}

QTextBlockFormat Reader::blockFormat(const ParaState &p) const
{
    QTextBlockFormat f;
    f.setAlignment(p.align);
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
        // The control takes a hanging indent as the first line's tab stop: a tab there goes
        // to the left indent. Stops are measured from the line's start.
        if (p.fi < 0)
            f.setTabPositions({QTextOption::Tab(-p.fi / TwipsPerPixel, QTextOption::LeftTab)});
    }
    f.setRightMargin(p.ri / TwipsPerPixel);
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
    const GroupState &g = top();
    const QTextBlockFormat bf = blockFormat(g.para);
    const QTextCharFormat endFormat = charFormat(g.chr);
    if (m_firstBlock) {
        m_cursor.setBlockFormat(bf);
        m_cursor.setBlockCharFormat(endFormat);
        m_firstBlock = false;
    } else {
        m_cursor.insertBlock(bf, endFormat);
    }
    if (g.para.bullet) {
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
        m_cursor.insertText(r.text, charFormat(r.chr));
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
                    pos = skipSkippedGroup(pos);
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
            if (b >= 0x80)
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
};

struct ParaOut
{
    int align = 0; // 0 left, 1 centre, 2 right, 3 justified
    int li = 0;
    int fi = 0;
    int ri = 0;
    bool bullet = false;

    bool operator==(const ParaOut &) const = default;
};

QString familyOf(const QTextCharFormat &f, const QTextDocument &doc)
{
    QString name;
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
    p.li = twips(f.leftMargin());
    p.fi = twips(f.textIndent());
    p.ri = twips(f.rightMargin());
    p.bullet = b.textList() != nullptr;
    return p;
}

// The paragraph as the control's file holds it: a bullet read with a hanging indent gets its
// text back at the left indent and its bullet at the first-line indent.
ParaOut paraWritten(const QTextBlock &b)
{
    ParaOut p = paraOf(b);
    if (!p.bullet)
        return p;
    const int hanging = std::clamp(b.blockFormat().intProperty(HangingIndentProperty), 0, MaxTwips);
    p.fi = std::clamp(p.fi - hanging, -MaxTwips, MaxTwips);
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
    int fontIndex(const QString &name);
    void charFormat(const QTextCharFormat &f);
    void text(const QString &t);
    void word(const char *w, int value);
    void word(const char *w)
    {
        m_body += w;
        m_wordOpen = true;
    }
    void collectFonts();

    const QTextDocument &m_doc;
    QStringList m_fonts;
    int m_symbolFont = -1;
    QByteArray m_body;
    CharOut m_char;
    bool m_wordOpen = false; // a control word awaits its delimiter before text
};

int Writer::fontIndex(const QString &name)
{
    const qsizetype i = m_fonts.indexOf(name);
    if (i >= 0)
        return int(i);
    m_fonts.append(name);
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
    const int font = fontIndex(familyOf(f, m_doc));
    const int size = halfPointsOf(f, m_doc);
    const bool bold = f.fontWeight() > QFont::Medium;
    const bool italic = f.fontItalic();
    const bool underline = f.fontUnderline();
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
    m_char = CharOut {font, size, bold, italic, underline};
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
        if (c < 0x80) {
            if (m_wordOpen)
                m_body += ' ';
            m_wordOpen = false;
            m_body += char(c);
            continue;
        }
        const int b = bytes::cp1252Byte(c);
        if (b >= 0x80) {
            static const char Hex[] = "0123456789abcdef";
            m_body += "\\'";
            m_body += Hex[b >> 4];
            m_body += Hex[b & 15];
            m_wordOpen = false;
            continue;
        }
        // Outside the code page: the character and "?" for readers without Unicode.
        m_body += "\\u";
        m_body += QByteArray::number(int(int16_t(c)));
        m_body += '?';
        m_wordOpen = false;
    }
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
            fontIndex(familyOf(fragment.charFormat(), m_doc));
            any = true;
        }
        if (!any)
            fontIndex(familyOf(b.charFormat(), m_doc));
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

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1046{\\fonttbl";
    for (qsizetype i = 0; i < m_fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i);
        out += i == m_symbolFont ? "\\fnil\\fcharset2 " : "\\fnil\\fcharset0 ";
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

bool readRtf(const QByteArray &data, QTextDocument &doc, QString *error, ReadNotes *notes)
{
    if (data.size() > MaxInputSize) {
        if (error)
            *error = QStringLiteral("RTF text of %1 bytes is larger than the %2 bytes read")
                         .arg(data.size())
                         .arg(MaxInputSize);
        return false;
    }
    if (!looksLikeRtf(data)) {
        if (error)
            *error = QStringLiteral("not an RTF text (it does not begin with \"{\\rtf\")");
        return false;
    }
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    ReadNotes found;
    {
        Reader reader(data, doc);
        found = reader.run();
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
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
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
        const int hanging = b.blockFormat().intProperty(HangingIndentProperty);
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
        out += QStringLiteral("%1 li%2 fi%3 ri%4%5\n")
                   .arg(QLatin1String(Alignments[p.align]))
                   .arg(p.li)
                   .arg(p.fi)
                   .arg(p.ri)
                   .arg(p.bullet ? QStringLiteral(" bullet") : QString());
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
                + (f.fontUnderline() ? QStringLiteral(" u") : QString()) + QStringLiteral(" \"")
                + text + QStringLiteral("\"\n");
        }
    }
    return out;
}

} // namespace platform::rtf
