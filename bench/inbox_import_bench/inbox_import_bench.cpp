// The inbox import's cost per exam folder as the store grows, into stores of 1000 and of 100000
// exams (each exam of its own patient, with its stretch row). The first folder of a run goes
// alone and is printed apart (what the run pays once: the tables' first sorts); then 50 folders
// of one stretch each for patients already registered, a re-sent stretch of an exam the store
// holds and a report coming back for another, timed together, in eight rounds, the two stores
// in turn. Prints milliseconds per folder of the median round (wall and process CPU), the
// median of the rounds' ratios of the two sizes (near 1 when lookups do not grow with the
// tables, near 100 when each lookup scans them), the first folder's
// one-time cost, and the next patient lookup after another process appended two patients. Release
// preset.
//
//   inbox_import_bench                       the figures
//   inbox_import_bench --append-two FOLDER   (the other process) appends two patients to the
//                                            patients table of FOLDER
#include "exchange/inbox_import.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/patient_lookup.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using platform::dbase::Cursor;

namespace {

constexpr int Folders = 50; // new exams; a re-sent stretch and a returning report come with them
constexpr int Timed = Folders + 2;
constexpr int Rounds = 8; // timed imports per store, the two stores in turn

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

QString patientName(int i)
{
    return QStringLiteral("PACIENTE %1").arg(i);
}

QString idExame(int i)
{
    return QStringLiteral("2401%1BENCH").arg(i, 8, 10, QLatin1Char('0'));
}

QString dados()
{
    return platform::bytes::fieldToQString(ConfigRecord.DatabaseDir);
}

bool fill(int exams)
{
    QString error;
    for (const auto *schema : store::allSchemas()) {
        if (!platform::dbase::createTable(dados(), *schema, &error))
            return false;
    }
    Cursor pac, exa, tre;
    store::setUpPacientes(pac);
    store::setUpExames(exa);
    store::setUpTrechos(tre);
    for (Cursor *c : {&pac, &exa, &tre}) {
        c->setDatabaseFolder(dados());
        if (!c->open())
            return false;
    }
    for (int i = 1; i <= exams; ++i) {
        if (!pac.appendRecord({i, patientName(i), QString(), QString(), QString(), QString(),
                               QString(), QString(), QString(), QStringLiteral("05/03/1950")})
            || !exa.appendRecord({idExame(i), QString::number(i), QString(), QString(), QString(),
                                  QString(), QString(), QString(), QStringLiteral("02/01/24"),
                                  QStringLiteral("10:15"), QString(), QString(), QVariant(),
                                  QString(), QString(), i, 1000, QString(), 2})
            || !tre.appendRecord({QStringLiteral("ECG"), QStringLiteral("72"), QString(), QString(),
                                  QStringLiteral("SINUSAL"), QString(), QString(), QString(),
                                  QString(), QString(), QString(), QStringLiteral("s.TEP"),
                                  idExame(i)}))
            return false;
    }
    return pac.flush() && exa.flush() && tre.flush();
}

QString folderOf(const QString &id)
{
    return QDir(platform::bytes::fieldToQString(ConfigRecord.InboxDir))
        .filePath(id.leftJustified(20, u'-'));
}

bool complete(const QString &id)
{
    QString error;
    return platform::fs::atomicWriteFile(QDir(folderOf(id)).filePath(QStringLiteral("OK.TXT")),
                                         id.leftJustified(20, u'-').toLatin1(), &error);
}

// A folder with one stretch of exam id for patient i.
bool putStretch(const QString &id, int patient)
{
    TExamHeader h {};
    platform::bytes::setField(h.PatientName, patientName(patient).toStdString());
    platform::bytes::setField(h.BirthDate, "05/03/1950");
    platform::bytes::setField(h.ExamDate, "020124");
    platform::bytes::setField(h.ExamTime, "10:15");
    platform::bytes::setField(h.StretchTitle, "ECG");
    platform::bytes::setField(h.IdExame, id.toStdString());
    if (!QDir().mkpath(folderOf(id)))
        return false;
    QString error;
    const QByteArray image = store::buildStretchImage(h, SampleRing, 0);
    return platform::fs::atomicWriteFile(QDir(folderOf(id)).filePath(QStringLiteral("s.TEP")),
                                         image, &error)
        && complete(id);
}

// A folder with the signed report of exam i (of patient i) that the store holds.
bool putReport(int i)
{
    TReportRecord r {};
    platform::bytes::setField(r.PatientName, patientName(i).toStdString());
    platform::bytes::setField(r.BirthDate, "05/03/1950");
    platform::bytes::setField(r.IdExame, idExame(i).toStdString());
    platform::bytes::setField(r.ExamNumber, "12/34");
    platform::bytes::setField(r.Responsible, "DR. CARLOS");
    platform::bytes::setField(r.Conclusions, "Ritmo sinusal.");
    if (!QDir().mkpath(folderOf(idExame(i))))
        return false;
    QString error;
    return platform::fs::atomicWriteFile(
               QDir(folderOf(idExame(i))).filePath(QStringLiteral("L.REP")),
               QByteArray(reinterpret_cast<const char *>(&r), sizeof r), &error)
        && complete(idExame(i));
}

QString newId(int f)
{
    return QStringLiteral("2402%1NEW").arg(f, 8, 10, QLatin1Char('0'));
}

// The timed folders of one round: new exams of patients spread over the store, a re-sent
// stretch of an exam the store holds and the report of another.
bool putFolders(int exams, int round)
{
    for (int f = 0; f < Folders; ++f) {
        if (!putStretch(newId(round * Folders + f), 1 + f * (exams / Folders) + round))
            return false;
    }
    return putStretch(idExame(2 + 2 * round), 2 + 2 * round) && putReport(3 + 2 * round);
}

struct Figure
{
    double wallMs = 0;
    double cpuMs = 0;
};

struct Run
{
    Figure first; // the first folder of the run
    std::vector<Figure> rounds; // the timed folders of each round, per folder
    Figure lookupAfterTwo; // the next patient lookup after another process appended two rows
};

std::optional<Figure> timedImport(const store::StoreTables &tables, int expected)
{
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    const exchange::InboxImportResult result = exchange::ImportInbox(tables, {});
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    const double cpuMs = (cpuSeconds() - cpu0) * 1000.0;
    if (result.failed || result.foldersTaken != expected) {
        std::fprintf(stderr, "import: %d folders of %d, %s\n", result.foldersTaken, expected,
                     qPrintable(result.error));
        return std::nullopt;
    }
    return Figure {wallMs, cpuMs};
}

// One store of exams with its tables open; the two stores take turns.
struct Store
{
    int exams = 0;
    QTemporaryDir dir;
    Cursor pac, exa, tre;
    Run run;

    // Makes this store the one the program works on (its data root and settings).
    void select()
    {
        qputenv("TALMO_ROOT", dir.path().toLocal8Bit());
        LoadConfigRecord(dir.path());
        ConfigRecord.TelemedMode = 1;
        ConfigRecord.ReportingCentre = 0;
    }
    store::StoreTables tables() { return {pac, exa, tre}; }
};

// Fills the store, opens its tables and imports the first folder of the run.
bool prepare(Store &s)
{
    s.select();
    QString error;
    if (!platform::fs::createDataRootFolders(&error) || !fill(s.exams))
        return false;
    store::setUpPacientes(s.pac);
    store::setUpExames(s.exa);
    store::setUpTrechos(s.tre);
    for (Cursor *c : {&s.pac, &s.exa, &s.tre}) {
        c->setDatabaseFolder(dados());
        if (!c->open())
            return false;
    }
    // The first folder of the run: a new exam of the last patient.
    if (!putStretch(QStringLiteral("2402FIRST000000"), s.exams))
        return false;
    const auto first = timedImport(s.tables(), 1);
    if (!first)
        return false;
    s.run.first = *first;
    return true;
}

bool timedRound(Store &s, int round)
{
    s.select();
    if (!putFolders(s.exams, round))
        return false;
    const auto timed = timedImport(s.tables(), Timed);
    if (!timed)
        return false;
    s.run.rounds.push_back({timed->wallMs / Timed, timed->cpuMs / Timed});
    return true;
}

// Another station appends two patients; then the next lookup of a patient.
bool lookupAfterTwo(Store &s, const QString &self)
{
    s.select();
    QProcess other;
    other.start(self, {QStringLiteral("--append-two"), dados()});
    if (!other.waitForFinished(60000) || other.exitCode() != 0) {
        std::fprintf(stderr, "the appending process failed: %s\n",
                     other.readAllStandardError().constData());
        return false;
    }
    TExamHeader h {};
    platform::bytes::setField(h.PatientName, patientName(s.exams / 2).toStdString());
    platform::bytes::setField(h.BirthDate, "05/03/1950");
    QString error;
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    const auto found = store::FindPatient(s.pac, h, store::PatientLookup::NameAndBirthDate, &error);
    s.run.lookupAfterTwo = {double(wall.nsecsElapsed()) / 1e6, (cpuSeconds() - cpu0) * 1000.0};
    if (!found || *found != s.exams / 2) {
        std::fprintf(stderr, "the lookup after two appends failed: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int appendTwo(const QString &folder)
{
    Cursor pac;
    store::setUpPacientes(pac);
    pac.setDatabaseFolder(folder);
    if (!pac.open())
        return 1;
    for (const char *name : {"OUTRA ESTACAO UM", "OUTRA ESTACAO DOIS"}) {
        qint64 key = 0;
        if (!pac.appendWithNextKey(QStringLiteral("IdPaciente"), &key)
            || !pac.setFieldText(QStringLiteral("Nome"), QString::fromLatin1(name))
            || !pac.post()) {
            std::fprintf(stderr, "%s\n", qPrintable(pac.lastError()));
            return 1;
        }
    }
    return pac.flush() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--append-two") == 0)
        return appendTwo(QString::fromLocal8Bit(argv[2]));
    const QString self = QCoreApplication::applicationFilePath();
    const std::string loadBefore = loadAverage();
    Store smallStore, largeStore;
    smallStore.exams = 1000;
    largeStore.exams = 100000;
    bool ok = prepare(smallStore) && prepare(largeStore);
    // The two stores in alternating rounds (small first in even rounds, large first in odd
    // ones), so a change of the machine's speed strikes both alike; each round's pair gives a
    // ratio, and the figure is their median.
    std::vector<double> wallRatios, cpuRatios;
    for (int round = 0; ok && round < Rounds; ++round) {
        Store &a = round % 2 == 0 ? smallStore : largeStore;
        Store &b = round % 2 == 0 ? largeStore : smallStore;
        ok = timedRound(a, round) && timedRound(b, round);
        if (ok) {
            const Figure &s = smallStore.run.rounds.back(), &l = largeStore.run.rounds.back();
            wallRatios.push_back(l.wallMs / s.wallMs);
            cpuRatios.push_back(l.cpuMs / s.cpuMs);
        }
    }
    ok = ok && lookupAfterTwo(smallStore, self) && lookupAfterTwo(largeStore, self);
    if (!ok) {
        std::fprintf(stderr, "inbox_import_bench: the stores could not be made or imported\n");
        return 1;
    }
    const Run *small = &smallStore.run, *large = &largeStore.run;
    const auto perFolder = [](const Run &r, double Figure::*of) {
        std::vector<double> v;
        for (const Figure &f : r.rounds)
            v.push_back(f.*of);
        return median(v);
    };
    std::printf("load average before: %s\n", loadBefore.c_str());
    std::printf("inbox import, %d folders of one stretch each, a re-sent stretch and a returning "
                "report (every exam with its stretch row), %d alternating rounds of the two "
                "stores\n",
                Folders, Rounds);
    std::printf("  1000 exams:   %8.2f ms per folder (CPU %8.2f ms), median round\n",
                perFolder(*small, &Figure::wallMs), perFolder(*small, &Figure::cpuMs));
    std::printf("  100000 exams: %8.2f ms per folder (CPU %8.2f ms), median round\n",
                perFolder(*large, &Figure::wallMs), perFolder(*large, &Figure::cpuMs));
    std::string each;
    for (const double r : cpuRatios) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.2f", each.empty() ? "" : " ", r);
        each += text;
    }
    const double cpuRatio = median(cpuRatios);
    std::printf("  ratio 100000 / 1000, median of the rounds' pairs: %.2f wall, %.2f CPU (pairs' "
                "CPU ratios %s) (target: CPU at most 1.5: %s; 1: lookups independent of the "
                "size, 100: a scan per lookup)\n",
                median(wallRatios), cpuRatio, each.c_str(), cpuRatio <= 1.5 ? "met" : "NOT met");
    const auto once
        = [&](const Run &r) { return (r.first.cpuMs - perFolder(r, &Figure::cpuMs)) / 1000.0; };
    std::printf("  first folder of a run: 1000 exams %.2f ms (CPU %.2f), 100000 exams %.2f ms "
                "(CPU %.2f)\n",
                small->first.wallMs, small->first.cpuMs, large->first.wallMs, large->first.cpuMs);
    std::printf("  first import's one-time cost at 100000 patients (first folder less a steady "
                "one, CPU): %.3f s (target: at most 0.15 s: %s); at 1000: %.3f s\n",
                once(*large), once(*large) <= 0.15 ? "met" : "NOT met", once(*small));
    std::printf("  patient lookup after another process appended two patients: 1000 %.2f ms "
                "(CPU %.2f), 100000 %.2f ms (CPU %.2f) (target: at most 20 ms at 100000: %s)\n",
                small->lookupAfterTwo.wallMs, small->lookupAfterTwo.cpuMs,
                large->lookupAfterTwo.wallMs, large->lookupAfterTwo.cpuMs,
                large->lookupAfterTwo.wallMs <= 20 ? "met" : "NOT met");
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
