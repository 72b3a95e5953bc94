// A published package as another station's unzip sees it: Python's zipfile lists the entries
// by their Unicode names (Info-ZIP Unicode Path field, CRC checked) and by their OEM names,
// reads every byte back, and finds "OK.TXT" last.
#include "exchange/exchange_package.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace exchange;

namespace {

// Needs Python 3.11 or later for metadata_encoding. Encoding orig_filename back to cp850 restores
// the stored name bytes, over which the field's CRC is taken; on a mismatch "unicode" stays null.
// File contents travel as base64 because JSON cannot carry raw bytes.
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
        out.append({'oem': i.filename, 'unicode': uni, 'utf8': bool(i.flag_bits & 0x800),
                    'data': base64.b64encode(z.read(i)).decode()})
print(json.dumps({'bad': bad, 'entries': out}))
)";

} // namespace

TEST(ExchangeInterop, PythonReadsAPublishedPackage)
{
    testsupport::TempRoot root;
    const QString folderName = QStringLiteral("240102101530LOCAL001");
    const QString outbox = root.file("SAIDA");
    const QString folder = QDir(outbox).filePath(folderName);
    ASSERT_TRUE(QDir().mkpath(folder));
    // The accented letters all exist in code page 850, so the OEM name and the Unicode name can
    // both be expected to equal this text.
    const QString stretch = QStringLiteral("0000012034_JOÃO CONCEIÇÃO_ECG 1_1.TEP");
    const QByteArray stretchBytes = QByteArray("\x0A\x20\x91\xEC", 4) + QByteArray(351252, '\x05');
    ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath(stretch), stretchBytes));
    ASSERT_TRUE(testsupport::writeFile(QDir(folder).filePath("LAUDO.RTF"), "{\\rtf1}"));

    QString error;
    const auto tmp = PackExamFolder(outbox, folderName, &error);
    ASSERT_TRUE(tmp.has_value()) << error.toStdString();
    ASSERT_EQ(PublishPackage(*tmp, ExchangePackage::Ordinary, true, {}, &error),
              PublishOutcome::Published)
        << error.toStdString();
    const QString package = QDir(outbox).filePath(folderName + ".ZIP");

    QProcess p;
    p.start("/usr/bin/python3", {"-c", QString::fromUtf8(ListScript), package});
    // False on a timeout after 60 seconds and also when the interpreter could not be started.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject listing = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // testzip gives None when every entry's CRC holds, otherwise the first bad name. Output that
    // is not valid JSON fails here too, since a missing key is undefined and not null.
    EXPECT_TRUE(listing.value("bad").isNull());
    const QJsonArray entries = listing.value("entries").toArray();
    // Two files were written above; the third entry is the "OK.TXT" that packing adds.
    ASSERT_EQ(entries.size(), 3);

    const QJsonObject first = entries[0].toObject();
    EXPECT_EQ(first.value("oem").toString(),
              QStringLiteral("0000012034_JOÃO CONCEIÇÃO_ECG 1_1.TEP"));
    EXPECT_EQ(first.value("unicode").toString(), stretch);
    // With the UTF-8 flag set, Python would ignore cp850 for the name, and the OEM check above
    // would prove nothing about the stored bytes.
    EXPECT_FALSE(first.value("utf8").toBool());
    EXPECT_EQ(QByteArray::fromBase64(first.value("data").toString().toLatin1()), stretchBytes);

    const QJsonObject last = entries[2].toObject();
    EXPECT_EQ(last.value("oem").toString(), "OK.TXT");
    // The marker holds exactly the folder name, with no line end after it.
    EXPECT_EQ(QByteArray::fromBase64(last.value("data").toString().toLatin1()),
              folderName.toLatin1());
}
