// The exchange cycle of a reporting centre in automatic mode, as the main window runs it once a
// minute: the quiet import of an empty inbox, the check for exams awaiting a report and the
// refresh of the lists, over 1000 and over 100000 exams. The window blocks that long each
// minute; the ratio tells how the cycle grows with the store. Three ways, each the median of
// five pairs (the small store, then the large one), each figure the median of its cycles: the
// tables unchanged between cycles; one exam row rewritten before each cycle by this station (a
// cursor of its own, as an import or a report writes); one exam row rewritten before each cycle by
// another process (another station), which the cycle reads in.
//   maintenance_bench [LARGE]   (default 100000 exams; the anchor is a 1000-exam root)
// Targets: 100000 / 1000 at most 1.5 with a rewritten row (either way), at most 2 unchanged.
#include "bench/support/bench_roots.h"
#include "exchange/forms/maintenance_timer.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/forms/program_forms.h"
#include "store/database_tables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Every exam but the last has a responsible physician, so the awaiting-report check reads
// through the table before it finds a match.
benchsupport::ExamColumns columns(int exams)
{
    return {
        [exams](int i) { return i + 1 == exams ? QString() : QStringLiteral("DR RESPONSAVEL"); },
        [exams](int i) { return i + 1 == exams ? 2 : 0; }};
}

enum class Rewrite { None, Here, OtherProcess };

// Rewrites the responsible physician of exam row (0-based, file order) of the exams table in
// folder; cycle picks one of two names, so every rewrite changes the row.
bool rewriteExamRow(const QString &folder, int row, int cycle, QString *error)
{
    platform::dbase::Cursor exams;
    exams.setSchema(store::examesSchema());
    exams.setTableName(store::examesSchema().fileName);
    exams.setDatabaseFolder(folder);
    if (!exams.open() || !exams.moveToRow(row) || !exams.edit()
        || !exams.setFieldText(QStringLiteral("RESPONSAV"),
                               cycle % 2 ? QStringLiteral("DR OUTRO") : QStringLiteral("DR NOVO"))
        || !exams.post()) {
        *error = exams.lastError();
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

std::optional<Figures> measure(const QString &root, int exams, int cycles, Rewrite rewrite)
{
    if (!benchsupport::startMainWindow(root, "maintenance_bench"))
        return std::nullopt;
    TMainForm &form = *MainForm;
    form.tmrAtualiza->stop(); // the cycles below are run by hand
    ConfigRecord.TelemedMode = 1;
    ConfigRecord.ReportingCentre = 1;
    ConfigRecord.NetworkMode = 0;
    ConfigRecord.MailSenderEnabled = 0;
    const QString folder = platform::fs::dataPath(QStringLiteral("DADOS"));
    std::vector<std::pair<double, double>> runs;
    // One cycle first, untimed: the check's first look reads every row.
    form.tmrAtualizaTimer();
    for (int i = 0; i < cycles; ++i) {
        // Not the last exam (the one awaiting a report); spread over the table.
        const int row = int((int64_t(i) * 7919 + 13) % std::max(1, exams - 1));
        QString error;
        if (rewrite == Rewrite::Here && !rewriteExamRow(folder, row, i, &error)) {
            std::fprintf(stderr, "maintenance_bench: %s\n", qPrintable(error));
            DestroyForms();
            return std::nullopt;
        }
        if (rewrite == Rewrite::OtherProcess) {
            QProcess other;
            other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            other.start(
                QCoreApplication::applicationFilePath(),
                {QStringLiteral("--rewrite"), folder, QString::number(row), QString::number(i)});
            if (!other.waitForFinished(60000) || other.exitCode() != 0) {
                std::fprintf(stderr, "maintenance_bench: the other process failed\n");
                DestroyForms();
                return std::nullopt;
            }
        }
        QApplication::processEvents();
        ReportsAwaiting = 0;
        MaintenanceCountdown = 1;
        QElapsedTimer t;
        const double cpu0 = cpuMs();
        t.start();
        form.tmrAtualizaTimer();
        runs.emplace_back(double(t.nsecsElapsed()) / 1e6, cpuMs() - cpu0);
        if (ReportsAwaiting == 0)
            break; // told below
    }
    Figures f;
    f.alerted = ReportsAwaiting != 0;
    std::sort(runs.begin(), runs.end());
    f.wallMs = runs[runs.size() / 2].first;
    f.cpuMs = runs[runs.size() / 2].second;
    DestroyForms();
    return f;
}

} // namespace

// maintenance_bench [LARGE]   (default 100000 exams; the anchor is a 1000-exam root)
// maintenance_bench --rewrite FOLDER ROW CYCLE   (the other process: rewrites one exam row)
int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--rewrite") == 0) {
        QCoreApplication app(argc, argv);
        QString error;
        if (!rewriteExamRow(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                            &error)) {
            std::fprintf(stderr, "maintenance_bench --rewrite: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ui::setMessageBoxHook(
        [](const QString &text, const QString &, platform::ui::MsgIcon, platform::ui::MsgButtons) {
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
            return platform::ui::mrOk;
        });
    const int large = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir smallRoot, largeRoot;
    for (const auto &[dir, exams] : {std::pair {&smallRoot, 1000}, std::pair {&largeRoot, large}})
        if (!benchsupport::makeExamRoot(dir->path(), exams, columns(exams), "maintenance_bench"))
            return 1;
    constexpr int Cycles = 9;
    std::printf("reporting centre's exchange cycle (import of an empty inbox, awaiting-report "
                "check, refresh), median of %d cycles; load average %s\n",
                Cycles, loadAverage().c_str());
    const struct
    {
        Rewrite rewrite;
        const char *what;
        double target;
    } ways[] = {{Rewrite::None, "tables unchanged", 2.0},
                {Rewrite::Here, "a row rewritten here", 1.5},
                {Rewrite::OtherProcess, "a row rewritten by another process", 1.5}};
    bool allMet = true;
    for (const auto &way : ways) {
        // The two stores in turn, in five pairs: the figure is the median pair's ratio (the
        // cycle writes the tables to disk, whose wait the machine's other work moves).
        constexpr int Pairs = 5;
        struct Pair
        {
            Figures small, big;
            double ratio = 0, cpuRatio = 0;
        };
        std::vector<Pair> pairs;
        for (int pair = 0; pair < Pairs; ++pair) {
            const std::optional<Figures> s = measure(smallRoot.path(), 1000, Cycles, way.rewrite);
            const std::optional<Figures> b
                = s ? measure(largeRoot.path(), large, Cycles, way.rewrite) : std::nullopt;
            if (!b)
                return 1;
            if (!s->alerted || !b->alerted) {
                std::printf("  %s: no alert: the check failed\n", way.what);
                return 1;
            }
            pairs.push_back({*s, *b, b->wallMs / s->wallMs, b->cpuMs / s->cpuMs});
        }
        std::vector<double> cpuRatios;
        for (const Pair &p : pairs)
            cpuRatios.push_back(p.cpuRatio);
        std::sort(cpuRatios.begin(), cpuRatios.end());
        std::string each;
        for (const Pair &p : pairs) {
            char text[32];
            std::snprintf(text, sizeof text, "%s%.2f", each.empty() ? "" : " ", p.ratio);
            each += text;
        }
        std::sort(pairs.begin(), pairs.end(),
                  [](const Pair &a, const Pair &b) { return a.ratio < b.ratio; });
        const Pair &median = pairs[pairs.size() / 2];
        const Figures &small = median.small, &big = median.big;
        const double ratio = median.ratio, cpuRatio = cpuRatios[cpuRatios.size() / 2];
        const bool met = ratio <= way.target;
        allMet = allMet && met;
        std::printf("  %-36s 1000: %7.2f ms (CPU %7.2f)  %d: %7.2f ms (CPU %7.2f)  ratio %.2f "
                    "(pairs %s), CPU %.2f  target at most %.1f: %s\n",
                    way.what, small.wallMs, small.cpuMs, large, big.wallMs, big.cpuMs, ratio,
                    each.c_str(), cpuRatio, way.target, met ? "met" : "NOT met");
        std::fflush(stdout);
    }
    std::printf("  targets: %s; load average now %s\n", allMet ? "met" : "NOT met",
                loadAverage().c_str());
    return 0;
}
