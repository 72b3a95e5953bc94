/*
 * Builds a station for each store writer test: folders and tables on disk, linked cursors, a
 * filled exam header and sample ring, the program's windows and, last, the writer hooks. Message
 * boxes are recorded and answered with OK, while the notice and progress hooks record the call and
 * then pass it on to the program's own. Header, ring and capture state are globals that outlive a
 * test, so SetUp sets them again each time. The helpers read results back by separate routes: a
 * fresh cursor, a Python reader or tables rebuilt from the exam store.
 */
#include "tests/store/writers/writer_fixture.h"

#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/forms/frm_aviso_rede.h"
#include "store/forms/store_writers.h"
#include "store/sample_ring.h"
#include "store/table_rebuild.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressBar>

using platform::bytes::setField;
using platform::dbase::Cursor;

// Columns count from 0, so "0,9" prints the first and tenth fields, and a null prints as nothing.
// Empty lines are dropped: a row with one chosen, empty column disappears, whereas two empty
// columns still leave "|" and the row stays.
QStringList dbfreadDump(const QString &path, const char *columns)
{
    QProcess py;
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import dbfread,sys\n"
                        "cols=[int(c) for c in sys.argv[2].split(',')]\n"
                        "for r in dbfread.DBF(sys.argv[1], encoding='cp1252'):\n"
                        "    v=list(r.values())\n"
                        "    print('|'.join('' if v[c] is None else str(v[c]) for c in cols))\n"),
         path, QString::fromLatin1(columns)});
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        return {QStringLiteral("python3 failed: ") + QString::fromUtf8(py.readAllStandardError())};
    return QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

void WriterFixture::SetUp()
{
    ConfigRecord = {};
    LoadConfigRecord(root.path());
    QString error;
    ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
    for (const auto *schema : store::allSchemas())
        ASSERT_TRUE(platform::dbase::createTable(place("DADOS"), *schema, &error))
            << error.toStdString();
    store::setUpPacientes(tbPacientes);
    store::setUpExames(tbExames);
    store::setUpTrechos(tbTrechos);
    for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos}) {
        ASSERT_TRUE(c->setDatabaseFolder(place("DADOS")));
        ASSERT_TRUE(c->open()) << c->lastError().toStdString();
    }
    ASSERT_TRUE(tbExames.setMaster(&tbPacientes, QStringLiteral("IdPaciente")));
    ASSERT_TRUE(tbTrechos.setMaster(&tbExames, QStringLiteral("IdExame")));

    ExamHeader = {};
    setField(ExamHeader.PatientName, "MARIA SILVA");
    setField(ExamHeader.BirthDate, "05/03/1950");
    setField(ExamHeader.Sex, "Feminino");
    setField(ExamHeader.ExamNumber, "12/34");
    setField(ExamHeader.ExamDate, "020124");
    setField(ExamHeader.ExamTime, "10:15");
    setField(ExamHeader.Referrer, "DR. PAULO");
    setField(ExamHeader.AgeYears, "73");
    setField(ExamHeader.StretchTitle, "ECG 2");
    setField(ExamHeader.HeartRate, " 72");
    setField(ExamHeader.IdExame, IdExame);
    ExamHeader.CaptureNumber = 2;
    CurrentPatientId = 0;
    StretchPath[0] = '\0';
    CaptureSaved = 0;
    ExamSource = 0;
    RecordingState = 0;
    ExamHasCapture = 0;
    for (int16_t &c : CursorPositions)
        c = CursorUnset;
    fillRing(1, 0);

    forms = testsupport::createForms();
    frmAvisoRede->pbGravaRede->setValue(0);
    platform::ui::setMessageBoxHook([this](const QString &text, const QString &caption,
                                           platform::ui::MsgIcon, platform::ui::MsgButtons) {
        messages.push_back({text, caption});
        return platform::ui::mrOk;
    });
    hooks = ProgramWriterHooks();
    hooks.pause = [](int) {};
    // The program's function is copied out before the member is replaced; a lambda that called
    // hooks.showNetworkNotice itself would recurse without end.
    const auto show = hooks.showNetworkNotice;
    hooks.showNetworkNotice = [this, show] {
        ++noticeShows;
        show();
    };
    const auto hide = hooks.hideNetworkNotice;
    hooks.hideNetworkNotice = [this, hide] {
        ++noticeHides;
        hide();
    };
    const auto bar = hooks.networkProgress;
    hooks.networkProgress = [this, bar](int position) {
        progress.push_back(position);
        bar(position);
    };
}

void WriterFixture::TearDown()
{
    // The message hook captures this fixture, so it must go before the fixture does. The write
    // fault and free space hooks are cleared for tests that set them.
    platform::ui::setMessageBoxHook({});
    platform::fs::setWriteFaultHook({});
    platform::fs::setAvailableSpaceHook({});
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    forms.reset();
}

QString WriterFixture::place(const char *folder) const
{
    return QDir(root.path()).filePath(QString::fromLatin1(folder));
}

std::vector<std::map<QString, QString>> WriterFixture::rows(const char *fileName)
{
    Cursor c;
    for (const auto *schema : store::allSchemas()) {
        if (schema->fileName.compare(QString::fromLatin1(fileName), Qt::CaseInsensitive) == 0)
            c.setSchema(*schema);
    }
    c.setDatabaseFolder(place("DADOS"));
    std::vector<std::map<QString, QString>> out;
    if (!c.open()) {
        // ASSERT macros need a void function, so a failed open is recorded here and the result is
        // an empty list, which rowCount reports as 0.
        ADD_FAILURE() << c.lastError().toStdString();
        return out;
    }
    for (c.first(); !c.isEmpty() && !c.eof(); c.next()) {
        std::map<QString, QString> row;
        for (int i = 0; i < c.fieldCount(); ++i) {
            const QString name = c.fieldInfo(i).name;
            row[name] = c.fieldText(name);
        }
        out.push_back(row);
    }
    return out;
}

// Values run from -2000 to 2000 for seeds from 0 up. With seed 1, channel 0 starts at 1009 - 2000
// = -991 and climbs by 7 a sample; channel 1, sample 2 gives 14 + 131 + 1009 - 2000 = -846. The
// climb wraps to the bottom when the sum reaches 4001.
void WriterFixture::fillRing(int seed, int writeIndex)
{
    for (int ch = 0; ch < ChannelCount; ++ch)
        for (int i = 0; i < RingLength; ++i)
            SampleRing[ch][i] = int16_t((i * 7 + ch * 131 + seed * 1009) % 4001 - 2000);
    WriteIndex = int16_t(writeIndex);
}

QStringList WriterFixture::logLines(const char *name) const
{
    const QByteArray bytes = testsupport::readFile(place(name));
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    // Text ending in CRLF splits into one empty piece too many; blank lines inside the log stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void WriterFixture::openMainFormTables()
{
    for (auto *c : {MainForm->tbPacientes, MainForm->tbExames, MainForm->tbTrechos}) {
        c->close();
        ASSERT_TRUE(c->setDatabaseFolder(place("DADOS")));
        ASSERT_TRUE(c->open()) << c->lastError().toStdString();
    }
}

// An empty list means the rebuild worked and listed no stretches; nullopt means a step failed,
// with the reason in error. The names are copied out while fresh is still alive, as its tables are
// reached through it.
std::optional<QStringList> WriterFixture::rebuiltStretchFiles(const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = folder + QStringLiteral(": cannot be made");
        return std::nullopt;
    }
    store::NewTables fresh;
    bool held = false;
    if (!fresh.begin(folder, error, &held)
        || !store::RegisterExamStore(place("EXAMES"), fresh.tables(), {}, error))
        return std::nullopt;
    QStringList listed;
    platform::dbase::Cursor &t = fresh.tables().tbTrechos;
    for (t.first(); !t.isEmpty() && !t.eof(); t.next())
        listed << t.fieldText(QStringLiteral("Arquivo"));
    return listed;
}
