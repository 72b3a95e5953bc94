// The exams page with 100000 exams against the same page with 1000: the page's first opening and
// later ones, the first press of each state button after the opening, the later presses, a press
// after another process rewrote two exam rows, and the repaint of one screen of rows; the two
// stores in turn, three pairs, each figure the median pair's. Targets: each state button with its
// repaint (first press, later ones) at most 1.5 times the 1000-exam cost, the opening under
// 100 ms.
#include "bench/support/bench_roots.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/forms/main_form.h"
#include "shell/forms/program_forms.h"
#include "store/database_tables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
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

// Every third exam has a responsible physician; every 50th is flagged 0x8002, the others take
// the states 0 to 6 in turn.
const benchsupport::ExamColumns Columns {
    [](int i) { return i % 3 == 0 ? QStringLiteral("DR RESPONSAVEL") : QString(); },
    [](int i) { return i % 50 == 0 ? 0x8002 : i % 7; }};

struct PageFigures
{
    double firstOpen = 0; // the exams page's first opening (the button, then one paint)
    double open = 0; // the later openings
    double screen = 0; // repainting one screen of rows
    double firstSemLaudo = 0, firstComLaudo = 0, firstExternos = 0, firstTodos = 0;
    double button = 0; // a state button and the repaint that shows it, pressed again
    double afterWrites = 0; // a state button after another process rewrote two exam rows
    int rows = 0;
};

// Sets the responsible physician of two exam rows (file order) of the exams table in folder,
// cleared or set as cycle says, so that both move between the state buttons' views.
bool rewriteTwoRows(const QString &folder, int first, int second, int cycle, QString *error)
{
    platform::dbase::Cursor exams;
    exams.setSchema(store::examesSchema());
    exams.setTableName(store::examesSchema().fileName);
    exams.setDatabaseFolder(folder);
    if (!exams.open()) {
        *error = exams.lastError();
        return false;
    }
    for (const int row : {first, second}) {
        if (!exams.moveToRow(row) || !exams.edit()
            || !exams.setFieldText(QStringLiteral("RESPONSAV"),
                                   cycle % 2 ? QStringLiteral("DR OUTRO") : QString())
            || !exams.post()) {
            *error = exams.lastError();
            return false;
        }
    }
    return true;
}

// One press of button and the repaint that shows it.
double pressMs(TMainForm &form, void (TMainForm::*button)())
{
    QElapsedTimer t;
    t.start();
    (form.*button)();
    form.dbgExames->viewport()->repaint();
    return double(t.nsecsElapsed()) / 1e6;
}

std::optional<PageFigures> measure(const QString &root, int buttonChanges)
{
    if (!benchsupport::startMainWindow(root, "exams_page_bench"))
        return std::nullopt;
    TMainForm &form = *MainForm;
    PageFigures f;
    // The page's opening from the patients page, as often as a user switches: the median.
    QElapsedTimer t;
    std::vector<double> opens;
    for (int i = 0; i < 8; ++i) {
        form.sbBuscaPacClick();
        QApplication::processEvents();
        t.start();
        form.sbBuscaExClick();
        form.dbgExames->viewport()->repaint();
        opens.push_back(double(t.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
        if (i > 0)
            continue;
        // Each state button's first press after the page's first opening.
        f.firstOpen = opens.back();
        opens.clear();
        f.firstSemLaudo = pressMs(form, &TMainForm::sbSemLaudoClick);
        f.firstComLaudo = pressMs(form, &TMainForm::sbComLaudoClick);
        f.firstExternos = pressMs(form, &TMainForm::sbExternosClick);
        f.firstTodos = pressMs(form, &TMainForm::sbTodosClick);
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
    // Another process rewrites two exam rows; then a press of the awaiting-report button, which
    // reads them in. The median of five.
    const QString folder = platform::fs::dataPath(QStringLiteral("DADOS"));
    const int exams = form.tbExames->rowCount();
    std::vector<double> presses;
    for (int i = 0; i < 5; ++i) {
        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--rewrite"), folder, QString::number((i * 7919 + 1) % exams),
                     QString::number((i * 7919 + 1 + exams / 2) % exams), QString::number(i)});
        if (!other.waitForFinished(60000) || other.exitCode() != 0) {
            std::fprintf(stderr, "exams_page_bench: the other process failed\n");
            DestroyForms();
            return std::nullopt;
        }
        QApplication::processEvents();
        presses.push_back(
            pressMs(form, i % 2 ? &TMainForm::sbTodosClick : &TMainForm::sbSemLaudoClick));
    }
    std::sort(presses.begin(), presses.end());
    f.afterWrites = presses[presses.size() / 2];
    form.sbTodosClick();
    f.rows = form.tbExames->rowCount();
    DestroyForms();
    return f;
}

} // namespace

// exams_page_bench [LARGE]   (default 100000 exams; the anchor is a 1000-exam root)
int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--rewrite") == 0) {
        QCoreApplication app(argc, argv);
        QString error;
        if (!rewriteTwoRows(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                            std::atoi(argv[5]), &error)) {
            std::fprintf(stderr, "exams_page_bench --rewrite: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ui::setMessageBoxHook([](const QString &, const QString &, platform::ui::MsgIcon,
                                       platform::ui::MsgButtons) { return platform::ui::mrOk; });
    const int large = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int changes
        = std::getenv("EXAMS_BENCH_CHANGES") ? std::atoi(std::getenv("EXAMS_BENCH_CHANGES")) : 10;
    QTemporaryDir smallRoot, largeRoot;
    for (const auto &[dir, exams] : {std::pair {&smallRoot, 1000}, std::pair {&largeRoot, large}})
        if (!benchsupport::makeExamRoot(dir->path(), exams, Columns, "exams_page_bench"))
            return 1;
    // The two stores in turn, in three pairs; each figure is the median pair's.
    constexpr int Pairs = 3;
    std::vector<PageFigures> smalls, bigs;
    for (int pair = 0; pair < Pairs; ++pair) {
        const std::optional<PageFigures> smallRun = measure(smallRoot.path(), changes);
        const std::optional<PageFigures> bigRun
            = smallRun ? measure(largeRoot.path(), changes) : std::nullopt;
        if (!bigRun)
            return 1;
        smalls.push_back(*smallRun);
        bigs.push_back(*bigRun);
    }
    std::printf("%-28s %10s %10s %8s  (median of %d pairs; the pairs' ratios)\n", "", "1000",
                QByteArray::number(large).constData(), "ratio", Pairs);
    const auto line = [&](const char *what, double PageFigures::*of) {
        std::vector<std::pair<double, int>> ratios;
        std::string each;
        for (int p = 0; p < Pairs; ++p) {
            ratios.push_back({bigs[p].*of / smalls[p].*of, p});
            char text[32];
            std::snprintf(text, sizeof text, "%s%.2f", each.empty() ? "" : " ",
                          ratios.back().first);
            each += text;
        }
        std::sort(ratios.begin(), ratios.end());
        const int m = ratios[ratios.size() / 2].second;
        std::printf("%-28s %8.2f ms %8.2f ms %7.2fx  (%s)\n", what, smalls[m].*of, bigs[m].*of,
                    ratios[ratios.size() / 2].first, each.c_str());
        return std::pair {ratios[ratios.size() / 2].first, bigs[m].*of};
    };
    const auto firstOpen = line("exams page first opening", &PageFigures::firstOpen);
    const auto open = line("exams page opening", &PageFigures::open);
    line("screen of rows repaint", &PageFigures::screen);
    const std::pair<double, double> buttons[]
        = {line("first press: Sem laudo", &PageFigures::firstSemLaudo),
           line("first press: Com laudo", &PageFigures::firstComLaudo),
           line("first press: Externos", &PageFigures::firstExternos),
           line("first press: Todos", &PageFigures::firstTodos),
           line("state button + repaint", &PageFigures::button)};
    // After another process's writes the table compares its rows with the file's: that press's
    // floor is a read of the file (maintenance_bench sets the refresh against it).
    line("after 2 rows of another", &PageFigures::afterWrites);
    bool buttonsMet = true;
    for (const auto &b : buttons)
        buttonsMet = buttonsMet && b.first <= 1.5;
    std::printf("rows listed: %d and %d\n", smalls.front().rows, bigs.front().rows);
    std::printf("targets: each state button + repaint (first presses, later ones) at most 1.5x "
                "the 1000-exam cost: %s; opening under 100 ms (the first and the later ones): "
                "%s\n",
                buttonsMet ? "met" : "NOT met",
                open.second < 100 && firstOpen.second < 100 ? "met" : "NOT met");
    std::ifstream load("/proc/loadavg");
    std::string one, five, fifteen;
    load >> one >> five >> fifteen;
    std::printf("load average: %s %s %s\n", one.c_str(), five.c_str(), fifteen.c_str());
    return 0;
}
