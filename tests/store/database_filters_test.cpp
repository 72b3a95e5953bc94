// The filter texts the windows build (patient search, exam list status buttons and filter line,
// previous exams, login and user registry), exactly as they build them, against fixture tables.
#include "store/database_tables.h"
#include "store/list_filters.h"

#include <QTemporaryDir>

#include <set>

#include <gtest/gtest.h>

using platform::dbase::Cursor;

namespace {

// Fixture shared by the tests in this group: three tables in a temporary folder, filled with rows
// whose ids the expected sets refer to. Each test builds its own, so a filter or row position left
// on a cursor can't reach the next test. The folder is declared before the cursors because members
// are destroyed in reverse order, so the cursors go before their files are removed.
struct Tables
{
    QTemporaryDir dir;
    Cursor tbPacientes, tbExames, tbUsers;

    Tables()
    {
        // The column definitions and the folder have to be on each cursor before createTable, and
        // the files have to exist before open.
        store::setUpPacientes(tbPacientes);
        store::setUpExames(tbExames);
        store::setUpUsers(tbUsers);
        for (Cursor *c : {&tbPacientes, &tbExames, &tbUsers}) {
            c->setDatabaseFolder(dir.path());
            EXPECT_TRUE(c->createTable());
            EXPECT_TRUE(c->open());
        }
        struct P
        {
            int id;
            const char *nome, *sobrenome, *rg, *cpf, *ident1;
        };
        // Ids 1, 2 and 4 share the prefix MAR in mixed case, 3 carries an apostrophe, and 5 has
        // only a name, so its blank columns must stay out of every prefix search below.
        const P patients[] = {
            {1, "MARIA SILVA", "SILVA", "123", "999", "A1"},
            {2, "maria souza", "SOUZA", "124", "", "A2"},
            {3, "D'AVILA JOSE", "D'AVILA", "555", "", ""},
            {4, "MARCOS", "SILVEIRA", "", "998", ""},
            {5, "ANA", "", "", "", ""},
        };
        for (const P &p : patients)
            EXPECT_TRUE(tbPacientes.appendRecord(
                {p.id, QString::fromUtf8(p.nome), QString::fromUtf8(p.sobrenome),
                 QString::fromUtf8(p.rg), QString::fromUtf8(p.cpf), QString::fromUtf8(p.ident1)}));
        struct E
        {
            const char *id, *n, *indicacao, *data, *responsav;
            int pac;
            QVariant estado;
            const char *origem;
        };
        // Exams 1 and 3 sit exactly on the bounds of the March range used below, 5 is one day
        // before it, 4 one day after, and 6 has no date. Exam 3 has only blanks in RESPONSAV and
        // must count as empty. Exam 6 has a null ESTADO, which must still satisfy ESTADO <> 5555.
        const E exams[] = {
            {"202403011000LOCAL001", "1", "DR. D'AVILA", "01/03/24", "DR HOUSE", 1, 0, "LOCAL001"},
            {"202403051000LOCAL001", "2", "DR. SILVA", "05/03/24", "", 1, 2, "LOCAL001"},
            {"202403311000CENTRO", "3", "dr. d'avila jr", "31/03/24", "   ", 2, 0x8002, "CENTRO"},
            {"202404011000LOCAL002", "4", "DR. D'AVILA", "01/04/24", "DR WHO", 2, 5555, "LOCAL002"},
            {"202402291000LOCAL001", "5", "", "29/02/24", "DR X", 3, 4, "LOCAL001"},
            {"202403151000LOCAL001", "6", "DRA. MARIA", "", "", 3, QVariant(), "LOCAL001"},
        };
        for (const E &e : exams) {
            // Filled field by field, since appendRecord takes its values by column position and
            // these are not the leading columns of the table.
            EXPECT_TRUE(tbExames.append());
            tbExames.setFieldText(QStringLiteral("IdExame"), QString::fromLatin1(e.id));
            tbExames.setFieldText(QStringLiteral("EXAME_N"), QString::fromLatin1(e.n));
            tbExames.setFieldText(QStringLiteral("INDICACAO"), QString::fromLatin1(e.indicacao));
            // The text is parsed as a date, so the result is checked; the empty text of exam 6
            // must be accepted too and leaves the date blank.
            EXPECT_TRUE(tbExames.setFieldText(QStringLiteral("DATA"), QString::fromLatin1(e.data)));
            tbExames.setFieldText(QStringLiteral("RESPONSAV"), QString::fromLatin1(e.responsav));
            tbExames.setFieldInt(QStringLiteral("IdPaciente"), e.pac);
            // Passed as a variant so that exam 6 can store a null, which setFieldInt could not
            // express.
            tbExames.setFieldValue(QStringLiteral("ESTADO"), e.estado);
            tbExames.setFieldText(QStringLiteral("ORIGEM"), QString::fromLatin1(e.origem));
            EXPECT_TRUE(tbExames.post()) << tbExames.lastError().toStdString();
        }
        for (const char *code : {"ADMIN", "Maria", "O'NEIL", "A*"})
            EXPECT_TRUE(tbUsers.appendRecord({QString::fromLatin1(code), QStringLiteral("nome")}));
    }
};

// Applies a filter and collects one column of the rows that pass. A set drops order and repeats,
// so the column has to identify the row. The filter stays on the cursor afterwards, and the next
// call replaces it.
std::set<QString> rows(Cursor &c, const QString &filter, const QString &column)
{
    EXPECT_TRUE(c.setFilter(filter)) << c.lastError().toStdString();
    EXPECT_TRUE(c.setFiltered(true));
    std::set<QString> out;
    for (c.first(); !c.eof(); c.next())
        out.insert(c.fieldText(column));
    return out;
}

// The windows' own way of putting typed text into a filter: quotes doubled.
QString quoted(QString text)
{
    // d'avila becomes d''avila; a single quote left as it is would end the literal early.
    return text.replace(QLatin1Char('\''), QStringLiteral("''"));
}

// The OR needs its own parentheses because AND binds tighter: without them exam 4 could only be
// excluded from the NULL half. Of the fixture rows 2, 3 and 6 pass.
const QString SemLaudo
    = QStringLiteral("(Responsav = '' OR Responsav = NULL) AND (ESTADO <> 5555)");
// Exact counterpart of SemLaudo: its rows 1 and 5, together with 2, 3 and 6, are the five exams
// whose state is not 5555.
const QString ComLaudo
    = QStringLiteral("(Responsav <> '' AND Responsav <> NULL) AND (ESTADO <> 5555)");

} // namespace

TEST(DatabaseFilters, ExamListFilters)
{
    Tables t;
    // Starts with AND so it can be appended to any condition. The typed text is lower case while
    // exam 1 is stored in capitals, so the prefix match must ignore case. Exam 4 has the same
    // referrer and is held back only by the state condition.
    const QString referrer = QStringLiteral(" AND (Indicacao = '")
        + quoted(QStringLiteral("dr. d'avila")) + QStringLiteral("*')");
    // Both bounds are inclusive, and there is no space between the closing parenthesis and the
    // second AND, which the parser has to accept. The years here have four digits while the rows
    // were entered with two.
    const QString range = QStringLiteral(" AND (Data >= '") + QStringLiteral("01/03/2024")
        + QStringLiteral("')AND (Data <= '") + QStringLiteral("31/03/2024") + QStringLiteral("')");
    struct Case
    {
        QString filter;
        std::set<QString> expected;
    };
    // The longest case, traced: SemLaudo leaves 2, 3 and 6, all three referrers start with DR,
    // LOCAL* drops 3 because its origin is CENTRO, and the range drops 6 for want of a date,
    // leaving 2.
    const Case cases[] = {
        {QStringLiteral("ESTADO <> 5555"), {"1", "2", "3", "5", "6"}},
        {SemLaudo, {"2", "3", "6"}},
        {ComLaudo, {"1", "5"}},
        {QStringLiteral("ESTADO = 5555"), {"4"}},
        {QStringLiteral("(ESTADO <> 5555)") + referrer, {"1", "3"}},
        {QStringLiteral("(ESTADO = 5555)") + QStringLiteral(" AND (ORIGEM = '")
             + quoted(QStringLiteral("loc")) + QStringLiteral("*')"),
         {"4"}},
        {QStringLiteral("(ESTADO <> 5555)") + QStringLiteral(" AND (ORIGEM = 'LOCAL001*')"),
         {"1", "2", "5", "6"}},
        {QStringLiteral("(ESTADO <> 5555)") + range, {"1", "2", "3"}},
        {SemLaudo + QStringLiteral(" AND (Indicacao = 'DR*')")
             + QStringLiteral(" AND (ORIGEM = 'LOCAL*')") + range,
         {"2"}},
        {ComLaudo + referrer + range, {"1"}},
        {QStringLiteral("Responsav = '' OR Responsav = NULL"), {"2", "3", "6"}},
    };
    // An index order is active for all cases, so filtering is tested together with ordering. The
    // fixture never fills OrdenaDesc, and rows with equal keys must all still be visited.
    t.tbExames.setIndexFieldNames(QStringLiteral("OrdenaDesc"));
    for (const Case &k : cases)
        EXPECT_EQ(rows(t.tbExames, k.filter, QStringLiteral("EXAME_N")), k.expected)
            << k.filter.toStdString();

    // A date mask only partly typed is refused with a clear error; the list stays as it was.
    const QString before = t.tbExames.filter();
    EXPECT_FALSE(t.tbExames.setFilter(
        QStringLiteral("(ESTADO <> 5555) AND (Data >= '12/  /2024')AND (Data <= '31/03/2024')")));
    EXPECT_TRUE(t.tbExames.lastError().contains(QLatin1String("not a date")));
    EXPECT_EQ(t.tbExames.filter(), before);
}

TEST(DatabaseFilters, PreviousExamsAreTheDetailRowsWithoutExternals)
{
    Tables t;
    Cursor own; // the previous-exams window's own exams, a detail of the main patients cursor
    store::setUpExames(own);
    own.setDatabaseFolder(t.dir.path());
    ASSERT_TRUE(own.open());
    // Ties the visible rows to the master's current IdPaciente. The filter set next narrows that
    // selection further and does not replace it.
    ASSERT_TRUE(own.setMaster(&t.tbPacientes, QStringLiteral("IdPaciente")));
    ASSERT_TRUE(own.setFilter(QStringLiteral("ESTADO <> 5555")));
    ASSERT_TRUE(own.setFiltered(true));
    struct Case
    {
        int patient;
        std::set<QString> expected;
    };
    // Patient 2 owns exams 3 and 4, but 4 is in state 5555, so only 3 remains. Patient 5 has no
    // exams, and the walk must then be at its end straight after first().
    for (const Case &k :
         {Case {1, {"1", "2"}}, Case {2, {"3"}}, Case {3, {"5", "6"}}, Case {5, {}}}) {
        // Moving the master is all that is done here; the detail cursor has to follow by itself
        // when first() is called on it.
        ASSERT_TRUE(t.tbPacientes.locate(QStringLiteral("IdPaciente"), k.patient, false));
        std::set<QString> got;
        for (own.first(); !own.eof(); own.next())
            got.insert(own.fieldText(QStringLiteral("EXAME_N")));
        EXPECT_EQ(got, k.expected) << k.patient;
    }
}

TEST(DatabaseFilters, PatientSearch)
{
    Tables t;
    // Quotes are doubled before the asterisk is added, so d'av gives Nome = 'd''av*'.
    auto prefix = [](const char *field, const char *typed) {
        return QString::fromLatin1(field) + QStringLiteral(" = '")
            + quoted(QString::fromUtf8(typed)) + QStringLiteral("*'");
    };
    struct Case
    {
        QString filter;
        std::set<QString> expected;
    };
    // Two conditions narrow each other: maria alone would give 1 and 2, and the surname so leaves
    // 2. In the last case the typed quotes are doubled, so the whole text stays one literal that
    // no name begins with, and its OR is never read as an operator.
    const Case cases[] = {
        {prefix("Nome", "mar"), {"1", "2", "4"}},
        {prefix("Sobrenome", "sil"), {"1", "4"}},
        {prefix("Nome", "maria") + QStringLiteral(" AND ") + prefix("Sobrenome", "so"), {"2"}},
        {prefix("RG", "12"), {"1", "2"}},
        {prefix("CPF", "99"), {"1", "4"}},
        {prefix("Ident1", "a"), {"1", "2"}},
        {prefix("Nome", "d'av"), {"3"}},
        {prefix("Nome", "x'; OR Nome = '"), {}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(rows(t.tbPacientes, k.filter, QStringLiteral("IdPaciente")), k.expected)
            << k.filter.toStdString();
    // The engine's own literal helper gives the same texts.
    EXPECT_EQ(QStringLiteral("Nome = ")
                  + platform::dbase::filterPrefixLiteral(QStringLiteral("d'av")),
              prefix("Nome", "d'av"));
}

TEST(DatabaseFilters, UserCodes)
{
    Tables t;
    // Uses the whole-value literal, not the prefix one. With a prefix match A* would also bring
    // back ADMIN. Case is still ignored, so admin finds ADMIN.
    auto code = [](const char *typed) {
        return QStringLiteral("CodUser = ")
            + platform::dbase::filterLiteral(QString::fromLatin1(typed));
    };
    struct Case
    {
        QString filter;
        std::set<QString> expected;
    };
    const Case cases[] = {
        {code("admin"), {"ADMIN"}}, {code("MARIA"), {"Maria"}}, {code("o'neil"), {"O'NEIL"}},
        {code("A*"), {"A*"}}, // a typed asterisk stays a value: no prefix match
        {code("nobody"), {}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(rows(t.tbUsers, k.filter, QStringLiteral("CodUser")), k.expected)
            << k.filter.toStdString();
}

TEST(DatabaseFilters, TheListFilterBuildersRunOnTheEngine)
{
    Tables t;
    struct Case
    {
        QString filter;
        std::set<QString> expected;
    };
    const Case exams[] = {
        {StatusButtonFilter(ExamStatusButton::SemLaudo), {"2", "3", "6"}},
        {StatusButtonFilter(ExamStatusButton::Externos), {"4"}},
        {FilterLine(ExamStatusButton::Todos, QStringLiteral("dr. d'avila"), QString()), {"1", "3"}},
        {FilterLine(ExamStatusButton::SemLaudo, QStringLiteral("DR"), QStringLiteral("LOCAL"), true,
                    QStringLiteral("01/03/2024"), QStringLiteral("31/03/2024")),
         {"2"}},
    };
    for (const Case &k : exams)
        EXPECT_EQ(rows(t.tbExames, k.filter, QStringLiteral("EXAME_N")), k.expected)
            << k.filter.toStdString();
    // Only two fields are filled, so the builder has to join those two and let the untouched ones
    // add no restriction.
    PatientSearch s;
    s.name = QStringLiteral("maria");
    s.surname = QStringLiteral("so");
    EXPECT_EQ(rows(t.tbPacientes, PatientFilter(s), QStringLiteral("IdPaciente")),
              std::set<QString> {"2"});
}
