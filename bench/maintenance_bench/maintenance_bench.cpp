// The exchange cycle of a reporting centre in automatic mode, as the main window runs it once a
// minute: the quiet import of an empty inbox, the check for exams awaiting a report and the
// refresh of the lists, over 1000 and over 100000 exams. The window blocks that long each
// minute; the ratio tells how the cycle grows with the store.
#include "exchange/forms/maintenance_timer.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/main_form.h"
#include "shell/forms/program_forms.h"
#include "store/database_tables.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Patients 1 to 1000 and exams of them; every 3rd exam has a responsible physician, and only
// the last one lacks it, so the check reads through the table before it finds a match.
bool fill(const QString &folder, int exams)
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
    for (int k = 1; k <= 1000; ++k)
        if (!p.appendRecord({k, QStringLiteral("PACIENTE %1").arg(k)}))
            return false;
    platform::dbase::Cursor e;
    store::setUpExames(e);
    if (!e.setDatabaseFolder(folder) || !e.open())
        return false;
    for (int i = 0; i < exams; ++i) {
        const QString id
            = QStringLiteral("%1LOCAL001").arg(250101000000LL + i, 12, 10, QChar(u'0'));
        QVariantList row(20);
        row[0] = id;
        row[1] = QStringLiteral("%1").arg(i, 10, 10, QChar(u'0'));
        row[8] = QStringLiteral("01/02/26");
        row[9] = QStringLiteral("10:00");
        row[13] = i + 1 == exams ? QString() : QStringLiteral("DR RESPONSAVEL");
        row[15] = 1 + i % 1000;
        row[16] = store::OrdenaDesc(id);
        row[18] = i + 1 == exams ? 2 : 0;
        row[19] = store::Origem(id);
        if (!e.appendRecord(row))
            return false;
    }
    return true;
}

struct Figures
{
    double wallMs = 0; // median of the cycles
    double cpuMs = 0; // process CPU of the median's cycle
    bool alerted = false;
};

Figures measure(const QString &root, int cycles)
{
    qputenv("TALMO_ROOT", QFile::encodeName(root));
    FirstActivation = 1;
    CreateForms();
    QTimer login;
    QObject::connect(&login, &QTimer::timeout, [] {
        if (frmAbertura->isVisible())
            frmAbertura->btIniciar->click();
    });
    login.start(10);
    TMainForm &form = *MainForm;
    form.resize(1280, 1000);
    form.show();
    QDeadlineTimer started(30000);
    while ((FirstActivation || frmAbertura->isVisible()) && !started.hasExpired())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (FirstActivation)
        std::fprintf(stderr, "maintenance_bench: the main window did not start\n");
    login.stop();
    form.tmrAtualiza->stop(); // the cycles below are run by hand
    ConfigRecord.TelemedMode = 1;
    ConfigRecord.ReportingCentre = 1;
    ConfigRecord.NetworkMode = 0;
    ConfigRecord.MailSenderEnabled = 0;
    std::vector<std::pair<double, double>> runs;
    for (int i = 0; i < cycles; ++i) {
        QApplication::processEvents();
        ReportsAwaiting = 0;
        MaintenanceCountdown = 1;
        QElapsedTimer t;
        const double cpu0 = cpuMs();
        t.start();
        form.tmrAtualizaTimer();
        runs.emplace_back(double(t.nsecsElapsed()) / 1e6, cpuMs() - cpu0);
    }
    std::sort(runs.begin(), runs.end());
    Figures f;
    f.wallMs = runs[runs.size() / 2].first;
    f.cpuMs = runs[runs.size() / 2].second;
    f.alerted = ReportsAwaiting != 0;
    DestroyForms();
    return f;
}

} // namespace

// maintenance_bench [LARGE]   (default 100000 exams; the anchor is a 1000-exam root)
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ui::setMessageBoxHook(
        [](const QString &text, const QString &, platform::ui::MsgIcon, platform::ui::MsgButtons) {
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
            return platform::ui::mrOk;
        });
    const int large = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir smallRoot, largeRoot;
    for (const auto &[dir, exams] : {std::pair {&smallRoot, 1000}, std::pair {&largeRoot, large}}) {
        qputenv("TALMO_ROOT", QFile::encodeName(dir->path()));
        QElapsedTimer t;
        t.start();
        if (!platform::fs::createDataRootFolders(nullptr)
            || !fill(platform::fs::dataPath(QStringLiteral("DADOS")), exams)) {
            std::fprintf(stderr, "maintenance_bench: the tables could not be made\n");
            return 1;
        }
        std::printf("filled %d exams in %.1f s\n", exams, double(t.nsecsElapsed()) / 1e9);
    }
    constexpr int Cycles = 7;
    const Figures small = measure(smallRoot.path(), Cycles);
    const Figures big = measure(largeRoot.path(), Cycles);
    std::printf("reporting centre's exchange cycle (import of an empty inbox, awaiting-report "
                "check, refresh), median of %d\n",
                Cycles);
    std::printf("  1000 exams:   %8.2f ms (CPU %8.2f ms)%s\n", small.wallMs, small.cpuMs,
                small.alerted ? "" : "  [no alert: check failed]");
    std::printf("  %-6d exams: %8.2f ms (CPU %8.2f ms)%s\n", large, big.wallMs, big.cpuMs,
                big.alerted ? "" : "  [no alert: check failed]");
    std::printf("  ratio: %.1f wall, %.1f CPU\n", big.wallMs / small.wallMs,
                big.cpuMs / small.cpuMs);
    return 0;
}
