#include "platform/rtf/rtf.h"

#include "tests/support/test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QMap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>
#include <QTextList>

#include <functional>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);

namespace {

using platform::rtf::dumpDocument;
using platform::rtf::readRtf;
using platform::rtf::writeRtf;

QTextCharFormat plainFormat()
{
    QTextCharFormat f;
    f.setFontFamilies(QStringList {QStringLiteral("Arial")});
    f.setFontPointSize(10);
    f.setFontWeight(QFont::Normal);
    f.setFontItalic(false);
    f.setFontUnderline(false);
    return f;
}

QString readDump(const QByteArray &rtf, platform::rtf::ReadNotes *notes = nullptr)
{
    QTextDocument doc;
    QString error;
    if (!readRtf(rtf, doc, &error, notes))
        return QStringLiteral("error: ") + error;
    return dumpDocument(doc);
}

QByteArray seed(const char *name)
{
    return testsupport::readFile(
        testsupport::testDataPath(QStringLiteral("rtf_seeds/") + QString::fromLatin1(name)));
}

// One feature the editor gives a document: what it does to a cursor over an empty document
// (after a plain Arial 10 run "antes "), and a piece the written RTF must hold.
struct RoundTripCase
{
    const char *name;
    std::function<void(QTextCursor &)> build;
    QByteArray written;
};

TEST(RtfCodec, EditorFeaturesRoundTrip)
{
    auto styled = [](std::function<void(QTextCharFormat &)> change, const QString &text) {
        return [change, text](QTextCursor &c) {
            QTextCharFormat f = plainFormat();
            change(f);
            c.insertText(text, f);
            c.insertText(QStringLiteral(" depois"), plainFormat());
        };
    };
    auto aligned = [](Qt::Alignment a) {
        return [a](QTextCursor &c) {
            QTextBlockFormat b;
            b.setAlignment(a);
            c.insertBlock(b, plainFormat());
            c.insertText(QStringLiteral("alinhado"), plainFormat());
        };
    };
    auto text
        = [](const QString &t) { return [t](QTextCursor &c) { c.insertText(t, plainFormat()); }; };
    auto spaced = [](double height, int type) {
        return [height, type](QTextCursor &c) {
            QTextBlockFormat b;
            b.setLineHeight(height, type);
            c.insertBlock(b, plainFormat());
            c.insertText(QStringLiteral("espaçado"), plainFormat());
        };
    };
    const RoundTripCase cases[] = {
        {"bold", styled([](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); }, "negrito"),
         "\\b negrito\\b0  depois"},
        {"italic", styled([](QTextCharFormat &f) { f.setFontItalic(true); }, "it"),
         "\\i it\\i0  depois"},
        {"underline", styled([](QTextCharFormat &f) { f.setFontUnderline(true); }, "sub"),
         "\\ul sub\\ulnone  depois"},
        {"font",
         styled([](QTextCharFormat &f) { f.setFontFamilies({QStringLiteral("Times New Roman")}); },
                "tnr"),
         "{\\f1\\fnil\\fcharset0 Times New Roman;}"},
        {"size", styled([](QTextCharFormat &f) { f.setFontPointSize(18); }, "grande"),
         "\\fs36 grande\\fs20  depois"},
        {"half size", styled([](QTextCharFormat &f) { f.setFontPointSize(9.5); }, "meio"),
         "\\fs19 meio"},
        {"strike-out", styled([](QTextCharFormat &f) { f.setFontStrikeOut(true); }, "riscado"),
         "\\strike riscado\\strike0  depois"},
        {"superscript",
         styled(
             [](QTextCharFormat &f) { f.setVerticalAlignment(QTextCharFormat::AlignSuperScript); },
             "2"),
         "\\super 2\\nosupersub  depois"},
        {"subscript",
         styled([](QTextCharFormat &f) { f.setVerticalAlignment(QTextCharFormat::AlignSubScript); },
                "2"),
         "\\sub 2\\nosupersub  depois"},
        {"one and a half lines", spaced(150, QTextBlockFormat::ProportionalHeight),
         "\\pard\\sl360\\slmult1 espa"},
        {"exactly 24 points",
         spaced(24 * platform::rtf::PixelsPerPoint, QTextBlockFormat::FixedHeight),
         "\\pard\\sl-480\\slmult0 espa"},
        {"at least 18 points",
         spaced(18 * platform::rtf::PixelsPerPoint, QTextBlockFormat::MinimumHeight),
         "\\pard\\sl360\\slmult0 espa"},
        {"left", aligned(Qt::AlignLeft), "antes \\par\r\nalinhado"},
        {"centre", aligned(Qt::AlignHCenter), "\\pard\\qc alinhado"},
        {"right", aligned(Qt::AlignRight), "\\pard\\qr alinhado"},
        {"justified", aligned(Qt::AlignJustify), "\\pard\\qj alinhado"},
        {"bullet",
         [](QTextCursor &c) {
             c.insertBlock(QTextBlockFormat(), plainFormat());
             QTextListFormat lf;
             lf.setStyle(QTextListFormat::ListDisc);
             c.createList(lf);
             c.insertText(QStringLiteral("um"), plainFormat());
             c.insertBlock();
             c.insertText(QStringLiteral("dois"), plainFormat());
             QTextBlockFormat plain;
             c.insertBlock(plain, plainFormat());
             c.setBlockFormat(plain);
             c.insertText(QStringLiteral("fim"), plainFormat());
         },
         // The list's indent is the paragraphs' (\\li), its bullet in the hanging part (\\fi).
         "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
         "\\fi-360\\li600 um\\par\r\n{\\pntext\\f1\\'B7\\tab}dois\\par\r\n\\pard fim"},
        {"indent",
         [](QTextCursor &c) {
             QTextBlockFormat b;
             b.setLeftMargin(20 * platform::rtf::PixelsPerPoint);
             b.setRightMargin(10 * platform::rtf::PixelsPerPoint);
             c.insertBlock(b, plainFormat());
             c.insertText(QStringLiteral("recuado"), plainFormat());
         },
         "\\pard\\li400\\ri200 recuado"},
        {"accents", text(QStringLiteral("ã ç é €")), "\\'e3 \\'e7 \\'e9 \\'80"},
        {"outside the code page",
         text(QStringLiteral("Ω ") + QString::fromUtf8("\xF0\x9F\x98\x80")),
         "\\u937? \\u-10179?\\u-8704?"},
        {"braces and backslash", text(QStringLiteral("{a}\\b")), "\\{a\\}\\\\b"},
        {"tab", text(QStringLiteral("a\tb")), "a\\tab b"},
        {"line break", text(QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b")),
         "a\\line b"},
        {"no-break space", text(QStringLiteral("a") + QChar(0x00A0) + QStringLiteral("b")),
         "a\\~b"},
        {"empty paragraphs",
         [](QTextCursor &c) {
             c.insertBlock(QTextBlockFormat(), plainFormat());
             c.insertBlock(QTextBlockFormat(), plainFormat());
         },
         "antes \\par\r\n\\par\r\n\\par\r\n}"},
    };
    for (const RoundTripCase &k : cases) {
        SCOPED_TRACE(k.name);
        QTextDocument doc;
        QTextCursor c(&doc);
        c.setBlockCharFormat(plainFormat());
        c.insertText(QStringLiteral("antes "), plainFormat());
        k.build(c);
        const QByteArray rtf = writeRtf(doc);
        EXPECT_TRUE(rtf.contains(k.written)) << rtf.toStdString();
        for (const char ch : rtf)
            ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << rtf.toStdString();
        EXPECT_EQ(rtf.count('\n'), rtf.count("\r\n"));
        EXPECT_EQ(readDump(rtf).toStdString(), dumpDocument(doc).toStdString());
        QTextDocument again;
        QString error;
        ASSERT_TRUE(readRtf(rtf, again, &error)) << error.toStdString();
        EXPECT_EQ(writeRtf(again), rtf);
    }
}

// The exact bytes of a small report, as the rich-edit control lays them out.
TEST(RtfCodec, WritesTheControlsDialect)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextBlockFormat centre;
    centre.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centre);
    QTextCharFormat bold = plainFormat();
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(14);
    c.insertText(QStringLiteral("Relatório"), bold);
    c.insertBlock(QTextBlockFormat(), plainFormat());
    c.insertText(QStringLiteral("Conclusão: normal."), plainFormat());
    EXPECT_EQ(writeRtf(doc).toStdString(),
              "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1046{\\fonttbl{\\f0\\fnil\\fcharset0 "
              "Arial;}}\r\n"
              "\\viewkind4\\uc1\\pard\\qc\\lang1046\\f0\\fs28\\b Relat\\'f3rio\\par\r\n"
              "\\pard\\fs20\\b0 Conclus\\'e3o: normal.\\par\r\n"
              "}\r\n");
}

TEST(RtfCodec, ReadsTheControlsFiles)
{
    struct Case
    {
        const char *seed;
        const char *dump;
    };
    const Case cases[] = {
        {"richedit_bullets.rtf",
         "centre li0 fi0 ri0\n"
         "  Arial 14 b \"Relatório Médico\"\n"
         "left li0 fi0 ri0\n"
         "  Arial 10 \"Paciente em ritmo sinusal, sem alterações \"\n"
         "  Arial 10 i \"agudas\"\n"
         "  Arial 10 \".\"\n"
         "left li0 fi0 ri0 bullet\n"
         "  Arial 10 \"Peso\\t72,5 kg\"\n"
         "left li0 fi0 ri0 bullet\n"
         "  Arial 10 u \"Estatura\"\n"
         "  Arial 10 \" 1,80 m\"\n"
         "left li400 fi0 ri0\n"
         "  Times New Roman 12 \"Conclusão: normal\\nsegunda linha\"\n"
         "right li0 fi0 ri0\n"
         "  Arial 10 \"Dr. João\"\n"},
        // Newer controls: \listtext and \ls lists, colour table and generator skipped, the
        // bullet's text at its left indent (the hanging part kept for writing), the line spacing
        // of 1.15 lines kept.
        {"wordpad_lists.rtf",
         "left li0 fi0 ri0 sa200 sl276 mult\n"
         "  Calibri 11 \"Itens:\"\n"
         "left li720 fi0 ri0 bullet sa200 sl276 mult\n"
         "  Calibri 11 \"um\"\n"
         "left li720 fi0 ri0 bullet sa200 sl276 mult\n"
         "  Calibri 11 \"dois\"\n"
         "left li720 fi0 ri0 bullet\n"
         "  Calibri 11 \"três\"\n"
         "left li0 fi0 ri0 sa200 sl276 mult\n"
         "  Calibri 11 \"fim\"\n"},
        {"skipped_destinations.rtf",
         "left li0 fi0 ri0\n"
         "  Times New Roman 12 \"antes   meio ligacao depois \"\n"},
        {"unicode_fallback.rtf",
         "left li0 fi0 ri0\n"
         "  Arial 12 \"Ωmega \xF0\x9F\x98\x80 emoji € €x\"\n"
         "left li0 fi0 ri0\n"
         "  Arial 12 \"nbsp\xC2\xA0hyphen\xE2\x80\x91optional —–‘’“”•\"\n"},
        {"braces.rtf",
         "left li0 fi0 ri0\n"
         "  Aréal{x} 12 \"a\\\\b{c}\\td\"\n"},
        {"empty.rtf", "left li0 fi0 ri0\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.seed);
        QString dump = readDump(seed(k.seed));
        // The default font of a run without a table entry is the document's own.
        EXPECT_EQ(dump.toStdString(), std::string(k.dump));
    }
}

// A file of the control, read and written again, keeps every paragraph's indents and bullets as
// the control wrote them: another station lays the same words out in the same place.
TEST(RtfCodec, ControlsParagraphsSurviveReadAndWrite)
{
    struct Case
    {
        const char *name;
        const char *paragraph; // control words after \pard, before the text
    };
    const QByteArray bullet
        = "{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}";
    const Case cases[] = {
        {"bullet with hanging indent", "<bullet>\\fi-360\\li720"},
        {"bullet hanging deeper", "<bullet>\\fi-720\\li1440"},
        {"bullet with right indent", "<bullet>\\fi-360\\li720\\ri1080"},
        {"bullet at the margin", "<bullet>\\fi-360\\li360"},
        {"bullet with positive first line", "<bullet>\\fi360\\li720"},
        {"negative first line", "\\fi-720\\li1440"},
        {"first line only", "\\fi720"},
        {"right indent", "\\li1440\\ri720"},
        {"centred with indents", "\\fi-360\\li2880\\ri720\\qc"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        QByteArray paragraph(k.paragraph);
        paragraph.replace("<bullet>", bullet);
        // Two paragraphs alike, then a plain one: the second repeats only the bullet's text.
        const QByteArray file
            = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1046{\\fonttbl{\\f0\\fnil"
              "\\fcharset0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
              "\\viewkind4\\uc1\\pard"
            + paragraph + "\\lang1046\\f0\\fs20 um\\par\r\n"
            + (paragraph.startsWith(bullet) ? QByteArray("{\\pntext\\f1\\'B7\\tab}") : QByteArray())
            + "dois\\par\r\n\\pard fim\\par\r\n}\r\n";
        QTextDocument doc;
        QString error;
        ASSERT_TRUE(readRtf(file, doc, &error)) << error.toStdString();
        const QByteArray written = writeRtf(doc);
        EXPECT_TRUE(written.contains("\\pard" + paragraph + "\\lang1046")) << written.toStdString();
        EXPECT_TRUE(written.contains("\\pard fim")) << written.toStdString();
        QTextDocument again;
        ASSERT_TRUE(readRtf(written, again, &error)) << error.toStdString();
        EXPECT_EQ(dumpDocument(again).toStdString(), dumpDocument(doc).toStdString());
        EXPECT_EQ(writeRtf(again).toStdString(), written.toStdString());
    }
}

TEST(RtfCodec, RefusesWhatIsNoRtf)
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("kept"));
    QString error;
    EXPECT_FALSE(readRtf(seed("not_rtf.txt"), doc, &error));
    EXPECT_FALSE(error.isEmpty());
    QByteArray huge = "{\\rtf1 ";
    huge.append(QByteArray(platform::rtf::MaxInputSize, 'a'));
    EXPECT_FALSE(readRtf(huge, doc, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("larger"))) << error.toStdString();
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("kept"));
}

// Hostile or broken input ends without a fault and keeps what came before the damage.
TEST(RtfCodec, BoundedOnHostileInput)
{
    const QByteArray head = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}\\pard antes ";
    QByteArray fonts = "{\\rtf1{\\fonttbl";
    for (int i = 0; i < platform::rtf::MaxFonts + 10; ++i)
        fonts += "{\\f" + QByteArray::number(i) + " F" + QByteArray::number(i) + ";}";
    fonts += "}\\f" + QByteArray::number(platform::rtf::MaxFonts + 5) + " x\\par}";
    struct Case
    {
        const char *name;
        QByteArray rtf;
        QString text;
        bool truncated;
        bool depthCapped;
    };
    const Case cases[] = {
        {"truncated", seed("truncated.rtf"), QStringLiteral("primeira\nsegunda itá"), true, false},
        {"100000 nested groups",
         head + QByteArray(100000, '{') + "fundo" + QByteArray(100000, '}') + " depois\\par}",
         QStringLiteral("antes  depois"), false, true},
        {"100000 unclosed groups", head + QByteArray(100000, '{') + "fundo",
         QStringLiteral("antes "), true, true},
        {"huge \\bin", head + "\\bin2147483647 }}}abc", QStringLiteral("antes "), true, false},
        {"negative \\bin", head + "\\bin-9 meio\\par}", QStringLiteral("antes meio"), false, false},
        {"10 MB \\pict",
         head + "{\\pict\\wmetafile8 " + QByteArray(10 * 1024 * 1024, 'f') + "} depois\\par}",
         QStringLiteral("antes  depois"), false, false},
        {"10 MB \\pict cut short",
         head + "{\\pict\\wmetafile8 " + QByteArray(10 * 1024 * 1024, 'f'),
         QStringLiteral("antes "), true, false},
        {"numbers", seed("hostile_numbers.rtf"), QStringLiteral("grande\ntiny\nyz\nabc"), true,
         false},
        {"deep groups", seed("deep_groups.rtf"), QStringLiteral("antes  depois"), false, true},
        {"stray braces", seed("stray_close.rtf"), QString(), false, false},
        {"control characters", seed("control_chars.rtf"),
         QStringLiteral("ab\tc") + QChar(0x2028) + QStringLiteral("\uFFFD\uFFFD d"), false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        QTextDocument doc;
        QString error;
        platform::rtf::ReadNotes notes;
        ASSERT_TRUE(readRtf(k.rtf, doc, &error, &notes)) << error.toStdString();
        QStringList blocks;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            blocks << b.text();
        const QString plain = blocks.join(QLatin1Char('\n'));
        EXPECT_EQ(plain.toStdString(), k.text.toStdString());
        EXPECT_EQ(notes.truncated, k.truncated);
        EXPECT_EQ(notes.depthCapped, k.depthCapped);
    }

    QTextDocument doc;
    QString error;
    platform::rtf::ReadNotes notes;
    ASSERT_TRUE(readRtf(fonts, doc, &error, &notes));
    EXPECT_TRUE(notes.fontsCapped);

    // Sizes and indents from absurd numbers are clamped to what a page can hold.
    ASSERT_TRUE(readRtf(seed("hostile_numbers.rtf"), doc, &error));
    const QTextBlock first = doc.begin();
    EXPECT_DOUBLE_EQ(first.begin().fragment().charFormat().fontPointSize(), 1638.0);
    EXPECT_EQ(std::lround(first.blockFormat().leftMargin() * platform::rtf::TwipsPerPixel), -31680);
    EXPECT_DOUBLE_EQ(first.next().begin().fragment().charFormat().fontPointSize(), 1.0);
}

TEST(RtfCodec, ReadingReplacesTheContentAndClearsUndo)
{
    QTextDocument doc;
    QTextCursor(&doc).insertText(QStringLiteral("old"));
    ASSERT_TRUE(doc.isUndoAvailable());
    QString error;
    ASSERT_TRUE(readRtf(seed("richedit_bullets.rtf"), doc, &error));
    EXPECT_FALSE(doc.isUndoAvailable());
    EXPECT_TRUE(doc.isUndoRedoEnabled());
    EXPECT_FALSE(doc.toPlainText().contains(QStringLiteral("old")));
    EXPECT_EQ(doc.blockCount(), 6);
}

TEST(RtfFuzzSeeds, ReplayWithoutFault)
{
    const QDir seeds(testsupport::testDataPath(QStringLiteral("rtf_seeds")));
    const QStringList names = seeds.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 10) << seeds.path().toStdString();
    for (const QString &name : names) {
        const QByteArray bytes = testsupport::readFile(seeds.filePath(name));
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                         std::size_t(bytes.size())),
                  0)
            << name.toStdString();
    }
}

QByteArray document(const char *name)
{
    return testsupport::readFile(
        testsupport::testDataPath(QStringLiteral("rtf_documents/") + QString::fromLatin1(name)));
}

// Documents of word processors and of the rich-edit control: pieces of the dump as read (list
// labels as text in front of their paragraph, a bullet glyph's paragraph a bullet, tab stops,
// characters of the font's code page), pieces of the file written from it, what was dropped;
// the written file reads back as the same document.
TEST(RtfCodec, ReadsWordProcessorDocuments)
{
    struct Case
    {
        const char *file;
        std::vector<const char *> read;
        std::vector<const char *> absent;
        std::vector<const char *> written;
        bool pictures = false;
        bool headers = false;
        int defaultTab = 720;
        bool deletionsAndHidden = false;
    };
    const Case cases[] = {
        {"libreoffice_marks.rtf",
         {"left li0 fi0 ri0\n  Arial 10 \"Ritmo sinusal normal.\"\n",
          "left li0 fi0 ri0\n  Arial 10 \"antes depois\"\n",
          "  Arial 10 strike \"com bloqueio AV\"\n",
          "  Arial 10 super \"2\"\n  Arial 10 \" H\"\n  Arial 10 sub \"2\"\n",
          "  Arial 10 \"Ritmo sinusal: \"\n  Wingdings 10 \"\u2611\"\n  Arial 10 \" Sim \"\n"
          "  Wingdings 10 \"\u2610\"\n",
          "justified li0 fi0 ri0 sl360 mult\n"},
         {"COM BLOQUEIO", "OCULTO", "\uf0fe", "\uf0a8"},
         {"\\strike com bloqueio AV\\strike0", "\\super 2\\nosupersub", "\\sub 2\\nosupersub",
          "\\fcharset2 Wingdings;", "\\'fe", "\\'a8", "\\sl360\\slmult1\\qj"},
         false,
         false,
         720,
         true},
        {"lists.rtf",
         {"left li720 fi-360 ri0\n  Times New Roman 12 \"1.\\tRitmo sinusal regular.\"\n",
          "\"3.\\tSem altera\u00e7\u00f5es agudas.\"", "\"a)\\tRepetir em seis meses.\"",
          "\"b)\\tControle", "left li720 fi0 ri0 bullet\n  Times New Roman 12 \"Um ponto comum.\""},
         {"\u2022"},
         {"1.\\tab Ritmo sinusal regular.", "a)\\tab Repetir", "\\fi-360\\li720"},
         false,
         true, // pandoc's reference document has a page-number footer
         709},
        {"pandoc_lists.rtf",
         {"left li360 fi-360 ri0 tx360\n  Helvetica 12 \"2.\\tEixo el\u00e9trico normal.\"",
          "\"\u2022\\tUm ponto comum.\""},
         {" bullet"},
         {"\\tx360", "2.\\tab Eixo el\\'e9trico normal."}},
        {"richedit_numbered.rtf",
         {"left li720 fi-360 ri0\n  Arial 10 \"1.\\tRitmo sinusal\"\n",
          "left li720 fi-360 ri0\n  Arial 10 \"2.\\tEixo normal\"\n",
          "left li0 fi0 ri0\n  Arial 10 \"Fim\""},
         {" bullet"},
         {"1.\\tab Ritmo sinusal", "2.\\tab Eixo normal"}},
        {"tabs.rtf",
         {"left li0 fi0 ri0 tx2268 tqc5102 tqr6803\n  Arial 10 \"Nome:\\tAna "
          "Souza\\tcentro\\tdireita\"",
          "left li567 fi0 ri0\n  Arial 10 \"a\\tb\\tc\\td\""},
         {},
         {"\\deftab850", "\\tx2268\\tqc\\tx5102\\tqr\\tx6803"},
         false,
         false,
         850},
        {"default_tabs.rtf", {"\"FC:\\t72\\tbpm\\tQRS\\t90\\tms\""}, {}, {}},
        {"symbol.rtf",
         {"Symbol 10 \"\u2265\"", "Symbol 10 \"\u03b1\"", "Symbol 10 \"\u00b1\"",
          "Symbol 10 \"\u00b0\""},
         {"\uf0b3"},
         {"\\fnil\\fcharset2 Symbol;", "\\'b3"},
         false,
         false,
         709},
        {"symbol_bytes.rtf",
         {"Symbol 10 \"\u2265\"", "Symbol 10 \"\u03b1\"", "Symbol 10 \"\u00b1\"",
          "Symbol 10 \"\u00b0\""},
         {"\u00b3"},
         {"\\f1\\'b3"}},
        {"cyrillic.rtf",
         {"\"\u0421\u0438\u043d\u0443\u0441\u043e\u0432\u044b\u0439 \u0440\u0438\u0442\u043c",
          "\"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148\""},
         {},
         {},
         false,
         false,
         709},
        {"cp1251_wordpad.rtf",
         {"Arial CYR 10 \"\u0421\u0438\u043d\u0443\u0441\u043e\u0432\u044b\u0439 \u0440\u0438"
          "\u0442\u043c, \u0427\u0421\u0421 72.\"",
          "Arial CE 10 \"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148\"",
          "Arial 10 \"\u041d\u043e\u0440\u043c\u0430\""},
         {},
         {}},
        {"picture_header.rtf",
         {"\"Antes da figura.\"", "\" depois da figura.\""},
         {"Cabe\u00e7alho", "Rodap\u00e9"},
         {},
         true,
         true,
         709},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = document(c.file);
        ASSERT_FALSE(bytes.isEmpty());
        QTextDocument doc;
        QString error;
        platform::rtf::ReadNotes notes;
        ASSERT_TRUE(readRtf(bytes, doc, &error, &notes)) << error.toStdString();
        const std::string dump = dumpDocument(doc).toStdString();
        for (const char *piece : c.read)
            EXPECT_NE(dump.find(piece), std::string::npos) << piece << "\n" << dump;
        for (const char *piece : c.absent)
            EXPECT_EQ(dump.find(piece), std::string::npos) << piece << "\n" << dump;
        EXPECT_EQ(notes.pictures, c.pictures);
        EXPECT_EQ(notes.headers, c.headers);
        EXPECT_EQ(notes.deletions, c.deletionsAndHidden);
        EXPECT_EQ(notes.hiddenText, c.deletionsAndHidden);
        EXPECT_EQ(platform::rtf::defaultTabTwips(doc), c.defaultTab);
        const QByteArray written = writeRtf(doc);
        for (const char *piece : c.written)
            EXPECT_TRUE(written.contains(piece)) << piece << "\n" << written.toStdString();
        EXPECT_EQ(written.contains("\\deftab"), c.defaultTab != 720);
        QTextDocument again;
        ASSERT_TRUE(readRtf(written, again, &error)) << error.toStdString();
        EXPECT_EQ(dumpDocument(again).toStdString(), dump);
        EXPECT_EQ(platform::rtf::defaultTabTwips(again), c.defaultTab);
    }
}

// Blank input is an empty document; a refusal names its reason and leaves the document alone.
TEST(RtfCodec, BlankReadsEmptyAndRefusalsSayWhy)
{
    using platform::rtf::Refusal;
    QByteArray many = "{\\rtf1 ";
    for (qsizetype n = 0; n <= platform::rtf::MaxParagraphs; ++n)
        many += "\\par ";
    QByteArray huge = "{\\rtf1 ";
    huge.append(QByteArray(platform::rtf::MaxInputSize, 'a'));
    // Paragraph shapes whose layout cost grows with the square of their size: n format runs
    // ("{\b a}{\i b}" repeated), n tabs, a word of n letters.
    const auto runs = [](qsizetype n) {
        QByteArray out = "{\\rtf1 ";
        for (qsizetype k = 0; k < n; ++k)
            out += k % 2 ? "{\\i b}" : "{\\b a}";
        return out + "\\par}";
    };
    const auto tabs = [](qsizetype n) {
        QByteArray out = "{\\rtf1\\pard\\tqr\\tx5000\\tqdec\\tx8000 ";
        for (qsizetype k = 0; k < n; ++k)
            out += "\\tab 1.5";
        return out + "\\par}";
    };
    const auto word = [](qsizetype n) { return "{\\rtf1 " + QByteArray(n, 'w') + " fim\\par}"; };
    // Words of four letters and a blank: long, but broken everywhere.
    const auto words = [](qsizetype n) {
        QByteArray out = "{\\rtf1 ";
        while (out.size() < n + 7)
            out += "abcd ";
        return out.left(n + 7) + "}";
    };
    // A run of dashes is one word with what stands in front of it; a dash before a letter breaks.
    const auto dashes = [](const QByteArray &dash, qsizetype n) {
        QByteArray out = "{\\rtf1\\uc1 ";
        for (qsizetype k = 0; k < n; ++k)
            out += dash;
        return out + " fim\\par}";
    };
    // Shapes the layout finds no break opportunity in either: a number and its hyphen, CJK
    // full stops, prolonged sound marks and closing brackets (none breaks in front of them).
    const auto unbroken = [](const QByteArray &piece, qsizetype n) {
        QByteArray out = "{\\rtf1\\uc1 ";
        for (qsizetype k = 0; k < n; ++k)
            out += piece;
        return out + " fim\\par}";
    };
    QByteArray ideographs = "{\\rtf1\\uc1 ";
    for (qsizetype k = 0; k <= platform::rtf::MaxUnbrokenLength; ++k)
        ideographs += "\\u26085?";
    ideographs += "}";
    struct Case
    {
        const char *name;
        QByteArray data;
        Refusal refusal;
    };
    const Case cases[] = {
        {"0 bytes", QByteArray(), Refusal::None},
        {"blanks and line ends", QByteArray(" \r\n\t  \r\n"), Refusal::None},
        {"not RTF", seed("not_rtf.txt"), Refusal::NotRtf},
        {"larger than the bound", huge, Refusal::TooLarge},
        {"more paragraphs than the bound", many + "}", Refusal::TooManyParagraphs},
        {"a paragraph longer than the bound", words(platform::rtf::MaxParagraphLength + 1),
         Refusal::ParagraphTooLong},
        {"as many paragraphs as the bound", many.chopped(5) + "}", Refusal::None},
        {"a paragraph as long as the bound", words(platform::rtf::MaxParagraphLength),
         Refusal::None},
        {"more runs than the bound", runs(platform::rtf::MaxParagraphRuns + 1),
         Refusal::TooManyRuns},
        {"as many runs as the bound", runs(platform::rtf::MaxParagraphRuns), Refusal::None},
        {"more tabs than the bound", tabs(platform::rtf::MaxParagraphTabs + 1),
         Refusal::TooManyTabs},
        {"as many tabs as the bound", tabs(platform::rtf::MaxParagraphTabs), Refusal::None},
        {"a longer word than the bound", word(platform::rtf::MaxUnbrokenLength + 1),
         Refusal::WordTooLong},
        {"a word as long as the bound", word(platform::rtf::MaxUnbrokenLength), Refusal::None},
        {"ideographs break everywhere", ideographs, Refusal::None},
        {"a run of dashes longer than the bound", dashes("-", platform::rtf::MaxUnbrokenLength + 1),
         Refusal::WordTooLong},
        {"a run of en dashes longer than the bound",
         dashes("\\endash ", platform::rtf::MaxUnbrokenLength + 1), Refusal::WordTooLong},
        {"a word and its dashes longer than the bound",
         "{\\rtf1 " + QByteArray(2000, 'w') + QByteArray(2001, '-') + " fim\\par}",
         Refusal::WordTooLong},
        {"a run of dashes as long as the bound", dashes("-", platform::rtf::MaxUnbrokenLength),
         Refusal::None},
        // Longer than the bound in all, but broken after every dash.
        {"a dash after each letter breaks", dashes("a-", 2001), Refusal::None},
        {"a number and its hyphen repeated past the bound", unbroken("1-", 2001),
         Refusal::WordTooLong},
        {"CJK full stops past the bound", unbroken("\\u12290?", 4001), Refusal::WordTooLong},
        {"prolonged sound marks past the bound", unbroken("\\u12540?", 4001), Refusal::WordTooLong},
        {"full-width closing brackets past the bound", unbroken("\\u65289?", 4001),
         Refusal::WordTooLong},
        {"CJK full stops after ideographs break", unbroken("\\u26085?\\u12290?", 2001),
         Refusal::None},
        {"a number and its hyphen broken by blanks", unbroken("1- ", 2001), Refusal::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        doc.setPlainText(QStringLiteral("kept"));
        QString error;
        platform::rtf::ReadNotes notes;
        const bool read = readRtf(c.data, doc, &error, &notes);
        EXPECT_EQ(read, c.refusal == Refusal::None) << error.toStdString();
        EXPECT_EQ(notes.refusal, c.refusal);
        if (read) {
            EXPECT_FALSE(doc.toPlainText().contains(QStringLiteral("kept")));
        } else {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(doc.toPlainText(), QStringLiteral("kept"));
        }
    }
}

} // namespace

namespace {

QString plainOf(const QTextDocument &doc)
{
    QStringList blocks;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        blocks << b.text();
    return blocks.join(QLatin1Char('\n'));
}

// What the reader drops is noted, text of every code page is read as its writer meant it (a
// page no decoder reads is noted), and the file written from it holds what was read.
TEST(RtfCodec, NotesDropsAndReadsEveryCodePage)
{
    struct Case
    {
        const char *name;
        QByteArray rtf;
        const char16_t *text;
        bool footnotes = false;
        bool comments = false;
        QStringList undecoded = {};
    };
    const QByteArray fonts = "{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil\\fcharset";
    const Case cases[] = {
        {"footnote",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard texto{\\super\\chftn}{\\footnote\\pard"
         "\\plain{\\super\\chftn} nota} fim\\par}",
         u"texto fim", true},
        {"comment",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard a {\\*\\atnid JS}{\\*\\atnauthor Jo}\\chatn"
         "{\\*\\annotation\\pard\\plain nota}b\\par}",
         u"a b", false, true},
        {"Hebrew page", "{\\rtf1\\ansi\\ansicpg1255\\pard \\'f9\\'ec\\'e5\\'ed\\par}", u"שלום"},
        {"Thai page", "{\\rtf1\\ansi\\ansicpg874\\pard \\'ca\\'c7\\'d1\\'ca\\'b4\\'d5\\par}",
         u"สวัสดี"},
        {"Vietnamese page", "{\\rtf1\\ansi\\ansicpg1258\\pard Vi\\'eat\\par}", u"Viêt"},
        {"Hebrew font",
         "{\\rtf1\\ansi" + fonts + "177 David;}}\\pard\\f1 \\'f9\\'ec\\'e5\\'ed\\par}", u"שלום"},
        {"Arabic font",
         "{\\rtf1\\ansi" + fonts + "178 Arial;}}\\pard\\f1 \\'e3\\'d1\\'cd\\'c8\\'c7\\par}",
         u"مرحبا"},
        {"Vietnamese font", "{\\rtf1\\ansi" + fonts + "163 Arial;}}\\pard\\f1 Vi\\'eat\\par}",
         u"Viêt"},
        {"Japanese page, lead and trail bytes",
         "{\\rtf1\\ansi\\ansicpg932\\pard \\'82\\'a0\\'82\\'a2 \\'83A\\'b1\\par}", u"あい アｱ"},
        {"Japanese font, Unicode and its fallback bytes",
         "{\\rtf1\\ansi" + fonts
             + "128 MS Mincho;}}\\pard\\f1\\uc2\\u12354\\'82\\'a0\\'82\\'a2\\par}",
         u"あい"},
        {"Chinese font",
         "{\\rtf1\\ansi" + fonts + "134 SimSun;}}\\pard\\f1 \\'c4\\'e3\\'ba\\'c3\\par}", u"你好"},
        {"a lead byte without its trail", "{\\rtf1\\ansi\\ansicpg932\\pard a\\'82\\par}", u"a"},
        {"Macintosh", "{\\rtf1\\mac\\pard caf\\'8e\\par}", u"café"},
        {"DOS", "{\\rtf1\\pc\\pard caf\\'82\\par}", u"café"},
        {"a page no decoder reads",
         "{\\rtf1\\ansi\\ansicpg1361\\pard \\'e9\\par}",
         u"é",
         false,
         false,
         {QStringLiteral("1361")}},
        {"\\u without a number", "{\\rtf1\\ansi\\pard a\\u b\\par}", u"ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        QString error;
        platform::rtf::ReadNotes notes;
        ASSERT_TRUE(readRtf(c.rtf, doc, &error, &notes)) << error.toStdString();
        EXPECT_EQ(plainOf(doc).toStdString(), QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(notes.footnotes, c.footnotes);
        EXPECT_EQ(notes.comments, c.comments);
        EXPECT_EQ(notes.undecodedCodePages, c.undecoded);
        // Written back as read: the same text, the same document.
        const QByteArray written = writeRtf(doc);
        QTextDocument again;
        ASSERT_TRUE(readRtf(written, again, &error)) << error.toStdString();
        EXPECT_EQ(plainOf(again).toStdString(), plainOf(doc).toStdString());
        EXPECT_EQ(dumpDocument(again).toStdString(), dumpDocument(doc).toStdString());
    }
}

// A numbered list level without a "\\pntext" label of its own gets its numbers made, in its
// style, counting on while its paragraphs follow one another; a bullet level stays a bullet.
TEST(RtfCodec, NumberedListsWithoutLabels)
{
    struct Case
    {
        const char *name;
        QByteArray level;
        const char *dump;
    };
    const Case cases[] = {
        {"decimal", "\\pnlvlbody\\pnindent0\\pnstart1\\pndec{\\pntxta.}",
         "left li720 fi-360 ri0\n  Arial 10 \"1.\\tRitmo\"\n"
         "left li720 fi-360 ri0\n  Arial 10 \"2.\\tEixo\"\n"
         "left li0 fi0 ri0\n  Arial 10 \"Fim\"\n"},
        {"roman from three", "\\pnlvlbody\\pnstart3\\pnlcrm{\\pntxtb (}{\\pntxta )}",
         "left li720 fi-360 ri0\n  Arial 10 \"(iii)\\tRitmo\"\n"
         "left li720 fi-360 ri0\n  Arial 10 \"(iv)\\tEixo\"\n"
         "left li0 fi0 ri0\n  Arial 10 \"Fim\"\n"},
        {"letters", "\\pnlvlbody\\pnucltr{\\pntxta )}",
         "left li720 fi-360 ri0\n  Arial 10 \"A)\\tRitmo\"\n"
         "left li720 fi-360 ri0\n  Arial 10 \"B)\\tEixo\"\n"
         "left li0 fi0 ri0\n  Arial 10 \"Fim\"\n"},
        {"bullet", "\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}",
         "left li720 fi0 ri0 bullet\n  Arial 10 \"Ritmo\"\n"
         "left li720 fi0 ri0 bullet\n  Arial 10 \"Eixo\"\n"
         "left li0 fi0 ri0\n  Arial 10 \"Fim\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil"
                               "\\fcharset2 Symbol;}}\\pard{\\*\\pn"
            + c.level + "}\\fi-360\\li720\\f0\\fs20 Ritmo\\par Eixo\\par\\pard Fim\\par}";
        EXPECT_EQ(readDump(rtf).toStdString(), std::string(c.dump));
        QTextDocument doc;
        QString error;
        ASSERT_TRUE(readRtf(rtf, doc, &error)) << error.toStdString();
        EXPECT_EQ(readDump(writeRtf(doc)).toStdString(), std::string(c.dump));
    }
}

// A font is the Symbol font by its character set or its name: its bytes and its private-use
// characters are its symbols, and it is written back with its character set.
TEST(RtfCodec, SymbolFontByCharsetOrName)
{
    const char *const tables[] = {
        "{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}",
        "{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil Symbol;}}",
        "{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset0 Symbol;}}",
    };
    for (const char *table : tables) {
        SCOPED_TRACE(table);
        const QByteArray rtf = QByteArray("{\\rtf1\\ansi\\deff0") + table
            + "\\pard\\f0 QTc \\f1\\'b3\\f0  450 ms \\f1\\u61619?\\f0  a\\f1 a\\par}";
        QTextDocument doc;
        QString error;
        ASSERT_TRUE(readRtf(rtf, doc, &error)) << error.toStdString();
        EXPECT_EQ(plainOf(doc).toStdString(), "QTc \u2265 450 ms \u2265 a\u03b1");
        const QByteArray written = writeRtf(doc);
        EXPECT_TRUE(written.contains("\\fcharset2 ")) << written.toStdString();
        EXPECT_TRUE(written.contains("\\'b3")) << written.toStdString();
        QTextDocument again;
        ASSERT_TRUE(readRtf(written, again, &error)) << error.toStdString();
        EXPECT_EQ(dumpDocument(again).toStdString(), dumpDocument(doc).toStdString());
        EXPECT_EQ(writeRtf(again), written);
    }
}

// A decimal stop keeps its kind both ways; on the laid-out line the first '.' or ',' of the
// text after the tab stands at the stop, and a number without one ends there.
TEST(RtfCodec, DecimalStopsAlignTheMark)
{
    const QByteArray rtf
        = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\tqdec\\tx2880\\tqdec\\tx5760"
          "\\f0\\fs20 QTc\\tab 271.8\\tab 1.25\\par\r\n"
          "Peso\\tab 72,5 kg\\tab 3,125\\par\r\n"
          "FC\\tab 72\\tab 1.000,5\\par\r\n"
          "\\pard\\li720\\tqdec\\tx2880 PR\\tab 160.25 ms\\par}";
    QTextDocument doc;
    doc.setDocumentMargin(0);
    QString error;
    ASSERT_TRUE(readRtf(rtf, doc, &error)) << error.toStdString();
    EXPECT_NE(dumpDocument(doc).indexOf(QStringLiteral("tqdec2880 tqdec5760")), -1)
        << dumpDocument(doc).toStdString();
    const QByteArray written = writeRtf(doc);
    EXPECT_TRUE(written.contains("\\tqdec\\tx2880\\tqdec\\tx5760")) << written.toStdString();
    QTextDocument again;
    ASSERT_TRUE(readRtf(written, again, &error)) << error.toStdString();
    EXPECT_EQ(dumpDocument(again).toStdString(), dumpDocument(doc).toStdString());

    doc.setPageSize(QSizeF(672, 100000));
    (void)doc.documentLayout()->documentSize();
    const double halfMm = 96.0 / 25.4 / 2;
    struct Mark
    {
        int block;
        const char16_t *after; // the text the mark (or the end) belongs to
        int stopTwips;
    };
    const Mark marks[] = {
        {0, u"271", 2880}, {0, u"1", 5760}, {1, u"72", 2880},  {1, u"3", 5760},
        {2, u"72", 2880},  {2, u"1", 5760}, {3, u"160", 2880},
    };
    for (const Mark &m : marks) {
        SCOPED_TRACE(testing::Message()
                     << m.block << " " << QString::fromUtf16(m.after).toStdString());
        QTextBlock b = doc.findBlockByNumber(m.block);
        ASSERT_TRUE(b.isValid());
        const QString text = b.text();
        // The number after the tab that goes to this stop.
        const qsizetype tab
            = text.indexOf(u'\t', m.stopTwips == 2880 ? 0 : text.indexOf(u'\t') + 1);
        ASSERT_GE(tab, 0);
        const QString after = QString::fromUtf16(m.after);
        ASSERT_EQ(text.mid(tab + 1, after.size()), after);
        const qsizetype end = tab + 1 + after.size(); // the mark, or the number's end
        const QTextLine line = b.layout()->lineForTextPosition(int(end));
        ASSERT_TRUE(line.isValid());
        const double x = b.layout()->position().x() + line.cursorToX(int(end));
        const double stop = m.stopTwips / platform::rtf::TwipsPerPixel;
        EXPECT_NEAR(x, stop, halfMm) << text.toStdString();
    }
}

} // namespace

namespace {

QString plainText(const QTextDocument &doc)
{
    return doc.toPlainText();
}

// The last font word ("\fN") in front of what, in rtf: the font what is written in.
QByteArray fontBefore(const QByteArray &rtf, const QByteArray &what)
{
    const qsizetype at = rtf.indexOf(what);
    if (at < 0)
        return QByteArray();
    qsizetype f = at;
    while ((f = rtf.lastIndexOf("\\f", f - 1)) >= 0) {
        if (f + 2 < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf.at(f + 2)))) {
            qsizetype end = f + 2;
            while (end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf.at(end))))
                ++end;
            return rtf.mid(f + 1, end - f - 1);
        }
        if (f == 0)
            break;
    }
    return QByteArray();
}

} // namespace

// Text typed after a character of a symbol font takes that run's format; what the symbol font
// has no byte for goes out in the text font before the run (else the editor's), so other readers
// show it as the editor does, and reads back so; the symbol font resumes for its own characters.
TEST(RtfCodec, SymbolRunTextGoesOutInATextFont)
{
    struct Case
    {
        const char *name;
        QByteArray rtf;
        const char *textFont; // the font word the Latin text goes out in
    };
    const Case cases[] = {
        {"after text of Arial",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}"
         "\\pard\\f0\\fs20 QTc \\f1\\'b3\\par}",
         "f0"},
        {"a symbol run first, the default font a symbol font",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset2 Symbol;}}\\pard\\fs20 \\'b3\\par}",
         "f1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        doc.setDefaultFont(QFont(QStringLiteral("Arial"), 10));
        QString error;
        ASSERT_TRUE(readRtf(c.rtf, doc, &error)) << error.toStdString();
        // Typed at the run's end, in its format.
        QTextCursor typing(&doc);
        typing.movePosition(QTextCursor::End);
        typing.insertText(QStringLiteral(" Editado no TALMO: ação é €. "), typing.charFormat());
        typing.insertText(QStringLiteral("\u2265"), typing.charFormat());
        const QString shown = plainText(doc);
        const QByteArray written = writeRtf(doc);
        EXPECT_EQ(fontBefore(written, "Editado").toStdString(), c.textFont)
            << written.toStdString();
        EXPECT_TRUE(written.contains("\\'e7\\'e3o \\'e9 \\'80.")) << written.toStdString();
        // The symbol font resumes for "≥".
        const qsizetype last = written.lastIndexOf("\\'b3");
        ASSERT_GT(last, written.indexOf("Editado")) << written.toStdString();
        EXPECT_NE(fontBefore(written.left(last + 4), "\\'b3\\par").toStdString(), c.textFont);
        QTextDocument again;
        again.setDefaultFont(doc.defaultFont());
        ASSERT_TRUE(readRtf(written, again, &error)) << error.toStdString();
        EXPECT_EQ(plainText(again).toStdString(), shown.toStdString());
        // The Latin text is of a text font, the symbols of the symbol font.
        const QString dump = dumpDocument(again);
        EXPECT_TRUE(dump.contains(QStringLiteral("  Symbol 10 \"\u2265 \"\n"
                                                 "  Arial 10 \"Editado no TALMO: ação é €. \"\n"
                                                 "  Symbol 10 \"\u2265\"\n")))
            << dump.toStdString();
        // Read once more, the same file.
        EXPECT_EQ(writeRtf(again), written);
    }
}

// "\upr" holds an ANSI text and a Unicode one ("\*\ud"): a Unicode reader takes the latter.
TEST(RtfCodec, UprTakesItsUnicodePart)
{
    const QByteArray rtf
        = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\f0 QTc "
          "{\\upr{\\fs20 ?}{\\*\\ud{\\fs20 \\u8805?}}} 450 ms, +60{\\upr{?}{\\*\\ud"
          "{\\u176?}}} e {\\upr{ANSI \\par}{\\*\\ud{Unicode}}}.\\par}";
    QTextDocument doc;
    QString error;
    ASSERT_TRUE(readRtf(rtf, doc, &error)) << error.toStdString();
    EXPECT_EQ(doc.toPlainText().toStdString(), "QTc \u2265 450 ms, +60\u00b0 e Unicode.");
    // Without its Unicode part the ANSI part is the text, in its own format.
    ASSERT_TRUE(readRtf("{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\f0 Eixo "
                        "{\\upr{\\b normal}} e {\\upr{\\i ANSI}{\\*\\ud{\\i Unicode}}}.\\par}",
                        doc, &error))
        << error.toStdString();
    EXPECT_EQ(dumpDocument(doc).toStdString(),
              "left li0 fi0 ri0\n"
              "  Arial 12 \"Eixo \"\n"
              "  Arial 12 b \"normal\"\n"
              "  Arial 12 \" e \"\n"
              "  Arial 12 i \"Unicode\"\n"
              "  Arial 12 \".\"\n");
}

// What the editor does not show is named: a table (its cells read as text with tabs), a text
// box (its shape and text dropped), a link's target (its text kept); a picture stays a picture
// and a field that is no link is no link.
TEST(RtfCodec, NotesTablesTextBoxesAndLinks)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        const char *text;
        bool tables = false;
        bool textBoxes = false;
        bool links = false;
        bool pictures = false;
    };
    const Case cases[] = {
        {"table",
         "\\trowd\\cellx2000\\cellx4000\\pard\\intbl Nome\\cell Maria\\cell\\row\\pard fim\\par",
         "Nome\tMaria\t\nfim", true},
        {"text box",
         "antes {\\shp{\\*\\shpinst\\shpleft0{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt\\pard "
         "CONCLUS\\'c3O NA CAIXA: ECG normal.\\par}}}depois\\par",
         "antes depois", false, true},
        {"text box of the older drawing objects",
         "antes {\\*\\do\\dobxcolumn\\dptxbx{\\dptxbxtext\\pard caixa\\par}}depois\\par",
         "antes depois", false, true},
        {"picture shape",
         "antes {\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\pngblip 89504e47}}}}}depois\\par",
         "antes depois", false, false, false, true},
        {"link",
         "ver {\\field{\\*\\fldinst{HYPERLINK \"https://exemplo/laudo\"}}{\\fldrslt{laudo}}}"
         "\\par",
         "ver laudo", false, false, true},
        {"page number field", "p. {\\field{\\*\\fldinst{PAGE}}{\\fldrslt{1}}}\\par", "p. 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        QString error;
        platform::rtf::ReadNotes notes;
        ASSERT_TRUE(readRtf("{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Arial;}}" + c.body + "}", doc,
                            &error, &notes))
            << error.toStdString();
        EXPECT_EQ(doc.toPlainText().toStdString(), c.text);
        EXPECT_EQ(notes.tables, c.tables);
        EXPECT_EQ(notes.textBoxes, c.textBoxes);
        EXPECT_EQ(notes.links, c.links);
        EXPECT_EQ(notes.pictures, c.pictures);
    }
}

// Page breaks ("\page", "\pagebb"), the space before and after a paragraph ("\sb", "\sa") and
// its direction ("\ltrpar", "\rtlpar") are read, laid out on the page and written back. A
// paragraph is left to right unless the file says "\rtlpar", whatever letter it begins with, and
// its alignment is the page's left or right.
TEST(RtfCodec, PageBreaksSpacingAndDirection)
{
    const QByteArray rtf
        = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\f0\\fs20 um\\par"
          "\\page\\pard\\sb240\\sa480 dois\\par"
          "\\pard\\pagebb\\sa300 tr\\'eas\\par"
          "\\pard\\ltrpar \\u1502?\\u1512?\\u1497?\\u1501? Cohen, 45 anos\\par"
          "\\pard \\u1502?\\u1512?\\u1497?\\u1501? Levi\\par"
          "\\pard\\rtlpar\\qr \\u1513?\\u1500?\\u1493?\\u1501? abc\\par}";
    QTextDocument doc;
    QString error;
    ASSERT_TRUE(readRtf(rtf, doc, &error)) << error.toStdString();
    const std::string expected = "left li0 fi0 ri0\n"
                                 "  Arial 10 \"um\"\n"
                                 "left li0 fi0 ri0 sb240 sa480 page\n"
                                 "  Arial 10 \"dois\"\n"
                                 "left li0 fi0 ri0 sa300 page\n"
                                 "  Arial 10 \"três\"\n"
                                 "left li0 fi0 ri0\n"
                                 "  Arial 10 \"\u05de\u05e8\u05d9\u05dd Cohen, 45 anos\"\n"
                                 "left li0 fi0 ri0\n"
                                 "  Arial 10 \"\u05de\u05e8\u05d9\u05dd Levi\"\n"
                                 "right li0 fi0 ri0 rtl\n"
                                 "  Arial 10 \"\u05e9\u05dc\u05d5\u05dd abc\"\n";
    EXPECT_EQ(dumpDocument(doc).toStdString(), expected);

    // Laid out on pages: three of them; the space in front of the second paragraph and behind
    // the third; the Hebrew names of the left-to-right paragraphs at the left margin, the
    // right-to-left paragraph at the right one.
    const QSizeF page(600, 800);
    doc.setDocumentMargin(0);
    doc.setPageSize(page);
    EXPECT_EQ(doc.pageCount(), 3);
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    EXPECT_NEAR(layout->blockBoundingRect(doc.findBlockByNumber(1)).top(),
                page.height() + 240 / 15.0, 1.0);
    const QRectF third = layout->blockBoundingRect(doc.findBlockByNumber(2));
    EXPECT_EQ(int(third.top() / page.height()), 2); // on the third page
    EXPECT_NEAR(layout->blockBoundingRect(doc.findBlockByNumber(3)).top(),
                third.bottom() + 300 / 15.0, 1.0);
    for (const int n : {3, 4}) {
        SCOPED_TRACE(n);
        const QTextBlock b = doc.findBlockByNumber(n);
        EXPECT_EQ(b.layout()->textOption().textDirection(), Qt::LeftToRight);
        EXPECT_NEAR(b.layout()->lineAt(0).naturalTextRect().left(), 0.0, 1.0);
        // The name stands in front of the rest, as typed.
        EXPECT_LT(b.layout()->lineAt(0).cursorToX(0), b.layout()->lineAt(0).cursorToX(6));
    }
    const QTextLine rtl = doc.lastBlock().layout()->lineAt(0);
    EXPECT_EQ(doc.lastBlock().layout()->textOption().textDirection(), Qt::RightToLeft);
    EXPECT_NEAR(rtl.naturalTextRect().right(), page.width(), 1.0);

    const QByteArray written = writeRtf(doc);
    // The break is the paragraph's own "\pagebb", as word processors read it with its format.
    EXPECT_TRUE(written.contains("\\par\r\n\\pard\\pagebb\\sb240\\sa480 dois"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("\\par\r\n\\pard\\pagebb\\sa300 tr\\'eas"))
        << written.toStdString();
    EXPECT_FALSE(written.contains("\\page\\")) << written.toStdString();
    EXPECT_TRUE(written.contains("\\pard\\rtlpar\\qr\\u1513?")) << written.toStdString();
    EXPECT_EQ(written.count("\\rtlpar"), 1);
    EXPECT_EQ(readDump(written).toStdString(), expected);
}

// A font table read after a paragraph (a second table, a later default font) gives the text
// that follows in a font number met before the font the table names now: the format the
// earlier paragraph's run was given is not kept for it.
TEST(RtfCodec, AFontTableAfterTextGivesTheLaterTextItsFont)
{
    const struct
    {
        const char *what;
        QByteArray rtf;
        QStringList fonts; // of "A" and "B"
    } cases[] = {
        {"a second table names the font",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f2 A\\par{\\fonttbl{\\f2 Courier New;}}\\f2 B}",
         {"", "Courier New"}},
        {"a later default font",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}\\f7 A\\par\\deff1\\f7 B}",
         {"Arial", "Courier New"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTextDocument doc;
        QString error;
        ASSERT_TRUE(readRtf(c.rtf, doc, &error)) << error.toStdString();
        QMap<QString, QString> fontOf;
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QStringList families = fragment.charFormat().fontFamilies().toStringList();
                for (const QChar ch : fragment.text())
                    fontOf[QString(ch)] = families.value(0);
            }
        }
        EXPECT_EQ(fontOf.value(QStringLiteral("B")), c.fonts.value(1));
        if (!c.fonts.value(0).isEmpty()) {
            EXPECT_EQ(fontOf.value(QStringLiteral("A")), c.fonts.value(0));
        }
        EXPECT_NE(fontOf.value(QStringLiteral("A")), fontOf.value(QStringLiteral("B")));
    }
}

namespace {

// The text read is the final one, as a word processor shows it: a tracked deletion not yet
// accepted and hidden text are left out (a deleted paragraph mark joins its paragraphs) and
// noted; strike-out, superscript and subscript are read and written back.
TEST(RtfCodec, TheFinalTextWithItsMarks)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        const char *dump;
        bool deletions = false;
        bool hidden = false;
        QByteArray written = {};
    };
    const Case cases[] = {
        {"a deletion not accepted, as Word writes it",
         "Ritmo sinusal {\\deleted\\revauthdel1\\revdttmdel1734567 COM BLOQUEIO AV}"
         "{\\revised\\revauth1\\revdttm1734567 normal}.\\par",
         "left li0 fi0 ri0\n"
         "  Arial 10 \"Ritmo sinusal normal.\"\n",
         true},
        {"a deleted paragraph mark joins its paragraphs",
         "um\\par {\\deleted dois\\par}tr\\'eas\\par",
         "left li0 fi0 ri0\n"
         "  Arial 10 \"um\"\n"
         "left li0 fi0 ri0\n"
         "  Arial 10 \"três\"\n",
         true},
        {"hidden text", "antes {\\v TEXTO OCULTO}depois \\v oculto\\v0 fim\\par",
         "left li0 fi0 ri0\n"
         "  Arial 10 \"antes depois fim\"\n",
         false, true},
        {"strike-out, single and double", "{\\strike com bloqueio AV} e {\\striked1 duplo}\\par",
         "left li0 fi0 ri0\n"
         "  Arial 10 strike \"com bloqueio AV\"\n"
         "  Arial 10 \" e \"\n"
         "  Arial 10 strike \"duplo\"\n",
         false, false, "\\strike com bloqueio AV\\strike0  e \\strike duplo"},
        {"superscript and subscript", "x{\\super 2} + H{\\sub 2}O \\super a\\nosupersub b\\par",
         "left li0 fi0 ri0\n"
         "  Arial 10 \"x\"\n"
         "  Arial 10 super \"2\"\n"
         "  Arial 10 \" + H\"\n"
         "  Arial 10 sub \"2\"\n"
         "  Arial 10 \"O \"\n"
         "  Arial 10 super \"a\"\n"
         "  Arial 10 \"b\"\n",
         false, false, "x\\super 2\\nosupersub  + H\\sub 2\\nosupersub O \\super a\\nosupersub b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::rtf::ReadNotes notes;
        QTextDocument doc;
        QString error;
        ASSERT_TRUE(readRtf("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\f0\\fs20 "
                                + c.body + "}",
                            doc, &error, &notes))
            << error.toStdString();
        EXPECT_EQ(dumpDocument(doc).toStdString(), c.dump);
        EXPECT_EQ(notes.deletions, c.deletions);
        EXPECT_EQ(notes.hiddenText, c.hidden);
        const QByteArray written = writeRtf(doc);
        EXPECT_TRUE(written.contains(c.written)) << written.toStdString();
        platform::rtf::ReadNotes again;
        EXPECT_EQ(readDump(written, &again).toStdString(), c.dump);
        EXPECT_FALSE(again.deletions || again.hiddenText);
    }
}

// A font of the symbol character set is read through its own table: Wingdings' check boxes,
// ticks, bullets and arrows are those characters, written back as the same bytes in that font;
// a byte of no character here (of Wingdings or of another symbol font) stays as it came and its
// font is noted. The Symbol font's table is the Symbol font's only.
TEST(RtfCodec, WingdingsMarksAndOtherSymbolFonts)
{
    const QByteArray fonts = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}"
                             "{\\f2\\fnil\\fcharset2 Wingdings;}{\\f3\\fnil\\fcharset2 Webdings;}"
                             "{\\f4\\fnil\\fcharset2 Symbol;}}\\pard\\f0\\fs20 ";
    struct Case
    {
        const char *name;
        QByteArray body;
        const char *text;
        QList<QByteArray> bytes; // each in the written file
        QStringList unshown = {};
    };
    const Case cases[] = {
        {"check boxes as Word templates write them",
         "Ritmo sinusal: {\\f2\\'fe} Sim {\\f2\\'a8} N\\'e3o\\par",
         "Ritmo sinusal: \u2611 Sim \u2610 N\u00e3o",
         {"\\'fe", "\\'a8"}},
        {"ballot box with X, tick and cross",
         "{\\f2\\'fd \\'fc \\'fb}\\par",
         "\u2612 \u2713 \u2717",
         {"\\'fd \\'fc \\'fb"}},
        {"squares, bullets and arrows as letters and bytes",
         "{\\f2 o n l \\'9f \\'a7 \\'e0}\\par",
         "\u25a1 \u25a0 \u25cf \u2022 \u25aa \u2192",
         {"o n l \\'9f \\'a7 \\'e0"}},
        {"a private-use character of the font", "{\\f2\\u-3842?}\\par", "\u2611", {"\\'fe"}},
        {"a Wingdings byte of no character here",
         "{\\f2\\'fe P}\\par",
         "\u2611 \uf050",
         {"\\'fe P"},
         {"Wingdings"}},
        {"another symbol font keeps its bytes",
         "{\\f3\\'61\\'e9}\\par",
         "\uf061\uf0e9",
         {"a\\'e9"},
         {"Webdings"}},
        {"the Symbol font is Greek", "{\\f4 a\\'b3}\\par", "\u03b1\u2265", {"a\\'b3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::rtf::ReadNotes notes;
        QTextDocument doc;
        QString error;
        ASSERT_TRUE(readRtf(fonts + c.body + "}", doc, &error, &notes)) << error.toStdString();
        EXPECT_EQ(plainOf(doc).toStdString(), c.text);
        EXPECT_EQ(notes.unshownSymbolFonts, c.unshown);
        const QByteArray written = writeRtf(doc);
        for (const QByteArray &b : c.bytes)
            EXPECT_TRUE(written.contains(b)) << b.toStdString() << "\n" << written.toStdString();
        EXPECT_TRUE(written.contains("\\fcharset2 ")) << written.toStdString();
        QTextDocument again;
        ASSERT_TRUE(readRtf(written, again, &error)) << error.toStdString();
        EXPECT_EQ(plainOf(again).toStdString(), c.text);
        EXPECT_EQ(writeRtf(again), written);
    }
}

// A section break begins a page unless its section is continuous ("\sbknone", which holds until
// "\sectd"); the paragraph after it is written with a "\pagebb".
TEST(RtfCodec, SectionBreaksThatBeginAPage)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        const char *pages; // of the paragraphs "um", "dois", "tres": '1' for a break before it
    };
    const Case cases[] = {
        {"RTF's default kind of section", "um\\sect dois\\sect tres\\par", "011"},
        {"a section of next page", "um\\sect\\sectd\\sbkpage dois\\par\\pard tres\\par", "010"},
        {"a continuous section", "um\\sect\\sectd\\sbknone dois\\sect\\sectd tres\\par", "001"},
        {"the kind of the first section holds", "\\sectd\\sbknone um\\sect dois\\sect tres\\par",
         "000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        QString error;
        ASSERT_TRUE(readRtf("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\pard\\f0\\fs20 "
                                + c.body + "}",
                            doc, &error))
            << error.toStdString();
        std::string pages;
        QStringList texts;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            texts << b.text();
            pages += (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                ? '1'
                : '0';
        }
        EXPECT_EQ(texts.join(u' ').toStdString(), "um dois tres");
        EXPECT_EQ(pages, c.pages);
        const QByteArray written = writeRtf(doc);
        // A paragraph property: it holds for the paragraphs after it until a "\pard".
        EXPECT_EQ(written.contains("\\pagebb"), pages != "000") << written.toStdString();
        EXPECT_FALSE(written.contains("\\page\\")) << written.toStdString();
        EXPECT_EQ(readDump(written).toStdString(), dumpDocument(doc).toStdString());
    }
}

} // namespace
