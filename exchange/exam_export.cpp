#include "exchange/exam_export.h"

#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "store/database_tables.h"
#include "store/exam_removal.h"
#include "store/folder_copies.h"

namespace exchange {

QString ExportFolderName(const QString &dirGrava, const QString &arquivo)
{
    if (!dirGrava.isEmpty())
        return dirGrava;
    return store::examFolderFromArquivo(arquivo);
}

ExamExportResult ExportExamToOutbox(platform::dbase::Cursor &tbExames, const QString &folderName,
                                    const ExamOutSettings &settings,
                                    const ExamExportAnswers &answers)
{
    ExamExportResult result;
    const auto failed = [&](const QString &error) {
        result.failedFolder = folderName;
        result.error = error;
        return result;
    };
    QString error;
    if (!store::CopyExamDirToOutbox(folderName, &error))
        return failed(error);

    const bool emergency = settings.mailSender && !settings.reportingCentre && answers.emergency
        && answers.emergency();

    // The same folder the copy went to.
    const auto parent = store::outboxSiteFolder(folderName);
    const auto folder = parent ? platform::fs::checkedJoin(*parent, folderName) : std::nullopt;
    const auto tmp = parent ? platform::fs::checkedJoin(
                         *parent, folderName + QString::fromLatin1(ExchangePackage::Building))
                            : std::nullopt;
    if (!folder || !tmp)
        return failed(QStringLiteral("%1: not an exam folder name").arg(folderName));
    // Without its marker no station would ever take the package, while the exam's state would
    // say it was sent: nothing is packed.
    if (!WriteOkMarker(*folder, folderName, &error))
        return failed(error);
    if (!AddFolderToPackage(*folder, *tmp, &error))
        return failed(error);

    QString extension = QString::fromLatin1(ExchangePackage::Ordinary);
    if (settings.mailSender) {
        std::int64_t state = ExamSending;
        if (settings.reportingCentre) {
            state = ExamReportSent;
        } else if (emergency) {
            state = ExamSending | ExamEmergencyBit;
            extension = QString::fromLatin1(ExchangePackage::Emergency);
        }
        if (tbExames.edit() && tbExames.setFieldInt(QStringLiteral("ESTADO"), state)
            && tbExames.post()) {
            result.state = state;
        } else {
            result.error = tbExames.lastError();
            tbExames.cancel();
        }
    }

    switch (PublishPackage(*tmp, extension, true, answers.replace, &error)) {
    case PublishOutcome::Published:
        result.package = publishedPath(*tmp, extension);
        break;
    case PublishOutcome::Refused:
        result.refused = true;
        break;
    case PublishOutcome::Failed:
        result.error = error;
        break;
    }
    return result;
}

} // namespace exchange
