#include "exchange/exam_out.h"

#include "acquisition/capture_store.h"
#include "exchange/exchange_package.h"
#include "platform/archive/archive.h"
#include "platform/bytes/cp1252.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "store/database_tables.h"
#include "store/exam_report.h"
#include "store/folder_copies.h"
#include "store/stretch_save.h"

#include <QDir>
#include <QFileInfo>

namespace exchange {

namespace {

// A failure: shown in the language of the settings, logged in Portuguese, each with its reason.
// The reason is the step's error: one that carries the system's text of the failure the
// platform recorded since the step began (the caller cleared it) is worded from its kind and
// logged with that text; one a step below already worded is logged as reasonForLog keeps it.
void outFail(ExamOutResult &result, const OwnLine &what, const QString &error)
{
    const QString shownReason = wordedReason(error);
    const QString logged = loggedReason(error);
    const auto line = [](const QString &text, const QString &reason) {
        return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
    };
    result.errors << line(what.shown, shownReason);
    if (!platform::fs::appendLog(QString::fromLatin1(store::NetworkFailureLog),
                                 platform::bytes::toCp1252(line(what.logged, logged))))
        result.errors
            << ownText(OwnTextId::LogNotWritten).arg(QString::fromLatin1(store::NetworkFailureLog));
}

void writeOutState(ExamOutResult &result, const store::StoreTables &tables, const QByteArray &id,
                   std::int64_t state)
{
    QString error;
    platform::fs::clearLastFailure();
    if (acquisition::setExamState(tables, id, state, &error))
        result.state = state;
    else
        outFail(result,
                ownLine(OwnTextId::ExamStateNotWritten, QString::number(state),
                        QString::fromLatin1(id)),
                error);
}

void packAndPublish(ExamOutResult &result, const store::StoreTables &tables,
                    const ExamOutSettings &settings, const ExamOutExam &exam,
                    const ExamOutAnswers &answers, bool emergency, const QString &parent)
{
    QString error;
    platform::fs::clearLastFailure();
    const auto tmp = PackExamFolder(parent, exam.folderName, &error);
    if (!tmp) { // the folder keeps its files; the next export packs it
        outFail(result, ownLine(OwnTextId::ExamNotPacked, exam.folderName), error);
        return;
    }
    if (answers.packed)
        answers.packed();
    QString extension = QString::fromLatin1(ExchangePackage::Ordinary);
    if (settings.mailSender) {
        std::int64_t state = ExamSending;
        if (settings.reportingCentre) {
            state = ExamReportSent;
        } else if (emergency) {
            state = ExamSending | ExamEmergencyBit;
            extension = QString::fromLatin1(ExchangePackage::Emergency);
        }
        writeOutState(result, tables, exam.idExame, state);
    }
    const auto replace = [&answers] { return answers.replace && answers.replace(); };
    error.clear();
    platform::fs::clearLastFailure();
    switch (PublishPackage(*tmp, extension, true, replace, &error)) {
    case PublishOutcome::Published:
        result.package = publishedPath(*tmp, extension);
        break;
    case PublishOutcome::Refused: // the user kept the older package; the ".TMP" waits
        break;
    case PublishOutcome::Failed:
        outFail(result, ownLine(OwnTextId::PackageNotPublished, *tmp), error);
        break;
    }
}

} // namespace

ExamOutResult SendExamOut(const store::StoreTables &tables, const ExamOutSettings &settings,
                          const ExamOutExam &exam, const ExamOutAnswers &answers)
{
    ExamOutResult result;

    // The exam's state once it has a responsible physician.
    if (!settings.mailSender && !exam.idExame.isEmpty()) {
        const auto state = acquisition::examState(tables, exam.idExame);
        if (state && *state > 0 && *state != store::ExamExternal && exam.responsible)
            writeOutState(result, tables, exam.idExame, ExamConcluded);
    }

    // Nothing leaves the station.
    const bool centre = settings.reportingCentre;
    const std::uint8_t mode = settings.telemedMode;
    const bool asks = mode == TelemedAskOutManualIn || mode == TelemedAskOutAutoIn;
    if (exam.source != 0 && !centre && !asks)
        return result;
    if (centre && !exam.responsible)
        return result;

    // An emergency exam.
    const bool emergency
        = settings.mailSender && !centre && answers.emergency && answers.emergency();

    // The exam's folder of the outbox.
    if (!isExamFolderName(exam.folderName))
        return result;
    const auto parent = store::outboxSiteFolder(exam.folderName);
    if (!parent)
        return result;

    if (mode == TelemedAutomatic) {
        // The store's copies already went to the outbox.
        if (!QDir(QDir(*parent).filePath(exam.folderName)).exists())
            return result;
        packAndPublish(result, tables, settings, exam, answers, emergency, *parent);
    } else if (asks) {
        // Asked before the exam leaves.
        const QString examFolder = QDir(store::examStorePlace()).filePath(exam.folderName);
        if (!QDir(examFolder).exists() || exam.source == 1)
            return result;
        if (!answers.send || !answers.send())
            return result;
        QString error;
        platform::fs::clearLastFailure();
        // Only the exam's own report goes: a folder may hold another person's of the key.
        if (!store::CopyExamDirToOutbox(
                exam.folderName,
                store::patientExamPerson(tables.tbPacientes, exam.idExame, exam.patient),
                store::keyOtherPersons(tables.tbPacientes, tables.tbExames, exam.idExame,
                                       exam.patient),
                &error)) {
            result.copyFailedFolder = examFolder;
            outFail(result, ownLine(OwnTextId::ExamNotCopiedToOutbox, examFolder), error);
            return result;
        }
        packAndPublish(result, tables, settings, exam, answers, emergency, *parent);
    }
    return result;
}

ExamOutResult SendFreeReportOut(const QString &folderName, const QString &reportFileName,
                                const std::function<void()> &packed)
{
    ExamOutResult result;
    if (!isExamFolderName(folderName))
        return result;
    const auto parent = store::outboxSiteFolder(folderName);
    if (!parent || !QFileInfo(QDir(*parent).filePath(folderName)).isDir())
        return result;

    // A package that has not left yet keeps everything it holds.
    QString extension = QString::fromLatin1(ExchangePackage::Ordinary);
    for (const char *kind : {ExchangePackage::Emergency, ExchangePackage::Ordinary}) {
        const auto waiting = platform::fs::checkedJoin(*parent, folderName + QLatin1String(kind));
        if (!waiting || !QFileInfo(*waiting).isFile())
            continue;
        extension = QString::fromLatin1(kind);
        platform::archive::Archiver zip;
        zip.setBaseDir(QDir(*parent).filePath(folderName));
        zip.setFileName(*waiting);
        zip.setEntrySizeLimit([](const QString &name) -> std::optional<std::int64_t> {
            if (const auto largest = LargestReceivedFileSize(name))
                return std::int64_t(*largest);
            return std::nullopt;
        });
        QString error;
        platform::fs::clearLastFailure();
        if (!zip.openForReading(&error)
            || !zip.extractFiles(QStringLiteral("*.*"), reportFileName, &error)) {
            (void)zip.close(nullptr);
            outFail(result, ownLine(OwnTextId::PackageNotOpenedForFreeReport, *waiting), error);
            return result;
        }
        (void)zip.close(nullptr);
        break;
    }

    QString error;
    platform::fs::clearLastFailure();
    const auto tmp = PackExamFolder(*parent, folderName, &error);
    if (!tmp) {
        outFail(result, ownLine(OwnTextId::ExamNotPacked, folderName), error);
        return result;
    }
    if (packed)
        packed();
    error.clear();
    platform::fs::clearLastFailure();
    // Replaced without a question: the new package holds the older one's files.
    if (PublishPackage(*tmp, extension, false, {}, &error) == PublishOutcome::Published)
        result.package = publishedPath(*tmp, extension);
    else
        outFail(result, ownLine(OwnTextId::PackageNotPublished, *tmp), error);
    return result;
}

namespace {

// Whether name is the folder name of an exam of station: twelve digits, the station, then
// "-" up to the width.
bool ownExamFolderName(const QString &name, const QString &station)
{
    if (!isExamFolderName(name) || name.size() <= 12 || station.isEmpty())
        return false;
    for (int i = 0; i < 12; ++i)
        if (!name.at(i).isDigit())
            return false;
    QString tail = name.mid(12);
    while (tail.size() > station.size() && tail.endsWith(u'-'))
        tail.chop(1);
    return tail.compare(station, Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList UnsentOutboxFolders()
{
    const QString station
        = platform::bytes::fromCp1252(platform::bytes::fieldView(ConfigRecord.StationName))
              .trimmed();
    // A centre's folders wait for the responsible physician's report: they are not left.
    if (station.isEmpty() || ConfigRecord.ReportingCentre != 0)
        return {};
    QStringList left;
    const QFileInfoList entries
        = QDir(store::outboxPlace())
              .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries)
        if (ownExamFolderName(entry.fileName(), station))
            left << entry.filePath();
    return left;
}

QString UnsentOutboxFolder(const QString &folderName)
{
    if (!isExamFolderName(folderName))
        return {};
    const auto parent = store::outboxSiteFolder(folderName);
    if (!parent)
        return {};
    const auto folder = platform::fs::checkedJoin(*parent, folderName);
    const QFileInfo info(folder.value_or(QString()));
    return folder && info.isDir() && !info.isSymLink() ? *folder : QString();
}

} // namespace exchange
