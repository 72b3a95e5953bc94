// The exchange cycle of a reporting centre in automatic mode, as the main window runs it once a
// minute: the quiet import of an empty inbox, the check for exams awaiting a report and the
// refresh of the lists, over 1000 and over 100000 exams. The window blocks that long each
// minute; the ratio tells how the cycle grows with the store. Three ways, each the median of
// five pairs (the small store, then the large one), each figure the median of its cycles: the
// tables unchanged between cycles; one exam row rewritten before each cycle by this station (a
// cursor of its own, as an import or a report writes); one exam row, two exam rows, and one row
// and an appended exam written before each cycle by another process (another station), which the
// cycle reads in (the exams table's refresh in it timed apart). Beside each, a plain read of the
// exams file into a buffer kept for it, in the same run. Then the table's refresh alone after each
// kind of write of another process against that plain read. The ways judged against the plain
// read are judged at a store of 10000 exams as well (the refresh in the cycle there: the grid's
// share of it weighs more against a shorter read).
//   maintenance_bench [LARGE]   (default 100000 exams; the anchor is a 1000-exam root)
//   MAINTENANCE_BENCH_WAY=N maintenance_bench   (the N-th way of the cycle alone, from 0; 5: the
//   refresh alone)
// Targets: 100000 / 1000 at most 1.5 with one row written (here or by another process), at most
// 2 unchanged; the refresh after another process's other writes at most 1.5 times the plain read.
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
#include <QFile>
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

#include <fcntl.h>
#include <unistd.h>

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

enum class Rewrite { None, Here, OtherOne, OtherTwo, OtherAndAppend };

const char *rewriteName(Rewrite r)
{
    return r == Rewrite::OtherTwo ? "two" : r == Rewrite::OtherAndAppend ? "append" : "one";
}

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

// Appends an exam as an import does: a copy of row 0 under a key of its own, with a physician.
bool appendExamRow(const QString &folder, int cycle, QString *error)
{
    platform::dbase::Cursor exams;
    exams.setSchema(store::examesSchema());
    exams.setTableName(store::examesSchema().fileName);
    exams.setDatabaseFolder(folder);
    if (!exams.open() || !exams.moveToRow(0)) {
        *error = exams.lastError();
        return false;
    }
    QVariantList values;
    for (int c = 0; c < exams.fieldCount(); ++c)
        values << exams.fieldText(exams.fieldInfo(c).name);
    values[0] = QStringLiteral("999%1%2LOCAL001").arg(::getpid() % 100000).arg(cycle);
    values[exams.fieldIndex(QStringLiteral("RESPONSAV"))] = QStringLiteral("DR RESPONSAVEL");
    values[exams.fieldIndex(QStringLiteral("ESTADO"))] = 0;
    if (!exams.appendRecord(values)) {
        *error = exams.lastError();
        return false;
    }
    return true;
}

// What another process writes before a cycle: row, then a second row or an appended exam.
bool otherProcessWrites(const QString &folder, int exams, int row, int cycle, Rewrite kind)
{
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--rewrite"), folder, QString::number(row), QString::number(cycle),
                 QString::number(exams), QString::fromLatin1(rewriteName(kind))});
    return other.waitForFinished(60000) && other.exitCode() == 0;
}

// The exams file read whole into a buffer kept for it (its pages already there), or (pieces) a
// quarter megabyte at a time into one such buffer: the least a look at every row costs.
double plainReadMs(const QString &folder, bool pieces = false)
{
    // On a page: the system copies into such a buffer several times faster than into one a few
    // bytes off (as the table's own piece buffer is).
    static std::vector<char> storage;
    const QString path = folder + QLatin1Char('/') + store::examesSchema().fileName;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    constexpr std::size_t Page = 4096;
    if (storage.size() < std::size_t(size) + Page)
        storage.assign(std::size_t(size) + Page, 1);
    char *const buffer
        = storage.data() + (Page - reinterpret_cast<std::uintptr_t>(storage.data()) % Page) % Page;
    constexpr off_t Piece = 256 * 1024;
    QElapsedTimer t;
    t.start();
    off_t at = 0;
    while (at < size) {
        const off_t want = pieces ? std::min(Piece, size - at) : size - at;
        const ssize_t n = ::pread(fd, buffer + (pieces ? 0 : at), std::size_t(want), at);
        if (n <= 0)
            break;
        at += n;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    ::close(fd);
    return ms;
}

struct Figures
{
    double wallMs = 0; // median of the cycles
    double cpuMs = 0; // process CPU of the median's cycle
    double readMs = 0; // median plain read of the exams file after the cycles
    double refreshMs = 0; // median refresh of the exams table in the cycle (another process)
    double refreshRatio = 0; // median of each cycle's refresh / its plain read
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
    std::vector<double> reads, refreshes, refreshRatios;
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
        if (rewrite != Rewrite::None && rewrite != Rewrite::Here
            && !otherProcessWrites(folder, exams, row, i, rewrite)) {
            std::fprintf(stderr, "maintenance_bench: the other process failed\n");
            DestroyForms();
            return std::nullopt;
        }
        QApplication::processEvents();
        ReportsAwaiting = 0;
        MaintenanceCountdown = 1;
        QElapsedTimer t;
        const double cpu0 = cpuMs();
        t.start();
        // Another process's writes: the exams table's refresh, which the cycle's first look
        // would make, is timed apart (and counted in the cycle).
        if (rewrite != Rewrite::None && rewrite != Rewrite::Here) {
            if (!form.tbExames->refresh()) {
                std::fprintf(stderr, "maintenance_bench: %s\n",
                             qPrintable(form.tbExames->lastError()));
                DestroyForms();
                return std::nullopt;
            }
            refreshes.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        form.tmrAtualizaTimer();
        runs.emplace_back(double(t.nsecsElapsed()) / 1e6, cpuMs() - cpu0);
        reads.push_back(plainReadMs(folder));
        if (!refreshes.empty())
            refreshRatios.push_back(refreshes.back() / reads.back());
        if (ReportsAwaiting == 0)
            break; // told below
    }
    Figures f;
    std::sort(reads.begin(), reads.end());
    f.readMs = reads[reads.size() / 2];
    if (!refreshes.empty()) {
        std::sort(refreshes.begin(), refreshes.end());
        std::sort(refreshRatios.begin(), refreshRatios.end());
        f.refreshMs = refreshes[refreshes.size() / 2];
        f.refreshRatio = refreshRatios[refreshRatios.size() / 2];
    }
    f.alerted = ReportsAwaiting != 0;
    std::sort(runs.begin(), runs.end());
    f.wallMs = runs[runs.size() / 2].first;
    f.cpuMs = runs[runs.size() / 2].second;
    DestroyForms();
    return f;
}

} // namespace

// maintenance_bench [LARGE]   (default 100000 exams; the anchor is a 1000-exam root)
// maintenance_bench --rewrite FOLDER ROW CYCLE EXAMS one|two|append   (the other process: rewrites
// exam row ROW, then a second row or appends an exam)
int main(int argc, char **argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--rewrite") == 0) {
        QCoreApplication app(argc, argv);
        QString error;
        const QString folder = QString::fromLocal8Bit(argv[2]);
        const int row = std::atoi(argv[3]), cycle = std::atoi(argv[4]), exams = std::atoi(argv[5]);
        const std::string kind = argv[6];
        const int second = (row + exams / 2) % std::max(1, exams - 1);
        if (!rewriteExamRow(folder, row, cycle, &error)
            || (kind == "two" && !rewriteExamRow(folder, second, cycle, &error))
            || (kind == "append" && !appendExamRow(folder, cycle, &error))) {
            std::fprintf(stderr, "maintenance_bench --rewrite: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's name alone: the main window takes an argument for a stretch file to view.
    int programArgc = 1;
    QApplication app(programArgc, argv);
    platform::ui::setMessageBoxHook(
        [](const QString &text, const QString &, platform::ui::MsgIcon, platform::ui::MsgButtons) {
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
            return platform::ui::mrOk;
        });
    const int large = argc > 1 ? std::atoi(argv[1]) : 100000;
    constexpr int Middle = 10000;
    QTemporaryDir smallRoot, middleRoot, largeRoot;
    for (const auto &[dir, exams] : {std::pair {&smallRoot, 1000}, std::pair {&middleRoot, Middle},
                                     std::pair {&largeRoot, large}})
        if (!benchsupport::makeExamRoot(dir->path(), exams, columns(exams), "maintenance_bench"))
            return 1;
    constexpr int Cycles = 9;
    std::printf("reporting centre's exchange cycle (import of an empty inbox, awaiting-report "
                "check, refresh), median of %d cycles; load average %s\n",
                Cycles, loadAverage().c_str());
    // Writes that are not one rewrite or appends alone make the table compare every row with
    // the file: their goal is the table's refresh in the cycle against the plain read of the
    // file.
    const struct
    {
        Rewrite rewrite;
        const char *what;
        double target;
        bool againstRead;
    } ways[] = {{Rewrite::None, "tables unchanged", 2.0, false},
                {Rewrite::Here, "a row rewritten here", 1.5, false},
                {Rewrite::OtherOne, "a row rewritten by another process", 1.5, false},
                {Rewrite::OtherTwo, "two rows rewritten by another process", 1.5, true},
                {Rewrite::OtherAndAppend, "a row and an append, another process", 1.5, true}};
    bool allMet = true;
    // MAINTENANCE_BENCH_WAY=N runs the N-th way alone (from 0; one past the last: the refresh
    // alone), for a profile of it.
    const char *onlyWay = std::getenv("MAINTENANCE_BENCH_WAY");
    for (const auto &way : ways) {
        if (onlyWay && &way - ways != std::atoi(onlyWay))
            continue;
        // The two stores in turn, in five pairs: the figure is the median pair's ratio (the
        // cycle writes the tables to disk, whose wait the machine's other work moves).
        constexpr int Pairs = 5;
        struct Pair
        {
            Figures small, big;
            double ratio = 0, cpuRatio = 0;
        };
        std::vector<Pair> pairs;
        std::vector<double> middleRatios; // the cycle's refresh / plain read at Middle exams
        for (int pair = 0; pair < Pairs; ++pair) {
            if (way.againstRead) {
                const std::optional<Figures> m
                    = measure(middleRoot.path(), Middle, Cycles, way.rewrite);
                if (!m)
                    return 1;
                middleRatios.push_back(m->refreshRatio);
            }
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
        std::string each, eachCpu;
        for (const Pair &p : pairs) {
            char text[32];
            std::snprintf(text, sizeof text, "%s%.2f", each.empty() ? "" : " ", p.ratio);
            each += text;
            std::snprintf(text, sizeof text, "%s%.2f", eachCpu.empty() ? "" : " ", p.cpuRatio);
            eachCpu += text;
        }
        std::sort(pairs.begin(), pairs.end(),
                  [](const Pair &a, const Pair &b) { return a.ratio < b.ratio; });
        const Pair &median = pairs[pairs.size() / 2];
        const Figures &small = median.small, &big = median.big;
        const double ratio = median.ratio, cpuRatio = cpuRatios[cpuRatios.size() / 2];
        const double goal = way.againstRead ? big.refreshRatio : ratio;
        std::sort(middleRatios.begin(), middleRatios.end());
        const double middleGoal = middleRatios.empty() ? 0 : middleRatios[middleRatios.size() / 2];
        const bool met = goal <= way.target && middleGoal <= way.target;
        allMet = allMet && met;
        std::string middle;
        if (!middleRatios.empty()) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "; at %d exams its refresh %.2fx the plain read (%.2f-%.2f)", Middle,
                          middleGoal, middleRatios.front(), middleRatios.back());
            middle = text;
        }
        std::printf(
            "  %-38s 1000: %7.2f ms (CPU %7.2f)  %d: %7.2f ms (CPU %7.2f)  ratio %.2f "
            "(pairs %s), CPU %.2f (pairs %s); plain read of the %d-exam file %.2f ms (cycle %.2fx "
            "it; its refresh %.2f ms, %.2fx it%s)  target %s at most %.1f: %s\n",
            way.what, small.wallMs, small.cpuMs, large, big.wallMs, big.cpuMs, ratio, each.c_str(),
            cpuRatio, eachCpu.c_str(), large, big.readMs, big.wallMs / big.readMs, big.refreshMs,
            big.refreshRatio, middle.c_str(),
            way.againstRead ? "refresh / plain read" : "100000 / 1000", way.target,
            met ? "met" : "NOT met");
        std::fflush(stdout);
    }
    // The table's refresh alone (read, compare, index and view updates) after each kind of
    // write of another process, against the plain read right before it, at the large store.
    if (!onlyWay || std::atoi(onlyWay) == int(std::size(ways))) {
        const QString folder = largeRoot.path() + QStringLiteral("/DADOS");
        platform::dbase::Cursor page, byKey;
        for (platform::dbase::Cursor *c : {&page, &byKey}) {
            c->setSchema(store::examesSchema());
            c->setTableName(store::examesSchema().fileName);
            c->setDatabaseFolder(folder);
        }
        if (!page.setIndexFieldNames(QStringLiteral("OrdenaDesc"))
            || !page.setFilter(QStringLiteral("ESTADO <> 5555")) || !page.setFiltered(true)
            || !page.open() || !byKey.setIndexFieldNames(QStringLiteral("IdExame"))
            || !byKey.open()) {
            std::fprintf(stderr, "maintenance_bench: %s\n", qPrintable(page.lastError()));
            return 1;
        }
        constexpr int Rounds = 9;
        for (const Rewrite kind : {Rewrite::OtherOne, Rewrite::OtherTwo, Rewrite::OtherAndAppend}) {
            std::vector<std::pair<double, double>> rounds; // refresh, plain read
            std::vector<double> pieceReads;
            for (int i = 0; i < Rounds; ++i) {
                const int row = int((int64_t(i) * 7919 + 101) % std::max(1, large - 1));
                if (!otherProcessWrites(folder, large, row, 100 + i, kind)) {
                    std::fprintf(stderr, "maintenance_bench: the other process failed\n");
                    return 1;
                }
                const double read = plainReadMs(folder);
                QElapsedTimer t;
                t.start();
                if (!page.refresh())
                    return 1;
                rounds.emplace_back(double(t.nsecsElapsed()) / 1e6, read);
                pieceReads.push_back(plainReadMs(folder, true));
            }
            std::sort(pieceReads.begin(), pieceReads.end());
            std::vector<double> ratios;
            for (const auto &[refresh, read] : rounds)
                ratios.push_back(refresh / read);
            std::sort(ratios.begin(), ratios.end());
            std::sort(rounds.begin(), rounds.end());
            std::vector<double> reads;
            for (const auto &r : rounds)
                reads.push_back(r.second);
            std::sort(reads.begin(), reads.end());
            const double ratio = ratios[ratios.size() / 2];
            const bool met = ratio <= 1.5;
            allMet = allMet && met;
            std::printf("  refresh of %d exams after %-32s %7.2f ms, plain read %7.2f ms, ratio "
                        "%.2f (%.2f-%.2f)  target at most 1.5: %s; read in quarter-megabyte "
                        "pieces %.2f ms (refresh %.2fx it)\n",
                        large,
                        kind == Rewrite::OtherOne       ? "a row rewritten by another process"
                            : kind == Rewrite::OtherTwo ? "two rows rewritten by another"
                                                        : "a row and an append by another",
                        rounds[rounds.size() / 2].first, reads[reads.size() / 2], ratio,
                        ratios.front(), ratios.back(), met ? "met" : "NOT met",
                        pieceReads[pieceReads.size() / 2],
                        rounds[rounds.size() / 2].first / pieceReads[pieceReads.size() / 2]);
            std::fflush(stdout);
        }
    }
    std::printf("  targets: %s; load average now %s\n", allMet ? "met" : "NOT met",
                loadAverage().c_str());
    return 0;
}
