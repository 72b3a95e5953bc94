/*
 * Checks the free report's parameter texts and captions, font size lists, page estimate, file path
 * and model files. The parameter tests pass in a header of their own and leave ExamHeader alone.
 * The path and model tests work through the globals ExamHeader and ConfigRecord and through real
 * folders, so their fixture loads the configuration from a temporary root, creates the data
 * folders, and clears both records afterwards. Expected texts are spelled out with their exact
 * spacing, which is part of what is tested.
 */
#include "reports/free_report.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/text_table.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using platform::bytes::setField;

// Converts the table entry from Windows-1252 so it can be joined to the Unicode texts expected
// below; n is not range-checked.
QString T(int n)
{
    return platform::bytes::fromCp1252(Tabportu[n]);
}

// The measurements of a stretch on screen, as the capture page leaves them in the header.
TExamHeader fixtureHeader()
{
    // Zeroed first, so a field not set here reads as empty: AgeMonths stays empty and row 5 gives
    // the years alone.
    TExamHeader h {};
    setField(h.AxisQRS, "60");
    setField(h.AxisP, "-30");
    // The literal is split after \xe1 because a hex escape takes in the hex digits that follow it,
    // and the "c" of "cica" is one. The CR LF must come out as a single line feed in row 2.
    setField(h.ClinicalData,
             "Dor tor\xe1"
             "cica\r\nh\xe1 2 dias");
    setField(h.Height, "1,72");
    setField(h.HeartRate, " 75");
    setField(h.AgeYears, "54");
    setField(h.Medications, "AAS");
    setField(h.SystolicPressure, "120");
    setField(h.DiastolicPressure, "80");
    setField(h.WeightKg, "72");
    setField(h.WeightGrams, "500");
    setField(h.Responsible, "Fulano");
    setField(h.Rhythm, "Sinusal");
    setField(h.PDuration, "100");
    setField(h.PRInterval, "160");
    setField(h.QRSDuration, "90");
    setField(h.QTInterval, "400");
    setField(h.Sex, "Masculino");
    return h;
}

TEST(FreeReportParameters, TextsOfTheSixteenRows)
{
    const TExamHeader h = fixtureHeader();
    // The array index is the parameter number. The axis and QRS values are right-aligned in four
    // columns after a space, so "60" follows the colon by three spaces and "-30" by two.
    const QString texts[reports::FreeReportParameterCount] = {
        QStringLiteral("SÂQRS :   60  ") + T(124),
        QStringLiteral("SÂP :  -30  ") + T(124),
        QStringLiteral("Dor torácica\nhá 2 dias"),
        QStringLiteral("Estatura: 1,72 m"),
        QStringLiteral("FC:  75 bpm"),
        QStringLiteral("Idade: 54 anos"),
        QStringLiteral("AAS"),
        QStringLiteral("P. A.: 120 / 80 mmHg"),
        QStringLiteral("Peso : 72,500 kg"),
        QStringLiteral("Responsável: DrFulano"),
        QStringLiteral("Ritmo: Sinusal"),
        QStringLiteral("Onda P: 100 ms"),
        QStringLiteral("Segmento PR: 160 ms"),
        QStringLiteral("Q R S :   90  ms"),
        QStringLiteral("Segmento QT: 400 ms"),
        QStringLiteral("Sexo: Masculino"),
    };
    // Captions are checked apart from the texts, as the two can differ: row 11 has the caption
    // "Segmento P" but its text starts "Onda P".
    const QString captions[reports::FreeReportParameterCount] = {
        QStringLiteral("Ângulo SÂQRS"),
        QStringLiteral("Ângulo SÂP"),
        QStringLiteral("Dados Clínicos"),
        QStringLiteral("Estatura"),
        QStringLiteral("Freqüência"),
        QStringLiteral("Idade"),
        QStringLiteral("Medicamentos em Uso"),
        QStringLiteral("Pressão"),
        QStringLiteral("Peso"),
        QStringLiteral("Responsável"),
        QStringLiteral("Ritmo"),
        QStringLiteral("Segmento P"),
        QStringLiteral("Segmento PR"),
        QStringLiteral("Segmento QRS"),
        QStringLiteral("Segmento QT"),
        QStringLiteral("Sexo"),
    };
    for (int i = 0; i < reports::FreeReportParameterCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports::parameterText(i, h).toStdString(), texts[i].toStdString());
        EXPECT_EQ(reports::parameterCaption(i).toStdString(), captions[i].toStdString());
    }
    // The numbers just outside 0..15 must give an empty text.
    EXPECT_TRUE(reports::parameterText(-1, h).isEmpty());
    EXPECT_TRUE(reports::parameterText(16, h).isEmpty());
}

// Empty parts change the form of the text. Without grams the comma goes too, and grams without
// kilograms print a 0 before the comma. Months alone drop the years, while both together are
// joined by "  e ", with two spaces before it.
TEST(FreeReportParameters, WeightAndAgeForms)
{
    struct Case
    {
        const char *kg, *grams, *years, *months;
        const char *weight, *age;
    };
    const Case cases[] = {
        {"72", "500", "54", "", "Peso : 72,500 kg", "Idade: 54 anos"},
        {"", "500", "", "7", "Peso : 0,500 kg", "Idade: 7 meses"},
        {"72", "", "1", "3", "Peso : 72 kg", "Idade: 1 anos  e 3 meses"},
        {"", "", "", "", "Peso :  kg", "Idade:  anos"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.weight);
        // A new zeroed header for each case keeps the previous case's fields out of this one.
        TExamHeader h {};
        setField(h.WeightKg, c.kg);
        setField(h.WeightGrams, c.grams);
        setField(h.AgeYears, c.years);
        setField(h.AgeMonths, c.months);
        EXPECT_EQ(reports::parameterText(8, h).toStdString(), std::string(c.weight));
        EXPECT_EQ(reports::parameterText(5, h).toStdString(), std::string(c.age));
    }
    // "%.3s" and "%4.4s" cut the fields that a stored file may bring longer.
    TExamHeader h {};
    // Cut to "1234", the value fills its four columns, so a single space is left after the colon.
    setField(h.AxisQRS, "12345");
    setField(h.HeartRate, "1234");
    EXPECT_EQ(reports::parameterText(0, h).toStdString(),
              (QStringLiteral("SÂQRS : 1234  ") + T(124)).toStdString());
    EXPECT_EQ(reports::parameterText(4, h).toStdString(), "FC: 123 bpm");
}

TEST(FreeReportFonts, SizeListsByExactName)
{
    // The list for a family that has none of its own. "Courier New" must get it, which shows that
    // starting with a listed name is not enough.
    const QList<int> other = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    struct Case
    {
        const char *family;
        QList<int> sizes;
    };
    const Case cases[] = {
        {"Courier", {10, 12, 15}},
        {"Fixedsys", {9}},
        {"System", {10}},
        {"MS Sans Serif", {8, 10, 12, 14, 18, 24}},
        {"MS Serif", {6, 7, 8, 10, 12, 14, 18, 24}},
        {"Small Fonts", {2, 3, 4, 5, 6, 7}},
        {"Terminal", {5, 6, 9, 12, 14}},
        {"Courier New", other},
        {"ms sans serif", other}, // names are compared exactly
        {"Arial", other},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        EXPECT_EQ(reports::fontSizesFor(QString::fromLatin1(c.family)), c.sizes);
    }
}

// Whole division by 940, plus one: 2819 gives 2 + 1 = 3 and 2820 gives 3 + 1 = 4, so an exact
// multiple already counts a further page. For -5 the division truncates to 0, leaving one page.
TEST(FreeReportPages, ContentHeightOver940PlusOne)
{
    const int cases[][2] = {{0, 1}, {939, 1}, {940, 2}, {2819, 3}, {2820, 4}, {-5, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(reports::estimatedPages(c[0]), c[1]) << c[0];
}

class FreeReportFiles : public ::testing::Test
{
protected:
    // createDataRootFolders gets no path, so it comes after the load that is handed the temporary
    // root. If it fails, the ASSERT keeps the test body from running.
    void SetUp() override
    {
        root = std::make_unique<testsupport::TempRoot>();
        ConfigRecord = {};
        LoadConfigRecord(root->path(), CopyLeadLabelsToHeader);
        QString error;
        ASSERT_TRUE(platform::fs::createDataRootFolders(&error)) << error.toStdString();
        ExamHeader = {};
    }
    void TearDown() override
    {
        ExamHeader = {};
        ConfigRecord = {};
    }
    // Outlives TearDown, since it is released with the fixture object that GoogleTest makes for
    // each test.
    std::unique_ptr<testsupport::TempRoot> root;
};

// "12/3" becomes 00000012 followed by 03 in the file name, and the exam's folder is named by
// IdExame.
TEST_F(FreeReportFiles, PathSharesTheReportStem)
{
    setField(ExamHeader.ExamNumber, "12/3");
    setField(ExamHeader.PatientName, "MARIA SILVA");
    setField(ExamHeader.IdExame, "240102101530LOCAL001");
    const QString folder = QDir(root->file(QStringLiteral("EXAMES")))
                               .filePath(QStringLiteral("240102101530LOCAL001"));
    QString error;
    EXPECT_EQ(
        reports::freeReportPath(false, &error),
        QDir(folder).filePath(QStringLiteral("0000001203_MARIA SILVA_240102101530LOCAL001.RTF")));
    EXPECT_FALSE(QFileInfo::exists(folder)); // asked not to make it
    ASSERT_TRUE(reports::freeReportPath(true, &error));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // completeBaseName drops just the last suffix, so this compares the whole stem with that of
    // the .REP file.
    EXPECT_EQ(QFileInfo(*reports::freeReportPath(false, &error)).completeBaseName() + ".REP",
              reports::reportFileName(ExamHeader));
}

TEST_F(FreeReportFiles, ModelNamesAndFiles)
{
    struct Case
    {
        const char *name;
        reports::ModelNameCheck check;
    };
    // Eight characters is the longest valid name. Device names are refused in any letter case,
    // with a result of their own, and a path comes back for Valid names alone.
    const Case cases[] = {
        {"laudo1", reports::ModelNameCheck::Valid},
        {"12345678", reports::ModelNameCheck::Valid},
        {"", reports::ModelNameCheck::Invalid},
        {"123456789", reports::ModelNameCheck::Invalid},
        {"a?b", reports::ModelNameCheck::Invalid},
        {"a*", reports::ModelNameCheck::Invalid},
        {"a\\b", reports::ModelNameCheck::Invalid},
        {"../x", reports::ModelNameCheck::Invalid},
        {"c:x", reports::ModelNameCheck::Invalid},
        {"<a>", reports::ModelNameCheck::Invalid},
        {"a|b", reports::ModelNameCheck::Invalid},
        {"a\"b", reports::ModelNameCheck::Invalid},
        {"a\tb", reports::ModelNameCheck::Invalid},
        {"CON", reports::ModelNameCheck::Reserved},
        {"lpt1", reports::ModelNameCheck::Reserved},
        {"Clock$", reports::ModelNameCheck::Reserved},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reports::checkModelName(QString::fromLatin1(c.name)), c.check);
        EXPECT_EQ(reports::modelFilePath(QString::fromLatin1(c.name)).has_value(),
                  c.check == reports::ModelNameCheck::Valid);
    }

    const QString config = root->file(QStringLiteral("CONFIG"));
    ASSERT_TRUE(
        testsupport::writeFile(QDir(config).filePath(QStringLiteral("Normal.rtf")), "{\\rtf1}"));
    // Where file names are case-sensitive this is a second file, elsewhere it overwrites the
    // first; both ways one model must be listed.
    ASSERT_TRUE(
        testsupport::writeFile(QDir(config).filePath(QStringLiteral("NORMAL.RTF")), "{\\rtf1}"));
    ASSERT_TRUE(
        testsupport::writeFile(QDir(config).filePath(QStringLiteral("ecg.v2.RTF")), "{\\rtf1}"));
    ASSERT_TRUE(testsupport::writeFile(QDir(config).filePath(QStringLiteral("frase.FRP")), "x"));
    QStringList names = reports::modelNames();
    names.sort(Qt::CaseInsensitive);
    // "ecg.v2.RTF" is listed by the part before its first dot, and the .FRP file is left out.
    EXPECT_EQ(names.size(), 2) << names.join(u',').toStdString();
    EXPECT_EQ(names.value(0), QStringLiteral("ecg"));
    // Upper-cased because either spelling of the file may be the one listed.
    EXPECT_EQ(names.value(1).toUpper(), QStringLiteral("NORMAL"));
    // An existing file of any letter case is the model; a new name gets ".RTF".
    const auto existing = reports::modelFilePath(QStringLiteral("normal"));
    ASSERT_TRUE(existing);
    EXPECT_TRUE(QFileInfo::exists(*existing));
    EXPECT_EQ(reports::modelFilePath(QStringLiteral("novo")),
              QDir(config).filePath(QStringLiteral("novo.RTF")));
}

} // namespace
