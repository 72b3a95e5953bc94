// Enter in the patient form and the exam data form: from every kind of field it presses the
// form's default button ("Novo Exame", "Monitorizar"); a memo keeps it for a new line and a
// focused button takes it as its own click.
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/mask_edit.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/date_checks.h"
#include "store/forms/frm_dados_exame.h"
#include "store/forms/frm_paciente.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using platform::bytes::setField;
using namespace platform::ui;

namespace {

// One control and what Enter in it should lead to. The field text serves to name the case in a
// failure. The widget is a function, so the control is looked up at the moment it is needed.
struct EnterCase
{
    const char *field;
    std::function<QWidget *()> widget;
    int result; // the modal result Enter leaves: the button's, or mrNone when nothing ran
};

// Sends Enter to widget as the keyboard would (to the focused control first); the form must be
// shown, as a hidden button is never pressed.
void pressEnter(QWidget *widget)
{
    widget->setFocus(Qt::OtherFocusReason);
    // QTest delivers the key to exactly the widget it is given. A control that hands its focus to
    // an inner one would otherwise get the key in its outer shell, where a real keyboard does not
    // send it.
    QWidget *target = widget->focusProxy() ? widget->focusProxy() : widget;
    QTest::keyClick(target, Qt::Key_Return);
}

// Gives both forms a working environment: a temporary data folder with empty tables, a main form
// that has them open, and a message hook in place of real boxes.
class DefaultButtons : public ::testing::Test
{
protected:
    // The order matters: the folders must exist before the tables are created in them, and the
    // tables before the main form opens them. A failed ASSERT ends the setup at that step, and
    // GoogleTest then skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(platform::fs::createDataRootFolders(nullptr));
        for (const platform::dbase::TableSchema *schema : store::allSchemas()) {
            platform::dbase::Cursor c;
            c.setSchema(*schema);
            ASSERT_TRUE(c.setDatabaseFolder(root.file(QStringLiteral("DADOS"))));
            ASSERT_TRUE(c.createTable()) << c.lastError().toStdString();
        }
        platform::ui::setMainWindow(nullptr);
        main = std::make_unique<TMainForm>();
        main->PointTablesAtDatabaseDir();
        QString error;
        ASSERT_TRUE(main->OpenTables(&error)) << error.toStdString();
        // These globals are shared by the whole process, so values left by another test would
        // otherwise show up in the forms.
        std::memset(&ExamHeader, 0, sizeof ExamHeader);
        std::memset(&ConfigRecord.IdentLabels, 0, sizeof ConfigRecord.IdentLabels);
        std::memset(LastExamNumber, 0, sizeof LastExamNumber);
        // Records the text and answers OK at once, as a real box would wait for a user. The hook
        // holds this, so TearDown has to remove it before the fixture goes.
        setMessageBoxHook([this](const QString &text, const QString &, MsgIcon, MsgButtons) {
            messages << text;
            return mrOk;
        });
    }
    void TearDown() override
    {
        setMessageBoxHook({});
        main.reset();
        // Cleared once the main form is destroyed, so that nothing can reach it through the
        // registered pointer any more.
        platform::ui::setMainWindow(nullptr);
    }

    testsupport::TempRoot root;
    std::unique_ptr<TMainForm> main;
    // Texts of the boxes raised since the last clear; the cases of both tests expect none.
    QStringList messages;
};

} // namespace

TEST_F(DefaultButtons, EnterInThePatientFormPressesNovoExame)
{
    TfrmPaciente form;
    // The first five rows expect the result of the default button. In the last two a button has
    // the focus, and Enter must give that button's own result instead.
    const EnterCase cases[] = {
        {"name edit", [&] { return form.edPaciente; }, mrNovoExame},
        {"plain edit", [&] { return form.edEmail; }, mrNovoExame},
        {"birth date mask", [&] { return form.medDataNasc; }, mrNovoExame},
        {"registration date mask", [&] { return form.medDataCadastro; }, mrNovoExame},
        {"sex list", [&] { return form.cbSexo; }, mrNovoExame},
        {"focused Cancel", [&] { return form.btCancel; }, mrCancel},
        {"focused OK", [&] { return form.btOK; }, mrOk},
    };
    for (const EnterCase &c : cases) {
        // A new patient typed whole, so that "Novo Exame" stores it and closes with 6.
        std::memset(&ExamHeader, 0, sizeof ExamHeader);
        setField(ExamHeader.PatientName, "ANA PAULA");
        form.Mode = 1;
        form.show();
        form.medDataNasc->SetText(QStringLiteral("12/03/1971"));
        form.cbSexo->setCurrentIndex(1);
        // The form is reused for all the cases, so a result left by the previous one could make
        // this one pass without any button being pressed.
        form.SetModalResult(mrNone);
        messages.clear();
        pressEnter(c.widget());
        EXPECT_EQ(form.ModalResult(), c.result) << c.field;
        EXPECT_TRUE(messages.isEmpty()) << c.field << ": " << messages.join(u'|').toStdString();
        // Cancel and OK are left out here: the stored birth date is checked just for the default
        // button, which must save the patient before it closes the form.
        if (c.result == mrNovoExame) {
            EXPECT_STREQ(ExamHeader.BirthDate, "12/03/1971") << c.field << ": stored first";
        }
        form.hide();
    }
}

TEST_F(DefaultButtons, EnterInTheExamDataFormPressesMonitorizar)
{
    TfrmDadosExame form;
    // The default button leaves mrOk in this form. The two memos expect mrNone, because there
    // Enter belongs to the text.
    const EnterCase cases[] = {
        {"exam number edit", [&] { return form.edNExame; }, mrOk},
        {"number edit", [&] { return form.medIdade; }, mrOk},
        {"date mask", [&] { return form.medData; }, mrOk},
        {"time mask", [&] { return form.medHora; }, mrOk},
        {"referrer combo with its edit", [&] { return form.cbIndicacao; }, mrOk},
        {"risk factor list", [&] { return form.lbFatores; }, mrOk},
        {"clinical data memo", [&] { return form.mmDadosClinicos; }, mrNone},
        {"medications memo", [&] { return form.mmMedicamentos; }, mrNone},
        {"focused Cancel", [&] { return form.btCancel; }, mrCancel},
    };
    for (const EnterCase &c : cases) {
        std::memset(&ExamHeader, 0, sizeof ExamHeader);
        setField(ExamHeader.PatientName, "MARIA SOUZA");
        // Set again for each case, since an accepted exam advances it. From 129 the form proposes
        // 130, which is the number the check below looks for in the header.
        setField(LastExamNumber, "0000000129");
        form.Mode = 1;
        form.show();
        form.SetModalResult(mrNone);
        messages.clear();
        pressEnter(c.widget());
        EXPECT_EQ(form.ModalResult(), c.result) << c.field;
        EXPECT_TRUE(messages.isEmpty()) << c.field << ": " << messages.join(u'|').toStdString();
        if (c.result == mrOk) {
            EXPECT_STREQ(ExamHeader.ExamNumber, "0000000130") << c.field << ": stored";
        }
        if (c.result == mrNone) {
            // The cast relies on the table: the rows that expect mrNone are the memos. A row with
            // another kind of control and that result would make it invalid.
            auto *memo = static_cast<QPlainTextEdit *>(c.widget());
            // The header was zeroed, so the memo starts with its one empty block and Enter makes
            // it two.
            EXPECT_EQ(memo->blockCount(), 2) << c.field << ": Enter began a new line";
        }
        form.hide();
    }
}
