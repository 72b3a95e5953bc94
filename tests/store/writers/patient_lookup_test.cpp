// Finding the patient of an exam header, or appending it: namesakes and birth dates, the
// current exam's patient, the patients page's filter, the columns of a new row.
#include "store/patient_lookup.h"

#include "platform/bytes/fixed_text.h"
#include "store/exam_header.h"
#include "tests/store/writers/writer_fixture.h"

using namespace store;
using platform::bytes::setField;

namespace {

// Drives FindOrAddPatient against a real patients table: a test seeds rows with addPatient, lookup
// puts a name and a birth date in the shared ExamHeader and runs the search, and the test checks
// the returned id, the row the table stands on and the row count. ExamHeader, tbPacientes and
// CurrentPatientId are shared state, so what one lookup leaves in them is seen by the next one in
// the same test.
class PatientLookupTest : public WriterFixture
{
protected:
    // An empty birth leaves DataNascimento unwritten, which gives the namesakes without a date. A
    // failed ASSERT here returns from this helper only; the calling test goes on.
    void addPatient(int id, const char *name, const char *birth)
    {
        ASSERT_TRUE(tbPacientes.appendRecord({id, QString::fromUtf8(name)}));
        if (*birth) {
            ASSERT_TRUE(tbPacientes.locate("IdPaciente", id, false));
            ASSERT_TRUE(tbPacientes.edit());
            ASSERT_TRUE(tbPacientes.setFieldText("DataNascimento", QString::fromLatin1(birth)));
            ASSERT_TRUE(tbPacientes.post());
        }
    }

    // Sets just these two header fields, so other fields that a test filled beforehand reach the
    // new row as well. A failed search is reported and gives a default FoundPatient, so the caller
    // never reads an empty optional.
    FoundPatient lookup(const char *name, const char *birth,
                        PatientLookup form = PatientLookup::NameAndBirthDate)
    {
        setField(ExamHeader.PatientName, name);
        setField(ExamHeader.BirthDate, birth);
        QString error;
        const auto found = FindOrAddPatient(tbPacientes, ExamHeader, form, &error);
        EXPECT_TRUE(found.has_value()) << error.toStdString();
        return found.value_or(FoundPatient {});
    }
};

} // namespace

TEST_F(PatientLookupTest, NamesakesAndBirthDates)
{
    struct Case
    {
        const char *what;
        const char *name, *birth;
        PatientLookup form;
        int expectedId;
        bool found;
    };
    // Rows: 1 MARIA SOUZA 05/03/1950, 2 JOAO LIMA 01/01/1960, 3 ANA (none), 4 ANA (none),
    // 5 PEDRO 10/10/1970, 6 PEDRO (none).
    const Case cases[] = {
        {"same person, other case", "maria souza", "05/03/1950", PatientLookup::NameAndBirthDate, 1,
         true},
        {"namesake born another day", "MARIA SOUZA", "06/03/1950", PatientLookup::NameAndBirthDate,
         7, false},
        {"no birth date, namesake with one", "JOAO LIMA", "", PatientLookup::NameAndBirthDate, 8,
         false},
        {"the same header again finds that row", "JOAO LIMA", "", PatientLookup::NameAndBirthDate,
         8, true},
        {"two namesakes without a date: the first", "ANA", "", PatientLookup::NameAndBirthDate, 3,
         true},
        {"a later namesake matches", "PEDRO", "", PatientLookup::NameAndBirthDate, 6, true},
        {"name only: the first namesake", "PEDRO", "01/01/2000", PatientLookup::NameOnly, 5, true},
        {"current exam without a patient searches", "pedro", "10/10/1970",
         PatientLookup::CurrentExam, 5, true},
    };
    addPatient(1, "MARIA SOUZA", "05/03/1950");
    addPatient(2, "JOAO LIMA", "01/01/1960");
    addPatient(3, "ANA", "");
    addPatient(4, "ANA", "");
    addPatient(5, "PEDRO", "10/10/1970");
    addPatient(6, "PEDRO", "");
    // The cases run in order on one table and build on each other: the second appends row 7, the
    // third row 8, and the fourth must find that row 8 instead of appending a ninth.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that the CurrentExam form has no patient to keep and must
        // search.
        CurrentPatientId = 0;
        const FoundPatient p = lookup(c.name, c.birth, c.form);
        EXPECT_EQ(p.idPaciente, c.expectedId);
        EXPECT_EQ(p.found, c.found);
        // No case expects id 0, so a field that cannot be read fails the comparison.
        EXPECT_EQ(tbPacientes.fieldInt("IdPaciente").value_or(0), c.expectedId)
            << "the patients table stands on the patient";
        // Only the CurrentExam form may change the current patient: the last case sets it to 5,
        // while the others leave the 0 from above.
        EXPECT_EQ(CurrentPatientId, c.form == PatientLookup::CurrentExam ? c.expectedId : 0);
    }
    // Six seeded rows plus the two appended by the cases; any further append would show here.
    EXPECT_EQ(rowCount("Pacientes.dbf"), 8);
}

TEST_F(PatientLookupTest, TheCurrentExamKeepsItsPatient)
{
    // An empty table: the first patient is 1, and the current exam keeps it.
    FoundPatient p = lookup("MARIA SILVA", "05/03/1950", PatientLookup::CurrentExam);
    EXPECT_EQ(p.idPaciente, 1);
    EXPECT_FALSE(p.found);
    EXPECT_EQ(CurrentPatientId, 1);
    // While her row stands the exam keeps patient 1, whatever its header says: nothing is
    // searched or appended.
    p = lookup("OUTRA PESSOA", "", PatientLookup::CurrentExam);
    EXPECT_EQ(p.idPaciente, 1);
    EXPECT_TRUE(p.found);
    EXPECT_FALSE(p.registeredAgain);
    EXPECT_EQ(rowCount("Pacientes.dbf"), 1);
    // Patient 7 was deleted meanwhile: the exam's person is registered again, never left
    // without a row.
    CurrentPatientId = 7;
    // Only row 1 exists, so id 7 finds nothing. The name has no row either, since the previous
    // lookup appended none, and the new row gets id 2 rather than the lost 7.
    p = lookup("OUTRA PESSOA", "", PatientLookup::CurrentExam);
    EXPECT_EQ(p.idPaciente, 2);
    EXPECT_FALSE(p.found);
    EXPECT_TRUE(p.registeredAgain);
    EXPECT_EQ(CurrentPatientId, 2);
    EXPECT_EQ(rowCount("Pacientes.dbf"), 2);
}

TEST_F(PatientLookupTest, ThePatientsPageFilter)
{
    addPatient(1, "MARIA SOUZA", "05/03/1950");
    addPatient(2, "JOSE", "");
    // The filter lets JOSE through and hides MARIA SOUZA, the person searched for first.
    ASSERT_TRUE(tbPacientes.setFilter("Nome = 'JOSE*'"));
    ASSERT_TRUE(tbPacientes.setFiltered(true));
    int switchedOff = 0;
    const auto count = [&switchedOff] { ++switchedOff; };
    setField(ExamHeader.PatientName, "MARIA SOUZA");
    setField(ExamHeader.BirthDate, "05/03/1950");
    QString error;
    // A patient that the page's filter hides is still found, and the filter stays.
    auto p
        = FindOrAddPatient(tbPacientes, ExamHeader, PatientLookup::NameAndBirthDate, &error, count);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->idPaciente, 1);
    EXPECT_TRUE(tbPacientes.isFiltered());
    EXPECT_EQ(switchedOff, 0);
    // An append switches it off and tells the page once.
    setField(ExamHeader.PatientName, "NOVA PACIENTE");
    // The birth date is still the one set for Maria; the new name alone makes this an append. The
    // new row would not match 'JOSE*', yet the table must stand on it afterwards.
    p = FindOrAddPatient(tbPacientes, ExamHeader, PatientLookup::NameAndBirthDate, &error, count);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->idPaciente, 3);
    EXPECT_FALSE(tbPacientes.isFiltered());
    EXPECT_EQ(switchedOff, 1);
    EXPECT_EQ(tbPacientes.fieldInt("IdPaciente").value_or(0), 3);
}

TEST_F(PatientLookupTest, ANewRowTakesThePatientBlock)
{
    setField(ExamHeader.Surname, "SILVA");
    setField(ExamHeader.RG, "12.345.678-9");
    setField(ExamHeader.CPF, "123.456.789-00");
    setField(ExamHeader.Ident1, "PRONT 1");
    setField(ExamHeader.MaritalStatus, "C");
    // Byte C3 is Ã in the header's single-byte text; the expected row below holds the same letter
    // decoded to Unicode.
    setField(ExamHeader.City, "S\xC3O PAULO");
    setField(ExamHeader.State, "SP");
    setField(ExamHeader.Email, "maria@example.org");
    setField(ExamHeader.RegistrationDate, "");
    ASSERT_EQ(lookup("MARIA SILVA", "05/03/1950").idPaciente, 1);
    const auto row = rows("Pacientes.dbf").at(0);
    // Sexo is not set in this test, so its value comes from the header as the fixture left it. The
    // empty RegistrationDate must stay an empty DataCadastro, not turn into some default date.
    const std::map<QString, QString> expected {
        {"IdPaciente", "1"},
        {"Nome", "MARIA SILVA"},
        {"Sobrenome", "SILVA"},
        {"RG", "12.345.678-9"},
        {"CPF", "123.456.789-00"},
        {"Ident1", "PRONT 1"},
        {"Ident2", ""},
        {"Sexo", "Feminino"},
        {"DataNascimento", "05/03/1950"},
        {"EstadoCivil", "C"},
        {"Cidade", QString::fromUtf8("SÃO PAULO")},
        {"UF", "SP"},
        {"Email", "maria@example.org"},
        {"DataCadastro", ""},
    };
    for (const auto &[column, value] : expected)
        EXPECT_EQ(row.at(column), value) << column.toStdString();

    // A registration date becomes the row's date.
    setField(ExamHeader.RegistrationDate, "02/01/24");
    // The header's two-digit year is widened on the way to the row: 02/01/24 is read back as
    // 02/01/2024. The empty birth date stays empty.
    ASSERT_EQ(lookup("JOAO", "").idPaciente, 2);
    EXPECT_EQ(rows("Pacientes.dbf").at(1).at("DataCadastro"), "02/01/2024");
    EXPECT_EQ(rows("Pacientes.dbf").at(1).at("DataNascimento"), "");
}
