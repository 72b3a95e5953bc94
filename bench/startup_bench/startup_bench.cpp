// Start-up of the program as the user pays it: the program (build/release/app/talmo) started N
// times (default 7) on an empty data root (the tables made, no rows) and on one of 100000
// patients and 100000 exams, each run timed from the start until the login window ("Abertura")
// is shown on the display and the process has used less than 2 ms of CPU in 300 ms. Prints the
// median of the process's CPU time (all its threads, their scheduler statistics in /proc) and of
// the wall time to that idle moment.
// Needs an X display with a window manager and xdotool (or xwininfo): run it as
//   xvfb-run -s '-screen 0 1920x1080x24' sh -c 'openbox & sleep 1; startup_bench [N]'
// "startup_bench --roots DIR" only makes the two roots in DIR/empty and DIR/full (for perf).
// "startup_bench --vs PROGRAM [N]" starts this build's program and PROGRAM (another build of it,
// the last one) in turn, N pairs a root (default 25), and prints the median of the pairs' ratios
// of CPU time, this build over the other, with their spread (the middle half of the pairs' ratios
// and all of them) beside the verdict; target: at most 1.05 on both roots. A middle half wider than
// the target's margin tells a machine too busy to judge on.
// Run in the release preset: build/release/bench/startup_bench/startup_bench.
#include "bench/support/bench_roots.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// CPU seconds of process pid (all its threads, from each one's scheduler statistics, to the
// nanosecond), nullopt once it is gone.
std::optional<double> processCpu(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return std::nullopt;
    double total = 0;
    for (const QString &id : ids) {
        QFile schedstat(tasks + QLatin1Char('/') + id + QStringLiteral("/schedstat"));
        if (!schedstat.open(QIODevice::ReadOnly))
            continue; // a thread that ended meanwhile
        total += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

bool loginWindowShown(qint64 pid)
{
    static const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    QProcess search;
    if (xdotool.isEmpty()) {
        // Without xdotool: a window whose title holds "Abertura", mapped on the screen (one
        // program runs at a time).
        search.start(QStringLiteral("xwininfo"),
                     {QStringLiteral("-root"), QStringLiteral("-tree")});
        if (!search.waitForFinished(5000) || search.exitCode() != 0)
            return false;
        for (const QByteArray &line : search.readAllStandardOutput().split('\n')) {
            if (!line.contains("Abertura\""))
                continue;
            QProcess info;
            info.start(
                QStringLiteral("xwininfo"),
                {QStringLiteral("-id"), QString::fromLatin1(line.trimmed().split(' ').value(0))});
            if (info.waitForFinished(5000) && info.readAllStandardOutput().contains("IsViewable"))
                return true;
        }
        return false;
    }
    search.start(xdotool,
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                  QStringLiteral("Abertura")});
    return search.waitForFinished(5000) && search.exitCode() == 0
        && !search.readAllStandardOutput().trimmed().isEmpty();
}

struct Run
{
    double cpu = 0, wall = 0;
};

std::optional<Run> startOnce(const QString &root,
                             const QString &path = QStringLiteral(TALMO_PROGRAM))
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALMO_ROOT"), root);
    env.insert(QStringLiteral("TALMO_DEVICE"), QStringLiteral("none"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer wall;
    wall.start();
    program.start(path, {});
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "startup_bench: %s did not start\n", qPrintable(path));
        return std::nullopt;
    }
    const qint64 pid = program.processId();
    const QDeadlineTimer deadline(60000);
    std::optional<Run> run;
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        if (loginWindowShown(pid))
            break;
        QThread::msleep(10);
    }
    // Idle: next to no CPU used for 300 ms; the figures are those of the last moment it used
    // some.
    double last = processCpu(pid).value_or(-1);
    qint64 lastChange = wall.nsecsElapsed();
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        QThread::msleep(10);
        const auto cpu = processCpu(pid);
        if (!cpu)
            break;
        // Idle: less than 2 ms of processor time in 300 ms (an idle event loop still wakes).
        if (*cpu > last + 0.002) {
            last = *cpu;
            lastChange = wall.nsecsElapsed();
        } else if (wall.nsecsElapsed() - lastChange > 300'000'000) {
            run = Run {last, double(lastChange) / 1e9};
            break;
        }
    }
    program.kill();
    program.waitForFinished(10000);
    if (!run)
        std::fprintf(stderr, "startup_bench: the login window was not shown within 60 s\n");
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The value below which the share q (0..1) of v lies (nearest rank).
double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto at
        = std::size_t(std::clamp(q * double(v.size() - 1) + 0.5, 0.0, double(v.size() - 1)));
    return v[at];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::ExamColumns columns {[](int) { return QStringLiteral("DR FULANO"); },
                                             [](int) { return 1; }};
    if (argc == 3 && QByteArray(argv[1]) == "--roots") {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        for (const char *name : {"/empty", "/full"})
            if (!QDir().mkpath(dir + QLatin1String(name)))
                return 1;
        return benchsupport::makeExamRoot(dir + QStringLiteral("/empty"), 0, columns,
                                          "startup_bench", 0)
                && benchsupport::makeExamRoot(dir + QStringLiteral("/full"), 100000, columns,
                                              "startup_bench", 100000)
            ? 0
            : 1;
    }
    const bool versus = argc >= 3 && QByteArray(argv[1]) == "--vs";
    const QString other = versus ? QString::fromLocal8Bit(argv[2]) : QString();
    const int runs = versus ? (argc > 3 ? std::max(1, atoi(argv[3])) : 25)
                            : (argc > 1 ? std::max(1, atoi(argv[1])) : 7);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
                     "startup_bench: needs an X display with a window manager "
                     "(xvfb-run, openbox) and xdotool\n");
        return 2;
    }
    QTemporaryDir empty, full;
    if (!empty.isValid() || !full.isValid()
        || !benchsupport::makeExamRoot(empty.path(), 0, columns, "startup_bench", 0)
        || !benchsupport::makeExamRoot(full.path(), 100000, columns, "startup_bench", 100000))
        return 1;
    struct Root
    {
        const char *name;
        QString path;
    } roots[] = {{"empty root", empty.path()}, {"100000 patients + 100000 exams", full.path()}};
    if (versus) {
        std::printf("startup_bench: %s against %s, %d pairs a root (in turn, the order "
                    "alternating), until the login window is shown and the process idle\n",
                    TALMO_PROGRAM, qPrintable(other), runs);
        std::printf("%-32s %12s %12s %12s %12s  %s\n", "root", "this cpu s", "other cpu s",
                    "cpu ratio", "wall ratio",
                    "target cpu ratio at most 1.05 (pairs' ratios: middle half; all)");
        bool allMet = true;
        for (const Root &root : roots) {
            std::vector<double> mine, theirs, ratios, wallRatios;
            (void)startOnce(root.path);
            (void)startOnce(root.path, other);
            for (int n = 0; n < runs; ++n) {
                std::optional<Run> a, b;
                if (n % 2 == 0) {
                    a = startOnce(root.path);
                    b = a ? startOnce(root.path, other) : std::nullopt;
                } else {
                    b = startOnce(root.path, other);
                    a = b ? startOnce(root.path) : std::nullopt;
                }
                if (!a || !b)
                    return 1;
                mine.push_back(a->cpu);
                theirs.push_back(b->cpu);
                ratios.push_back(a->cpu / b->cpu);
                wallRatios.push_back(a->wall / b->wall);
            }
            const double ratio = median(ratios);
            const double low = quantile(ratios, 0.25), high = quantile(ratios, 0.75);
            allMet = allMet && ratio <= 1.05;
            std::printf("%-32s %12.3f %12.3f %12.3f %12.3f  %s (%.3f-%.3f; %.3f-%.3f)%s\n",
                        root.name, median(mine), median(theirs), ratio, median(wallRatios),
                        ratio <= 1.05 ? "met" : "NOT met", low, high, quantile(ratios, 0),
                        quantile(ratios, 1),
                        high - low > 0.05 ? "; spread wider than the margin: too busy to judge"
                                          : "");
            std::fflush(stdout);
        }
        std::ifstream load("/proc/loadavg");
        std::string one, five, fifteen;
        load >> one >> five >> fifteen;
        std::printf("targets: %s; load average %s %s %s\n", allMet ? "met" : "NOT met", one.c_str(),
                    five.c_str(), fifteen.c_str());
        return 0;
    }
    std::printf("startup_bench: %s started %d times a root, until the login window is shown "
                "and the process idle\n",
                TALMO_PROGRAM, runs);
    std::printf("%-32s %14s %14s\n", "root", "median cpu s", "median wall s");
    for (const Root &root : roots) {
        std::vector<double> cpu, wall;
        (void)startOnce(root.path); // warm-up: the program's files in the page cache
        for (int n = 0; n < runs; ++n) {
            const auto run = startOnce(root.path);
            if (!run)
                return 1;
            cpu.push_back(run->cpu);
            wall.push_back(run->wall);
        }
        std::printf("%-32s %14.3f %14.3f\n", root.name, median(cpu), median(wall));
        std::fflush(stdout);
    }
    return 0;
}
