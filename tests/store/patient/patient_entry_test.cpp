// The patient entry: the checks in the form's order, the duplicate check, the next key and the
// copies between a Pacientes row and the header.
#include "store/patient_entry.h"

#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "store/database_tables.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::bytes::fieldView;
using platform::bytes::setField;
using platform::dbase::Cursor;

namespace {

// Baseline that the checks accept; the tests spoil or replace single fields. The birth date has a
// four-digit year and the registration date a two-digit one. No identifier is marked as shown, so
// the header's identifiers stay untouched unless a test asks for them.
store::PatientEntry goodEntry()
{
    store::PatientEntry e;
    e.name = QStringLiteral("MARIA DA SILVA SOUZA");
    e.surname = QStringLiteral("SOUZA");
    e.rg = QStringLiteral("12.345.678-9");
    e.cpf = QStringLiteral("123.456.789-00");
    e.sex = QStringLiteral("Feminino");
    e.birthDate = QStringLiteral("05/03/1950");
    // Written as an escape, so the test does not depend on the encoding of the source; in the
    // header the letter becomes the single Latin-1 byte E3.
    e.city = QStringLiteral("S\u00e3o Paulo");
    e.state = QStringLiteral("SP");
    e.registrationDate = QStringLiteral("14/08/13");
    return e;
}

// A fresh Pacientes table in its own folder.
struct PatientsTable
{
    // Declared before the cursor, hence destroyed after it: the table goes out of use before its
    // folder is deleted.
    QTemporaryDir dir;
    Cursor tb;

    PatientsTable()
    {
        // The column definitions and the folder must be in place before createTable, which uses
        // both; open comes last because the file has to exist.
        store::setUpPacientes(tb);
        tb.setDatabaseFolder(dir.path());
        EXPECT_TRUE(tb.createTable()) << tb.lastError().toStdString();
        EXPECT_TRUE(tb.open()) << tb.lastError().toStdString();
    }

    // Appends one row with a key chosen by the test, and the new row is current afterwards. An
    // empty birth text leaves the column null. A failing ASSERT returns from this helper only, so
    // the calling test runs on, though it is marked as failed.
    void add(qint64 id, const char *name, const char *birth)
    {
        ASSERT_TRUE(tb.append());
        ASSERT_TRUE(tb.setFieldInt(QStringLiteral("IdPaciente"), id));
        ASSERT_TRUE(tb.setFieldText(QStringLiteral("Nome"), QString::fromLatin1(name)));
        if (*birth) {
            ASSERT_TRUE(
                tb.setFieldText(QStringLiteral("DataNascimento"), QString::fromLatin1(birth)));
        }
        ASSERT_TRUE(tb.post()) << tb.lastError().toStdString();
    }
};

} // namespace

TEST(PatientEntry, RefusalsInTheFormsOrder)
{
    using F = store::PatientField;
    // A fault applied to the good entry, with the message and the field the form should then point
    // to.
    struct Case
    {
        const char *what;
        void (*change)(store::PatientEntry &);
        int text;
        F field;
    };
    const Case cases[] = {
        {"empty name", [](store::PatientEntry &e) { e.name.clear(); }, 132, F::Name},
        {"slash in name", [](store::PatientEntry &e) { e.name = QStringLiteral("ANA/BIA"); }, 132,
         F::Name},
        {"quote in name", [](store::PatientEntry &e) { e.name = QStringLiteral("ANA \"B\""); }, 132,
         F::Name},
        {"empty birth date",
         [](store::PatientEntry &e) { e.birthDate = QStringLiteral("  /  /    "); }, 358,
         F::BirthDate},
        {"impossible birth date",
         [](store::PatientEntry &e) { e.birthDate = QStringLiteral("31/06/2000"); }, 358,
         F::BirthDate},
        // The form's leap rule allows it, the calendar (and the table) does not.
        {"29 February of 1900",
         [](store::PatientEntry &e) { e.birthDate = QStringLiteral("29/02/1900"); }, 358,
         F::BirthDate},
        {"bad registration date",
         [](store::PatientEntry &e) { e.registrationDate = QStringLiteral("29/02/13"); }, 226,
         F::RegistrationDate},
        {"no sex", [](store::PatientEntry &e) { e.sex.clear(); }, 616, F::Sex},
        // Two faults: the first in the form's order is named.
        {"name before birth date",
         [](store::PatientEntry &e) {
             e.name.clear();
             e.birthDate = QStringLiteral("  /  /    ");
         },
         132, F::Name},
        {"birth date before registration date",
         [](store::PatientEntry &e) {
             e.birthDate = QStringLiteral("32/01/1990");
             e.registrationDate = QStringLiteral("  /  /  ");
         },
         358, F::BirthDate},
        {"registration date before sex",
         [](store::PatientEntry &e) {
             // Day 0. The entry also lacks the sex, which is checked after the registration date
             // and so goes unnamed.
             e.registrationDate = QStringLiteral("00/01/13");
             e.sex.clear();
         },
         226, F::RegistrationDate},
    };
    for (const Case &c : cases) {
        store::PatientEntry e = goodEntry();
        c.change(e);
        // Starts empty in each round, so a case cannot profit from fields stored by the one
        // before.
        TExamHeader h {};
        const store::EntryRefusal r = store::storePatientEntry(e, h);
        EXPECT_EQ(r.text, c.text) << c.what;
        // The caption is the same for these refusals; only the text and the field tell them apart.
        EXPECT_EQ(r.caption, 16) << c.what;
        EXPECT_EQ(r.field, c.field) << c.what;
    }
}

TEST(PatientEntry, CopiesAndWhatARefusalLeaves)
{
    TExamHeader h {};
    // Present before the entry is stored, so that a write to an identifier that is not shown would
    // be noticed.
    setField(h.Ident2, "KEEP");
    setField(h.Surname, "OLD");
    store::PatientEntry e = goodEntry();
    // The entry counts identifiers from 0 and the header from 1: ident[0] goes to Ident1 and
    // ident[1] to Ident2.
    e.ident[0] = QStringLiteral("PRONT-1");
    e.identShown[0] = true;
    e.ident[1] = QStringLiteral("NOT SHOWN");
    e.birthDate = QStringLiteral(" 5/ 3/1950"); // a one-digit day and month as the mask gives them
    ASSERT_TRUE(store::storePatientEntry(e, h).accepted());
    EXPECT_EQ(fieldView(h.PatientName), "MARIA DA SILVA SOUZA");
    EXPECT_EQ(fieldView(h.Ident1), "PRONT-1");
    EXPECT_EQ(fieldView(h.Ident2), "KEEP") << "an identifier without a label keeps its value";
    EXPECT_EQ(fieldView(h.City), "S\xe3o Paulo");
    // The text goes in as typed; the blanks are not turned into zeros.
    EXPECT_EQ(fieldView(h.BirthDate), " 5/ 3/1950");

    // A refused registration date: name and both dates are in, the surname is not.
    TExamHeader r {};
    // The surname is copied after the registration date check, so this old value tells how far the
    // copying got.
    setField(r.Surname, "OLD");
    e.registrationDate = QStringLiteral("31/02/13");
    EXPECT_EQ(store::storePatientEntry(e, r).text, 226);
    EXPECT_EQ(fieldView(r.PatientName), "MARIA DA SILVA SOUZA");
    // The refused date is in the header all the same, because it is copied before it is checked.
    EXPECT_EQ(fieldView(r.RegistrationDate), "31/02/13");
    EXPECT_EQ(fieldView(r.Surname), "OLD");

    // Fields are written whole: no byte of a longer earlier value stays behind.
    TExamHeader w {};
    // The last byte keeps the zero from the initialisation, so the old value is a terminated text
    // that fills the field.
    std::memset(w.PatientName, 'Z', sizeof w.PatientName - 1);
    e = goodEntry();
    e.name = QStringLiteral("ANA");
    ASSERT_TRUE(store::storePatientEntry(e, w).accepted());
    // The expected value is padded with zeros to the field's width, and the whole array is
    // compared. A check through fieldView would stop at the first zero and miss leftover Z bytes
    // behind "ANA".
    std::string expected = "ANA";
    expected.resize(sizeof w.PatientName, '\0');
    EXPECT_EQ(std::string(w.PatientName, sizeof w.PatientName), expected);
}

// The proposal is the text after the last blank: "MARIA DA SILVA" gives SILVA, and two blanks in a
// row do no harm. It is empty for a single word, for a name that ends in a blank, and when the
// only blank is the first character.
TEST(PatientEntry, ProposedSurname)
{
    const struct
    {
        const char *name, *surname;
    } cases[] = {
        {"MARIA DA SILVA", "SILVA"},
        {"JOAO LIMA", "LIMA"},
        {"ANA", ""},
        {"JOAQUIM", ""},
        {"A BC", "BC"},
        {"ANA ", ""},
        {" ANA", ""},
        {"X  Y", "Y"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(store::proposedSurname(QString::fromLatin1(c.name)),
                  QString::fromLatin1(c.surname))
            << c.name;
}

// A patient is a duplicate when both name and birth date match. The name is compared whole but
// without regard to case, so "MARIA SOUZ" does not match "MARIA SOUZA". A row without a birth date
// does not match a typed one.
TEST(PatientTable, DuplicateCheck)
{
    PatientsTable t;
    t.add(1, "MARIA SOUZA", "05/03/1950");
    t.add(2, "JOAO LIMA", "");
    // This filter hides MARIA SOUZA, so the first case can be found only if the check looks past
    // it. The filter is not put back, and the later cases run on the unfiltered table.
    ASSERT_TRUE(t.tb.setFilter(QStringLiteral("Nome = 'JOAO*'")));
    ASSERT_TRUE(t.tb.setFiltered(true));
    const struct
    {
        const char *name, *birth;
        bool duplicate;
    } cases[] = {
        {"maria souza", "05/03/1950", true}, // other letter case, same date: refused
        {"MARIA SOUZA", " 5/ 3/1950", true}, // the same date typed with blanks
        {"MARIA SOUZA", "06/03/1950", false}, // a namesake born another day: accepted
        {"MARIA SOUZ", "05/03/1950", false},  {"JOAO LIMA", "01/01/1960", false},
    };
    for (const auto &c : cases) {
        TExamHeader h {};
        setField(h.PatientName, c.name);
        setField(h.BirthDate, c.birth);
        QString error;
        // Three outcomes: true, false, or no value when the table could not be searched. The last
        // one must be ruled out before the result is read.
        const auto duplicate = store::isDuplicatePatient(t.tb, h, &error);
        ASSERT_TRUE(duplicate.has_value()) << error.toStdString();
        EXPECT_EQ(*duplicate, c.duplicate) << c.name << " " << c.birth;
        EXPECT_FALSE(t.tb.isFiltered()) << "the check switches the search filter off";
    }
}

// The new key is one above the highest in the table, not one above the row count or the last row.
TEST(PatientTable, NextKeys)
{
    PatientsTable t;
    TExamHeader h {};
    setField(h.PatientName, "PRIMEIRA");
    qint32 key = 0;
    QString error;
    ASSERT_TRUE(store::appendPatientFromHeader(t.tb, h, &key, &error)) << error.toStdString();
    EXPECT_EQ(key, 1) << "the first patient of an empty table";

    PatientsTable u;
    // The highest key is in the middle on purpose: counting on from the last row would give 3.
    u.add(1, "A", "");
    u.add(7, "B", "");
    u.add(2, "C", "");
    // Only the row with key 1 passes this filter, so a search among the visible rows would give 2,
    // a key that is already taken.
    ASSERT_TRUE(u.tb.setFilter(QStringLiteral("Nome = 'A*'")));
    ASSERT_TRUE(u.tb.setFiltered(true));
    ASSERT_TRUE(store::appendPatientFromHeader(u.tb, h, &key, &error)) << error.toStdString();
    EXPECT_EQ(key, 8) << "1, 2, 7 give 8, whatever the filter";
    EXPECT_EQ(u.tb.fieldInt(QStringLiteral("IdPaciente")), 8) << "the new row is current";
    EXPECT_EQ(u.tb.fieldText(QStringLiteral("Nome")), QStringLiteral("PRIMEIRA"));
}

// Follows one patient from the entry into the header, from there into a new row, and back into a
// second header.
TEST(PatientTable, RowAndHeaderCopies)
{
    PatientsTable t;
    store::PatientEntry e = goodEntry();
    e.ident[2] = QStringLiteral("ID3");
    e.identShown[2] = true;
    e.email = QStringLiteral("maria@example.org");
    TExamHeader h {};
    ASSERT_TRUE(store::storePatientEntry(e, h).accepted());
    qint32 key = 0;
    ASSERT_TRUE(store::appendPatientFromHeader(t.tb, h, &key));
    // The header's texts become real dates in the table; the two-digit registration year 13 is
    // read as 2013.
    EXPECT_EQ(t.tb.fieldDate(QStringLiteral("DataNascimento")), QDate(1950, 3, 5));
    EXPECT_EQ(t.tb.fieldDate(QStringLiteral("DataCadastro")), QDate(2013, 8, 14));

    TExamHeader back {};
    // The filler makes untouched fields visible: a column copied as empty must clear its q's,
    // while IdPaciente must still show four bytes of 0x71.
    std::memset(&back, 'q', sizeof back);
    CopyPatientToHeader(t.tb, back);
    EXPECT_EQ(fieldView(back.BirthDate), "05/03/1950") << "birth date as dd/mm/yyyy";
    EXPECT_EQ(fieldView(back.RegistrationDate), "14/08/13") << "registration date as dd/mm/yy";
    EXPECT_EQ(fieldView(back.PatientName), "MARIA DA SILVA SOUZA");
    EXPECT_EQ(fieldView(back.Ident3), "ID3");
    EXPECT_EQ(fieldView(back.City), "S\xe3o Paulo");
    EXPECT_EQ(fieldView(back.Email), "maria@example.org");
    EXPECT_EQ(fieldView(back.WorkPhone), "") << "a null column gives an empty text";
    EXPECT_EQ(back.IdPaciente.value(), int32_t(0x71717171)) << "IdPaciente is not copied";

    // An edit writes the block back into the current row; empty dates leave the columns alone.
    setField(h.City, "Campinas");
    // Makes the birth date an empty text. The update then skips that column, so the row keeps 5
    // March 1950 instead of losing its date.
    h.BirthDate[0] = '\0';
    // Writes to the row that is current, here the one appended above; the header's own id does not
    // choose it.
    ASSERT_TRUE(store::updatePatientFromHeader(t.tb, h));
    EXPECT_EQ(t.tb.fieldText(QStringLiteral("Cidade")), QStringLiteral("Campinas"));
    EXPECT_EQ(t.tb.fieldDate(QStringLiteral("DataNascimento")), QDate(1950, 3, 5));

    // A row without dates gives empty date texts.
    t.add(9, "SEM DATAS", "");
    // The header still holds the dates of the previous patient, so the empty texts below prove
    // that null dates clear the fields.
    CopyPatientToHeader(t.tb, back);
    EXPECT_EQ(fieldView(back.BirthDate), "");
    EXPECT_EQ(fieldView(back.RegistrationDate), "");
}
