/*
 * Runs the session backup in the calling thread and shows its progress in a small window.
 * RunSessionBackup shows the window, hands store::BackupSession a callback that passes each count
 * to ShowCount, reports a failure and hides the window. frmBackup must point to a window before
 * that call, since the function and its callback both use it directly.
 */
#include "shell/forms/frm_backup.h"

#include "platform/ui/message_box.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/folder_copies.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TfrmBackup *frmBackup = nullptr;

TfrmBackup::TfrmBackup(QWidget *parent)
    : TForm(parent)
{
    setObjectName(QStringLiteral("frmBackup"));
    // With CustomizeWindowHint only the hints named here apply, so the title bar has no close
    // button to press during the copying.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(false);
    setFixedSize(372, 131);
    setWindowTitle(QStringLiteral("Backup Automático"));

    Label1 = new QLabel(this);
    Label1->setGeometry(8, 10, 356, 20);
    Label1->setAlignment(Qt::AlignCenter);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);

    pnCount = new QLabel(QStringLiteral("888888"), this);
    pnCount->setGeometry(126, 42, 120, 36);
    pnCount->setAlignment(Qt::AlignCenter);
    pnCount->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnCount->setLineWidth(2);
    pnCount->setAutoFillBackground(true);
    QPalette palette = pnCount->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::yellow);
    pnCount->setPalette(palette);
    QFont digits(QStringLiteral("Arial"));
    digits.setPixelSize(19);
    digits.setBold(true);
    pnCount->setFont(digits);

    Label2 = new QLabel(this);
    Label2->setGeometry(8, 90, 356, 20);
    Label2->setAlignment(Qt::AlignCenter);
    hide();
}

void TfrmBackup::FormActivate()
{
    setWindowTitle(uiText(313)); // "Backup Automático"
    Label1->setText(uiText(314)); // "AGUARDE! Copiando arquivos para backup."
    Label2->setText(uiText(315)); // "arquivos copiados"
    // Centre minus half the window gives the top left corner: on an available area of 1920 x 1040
    // at 0,0 that is (959, 519) - (185, 65) = (774, 454).
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TfrmBackup::ShowCount(int count)
{
    pnCount->setText(QString::number(count));
    // setText alone only schedules a paint, which would wait for the event loop that the copying
    // holds up.
    pnCount->repaint();
}

void RunSessionBackup()
{
    frmBackup->Show();
    frmBackup->raise();
    frmBackup->ShowCount(0);
    // The window reaches the screen before the copying blocks the program.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QString error;
    const bool done = store::BackupSession([](int count) { frmBackup->ShowCount(count); }, &error);
    if (!done) {
        // 304: "Erro na cópia de arquivo: backup incompleto!"
        qWarning("session backup: %s", qUtf8Printable(error));
        platform::ui::messageBox(
            platform::ui::mainWindow(), uiText(304),
            uiText(TextErrorCaption), // "Erro na cópia de arquivo: backup incompleto!"
            platform::ui::MsgIcon::Error);
    }
    // Reached after a failure too, once its message is closed; until then the last count stays
    // visible.
    frmBackup->Hide();
}
