// The exchange cycle of a reporting centre in automatic mode, as the main window runs it once a
// minute: the quiet import of an empty inbox, the check for exams awaiting a report and the
// refresh of the lists, over 1000 and over 100000 exams. The window blocks that long each
// minute; the ratio tells how the cycle grows with the store.
#include "bench/support/bench_roots.h"
#include "exchange/forms/maintenance_timer.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/forms/program_forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

struct Figures
{
    double wallMs = 0; // median of the cycles
    double cpuMs = 0; // process CPU of the median's cycle
    bool alerted = false;
};

std::optional<Figures> measure(const QString &root, int cycles)
{
    if (!benchsupport::startMainWindow(root, "maintenance_bench"))
        return std::nullopt;
    TMainForm &form = *MainForm;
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
    for (const auto &[dir, exams] : {std::pair {&smallRoot, 1000}, std::pair {&largeRoot, large}})
        if (!benchsupport::makeExamRoot(dir->path(), exams, columns(exams), "maintenance_bench"))
            return 1;
    constexpr int Cycles = 7;
    const std::optional<Figures> smallRun = measure(smallRoot.path(), Cycles);
    const std::optional<Figures> bigRun
        = smallRun ? measure(largeRoot.path(), Cycles) : std::nullopt;
    if (!bigRun)
        return 1;
    const Figures &small = *smallRun, &big = *bigRun;
    std::printf("reporting centre's exchange cycle (import of an empty inbox, awaiting-report "
                "check, refresh), median of %d\n",
                Cycles);
    std::printf("  1000 exams:   %8.2f ms (CPU %8.2f ms)%s\n", small.wallMs, small.cpuMs,
                small.alerted ? "" : "  [no alert: check failed]");
    std::printf("  %-6d exams: %8.2f ms (CPU %8.2f ms)%s\n", large, big.wallMs, big.cpuMs,
                big.alerted ? "" : "  [no alert: check failed]");
    std::printf("  ratio %d / 1000: %.2f wall, %.2f CPU (target: at most 2)\n", large,
                big.wallMs / small.wallMs, big.cpuMs / small.cpuMs);
    std::printf("  load average: %s\n", loadAverage().c_str());
    return 0;
}
