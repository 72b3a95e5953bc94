#include "platform/rtf/rtf.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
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
         "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
         "um\\par\r\n{\\pntext\\f1\\'B7\\tab}dois\\par\r\n\\pard fim"},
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
        // bullet's text at its left indent (the hanging part kept for writing).
        {"wordpad_lists.rtf",
         "left li0 fi0 ri0\n"
         "  Calibri 11 \"Itens:\"\n"
         "left li720 fi0 ri0 bullet\n"
         "  Calibri 11 \"um\"\n"
         "left li720 fi0 ri0 bullet\n"
         "  Calibri 11 \"dois\"\n"
         "left li720 fi0 ri0 bullet\n"
         "  Calibri 11 \"três\"\n"
         "left li0 fi0 ri0\n"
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

} // namespace
