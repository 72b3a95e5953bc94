#pragma once

#include "platform/ui/form.h"
#include "store/exam_entry.h"

#include <QString>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace platform::ui {
class TMaskEdit;
}

/// What the exam data form needs of the monitoring window: by default the monitoring window
/// Monitor12 itself (not acquiring while it does not exist) and the device link's high-pass
/// command. Tests replace parts of it; an empty part keeps the default.
struct ExamDataMonitorLink
{
    std::function<bool()> running; // TMonitor12::Running
    std::function<int()> pageIndex; // its page control: 0 live, 1 capture, ...
    std::function<void(const QString &)> setCaption;
    std::function<bool()> highPassChecked; // its ckPassaAltas
    std::function<void()> uncheckHighPass;
    std::function<void()> disableHighPassFilter; // sends the device's high-pass-off command
};

/// Replaces parts of the link; an empty link puts the monitoring window back.
void setExamDataMonitorLink(ExamDataMonitorLink link);

// The exam data form: the exam's data that are not the patient's. Mode 1 by the new-exam road
// (before the device is opened), 3 when a capture without exam number or patient name is
// printed, 2 (offered, no caller) to confirm the data before storing. Its buffer is the
// program-wide ExamHeader. Created once at program start, lists read then and on reload.
class TfrmDadosExame : public platform::ui::TForm
{
    Q_OBJECT
public:
    explicit TfrmDadosExame(QWidget *parent = nullptr);

    int32_t Mode = 1;

    void FormCreate();
    void FormActivate() override;
    void btOKClick();
    void btDesligarClick();
    void lbFatoresClick(QListWidgetItem *item);
    void lbMedicamentosClick(QListWidgetItem *item);
    /// Key filters of the memos (typed characters, Enter as '\r'): false when the key is
    /// swallowed. The number edits refuse their keys through platform::ui::makeNumericEdit.
    bool mmDadosClinicosKeyPress(QChar key);
    bool mmMedicamentosKeyPress(QChar key);

    /// The typed values as the store's checks take them.
    store::ExamEntry entry() const;

    QLabel *lbPaciente = nullptr;
    QLabel *stPaciente = nullptr;
    QLabel *lbNExame = nullptr;
    QLineEdit *edNExame = nullptr;
    QLabel *lbIndicacao = nullptr;
    QComboBox *cbIndicacao = nullptr;
    QLabel *lbIdade = nullptr;
    QLineEdit *medIdade = nullptr;
    QLabel *lbAnos = nullptr;
    QLineEdit *medMeses = nullptr;
    QLabel *lbMeses = nullptr;
    QLabel *lbPeso = nullptr;
    QLineEdit *medPeso = nullptr;
    QLineEdit *medGramas = nullptr;
    QLabel *lbEstatura = nullptr;
    platform::ui::TMaskEdit *medEstatura = nullptr;
    QLabel *lbMarcapasso = nullptr;
    QLineEdit *edMarcapasso = nullptr;
    QLabel *lbDataImplan = nullptr;
    platform::ui::TMaskEdit *medDataImplan = nullptr;
    QLabel *lbData = nullptr;
    platform::ui::TMaskEdit *medData = nullptr;
    QLabel *lbHora = nullptr;
    platform::ui::TMaskEdit *medHora = nullptr;
    QLabel *lbDadosClinicos = nullptr;
    QPlainTextEdit *mmDadosClinicos = nullptr;
    QListWidget *lbFatores = nullptr;
    QLabel *lbMedicamentosUso = nullptr;
    QPlainTextEdit *mmMedicamentos = nullptr;
    QListWidget *lbMedicamentos = nullptr;
    QFrame *pnPassaAltas = nullptr;
    QLabel *lbPassaAltas1 = nullptr;
    QLabel *lbPassaAltas2 = nullptr;
    QLabel *lbPassaAltas3 = nullptr;
    QPushButton *btDesligar = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillRiskFactors();
    void focusField(store::ExamField field);
    bool memoKeyPress(QPlainTextEdit *memo, QChar key, int maxLines, int warningText);
    void limitMemo(QPlainTextEdit *memo, int maxChars);
};

extern TfrmDadosExame *frmDadosExame;
