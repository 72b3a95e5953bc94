// The centre's check for exams awaiting a report: the answer follows every change of the rows
// and belongs to the table it was asked of.
#include "exchange/maintenance_checks.h"

#include "tests/exchange/store_tables_fixture.h"

#include <QProcess>

#include <gtest/gtest.h>

using platform::dbase::Cursor;

namespace {

// The steps are chained with &&, so the first one that fails ends the append and gives false, and
// post runs only after all three fields are set. An empty responsible makes an exam that awaits
// its report; any name used here makes a reported one. The exams all carry patient 1, though no
// patient row is added for it.
bool appendExam(Cursor &exams, const QString &id, const QString &responsible)
{
    return exams.append() && exams.setFieldText(QStringLiteral("IdExame"), id)
        && exams.setFieldInt(QStringLiteral("IdPaciente"), 1)
        && exams.setFieldText(QStringLiteral("RESPONSAV"), responsible) && exams.post();
}

// Hands back the optional itself, so a failed check cannot pass for "none awaiting": an empty
// optional equals neither true nor false. The failure is recorded with its error text and the test
// goes on.
std::optional<bool> awaiting(const Cursor &exams)
{
    QString error;
    const auto answer = exchange::ExamsAwaitReport(exams, &error);
    EXPECT_TRUE(answer) << error.toStdString();
    return answer;
}

TEST(MaintenanceChecks, TheAwaitingReportAnswerFollowsTheRows)
{
    testsupport::TempRoot root;
    Cursor pacientes, exames, trechos;
    ASSERT_TRUE(exchangetest::openEmptyStoreTables(root, pacientes, exames, trechos));
    EXPECT_EQ(awaiting(exames), false) << "no exam";
    ASSERT_TRUE(appendExam(exames, QStringLiteral("E1"), QStringLiteral("DR. ANA")));
    EXPECT_EQ(awaiting(exames), false);
    EXPECT_EQ(awaiting(exames), false) << "asked again unchanged";
    ASSERT_TRUE(appendExam(exames, QStringLiteral("E2"), QString()));
    EXPECT_EQ(awaiting(exames), true);
    EXPECT_EQ(awaiting(exames), true);
    // The edit below changes the current row, so E2 has to be the current one first.
    ASSERT_TRUE(exames.locate(QStringLiteral("IdExame"), QStringLiteral("E2"), false));
    ASSERT_TRUE(exames.edit());
    ASSERT_TRUE(exames.setFieldText(QStringLiteral("RESPONSAV"), QStringLiteral("DR. RUI")));
    ASSERT_TRUE(exames.post());
    EXPECT_EQ(awaiting(exames), false) << "the exam was reported";
    // The list's own filter and position change nothing.
    ASSERT_TRUE(exames.setFilter(QStringLiteral("IdExame = 'E1'")));
    ASSERT_TRUE(exames.setFiltered(true));
    ASSERT_TRUE(exames.remove());
    // E3 lies outside the filter on E1, and E2 already has its report, so the answer can be true
    // only if the check looks past the filter.
    ASSERT_TRUE(appendExam(exames, QStringLiteral("E3"), QString()));
    EXPECT_EQ(awaiting(exames), true);

    // Another store's table, asked in turn: each its own answer.
    testsupport::TempRoot other;
    Cursor otherPacientes, otherExames, otherTrechos;
    ASSERT_TRUE(
        exchangetest::openEmptyStoreTables(other, otherPacientes, otherExames, otherTrechos));
    ASSERT_TRUE(appendExam(otherExames, QStringLiteral("F1"), QStringLiteral("DR. ANA")));
    // The second round asks each table again right after the other, so an answer remembered
    // without its table would show up here.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(awaiting(otherExames), false);
        EXPECT_EQ(awaiting(exames), true);
    }
}

// Another station reports, reopens and deletes exams between two looks, one write or several
// at a time: the answer follows each, from the rows the table reads in.
TEST(MaintenanceChecks, TheAwaitingReportAnswerFollowsAnotherStationsWrites)
{
    testsupport::TempRoot root;
    Cursor pacientes, exames, trechos;
    ASSERT_TRUE(exchangetest::openEmptyStoreTables(root, pacientes, exames, trechos));
    // All three exams start as reported, so a later true comes from the other station's writes.
    for (const char *id : {"E1", "E2", "E3"})
        ASSERT_TRUE(appendExam(exames, QString::fromLatin1(id), QStringLiteral("DR. ANA")));
    EXPECT_EQ(awaiting(exames), false);
    // Each entry is an exam id and its new responsible: empty reopens the exam, "-" deletes it.
    // Every write gets its own process, waited for before the next starts, so the writes land in
    // list order.
    const auto station = [&](const QList<QStringList> &writes) {
        for (const QStringList &args : writes) {
            QProcess worker;
            worker.start(QStringLiteral(DBASE_WORKER),
                         QStringList {QStringLiteral("exam"), exames.databaseFolder()} + args);
            if (!worker.waitForFinished(60000) || worker.exitCode() != 0)
                return ::testing::AssertionFailure() << args.join(u' ').toStdString() << ": "
                                                     << worker.readAllStandardError().toStdString();
        }
        return ::testing::AssertionSuccess();
    };
    // The cases build on each other's rows, so their order matters. The third leaves E1 and E2
    // reported and E3 empty, hence true; deleting E3 in the fourth turns that to false.
    const struct
    {
        const char *what;
        QList<QStringList> writes;
        bool awaiting;
    } cases[] = {
        {"one exam reopened", {{"E2", ""}}, true},
        {"and reported again", {{"E2", "DR. RUI"}}, false},
        {"two reopened, one of them reported", {{"E1", ""}, {"E3", ""}, {"E1", "DR. RUI"}}, true},
        {"the one awaiting deleted", {{"E3", "-"}}, false},
        {"the others reopened and reported",
         {{"E1", ""}, {"E2", ""}, {"E1", "X"}, {"E2", "Y"}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A failed write ends the test, since the later cases count on the rows it should have
        // left.
        ASSERT_TRUE(station(c.writes));
        EXPECT_EQ(awaiting(exames), c.awaiting);
        EXPECT_EQ(awaiting(exames), c.awaiting) << "asked again unchanged";
    }
}

} // namespace
