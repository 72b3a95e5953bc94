// "Converter da V5 para V6" of the system settings dialog: after frmConv5to6 named the
// version-5 stretch folder, new tables in the dialog's database folder and the version-5
// stretches, free reports and recordings moved into the dialog's exam store and registered.
// The walk lives in store/v5_conversion.h; this handler refuses a folder that already holds
// tables, points the main window's tables and counts in pnCount.
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/staged_tables.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/frm_campos_id.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/forms/frm_conv5to6.h"
#include "store/forms/new_tables_text.h"
#include "store/forms/store_writers.h"
#include "store/table_rebuild.h"
#include "store/v5_conversion.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace {

using platform::ui::messageBox;
using platform::ui::MsgIcon;

void showConversionError(QWidget *owner, const QString &text)
{
    qWarning("%s", qPrintable(text));
    messageBox(owner, text, uiText(TextErrorCaption), MsgIcon::Error);
}

// The start folder's "GRAVACOES", its name matched ignoring case (a version-5 disk).
QString version5Recordings()
{
    const QString start = QFile::decodeName(StartFolder);
    const QString name = QString::fromLatin1(platform::fs::RecordingsFolder);
    return platform::fs::findExisting(start, name).value_or(platform::fs::joinPath(start, name));
}

template<std::size_t N>
void setFolderField(char (&field)[N], const QString &path)
{
    const QByteArray bytes = platform::bytes::toCp1252(path);
    platform::bytes::setField(field,
                              std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace

void TfrmCamposId::btIncGravaClick()
{
    if (frmConv5to6->ShowModal() != platform::ui::mrOk)
        return;
    ConvertVersion5Data();
}

void TfrmCamposId::ConvertVersion5Data()
{
    const QString databaseDir = edDirACCESS->text();
    const QString storeDir = edDirDefaultGrava->text();
    // The exam folders are made inside the store: one that is not there is refused before
    // anything changes.
    if (!QFileInfo(storeDir).isDir()) {
        showConversionError(this, uiText(TextDiskAccess) + u'\n' + storeDir);
        return;
    }
    QString error;
    if (!CloseTablesForDatabaseDir(&error)) {
        showConversionError(this, error);
        return;
    }
    // A conversion whose new tables were being put in place is finished first.
    bool moving = false;
    if (!platform::dbase::finishAbandonedStagedTables(databaseDir, &error, &moving)) {
        showConversionError(this,
                            moving ? tableMessage(platform::dbase::DbaseErrorKind::BeingRemade,
                                                  databaseDir, databaseDir, error)
                                   : error);
        return;
    }
    // Any of the three tables, not only the patients': the conversion wants an empty folder.
    for (const char *table : {store::PacientesFile, store::ExamesFile, store::TrechosFile}) {
        if (platform::dbase::tableExists(databaseDir, QString::fromLatin1(table))) {
            // "Para executar esta operação siga os passos:..."; the tables stay closed
            messageBox(this, uiText(437), uiText(TextDatabaseExists), MsgIcon::Warning);
            return;
        }
    }
    // The conversion registers into new tables that take their place only at its end: one that
    // was stopped left no tables, and its leftovers tell this run to complete it from the
    // places it was started with.
    store::Version5Places places;
    places.stretchDir = platform::bytes::fieldToQString(ConfigRecord.Version5StretchDir);
    places.databaseDir = databaseDir;
    places.recordingsDir = version5Recordings();
    places.storeDir = storeDir;
    places.network = ConfigRecord.NetworkMode == 1;
    store::NewTables fresh;
    bool heldElsewhere = false;
    if (!store::BeginVersion5Conversion(fresh, places, &error, &heldElsewhere)) {
        showConversionError(this, heldElsewhere ? newTablesRefusal(fresh, databaseDir) : error);
        return;
    }
    // Its three folders are in the settings file before the first file moves, so that a
    // restart finds the conversion and completes it there (and nothing else the dialog holds
    // unconfirmed is saved).
    if (!places.stretchDir.isEmpty())
        setFolderField(ConfigRecord.Version5StretchDir, places.stretchDir);
    setFolderField(ConfigRecord.DatabaseDir, databaseDir);
    setFolderField(ConfigRecord.ExamDir, places.storeDir);
    edDirDefaultGrava->setText(places.storeDir);
    if (!SaveConversionFolders(&error)) {
        if (places.completing)
            fresh.keepUnfinished();
        showConversionError(this, uiText(18) + u'\n' + error);
        return;
    }
    if (places.completing)
        messageBox(this, unfinishedConversionText(places.stretchDir, places.storeDir),
                   uiText(TextNotice), MsgIcon::Information);
    pnCount->setText(QStringLiteral("0"));
    pnCount->show();
    pnCount->repaint();

    store::Version5Hooks hooks;
    hooks.message = [](const QString &text, const QString &caption) {
        messageBox(nullptr, text, caption, MsgIcon::Error);
    };
    hooks.counted = [this](int count) {
        pnCount->setText(QString::number(count));
        pnCount->repaint();
    };
    hooks.patientFilterSwitchedOff = ProgramWriterHooks().patientFilterSwitchedOff;
    hooks.freeReportStem = reports::reportFileStem;
    // pnCount keeps the last count.
    if (!store::ConvertVersion5(places, fresh.tables(), hooks, &error)) {
        fresh.keepUnfinished();
        showConversionError(this,
                            ownText(OwnTextId::ConversionNotFinished).arg(error, uiText(538)));
        return;
    }
    if (!fresh.commit(&error)) {
        showConversionError(this, error);
        return;
    }
    TMainForm &main = *MainForm;
    if (!main.OpenTables(&error))
        showConversionError(this, error);
}
