// The exam data form: the exam-number proposal, the messages of bad input, the pacemaker
// display, the memos' line limits, the age and the monitoring window's link.
#include "store/forms/frm_dados_exame.h"

#include "acquisition/forms/monitor12.h"
#include "platform/bytes/fixed_text.h"
#include "platform/ui/mask_edit.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/text_table.h"
#include "shell/ui_text.h"
#include "store/date_checks.h"
#include "store/sample_ring.h"
#include "tests/support/forms/forms_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using platform::bytes::fieldView;
using platform::bytes::setField;
using namespace platform::ui;

namespace {

// Collects message boxes for as long as it lives and answers each with OK. Text and caption of one
// box share an index in the two lists. The hook points at this object, so it must not be copied or
// moved, and the destructor takes the hook out again.
struct MessageLog
{
    std::vector<QString> texts;
    std::vector<QString> captions;
    MessageLog()
    {
        setMessageBoxHook([this](const QString &text, const QString &caption, MsgIcon, MsgButtons) {
            texts.push_back(text);
            captions.push_back(caption);
            return mrOk;
        });
    }
    ~MessageLog() { setMessageBoxHook({}); }
};

// Creates the forms anew for each test and works on the exam data form without showing it: the
// tests call FormActivate themselves and click its buttons in code.
class ExamDataForm : public ::testing::Test
{
protected:
    // Runs after the members are built, so the forms already exist when the globals are zeroed.
    // What a test puts into the header reaches the controls at the next FormActivate.
    void SetUp() override
    {
        std::memset(&ExamHeader, 0, sizeof ExamHeader);
        std::memset(&ConfigRecord, 0, sizeof ConfigRecord);
        std::memset(LastExamNumber, 0, sizeof LastExamNumber);
        ExamSource = 0;
        RecordingState = 0;
        setField(ExamHeader.PatientName, "MARIA SOUZA");
    }
    // A link set by a test refers to that test's local variables, so it must not stay behind for
    // the next one.
    void TearDown() override { setExamDataMonitorLink({}); }

    void newExam()
    {
        // Mode comes first, because activation decides by it what the form proposes and shows.
        form.Mode = 1;
        form.FormActivate();
    }
    // Returns the modal result the click leaves: mrOk for an accepted exam, mrNone for a refused
    // one. An earlier result is not cleared here.
    int clickOk()
    {
        form.btOK->click();
        return form.ModalResult();
    }

    // Must stay above the reference below: members are initialised in the order of declaration,
    // and frmDadosExame has to point at a form before it is dereferenced.
    std::unique_ptr<testsupport::Forms> forms = testsupport::createForms();
    TfrmDadosExame &form = *frmDadosExame;
};

// Works out the expected age apart from the code under test. The year difference is one too high
// until the birthday comes round: born on 15/08/1970, a person is 42 on 14/08/2013 and 43 a day
// later.
int ageToday(const QDate &birth)
{
    const QDate today = QDate::currentDate();
    int age = today.year() - birth.year();
    if (today.month() < birth.month()
        || (today.month() == birth.month() && today.day() < birth.day()))
        --age;
    return age;
}

} // namespace

TEST_F(ExamDataForm, NewExamProposesTheNextNumberAndTodaysDate)
{
    // The number is counted up from the right with a carry through digits and letters, then filled
    // with zeros to ten characters. In AZ9 the 9 becomes 0, Z becomes A and A becomes B, which
    // gives BA0. With no last number nothing is proposed.
    const struct
    {
        const char *last, *proposed;
    } cases[] = {{"0000000129", "0000000130"},
                 {"12345", "0000012346"},
                 {"ABC9", "000000ABD0"},
                 {"AZ9", "0000000BA0"},
                 {"", ""}};
    for (const auto &c : cases) {
        setField(LastExamNumber, c.last);
        newExam();
        EXPECT_EQ(form.edNExame->text(), QString::fromLatin1(c.proposed)) << c.last;
    }
    EXPECT_EQ(form.windowTitle(), uiText(298));
    EXPECT_EQ(form.btOK->text(), uiText(223));
    EXPECT_EQ(form.stPaciente->text(), QStringLiteral("MARIA SOUZA"));
    EXPECT_FALSE(form.edNExame->isReadOnly());
    EXPECT_TRUE(form.pnPassaAltas->isHidden());
    const QDate today = QDate::currentDate();
    EXPECT_EQ(form.medData->Text(), today.toString(QStringLiteral("ddMMyy")));
    // The time comes from the running clock, so its length is checked rather than its value.
    EXPECT_EQ(form.medHora->Text().size(), 5);
    ConfigRecord.ExamNumberLocked = 1;
    // The lock is applied on activation, so the form has to be activated again after the setting
    // changes.
    newExam();
    EXPECT_TRUE(form.edNExame->isReadOnly());
}

TEST_F(ExamDataForm, BadInputGetsItsMessage)
{
    MessageLog log;
    struct Case
    {
        const char *what, *number, *date, *time, *pacemaker, *implant;
        int text;
    };
    // The last two rows carry two mistakes each and so fix the order of the checks: the implant
    // date is judged before the hour, and the hour before the exam number. Each refusal shows one
    // message.
    const Case cases[] = {
        {"bad exam date", "130", "310413", "10:00", "", "", 226},
        {"bad implant date", "130", "140813", "10:00", "DDD", "320113", 226},
        {"hour 24", "130", "140813", "24:00", "", "", 227},
        {"minute 60", "130", "140813", "23:60", "", "", 228},
        {"slash in the number", "12/34", "140813", "10:00", "", "", 131},
        {"empty number", "", "140813", "10:00", "", "", 131},
        {"implant date before the hour", "130", "140813", "24:00", "VVI", "000000", 226},
        {"hour before the number", "", "140813", "99:00", "", "", 227},
    };
    for (const Case &c : cases) {
        setField(LastExamNumber, "0000000005");
        newExam();
        // Typed after newExam, because activation fills in its own number, date and time and would
        // overwrite them.
        form.edNExame->setText(QString::fromLatin1(c.number));
        form.medData->SetText(QString::fromLatin1(c.date));
        form.medHora->SetText(QString::fromLatin1(c.time));
        form.edMarcapasso->setText(QString::fromLatin1(c.pacemaker));
        form.medDataImplan->SetText(QString::fromLatin1(c.implant));
        log.texts.clear();
        log.captions.clear();
        EXPECT_EQ(clickOk(), mrNone) << c.what;
        // An ASSERT, as the lines below read the first entry and there must be one.
        ASSERT_EQ(log.texts.size(), 1u) << c.what;
        EXPECT_EQ(log.texts[0], uiText(c.text)) << c.what;
        EXPECT_EQ(log.captions[0], uiText(16)) << c.what;
        EXPECT_STREQ(LastExamNumber, "0000000005") << "a refused exam leaves the last number";
    }
}

TEST_F(ExamDataForm, OkStoresTheExamAndTheLastNumber)
{
    MessageLog log;
    setField(LastExamNumber, "0000000129");
    newExam();
    // Free text that need not be an entry of the list.
    form.cbIndicacao->setEditText(QStringLiteral("Dr Paulo"));
    form.medIdade->setText(QStringLiteral("63"));
    form.medPeso->setText(QStringLiteral("70"));
    form.medEstatura->SetText(QStringLiteral("1,62"));
    form.medData->SetText(QStringLiteral("140813"));
    form.medHora->SetText(QStringLiteral("08:05"));
    form.edMarcapasso->setText(QStringLiteral("DDD"));
    form.medDataImplan->SetText(QStringLiteral("010110"));
    form.mmDadosClinicos->setPlainText(QStringLiteral("dor\nfalta de ar"));
    EXPECT_EQ(clickOk(), mrOk);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(fieldView(ExamHeader.ExamNumber), "0000000130");
    EXPECT_EQ(fieldView(ExamHeader.Referrer), "Dr Paulo");
    EXPECT_EQ(fieldView(ExamHeader.Height), "1,62");
    EXPECT_EQ(fieldView(ExamHeader.ExamDate), "140813");
    EXPECT_EQ(fieldView(ExamHeader.ExamTime), "08:05");
    // The typed pacemaker does not land in this field, which gets the fixed text 72 instead. The
    // display test below reads the type from PacemakerType.
    EXPECT_EQ(fieldView(ExamHeader.Pacemaker), GetText(72));
    EXPECT_EQ(fieldView(ExamHeader.ImplantDate), "010110");
    // The memo separates lines with a bare line feed; the record keeps carriage return and line
    // feed.
    EXPECT_EQ(fieldView(ExamHeader.ClinicalData), "dor\r\nfalta de ar");
    EXPECT_STREQ(LastExamNumber, "0000000130");

    // The review of a stored exam keeps the last number.
    ExamSource = 1;
    form.Mode = 3;
    form.FormActivate();
    form.edNExame->setText(QStringLiteral("555"));
    EXPECT_EQ(clickOk(), mrOk);
    EXPECT_STREQ(LastExamNumber, "0000000130");
}

TEST_F(ExamDataForm, StoredDataAndThePacemakerDisplay)
{
    setField(ExamHeader.ExamNumber, "0000000042");
    setField(ExamHeader.ExamDate, "010203");
    setField(ExamHeader.ExamTime, "11:12");
    // With text 72 in this field the form shows the stored type, VVI, and the implant date.
    setField(ExamHeader.Pacemaker, GetText(72));
    setField(ExamHeader.PacemakerType, "VVI");
    setField(ExamHeader.ImplantDate, "050607");
    setField(ExamHeader.Medications, "AAS, \r\nlosartana");
    form.Mode = 3;
    form.FormActivate();
    EXPECT_EQ(form.windowTitle(), uiText(325));
    EXPECT_EQ(form.btOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(form.edNExame->text(), QStringLiteral("0000000042"));
    EXPECT_EQ(form.medData->Text(), QStringLiteral("010203"));
    EXPECT_EQ(form.medHora->Text(), QStringLiteral("11:12"));
    EXPECT_EQ(form.edMarcapasso->text(), QStringLiteral("VVI"));
    EXPECT_EQ(form.medDataImplan->Text(), QStringLiteral("050607"));
    // The carriage returns of the record are gone again in the memo.
    EXPECT_EQ(form.mmMedicamentos->toPlainText(), QStringLiteral("AAS, \nlosartana"));
    // With text 71 the form shows that text instead. The type and the date are still in the header
    // but are not displayed, so the date mask holds six blanks.
    setField(ExamHeader.Pacemaker, GetText(71));
    form.FormActivate();
    EXPECT_EQ(form.edMarcapasso->text(), uiText(71));
    EXPECT_EQ(form.medDataImplan->Text(), QStringLiteral("      "));
}

TEST_F(ExamDataForm, AgeFromTheBirthDate)
{
    setField(ExamHeader.BirthDate, "15/08/1970");
    newExam();
    EXPECT_EQ(form.medIdade->text().toInt(), ageToday(QDate(1970, 8, 15)));

    // Printing a capture: date and time are filled, and the shared date buffer holds another
    // shape since the patient form ran; the age is still counted from today.
    std::memset(ExamHeader.AgeYears, 0, sizeof ExamHeader.AgeYears);
    // An age counted to this exam date, 1 February 2003, would be 32, so using the wrong reference
    // day would show.
    setField(ExamHeader.ExamDate, "010203");
    setField(ExamHeader.ExamTime, "11:12");
    // Leaves the shared buffer in its slashed shape, whereas the age calculation is given plain
    // ddmmyy in its own tests. The expected age shows that the form does not depend on what it
    // finds there.
    FormatTodaySlashed();
    form.Mode = 3;
    form.FormActivate();
    EXPECT_EQ(form.medIdade->text().toInt(), ageToday(QDate(1970, 8, 15)));
}

TEST_F(ExamDataForm, MemoLineLimits)
{
    MessageLog log;
    newExam();
    form.mmDadosClinicos->setPlainText(QStringLiteral("1\n2\n3\n4"));
    // Setting the text leaves the cursor at the start, where the keys sent next would be inserted.
    form.mmDadosClinicos->moveCursor(QTextCursor::End);
    QTest::keyClick(form.mmDadosClinicos, Qt::Key_Return);
    EXPECT_EQ(form.mmDadosClinicos->toPlainText(), QStringLiteral("1\n2\n3\n4"))
        << "Enter at four lines is swallowed";
    EXPECT_TRUE(log.texts.empty());
    QTest::keyClick(form.mmDadosClinicos, Qt::Key_A);
    EXPECT_TRUE(log.texts.empty()) << "four lines are printed: no warning yet";
    // Setting the text directly gets past the limit that Enter respects. A key typed in the fifth
    // line then brings the warning.
    form.mmDadosClinicos->setPlainText(QStringLiteral("1\n2\n3\n4\n5"));
    form.mmDadosClinicos->moveCursor(QTextCursor::End);
    QTest::keyClick(form.mmDadosClinicos, Qt::Key_B);
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0], uiText(446));
    EXPECT_EQ(form.mmDadosClinicos->toPlainText(), QStringLiteral("1\n2\n3\n4\n5b"))
        << "the key is still accepted";

    // This memo is limited to three lines. The handler is called directly and returns whether the
    // key may pass: Enter in the third line is refused, while a letter in a fourth is let through
    // with a warning.
    form.mmMedicamentos->setPlainText(QStringLiteral("a\nb\nc"));
    EXPECT_FALSE(form.mmMedicamentosKeyPress(u'\r'));
    form.mmMedicamentos->setPlainText(QStringLiteral("a\nb\nc\nd"));
    EXPECT_TRUE(form.mmMedicamentosKeyPress(u'x'));
    EXPECT_EQ(log.texts.back(), uiText(447));

    // The memos never hold more than their fields.
    form.mmDadosClinicos->setPlainText(QString(300, u'x'));
    EXPECT_EQ(form.mmDadosClinicos->toPlainText().size(), 279);
}

TEST_F(ExamDataForm, ListsAppendToTheMemos)
{
    newExam();
    ASSERT_EQ(form.lbFatores->count(), 7);
    EXPECT_EQ(form.lbFatores->item(0)->text(), uiText(439));
    EXPECT_EQ(form.lbFatores->item(6)->text(), QStringLiteral(" stress,"));
    // Risk factors are appended exactly as they stand in the list, since their texts bring their
    // own spaces and commas. For a medication the click adds a comma and a space itself.
    form.lbFatoresClick(form.lbFatores->item(0));
    form.lbFatoresClick(form.lbFatores->item(2));
    EXPECT_EQ(form.mmDadosClinicos->toPlainText(), uiText(439) + uiText(441));
    // Leaves room for four characters out of 279. An entry that does not fit is dropped whole
    // rather than cut.
    form.mmDadosClinicos->setPlainText(QString(275, u'x'));
    form.lbFatoresClick(form.lbFatores->item(3));
    EXPECT_EQ(form.mmDadosClinicos->toPlainText().size(), 275) << "would not fit: nothing added";
    form.lbMedicamentosClick(form.lbMedicamentos->item(0));
    EXPECT_EQ(form.mmMedicamentos->toPlainText(),
              form.lbMedicamentos->item(0)->text() + QStringLiteral(", "));
}

TEST_F(ExamDataForm, TheMonitoringWindowsLink)
{
    QString caption;
    bool checked = true;
    int disabled = 0;
    int page = 1;
    ExamDataMonitorLink link;
    link.running = [] { return true; };
    link.pageIndex = [&page] { return page; };
    link.setCaption = [&caption](const QString &c) { caption = c; };
    link.highPassChecked = [&checked] { return checked; };
    link.uncheckHighPass = [&checked] { checked = false; };
    link.disableHighPassFilter = [&disabled] { ++disabled; };
    setExamDataMonitorLink(link);

    // Number, date and time are filled in because OK would otherwise refuse the exam and leave the
    // caption alone.
    setField(ExamHeader.ExamNumber, "77");
    setField(ExamHeader.ExamDate, "140813");
    setField(ExamHeader.ExamTime, "10:00");
    form.Mode = 3;
    form.FormActivate();
    EXPECT_TRUE(form.pnPassaAltas->isHidden()) << "the notice belongs to mode 2";
    ASSERT_EQ(clickOk(), mrOk);
    EXPECT_EQ(caption, uiText(134) + QStringLiteral(" - MARIA SOUZA"));
    // On page 1 the recording state selects the title: text 134 for state 0 and text 135 for state
    // 2.
    RecordingState = 2;
    ASSERT_EQ(clickOk(), mrOk);
    EXPECT_EQ(caption, uiText(135) + QStringLiteral(" - MARIA SOUZA"));
    // Page 0 has title 133 of its own, although the recording state is still 2.
    page = 0;
    ASSERT_EQ(clickOk(), mrOk);
    EXPECT_EQ(caption, uiText(133) + QStringLiteral(" - MARIA SOUZA"));

    form.Mode = 2;
    form.FormActivate();
    EXPECT_EQ(form.windowTitle(), uiText(224));
    EXPECT_FALSE(form.pnPassaAltas->isHidden());
    // The button clears the check box and switches the filter off through two separate calls of
    // the link, so both are checked.
    form.btDesligar->click();
    EXPECT_FALSE(checked);
    EXPECT_EQ(disabled, 1);
    EXPECT_FALSE(form.pnPassaAltas->isHidden()) << "the notice stays";

    // Without the monitoring window nothing is retitled.
    setExamDataMonitorLink({});
    caption.clear();
    ASSERT_EQ(clickOk(), mrOk);
    EXPECT_TRUE(caption.isEmpty());
}

TEST_F(ExamDataForm, TheMonitoringWindowItself)
{
    TMonitor12 &monitor = *Monitor12;
    // Static, so it outlives the forms of this test and is set back at the end.
    TMonitor12::Running = 1;
    monitor.SetPage(TMonitor12::PageCaptura);
    monitor.ckPassaAltas->setChecked(true);
    setField(ExamHeader.ExamNumber, "77");
    setField(ExamHeader.ExamDate, "140813");
    setField(ExamHeader.ExamTime, "10:00");
    form.Mode = 2;
    form.FormActivate();
    EXPECT_FALSE(form.pnPassaAltas->isHidden());
    form.btDesligar->click();
    EXPECT_FALSE(monitor.ckPassaAltas->isChecked());
    ASSERT_EQ(clickOk(), mrOk);
    EXPECT_EQ(monitor.windowTitle(), uiText(134) + QStringLiteral(" - MARIA SOUZA"));
    TMonitor12::Running = 0;
}
