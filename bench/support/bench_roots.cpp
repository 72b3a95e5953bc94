/*
 * Builds the exam store a benchmark measures and brings the program's main window up on it.
 * makeExamRoot names the root in TALMO_ROOT, makes the folders, then has fill create the tables
 * and append the rows. startMainWindow sets the same variable again, so it can open a root made
 * earlier. The variable belongs to the whole process and keeps the root of the last call.
 */
#include "bench/support/bench_roots.h"

#include "platform/fs/fs.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/main_form.h"
#include "shell/forms/program_forms.h"
#include "store/database_tables.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace benchsupport {

namespace {

// Stops at the first failure and leaves the tables and rows written so far in the folder.
bool fill(const QString &folder, int patients, int exams, const ExamColumns &columns)
{
    for (const platform::dbase::TableSchema *schema : store::allSchemas()) {
        platform::dbase::Cursor c;
        c.setSchema(*schema);
        if (!c.setDatabaseFolder(folder) || !c.createTable())
            return false;
    }
    platform::dbase::Cursor p;
    store::setUpPacientes(p);
    if (!p.setDatabaseFolder(folder) || !p.open())
        return false;
    for (int k = 1; k <= patients; ++k)
        if (!p.appendRecord({k, QStringLiteral("PACIENTE %1").arg(k)}))
            return false;
    platform::dbase::Cursor e;
    store::setUpExames(e);
    if (!e.setDatabaseFolder(folder) || !e.open())
        return false;
    for (int i = 0; i < exams; ++i) {
        // Zero padding to 12 digits keeps the ids the same length and in the order of i: exam 37
        // is 250101000037LOCAL001.
        const QString id
            = QStringLiteral("%1LOCAL001").arg(250101000000LL + i, 12, 10, QChar(u'0'));
        QVariantList row(20);
        row[0] = id;
        row[1] = QStringLiteral("%1").arg(i, 10, 10, QChar(u'0'));
        row[8] = QStringLiteral("01/02/26");
        row[9] = QStringLiteral("10:00");
        row[13] = columns.responsible(i);
        // Patients are dealt out in turn: with 1000 of them, exam 999 gets patient 1000 and exam
        // 1000 patient 1 again. The max avoids a division by zero when there are no patients.
        row[15] = 1 + i % std::max(1, patients);
        row[16] = store::OrdenaDesc(id);
        row[18] = columns.state(i);
        row[19] = store::Origem(id);
        if (!e.appendRecord(row))
            return false;
    }
    return true;
}

} // namespace

bool makeExamRoot(const QString &root, int exams, const ExamColumns &columns, const char *bench,
                  int patients)
{
    // Must come before the folder calls below, which are given no root of their own.
    qputenv("TALMO_ROOT", QFile::encodeName(root));
    QElapsedTimer t;
    t.start();
    QString error;
    if (!platform::fs::createDataRootFolders(&error)) {
        std::fprintf(stderr, "%s: %s\n", bench, qPrintable(error));
        return false;
    }
    if (!fill(platform::fs::dataPath(QStringLiteral("DADOS")), patients, exams, columns)) {
        std::fprintf(stderr, "%s: the tables could not be made\n", bench);
        return false;
    }
    std::printf("filled %d patients and %d exams in %.1f s\n", patients, exams,
                double(t.nsecsElapsed()) / 1e9);
    return true;
}

bool startMainWindow(const QString &root, const char *bench)
{
    qputenv("TALMO_ROOT", QFile::encodeName(root));
    FirstActivation = 1;
    CreateForms();
    // The first activation ends with the login window.
    QTimer login;
    QObject::connect(&login, &QTimer::timeout, [] {
        if (frmAbertura->isVisible())
            frmAbertura->btIniciar->click();
    });
    login.start(10);
    MainForm->resize(1280, 1000);
    MainForm->show();
    QDeadlineTimer started(30000);
    while ((FirstActivation || frmAbertura->isVisible()) && !started.hasExpired())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Tests the state, not the deadline, so a start that completes just as the time runs out still
    // counts.
    if (FirstActivation || frmAbertura->isVisible()) {
        std::fprintf(stderr, "%s: the main window did not start\n", bench);
        DestroyForms();
        return false;
    }
    return true;
}

} // namespace benchsupport
