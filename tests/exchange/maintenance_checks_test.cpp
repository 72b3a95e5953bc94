// The centre's check for exams awaiting a report: the answer follows every change of the rows
// and belongs to the table it was asked of.
#include "exchange/maintenance_checks.h"

#include "tests/exchange/store_tables_fixture.h"

#include <gtest/gtest.h>

using platform::dbase::Cursor;

namespace {

bool appendExam(Cursor &exams, const QString &id, const QString &responsible)
{
    return exams.append() && exams.setFieldText(QStringLiteral("IdExame"), id)
        && exams.setFieldInt(QStringLiteral("IdPaciente"), 1)
        && exams.setFieldText(QStringLiteral("RESPONSAV"), responsible) && exams.post();
}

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
    ASSERT_TRUE(exames.locate(QStringLiteral("IdExame"), QStringLiteral("E2"), false));
    ASSERT_TRUE(exames.edit());
    ASSERT_TRUE(exames.setFieldText(QStringLiteral("RESPONSAV"), QStringLiteral("DR. RUI")));
    ASSERT_TRUE(exames.post());
    EXPECT_EQ(awaiting(exames), false) << "the exam was reported";
    // The list's own filter and position change nothing.
    ASSERT_TRUE(exames.setFilter(QStringLiteral("IdExame = 'E1'")));
    ASSERT_TRUE(exames.setFiltered(true));
    ASSERT_TRUE(exames.remove());
    ASSERT_TRUE(appendExam(exames, QStringLiteral("E3"), QString()));
    EXPECT_EQ(awaiting(exames), true);

    // Another store's table, asked in turn: each its own answer.
    testsupport::TempRoot other;
    Cursor otherPacientes, otherExames, otherTrechos;
    ASSERT_TRUE(
        exchangetest::openEmptyStoreTables(other, otherPacientes, otherExames, otherTrechos));
    ASSERT_TRUE(appendExam(otherExames, QStringLiteral("F1"), QStringLiteral("DR. ANA")));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(awaiting(otherExames), false);
        EXPECT_EQ(awaiting(exames), true);
    }
}

} // namespace
