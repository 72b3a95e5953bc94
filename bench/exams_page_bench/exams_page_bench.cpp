// The exams page with 100000 exams against the same page with 1000: the page's opening, a
// state-button change and the repaint of one screen of rows.
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/forms/frm_abertura.h"
#include "shell/forms/main_form.h"
#include "shell/forms/program_forms.h"
#include "store/database_tables.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double repaintMs(QTableView *grid, int times)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < times; ++i)
        grid->viewport()->repaint();
    return double(t.nsecsElapsed()) / 1e6 / times;
}

void fill(const QString &folder, int exams)
{
    for (const platform::dbase::TableSchema *schema : store::allSchemas()) {
        platform::dbase::Cursor c;
        c.setSchema(*schema);
        (void)c.setDatabaseFolder(folder);
        (void)c.createTable();
    }
    platform::dbase::Cursor p;
    store::setUpPacientes(p);
    (void)p.setDatabaseFolder(folder);
    (void)p.open();
    for (int k = 1; k <= 1000; ++k)
        (void)p.appendRecord({k, QStringLiteral("PACIENTE %1").arg(k)});
    platform::dbase::Cursor e;
    store::setUpExames(e);
    (void)e.setDatabaseFolder(folder);
    (void)e.open();
    for (int i = 0; i < exams; ++i) {
        const QString id
            = QStringLiteral("%1LOCAL001").arg(250101000000LL + i, 12, 10, QChar(u'0'));
        QVariantList row(20);
        row[0] = id;
        row[1] = QStringLiteral("%1").arg(i, 10, 10, QChar(u'0'));
        row[8] = QStringLiteral("01/02/26");
        row[9] = QStringLiteral("10:00");
        row[13] = (i % 3 == 0) ? QStringLiteral("DR RESPONSAVEL") : QString();
        row[15] = 1 + i % 1000;
        row[16] = store::OrdenaDesc(id);
        row[18] = (i % 50 == 0) ? 0x8002 : (i % 7);
        row[19] = store::Origem(id);
        (void)e.appendRecord(row);
    }
}

struct PageFigures
{
    double open = 0; // the exams page's opening (the button, then one processed paint)
    double screen = 0; // repainting one screen of rows
    double button = 0; // a state button and the repaint that shows it
    int rows = 0;
};

PageFigures measure(const QString &root, int buttonChanges)
{
    // The program's windows on this root; the first activation ends with the login window,
    // so "Iniciar" is pressed whenever it is up.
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
        std::fprintf(stderr, "exams_page_bench: the main window did not start\n");
    login.stop();
    PageFigures f;
    // The page's opening from the patients page, as often as a user switches: the median.
    QElapsedTimer t;
    std::vector<double> opens;
    for (int i = 0; i < 7; ++i) {
        form.sbBuscaPacClick();
        QApplication::processEvents();
        t.start();
        form.sbBuscaExClick();
        form.dbgExames->viewport()->repaint();
        opens.push_back(double(t.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
    }
    std::sort(opens.begin(), opens.end());
    f.open = opens[opens.size() / 2];
    QApplication::processEvents();
    f.screen = repaintMs(form.dbgExames, 50);
    t.start();
    for (int i = 0; i < buttonChanges; ++i) {
        if (i % 2 == 0)
            form.sbSemLaudoClick();
        else
            form.sbTodosClick();
        form.dbgExames->viewport()->repaint();
    }
    f.button = double(t.nsecsElapsed()) / 1e6 / buttonChanges;
    form.sbTodosClick();
    f.rows = form.tbExames->rowCount();
    DestroyForms();
    return f;
}

} // namespace

// exams_page_bench [LARGE]   (default 100000 exams; the anchor is a 1000-exam root)
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ui::setMessageBoxHook([](const QString &, const QString &, platform::ui::MsgIcon,
                                       platform::ui::MsgButtons) { return platform::ui::mrOk; });
    const int large = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int changes
        = std::getenv("EXAMS_BENCH_CHANGES") ? std::atoi(std::getenv("EXAMS_BENCH_CHANGES")) : 10;
    QTemporaryDir smallRoot, largeRoot;
    for (const auto &[dir, exams] : {std::pair {&smallRoot, 1000}, std::pair {&largeRoot, large}}) {
        qputenv("TALMO_ROOT", QFile::encodeName(dir->path()));
        (void)platform::fs::createDataRootFolders(nullptr);
        QElapsedTimer t;
        t.start();
        fill(platform::fs::dataPath(QStringLiteral("DADOS")), exams);
        std::printf("filled %d exams in %.1f s\n", exams, t.nsecsElapsed() / 1e9);
    }
    const PageFigures small = measure(smallRoot.path(), changes);
    const PageFigures big = measure(largeRoot.path(), changes);
    std::printf("%-28s %10s %10s %8s\n", "", "1000", QByteArray::number(large).constData(),
                "ratio");
    const auto line = [](const char *what, double a, double b) {
        std::printf("%-28s %8.2f ms %8.2f ms %7.1fx\n", what, a, b, b / a);
    };
    line("exams page opening", small.open, big.open);
    line("screen of rows repaint", small.screen, big.screen);
    line("state button + repaint", small.button, big.button);
    std::printf("rows listed: %d and %d\n", small.rows, big.rows);
    std::printf("targets: state button at most 2x the 1000-exam cost; opening under 100 ms\n");
    return 0;
}
