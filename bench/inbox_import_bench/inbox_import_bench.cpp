// The inbox import's cost per exam folder as the store grows: 50 folders of one stretch each,
// for patients already registered, imported into stores of 1000 and of 100000 exams. Prints
// milliseconds per folder (wall and process CPU) and the ratio of the two sizes: near 1 when
// lookups do not grow with the tables, near 100 when each lookup scans them. Release preset.
#include "exchange/inbox_import.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <optional>

using platform::dbase::Cursor;

namespace {

constexpr int Folders = 50;

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QString patientName(int i)
{
    return QStringLiteral("PACIENTE %1").arg(i);
}

QString idExame(int i)
{
    return QStringLiteral("2401%1BENCH").arg(i, 8, 10, QLatin1Char('0'));
}

bool fill(int exams)
{
    const QString dados = platform::bytes::fieldToQString(ConfigRecord.DatabaseDir);
    QString error;
    for (const auto *schema : store::allSchemas()) {
        if (!platform::dbase::createTable(dados, *schema, &error))
            return false;
    }
    Cursor pac, exa;
    store::setUpPacientes(pac);
    store::setUpExames(exa);
    pac.setDatabaseFolder(dados);
    exa.setDatabaseFolder(dados);
    if (!pac.open() || !exa.open())
        return false;
    for (int i = 1; i <= exams; ++i) {
        if (!pac.appendRecord({i, patientName(i), QString(), QString(), QString(), QString(),
                               QString(), QString(), QString(), QStringLiteral("05/03/1950")})
            || !exa.appendRecord({idExame(i), QString::number(i), QString(), QString(), QString(),
                                  QString(), QString(), QString(), QStringLiteral("02/01/24"),
                                  QStringLiteral("10:15"), QString(), QString(), QVariant(),
                                  QString(), QString(), i, 1000, QString(), 2}))
            return false;
    }
    return pac.flush() && exa.flush();
}

// Folders for the exams of the first patients' namesakes: each a new exam of a known patient.
bool putFolders(int exams)
{
    for (int f = 0; f < Folders; ++f) {
        TExamHeader h {};
        const int patient = 1 + f * (exams / Folders);
        platform::bytes::setField(h.PatientName, patientName(patient).toStdString());
        platform::bytes::setField(h.BirthDate, "05/03/1950");
        platform::bytes::setField(h.ExamDate, "020124");
        platform::bytes::setField(h.ExamTime, "10:15");
        platform::bytes::setField(h.StretchTitle, "ECG");
        const QString id = QStringLiteral("2402%1NEW").arg(f, 8, 10, QLatin1Char('0'));
        platform::bytes::setField(h.IdExame, id.toStdString());
        const QString folder = QDir(platform::bytes::fieldToQString(ConfigRecord.InboxDir))
                                   .filePath(id.leftJustified(20, u'-'));
        if (!QDir().mkpath(folder))
            return false;
        QString error;
        const QByteArray image = store::buildStretchImage(h, SampleRing, 0);
        if (!platform::fs::atomicWriteFile(QDir(folder).filePath(QStringLiteral("s.TEP")), image,
                                           &error)
            || !platform::fs::atomicWriteFile(QDir(folder).filePath(QStringLiteral("OK.TXT")),
                                              id.leftJustified(20, u'-').toLatin1(), &error))
            return false;
    }
    return true;
}

struct Figure
{
    double wallMs = 0;
    double cpuMs = 0;
};

std::optional<Figure> run(int exams)
{
    QTemporaryDir dir;
    qputenv("TALMO_ROOT", dir.path().toLocal8Bit());
    LoadConfigRecord(dir.path());
    ConfigRecord.TelemedMode = 1;
    QString error;
    if (!platform::fs::createDataRootFolders(&error) || !fill(exams) || !putFolders(exams))
        return std::nullopt;
    Cursor pac, exa, tre;
    store::setUpPacientes(pac);
    store::setUpExames(exa);
    store::setUpTrechos(tre);
    for (Cursor *c : {&pac, &exa, &tre}) {
        c->setDatabaseFolder(platform::bytes::fieldToQString(ConfigRecord.DatabaseDir));
        if (!c->open())
            return std::nullopt;
    }
    const store::StoreTables tables {pac, exa, tre};
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    const exchange::InboxImportResult result = exchange::ImportInbox(tables, {});
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    const double cpuMs = (cpuSeconds() - cpu0) * 1000.0;
    if (result.failed || result.foldersTaken != Folders) {
        std::fprintf(stderr, "import: %d folders, %s\n", result.foldersTaken,
                     qPrintable(result.error));
        return std::nullopt;
    }
    return Figure {wallMs / Folders, cpuMs / Folders};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto small = run(1000);
    const auto large = run(100000);
    if (!small || !large) {
        std::fprintf(stderr, "inbox_import_bench: the stores could not be made or imported\n");
        return 1;
    }
    std::printf("inbox import, %d folders of one stretch each\n", Folders);
    std::printf("  1000 exams:   %8.2f ms per folder (CPU %8.2f ms)\n", small->wallMs,
                small->cpuMs);
    std::printf("  100000 exams: %8.2f ms per folder (CPU %8.2f ms)\n", large->wallMs,
                large->cpuMs);
    std::printf("  ratio 100000 / 1000: %.1f (1: lookups independent of the size, 100: a scan "
                "per lookup)\n",
                large->wallMs / small->wallMs);
    return 0;
}
