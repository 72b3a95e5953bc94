// Table engine figures: appending Pacientes rows, opening and walking the table against one
// plain read of its bytes, and the growth of locate, lookup, a prefix filter and master-detail
// re-ranging from 1000 to 100000 rows. Run in the release preset.
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "store/database_tables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using platform::dbase::Cursor;

namespace {

double seconds(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

// Best of a few runs, to keep one slow moment from the figure.
double best(int runs, const std::function<void()> &work)
{
    // Starts above any real time, so the first run replaces it. The work is really repeated, so
    // its side effects, such as additions to a counter, add up over the runs.
    double b = 1e30;
    for (int i = 0; i < runs; ++i)
        b = std::min(b, seconds(work));
    return b;
}

// The name depends on i alone, so the searches can rebuild the name of a row that fill wrote. The
// middle number scatters neighbouring rows in name order: 1 gives "JOSE 7919 1" and 13 gives
// "FRANCISCA 2944 13". The product fits an int up to i = 271181.
QString nameOf(int i)
{
    static const char *first[]
        = {"MARIA", "JOSE", "ANA", "JOAO", "ANTONIO", "FRANCISCA", "CARLOS", "PAULO"};
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromLatin1(first[i % 8]))
        .arg(i * 7919 % 100003)
        .arg(i);
}

// Creates both tables in dir and writes the given number of patients and as many exams. Only the
// patient appends are timed, and appendSeconds may be null. The first failing append ends the work
// and the result is false.
bool fill(const QString &dir, int rows, double *appendSeconds)
{
    Cursor pac, exa;
    store::setUpPacientes(pac);
    store::setUpExames(exa);
    pac.setDatabaseFolder(dir);
    exa.setDatabaseFolder(dir);
    if (!pac.createTable() || !exa.createTable() || !pac.open() || !exa.open())
        return false;
    bool ok = true;
    const double s = seconds([&] {
        for (int i = 0; i < rows && ok; ++i) {
            // Row i gets IdPaciente i + 1, so the keys run from 1 to rows without gaps; the
            // lookups and the exam keys below count on this.
            ok = pac.appendRecord({i + 1, nameOf(i), QStringLiteral("SOBRENOME"),
                                   QStringLiteral("RG%1").arg(i), QString(), QString(), QString(),
                                   QString(), QStringLiteral("F"), QStringLiteral("05/03/1950")});
        }
    });
    if (appendSeconds)
        *appendSeconds = s;
    // Exams: about one per patient, for the master-detail figures.
    for (int i = 0; i < rows && ok; ++i)
        ok = exa.appendRecord(
            {QStringLiteral("2024031414%1").arg(i, 8, 10, QLatin1Char('0')), QString::number(i)});
    if (ok) {
        // Patient keys for the exams: 1 .. rows.
        exa.close();
        // The exams were appended without a patient key, so a second cursor walks them and numbers
        // them 1, 2, 3 and so on, giving each patient one exam. The first cursor is closed before
        // this one opens the same table.
        Cursor e2;
        store::setUpExames(e2);
        e2.setDatabaseFolder(dir);
        e2.setIndexFieldNames(QString());
        ok = e2.open();
        int k = 0;
        for (e2.first(); ok && !e2.eof(); e2.next()) {
            ok = e2.edit() && e2.setFieldInt(QStringLiteral("IdPaciente"), ++k)
                && e2.setFieldInt(QStringLiteral("ESTADO"), 2) && e2.post();
        }
    }
    if (!ok)
        std::fprintf(stderr, "fill failed: %s %s\n", qPrintable(pac.lastError()),
                     qPrintable(exa.lastError()));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("dbase_bench\n");

    // Appending 100000 rows, and growth: 25000 against 100000.
    QTemporaryDir big;
    double append100k = 0, append25k = 0;
    {
        // The folder is declared before the cursor, so at the end of the block the cursor is
        // destroyed first and the folder is removed after it.
        QTemporaryDir small;
        Cursor pac;
        store::setUpPacientes(pac);
        pac.setDatabaseFolder(small.path());
        pac.createTable();
        pac.open();
        append25k = seconds([&] {
            for (int i = 0; i < 25000; ++i)
                pac.appendRecord({i + 1, nameOf(i)});
        });
    }
    if (!fill(big.path(), 100000, &append100k))
        return 1;
    // Four times the rows should take four times as long if an append costs the same at any table
    // size; a ratio well above 4 means that appends slow down as the table grows.
    std::printf("append 100000 Pacientes rows: %.2f s (%.0f rows/s); 25000 rows: %.2f s; "
                "ratio %.2f (linear: 4)\n",
                append100k, 100000 / append100k, append25k, append100k / append25k);

    // Opening and walking against one plain read.
    const QString path = big.filePath(QStringLiteral("Pacientes.dbf"));
    // Collects a result from the timed reads and searches, and the exit code depends on it, so the
    // compiler cannot drop that work as unused.
    qint64 sink = 0;
    const double plain = best(5, [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        sink += f.readAll().size();
    });
    double openOnly = 0;
    const double openWalk = best(5, [&] {
        // A closed table is kept for a cheap reopen: let go of it, so the file is read.
        platform::dbase::Table::dropParked(path);
        Cursor c;
        store::setUpPacientes(c);
        c.setDatabaseFolder(big.path());
        // The open is timed on its own inside the longer timing. Each run overwrites the figure,
        // so it holds the last run's open, while openWalk is the fastest run.
        openOnly = seconds([&] { c.open(); });
        for (c.first(); !c.eof(); c.next())
            sink += c.fieldInt(QStringLiteral("IdPaciente")).value_or(0);
    });
    // Unlike the runs above, these do not drop the parked table, so they time the cheap reopen of
    // a file that has not changed.
    const double reopen = best(5, [&] {
        Cursor c;
        store::setUpPacientes(c);
        c.setDatabaseFolder(big.path());
        c.open();
    });
    std::printf("plain read of %lld bytes: %.4f s; open: %.4f s (ratio %.1f); open and walk "
                "100000 rows: %.4f s (ratio %.1f, target <= 10; %.0f rows/s); reopen "
                "unchanged: %.6f s\n",
                (long long)QFile(path).size(), plain, openOnly, openOnly / plain, openWalk,
                openWalk / plain, 100000 / openWalk, reopen);

    // Growth from 1000 to 100000 rows.
    struct Figure
    {
        // Seconds for one operation, with one entry for each table size in the order of sizes; the
        // loop below fills the figures by their position in the array.
        const char *what;
        double cost[3];
    };
    Figure figures[] = {{"indexed locate (Nome)", {}},
                        {"lookup (IdPaciente -> Nome)", {}},
                        {"prefix filter on Nome", {}},
                        {"master-detail re-range", {}}};
    const int sizes[3] = {1000, 10000, 100000};
    for (int s = 0; s < 3; ++s) {
        QTemporaryDir tmp;
        // The largest size reuses the table already filled for the append figure, and its own
        // temporary folder stays empty.
        const QString dir = sizes[s] == 100000 ? big.path() : tmp.path();
        if (sizes[s] != 100000 && !fill(dir, sizes[s], nullptr))
            return 1;
        Cursor pac, exa;
        store::setUpPacientes(pac);
        store::setUpExames(exa);
        pac.setDatabaseFolder(dir);
        exa.setDatabaseFolder(dir);
        pac.open();
        exa.open();
        // The locate figure needs the table ordered by the field it searches.
        pac.setIndexFieldNames(QStringLiteral("Nome"));
        const int n = sizes[s];
        const int reps = 2000;
        figures[0].cost[s]
            = best(3,
                   [&] {
                       // Steps of 37 spread the searches over the table instead of asking for
                       // neighbours. With 1000 rows, i = 30 asks for row 110, and the 2000
                       // searches reach every row twice.
                       for (int i = 0; i < reps; ++i)
                           sink += pac.locate(QStringLiteral("Nome"), nameOf((i * 37) % n), true);
                   })
            / reps;
        figures[1].cost[s]
            = best(3,
                   [&] {
                       // The key lies between 1 and n, which fill wrote, so a row is found and the
                       // result can be dereferenced.
                       for (int i = 0; i < reps; ++i)
                           sink += pac.lookup(QStringLiteral("IdPaciente"), (i * 37) % n + 1,
                                              QStringLiteral("Nome"))
                                       ->size();
                   })
            / reps;
        // A filter not asked before each time: a view set aside would come back unread.
        int filterRound = 0;
        // The three runs ask for names beginning "MARIA 1", "MARIA 2" and "MARIA 3". This figure
        // is the cost of one whole filter and is not divided by reps.
        figures[2].cost[s] = best(3, [&] {
            pac.setFilter(QStringLiteral("Nome = 'MARIA %1*'").arg(1 + filterRound++ % 9));
            pac.setFiltered(true);
            sink += pac.rowCount();
            // Switching the filter off gives the next run, and the row moves further down, the
            // whole table again.
            pac.setFiltered(false);
        });
        pac.setIndexFieldNames(QStringLiteral("IdPaciente"));
        exa.setMaster(&pac, QStringLiteral("IdPaciente"));
        figures[3].cost[s] = best(3,
                                  [&] {
                                      for (int i = 0; i < reps; ++i) {
                                          // Each move of the master changes which exams belong to
                                          // it, and the row count then asks for that new range, so
                                          // one repetition covers both.
                                          pac.moveToRow((i * 37) % n);
                                          sink += exa.rowCount();
                                      }
                                  })
            / reps;
    }
    for (const Figure &f : figures) {
        // Costs are turned from seconds into microseconds. The last column compares tables 100
        // times apart in size: near 1 means the size hardly matters, near 100 means the cost grows
        // with the rows.
        std::printf("%-30s 1000: %9.2f us  10000: %9.2f us  100000: %9.2f us  "
                    "cost(100000)/cost(1000) = %.1f\n",
                    f.what, f.cost[0] * 1e6, f.cost[1] * 1e6, f.cost[2] * 1e6,
                    f.cost[2] / f.cost[0]);
    }
    std::printf("targets: locate and lookup <= 5; full filter scan about 100 (linear)\n");
    // The targets are only printed: a missed one does not change the exit code.
    return sink == 42 ? 2 : 0;
}
