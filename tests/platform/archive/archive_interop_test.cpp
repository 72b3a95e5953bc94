// Our archives against Python's zipfile: it must read what we write (names in the OEM code page
// 850 with Info-ZIP Unicode Path fields, deflate, right bytes), and we must read what it writes
// (names with the UTF-8 flag).
#include "platform/archive/archive.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using platform::archive::Archiver;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// An absolute path, so the interpreter does not depend on the PATH of whoever runs the tests.
constexpr const char *Python = "/usr/bin/python3";

// Lists an archive as JSON: the name as an OEM (cp850) reader sees it, the UTF-8 flag, the
// Unicode Path name when its CRC matches the stored name, the method and the bytes.
constexpr const char *ListScript = R"(
import base64, json, struct, sys, zipfile, zlib
out = []
with zipfile.ZipFile(sys.argv[1], metadata_encoding='cp850') as z:
    bad = z.testzip()
    for i in z.infolist():
        raw = i.orig_filename.encode('cp850')
        uni = None
        ex = i.extra
        while len(ex) >= 4:
            tag, size = struct.unpack('<HH', ex[:4])
            body, ex = ex[4:4 + size], ex[4 + size:]
            if tag == 0x7075 and body[:1] == b'\x01' and \
                    struct.unpack('<I', body[1:5])[0] == zlib.crc32(raw):
                uni = body[5:].decode('utf-8')
        out.append({'oem': i.filename, 'utf8': bool(i.flag_bits & 0x800), 'unicode': uni,
                    'method': i.compress_type, 'data': base64.b64encode(z.read(i)).decode()})
print(json.dumps({'bad': bad, 'entries': out}))
)";

// zipfile sets the UTF-8 flag only for a name that is not pure ASCII, so the first entry carries
// the flag and OK.TXT does not. One archive thus tries both kinds.
constexpr const char *WriteScript = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('0000012034_MARIA JOSÉ CONCEIÇÃO_ECG 1_1.TEP', b'\x01\x02' * 5000)
    z.writestr('OK.TXT', b'240102101530LOCAL001')
)";

// Runs the script with arg as sys.argv[1] and returns what it prints. Failures are recorded with
// EXPECT, because ASSERT cannot be used in a function that returns a value, so the caller goes on
// with whatever output there is.
QByteArray runPython(const char *script, const QString &arg)
{
    QProcess p;
    p.start(QString::fromUtf8(Python), {QStringLiteral("-c"), QString::fromUtf8(script), arg});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

} // namespace

// Writes one archive with Archiver, lets Python list it as JSON and compares name, flag, method
// and bytes entry by entry.
TEST(ArchiveInterop, PythonReadsOurNamesAndBytes)
{
    testsupport::TempRoot root;
    const QString src = root.file("src");
    ASSERT_TRUE(QDir().mkpath(src));
    struct File
    {
        QString name;
        QString oem; // as a reader of the OEM code page sees it
        QByteArray data;
    };
    QByteArray tep;
    // 20000 bytes cycling through 0 to 6: long enough, and repetitive enough, for deflate to
    // shorten them.
    for (int i = 0; i < 20000; ++i)
        tep.append(char(i % 7));
    // Where the OEM page lacks a character the expected stored name has an underscore: "João Ñandú
    // € ☃.RTF" becomes "João Ñandú _ _.RTF", while ã, Ñ and ú stay. The six OEM names must differ
    // from each other, as entries are looked up by them.
    const File files[] = {
        {QStringLiteral("0000012034_MARIA JOSÉ CONCEIÇÃO_ECG 1_1.TEP"),
         QStringLiteral("0000012034_MARIA JOSÉ CONCEIÇÃO_ECG 1_1.TEP"), tep},
        {QStringLiteral("João Ñandú € ☃.RTF"), QStringLiteral("João Ñandú _ _.RTF"), "{\\rtf1}"},
        {QStringLiteral("ãé.REP"), QStringLiteral("ãé.REP"), "report"},
        // No character beyond ASCII has an OEM form here: only the Unicode name keeps them.
        {QStringLiteral("ANA D’AVILA_Trecho – 1.TEP"), QStringLiteral("ANA D_AVILA_Trecho _ 1.TEP"),
         "stretch"},
        {QStringLiteral("Š Ž œ … —.RTF"), QStringLiteral("_ _ _ _ _.RTF"), "{\\rtf1 b}"},
        {QStringLiteral("OK.TXT"), QStringLiteral("OK.TXT"), "240102101530LOCAL001"},
    };
    for (const File &f : files)
        ASSERT_TRUE(writeFile(QDir(src).filePath(f.name), f.data));

    const QString zip = root.file("PACOTE.ZIP");
    Archiver a;
    a.setBaseDir(src);
    a.setFileName(zip);
    QString error;
    ASSERT_TRUE(a.create(&error)) << error.toStdString();
    ASSERT_TRUE(a.addFiles("*.*", &error)) << error.toStdString();
    // The archive has to be closed before Python opens it.
    ASSERT_TRUE(a.close(&error)) << error.toStdString();

    const QJsonObject listing = QJsonDocument::fromJson(runPython(ListScript, zip)).object();
    // testzip() gives None when every CRC matches, which arrives as JSON null. If the script
    // failed and printed nothing, the value is undefined rather than null, so this check fails
    // too.
    EXPECT_TRUE(listing.value("bad").isNull()) << "python found a corrupt entry";
    const QJsonArray entries = listing.value("entries").toArray();
    ASSERT_EQ(entries.size(), qsizetype(std::size(files)));
    for (const File &f : files) {
        QJsonObject e;
        // Entries are found by their OEM name and not by position, so the order in which
        // addFiles() takes the files does not matter.
        for (const auto &v : entries) {
            if (v.toObject().value("oem").toString() == f.oem)
                e = v.toObject();
        }
        ASSERT_FALSE(e.isEmpty()) << f.oem.toStdString();
        // The flag must be clear even for accented names: the stored bytes are in the OEM page,
        // and a reader that saw the flag would decode them as UTF-8.
        EXPECT_FALSE(e.value("utf8").toBool()) << f.oem.toStdString();
        // The two encodings agree only for pure ASCII: é is the single byte E9 in Latin-1 but C3
        // A9 in UTF-8, and a character outside Latin-1 turns into one substitute byte.
        const bool ascii = f.name.toLatin1() == f.name.toUtf8();
        // A plain ASCII name needs no Unicode Path field and must not have one; any other name
        // must come back whole from it.
        if (ascii)
            EXPECT_TRUE(e.value("unicode").isNull()) << f.name.toStdString();
        else
            EXPECT_EQ(e.value("unicode").toString(), f.name);
        EXPECT_EQ(e.value("method").toInt(), 8) << "deflate";
        // The bytes travel as base64 because JSON text cannot hold arbitrary binary data.
        EXPECT_EQ(QByteArray::fromBase64(e.value("data").toString().toLatin1()), f.data)
            << f.name.toStdString();
    }
}

// The opposite direction: Python writes the archive, Archiver unpacks it into an empty folder, and
// the files are read back under their accented names.
TEST(ArchiveInterop, WeReadPythonsUtf8Names)
{
    testsupport::TempRoot root;
    const QString zip = root.file("PY.ZIP");
    // The script prints nothing, so only the exit code checked inside runPython() matters.
    runPython(WriteScript, zip);
    const QString dst = root.file("dst");
    ASSERT_TRUE(QDir().mkpath(dst));
    Archiver a;
    a.setBaseDir(dst);
    a.setFileName(zip);
    QString error;
    ASSERT_TRUE(a.openForReading(&error)) << error.toStdString();
    ASSERT_TRUE(a.extractFiles("*.*", &error)) << error.toStdString();
    ASSERT_TRUE(a.close(&error)) << error.toStdString();
    EXPECT_EQ(
        readFile(QDir(dst).filePath(QStringLiteral("0000012034_MARIA JOSÉ CONCEIÇÃO_ECG 1_1.TEP"))),
        QByteArray("\x01\x02", 2).repeated(5000));
    EXPECT_EQ(readFile(QDir(dst).filePath("OK.TXT")), "240102101530LOCAL001");
}
