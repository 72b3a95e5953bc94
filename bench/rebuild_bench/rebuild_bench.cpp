// The rebuild of the tables from an exam store of 1000 and of 10000 exam folders (one patient,
// one stretch each, every tenth with a recording header): prints rows per second of each walk
// and the ratio of the time per exam folder, 10000 over 1000 (near 1: linear; a search that
// reads the whole table per file would give about 10).
#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "store/table_rebuild.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool makeStore(const QString &store, int exams)
{
    for (int n = 0; n < exams; ++n) {
        TExamHeader h {};
        const QByteArray id = QByteArray::number(250101000000LL + n) + "LOCAL001";
        platform::bytes::setField(h.IdExame, id.toStdString());
        platform::bytes::setField(h.PatientName,
                                  QByteArray("PACIENTE " + QByteArray::number(n)).toStdString());
        platform::bytes::setField(h.BirthDate, "05/03/1950");
        platform::bytes::setField(h.ExamDate, "010125");
        platform::bytes::setField(h.ExamTime, "10:00");
        platform::bytes::setField(h.StretchTitle, "ECG");
        const QString dir = QDir(store).filePath(QString::fromLatin1(id));
        if (!QDir().mkpath(dir))
            return false;
        QByteArray bytes(4, '\0');
        platform::bytes::putLe32(bytes.data(), StretchMagicCurrent);
        bytes.append(reinterpret_cast<const char *>(&h), qsizetype(ExamHeaderSize));
        QFile f(QDir(dir).filePath(QStringLiteral("S1.TEP")));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
        if (n % 10 == 0) {
            QFile cad(QDir(dir).filePath(QStringLiteral("CAD01GC.ASC")));
            if (!cad.open(QIODevice::WriteOnly)
                || cad.write(bytes.constData() + 4, qint64(ExamHeaderSize))
                    != qint64(ExamHeaderSize))
                return false;
        }
    }
    return true;
}

// Seconds of the walk over a store of exams folders, or a negative value on failure.
double rebuild(int exams)
{
    QTemporaryDir root;
    qputenv("TALMO_ROOT", root.path().toLocal8Bit());
    const QString database = root.filePath(QStringLiteral("DADOS"));
    const QString store = root.filePath(QStringLiteral("EXAMES"));
    QString error;
    bool held = false;
    store::NewTables fresh;
    if (!QDir().mkpath(database) || !makeStore(store, exams)
        || !fresh.begin(database, &error, &held)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return -1;
    }
    const store::StoreTables tables = fresh.tables();
    store::RebuildHooks hooks;
    QElapsedTimer timer;
    timer.start();
    if (!store::RegisterExamStore(store, tables, hooks, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return -1;
    }
    const int patients = tables.tbPacientes.rowCount();
    const int stretches = tables.tbTrechos.rowCount();
    if (!fresh.commit(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return -1;
    }
    // The whole rebuild: the walk and the new tables put in place.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (patients != exams || stretches != exams) {
        std::fprintf(stderr, "%d patients, %d stretches for %d exams\n", patients, stretches,
                     exams);
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double small = rebuild(1000);
    const double large = rebuild(10000);
    if (small <= 0 || large <= 0)
        return 1;
    // Rows: a patient, an exam and a stretch row per folder.
    std::printf("rebuild 1000 exam folders: %.3f s, %.0f rows/s\n", small, 3000 / small);
    std::printf("rebuild 10000 exam folders: %.3f s, %.0f rows/s\n", large, 30000 / large);
    std::printf("time per folder, 10000 over 1000: %.2f\n", (large / 10000) / (small / 1000));
    return 0;
}
