// The exam and stretch rows of a key, found through the tables' indexes: which of a key's rows
// each search takes, whatever the cursor's order, record numbers, case or an own filter.
#include "store/exam_rows.h"

#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "store/database_tables.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::dbase::Cursor;

namespace {

// A fresh pair of exam and stretch tables in a temporary folder, created, opened and filled by the
// constructor. The folder is declared before the cursors, so it is destroyed after them and is
// still there when they go.
struct Store
{
    QTemporaryDir dir;
    Cursor exa, tre;
    Store()
    {
        store::setUpExames(exa);
        store::setUpTrechos(tre);
        for (Cursor *c : {&exa, &tre}) {
            c->setDatabaseFolder(dir.path());
            EXPECT_TRUE(c->createTable());
            EXPECT_TRUE(c->open());
        }
        // Rows of X1 in file order: patient 5, none (0), 2 and null; X2 of patient 2; each
        // row's EXAME_N names it.
        const struct
        {
            const char *id;
            QVariant patient;
            const char *number;
        } rows[] = {{"X1", 5, "A"},
                    {"x1", 0, "B"},
                    {"X1", 2, "C"},
                    {"X1", QVariant(), "D"},
                    {"X2", 2, "E"}};
        for (const auto &r : rows) {
            EXPECT_TRUE(exa.append());
            EXPECT_TRUE(exa.setFieldText(QStringLiteral("IdExame"), QString::fromLatin1(r.id)));
            EXPECT_TRUE(exa.setFieldValue(QStringLiteral("IdPaciente"), r.patient));
            EXPECT_TRUE(exa.setFieldText(QStringLiteral("EXAME_N"), QString::fromLatin1(r.number)));
            EXPECT_TRUE(exa.post());
        }
        // T2 of E1 occurs twice, the second time in lower case, so a search that ignores case has
        // two candidates and its choice can be checked.
        for (const auto &[title, exam] : {std::pair {"T1", "E1"}, std::pair {"T2", "E1"},
                                          std::pair {"T2", "E3"}, std::pair {"t2", "e1"}}) {
            // The values go in by position: title, ten empty columns, file name, exam key. A
            // column added to the schema before the key means changing the count of ten.
            QVariantList v {QString::fromLatin1(title)};
            for (int k = 0; k < 10; ++k)
                v << QString();
            // The file name keeps the case of the title, which makes T2.TEP and t2.TEP tell the
            // two similar rows apart.
            v << QStringLiteral("%1.TEP").arg(QString::fromLatin1(title))
              << QString::fromLatin1(exam);
            EXPECT_TRUE(tre.appendRecord(v));
        }
    }
};

// A header with nothing but the search values set; everything else stays zero.
TExamHeader key(const char *id, const char *title = "")
{
    TExamHeader h {};
    platform::bytes::setField(h.IdExame, id);
    platform::bytes::setField(h.StretchTitle, title);
    return h;
}

TEST(ExamRows, EachSearchTakesItsRowOfTheKey)
{
    // Patient 0 asks for no patient in particular. X1 then has rows of patient 5, 0, 2 and null to
    // choose from, and 2 wins as the lowest one set. A patient that is named must match: 7 finds
    // nothing in X1 rather than falling back to another row.
    const struct
    {
        const char *id;
        qint32 patient;
        const char *found; // the EXAME_N of the row found, "" for none
    } cases[] = {
        {"X1", 0, "C"}, // the lowest patient that is set, though a later record
        {"x1", 5, "A"}, {"X1", 2, "C"}, {"X1", 7, ""}, {"X2", 0, "E"},
        {"X2", 5, ""},  {"X3", 0, ""},  {"X", 0, ""}, // no partial key
    };
    for (const bool filtered : {false, true}) {
        // A new store for each pass, so that the filter of the second pass starts from untouched
        // cursors.
        Store s;
        if (filtered) {
            // An own cursor's filter left on hides no row from the search.
            ASSERT_TRUE(s.exa.setFilter(QStringLiteral("EXAME_N = 'B'")));
            ASSERT_TRUE(s.exa.setFiltered(true));
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.id) + " patient " + std::to_string(c.patient)
                         + (filtered ? " filtered" : ""));
            // Starts with a leftover text, because the search has to clear it. Finding no row is a
            // normal outcome and leaves the error empty too.
            QString error = QStringLiteral("stale");
            const bool found = store::locateExamRow(s.exa, key(c.id), c.patient, &error);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(found, *c.found != 0);
            if (found) {
                EXPECT_EQ(s.exa.fieldText(QStringLiteral("EXAME_N")), QString::fromLatin1(c.found));
            }
        }
    }
}

TEST(ExamRows, AFileTakesTheRowOfItsPatientOrTheOnlyOne)
{
    // A patient with a row of his own gets it. Otherwise a key with several rows, such as X1, is
    // reported as ambiguous, where the search above would pick the lowest patient. X2 has a single
    // row: patient 0 takes it, but patient 9 does not, since it belongs to patient 2, and that is
    // not ambiguous.
    const struct
    {
        const char *id;
        qint32 patient;
        const char *found;
        bool ambiguous;
    } cases[] = {
        {"X1", 5, "A", false}, {"x1", 2, "C", false}, {"X1", 0, "", true},  {"X1", 9, "", true},
        {"X2", 0, "E", false}, {"X2", 9, "", false},  {"X3", 0, "", false},
    };
    // One store serves all the cases, so each search also has to work from wherever the previous
    // one left the cursor.
    Store s;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " patient " + std::to_string(c.patient));
        // Begins as the opposite of what is expected, so a search that forgets to set it fails in
        // both directions.
        bool ambiguous = !c.ambiguous;
        QString error;
        const bool found
            = store::locateFileExamRow(s.exa, key(c.id), c.patient, &ambiguous, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(found, *c.found != 0);
        EXPECT_EQ(ambiguous, c.ambiguous);
        if (found) {
            EXPECT_EQ(s.exa.fieldText(QStringLiteral("EXAME_N")), QString::fromLatin1(c.found));
        }
    }
}

TEST(ExamRows, AStretchRowByExamAndTitleIgnoringCase)
{
    // Exam and title must match together: T1 exists under E1, yet asking for it under E2 finds
    // nothing.
    const struct
    {
        const char *id;
        const char *title;
        const char *found; // Arquivo of the row found, "" for none
    } cases[] = {
        {"E1", "T1", "T1.TEP"}, {"e1", "T2", "T2.TEP"}, // the first in the cursor's order
        {"E3", "t2", "T2.TEP"}, {"E1", "T3", ""},       {"E2", "T1", ""},
    };
    Store s;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.title);
        QString error;
        const bool found = store::locateStretchRow(s.tre, key(c.id, c.title), &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(found, *c.found != 0);
        if (found) {
            EXPECT_EQ(s.tre.fieldText(QStringLiteral("Arquivo")), QString::fromLatin1(c.found));
            // Both sides are upper-cased, since the row found may be spelled in another case than
            // the key.
            EXPECT_EQ(s.tre.fieldText(QStringLiteral("IdExame")).toUpper(),
                      QString::fromLatin1(c.id).toUpper());
        }
    }
}

} // namespace
