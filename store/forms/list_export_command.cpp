// "Exportar Cadastro": the list the main window shows written as a text file in the database
// folder, "EXAMES.TXT" from the exams page and "PACIENTE.TXT" from the patients page. The bytes
// come from store/list_export.h; this handler checks the right, writes the file whole and tells
// the user where it went.
#include "store/list_export.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/forms/require_rights.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/database_tables.h"

#include <QStackedWidget>

namespace {

using platform::ui::messageBox;
using platform::ui::MsgIcon;

constexpr int ListExportExamsPage = 1;

void showListExportError(QWidget *owner, const QString &text)
{
    messageBox(owner, text, uiText(TextErrorCaption), MsgIcon::Error);
}

QString exportPath(const char *fileName)
{
    return platform::fs::joinPath(platform::bytes::fieldToQString(ConfigRecord.DatabaseDir),
                                  QString::fromLatin1(fileName));
}

// Writes bytes as the whole file (a failed write leaves the previous file as it was).
bool writeExport(const QString &path, const QByteArray &bytes)
{
    QString error;
    if (platform::fs::atomicWriteFile(path, bytes, &error))
        return true;
    qWarning("%s", qPrintable(error));
    return false;
}

} // namespace

void TMainForm::miExportaCadClick()
{
    tmrLogOut->stop();
    if (!RequireRights(RightAdmin, this))
        return;
    tmrAtualiza->stop();
    if (store::PacientesTableExists(*tbPacientes)) {
        QString error;
        if (!tbPacientes->isOpen()) {
            for (platform::dbase::Cursor *t : {tbPacientes, tbExames, tbTrechos}) {
                if (!t->isOpen() && !t->open()) {
                    error = tableMessage(*t);
                    break;
                }
            }
        }
        if (!error.isEmpty()) {
            qWarning("%s", qPrintable(error));
            showListExportError(this, error);
        } else if (Notebook->currentIndex() == ListExportExamsPage) {
            const QString path = exportPath(store::ExamListFile);
            const auto text = store::ExamListText(*tbExames, *tbPacientes, &error);
            if (!text) {
                qWarning("%s", qPrintable(error));
                showListExportError(this, error);
            } else if (!writeExport(path, *text)) {
                showListExportError(
                    this, ownText(OwnTextId::ExamListNotCreated).arg(lastFailureMessage()));
            } else {
                messageBox(this, path, QStringLiteral("Lista de Exames salva em:"));
            }
        } else {
            const QString path = exportPath(store::PatientListFile);
            // The whole register in key order, whatever the search shows; the order stays.
            (void)tbPacientes->setIndexFieldNames(QStringLiteral("IdPaciente"));
            const bool searched = tbPacientes->isFiltered();
            if (searched)
                (void)tbPacientes->setFiltered(false);
            const auto text = store::PatientListText(*tbPacientes, &error);
            if (!text) {
                qWarning("%s", qPrintable(error));
                showListExportError(this, error);
            } else if (!writeExport(path, *text)) {
                showListExportError(this,
                                    uiText(308)); // "Nao conseguiu criar arquivo PACIENTE.TXT!"
            } else {
                messageBox(this, path, uiText(309)); // "Cadastro de Pacientes salvo em:"
            }
            if (searched)
                (void)tbPacientes->setFiltered(true);
        }
    }
    tmrAtualiza->start();
    MaintenanceCountdown = 60;
}
