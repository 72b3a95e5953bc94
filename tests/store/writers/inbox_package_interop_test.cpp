// The package that a failed table update leaves in the inbox, as another station's unzip sees
// it: Python's zipfile opens it, finds the stretch and "OK.TXT" last, and reads every byte.
#include "platform/dbase/cursor.h"
#include "store/stretch_save.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// Runs a stretch save against a broken Exames.dbf, then has Python's zipfile, a reader that shares
// no code with the store, list the package left in the inbox. The script prints one JSON object,
// which the test parses and compares with the stretch file on disk and with IdExame. Entry data
// travels as base64 because JSON cannot hold raw bytes.
constexpr const char *ListScript = R"(
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], metadata_encoding='cp850') as z:
    print(json.dumps({'bad': z.testzip(),
                      'entries': [{'name': i.filename,
                                   'data': base64.b64encode(z.read(i)).decode()}
                                  for i in z.infolist()]}))
)";

class InboxPackage : public WriterFixture
{ };

} // namespace

TEST_F(InboxPackage, PythonOpensThePackageOfAFailedTableUpdate)
{
    // The cursors are closed before the file beneath Exames is overwritten, so that no open table
    // stands on it when the save starts.
    for (auto *c : {&tbTrechos, &tbExames, &tbPacientes})
        c->close();
    ASSERT_TRUE(testsupport::writeFile(QDir(place("DADOS")).filePath("Exames.dbf"), "broken"));
    ASSERT_EQ(store::SaveStretch(tables, hooks), store::StretchStored);

    const QString package = QDir(place("ENTRADA")).filePath(QString(IdExame) + ".ZIP");
    QProcess p;
    p.start("/usr/bin/python3", {"-c", QString::fromUtf8(ListScript), package});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject listing = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // testzip gives None when each entry's checksum holds, and JSON writes that as null. A missing
    // key reads as undefined, not null, so output that fails to parse fails here too.
    EXPECT_TRUE(listing.value("bad").isNull());
    const QJsonArray entries = listing.value("entries").toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toObject().value("name").toString(), "0000012034_MARIA SILVA_ECG 2_2.TEP");
    EXPECT_EQ(QByteArray::fromBase64(entries[0].toObject().value("data").toString().toLatin1()),
              testsupport::readFile(store::stretchPathText()));
    EXPECT_EQ(entries[1].toObject().value("name").toString(), "OK.TXT");
    EXPECT_EQ(QByteArray::fromBase64(entries[1].toObject().value("data").toString().toLatin1()),
              QByteArray(IdExame));
}
