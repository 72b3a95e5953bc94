#pragma once

#include "store/writer_hooks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// Whether an exam leaves the station when its monitoring window closes: the exam's state once
// a physician is responsible, the emergency question, the copy into the outbox and the package.
// The window asks the questions (through the callbacks) and shows what the result says.

namespace exchange {

/// The station's settings the rule reads (from ConfigRecord).
struct ExamOutSettings
{
    bool mailSender = false; ///< MailSenderEnabled
    bool reportingCentre = false; ///< ReportingCentre
    std::uint8_t telemedMode = 0; ///< TelemedMode
};

/// The exam being closed.
struct ExamOutExam
{
    int source = 0; ///< ExamSource: 0 new, 1 stretch or recording opened, 2 with a report
    QByteArray idExame; ///< the exam's key (empty: no row is touched)
    qint32 patient = 0; ///< the exam's IdPaciente (0: the person of the folder's headers)
    QString folderName; ///< the exam's folder name (ExamFolderName)
    bool responsible = false; ///< ReportRecord.Responsible is filled
};

/// The questions, asked only when the rule reaches them; and the window's part once the
/// package is made.
struct ExamOutAnswers
{
    std::function<bool()> emergency; ///< "Exame de emergência?" (yes = true)
    std::function<bool()> send; ///< text 459: send the exam (yes = true)
    std::function<bool()> replace; ///< text 541: replace an older package (yes = true)
    std::function<void()> packed; ///< the package is made (the outbox icon shows)
};

/// What happened.
struct ExamOutResult
{
    std::optional<std::int64_t> state; ///< the ESTADO written to the exam's row, if any
    QString package; ///< the published package's path (empty: none)
    QString copyFailedFolder; ///< the exam folder that could not be copied (message text 137)
    QStringList errors; ///< every failure, each also logged to "FALHAREDE.LOG"
};

/// Runs the exam-out rules for exam under settings on the station's tables and outbox
/// (ConfigRecord's folders). Failures never stop the closing: they are logged and listed.
[[nodiscard]] ExamOutResult SendExamOut(const store::StoreTables &tables,
                                        const ExamOutSettings &settings, const ExamOutExam &exam,
                                        const ExamOutAnswers &answers);

/// A free report saved again after its exam left the station (an exam opened from the store, on
/// a station that is no reporting centre, under automatic telemedicine): the end of such an exam
/// packs nothing, so the exam's outbox folder, which holds the new copy reportFileName, is packed
/// and published here as the end of a new exam packs its folder, and the report reaches the
/// other station. A package of the exam still waiting in the outbox is not replaced by a smaller
/// one: its files are taken into the folder first (the new free report kept), and the package
/// made of them replaces it under its own extension. The exam's state is left as it is. Failures
/// are logged and listed; the folder then keeps its files for the next try.
[[nodiscard]] ExamOutResult SendFreeReportOut(const QString &folderName,
                                              const QString &reportFileName,
                                              const std::function<void()> &packed);

/// The folders that ended exams of this station left in the outbox without a package: the
/// exam folders of the outbox whose name is twelve digits, then ConfigRecord.StationName (case
/// ignored), then "-" up to 20 characters. The end of an exam packs its outbox folder and
/// removes it, so at the start, when no exam of this station is open, such a folder was left
/// unsent. None on a reporting centre, whose folders wait for the responsible physician. Full
/// paths, in name order.
QStringList UnsentOutboxFolders();

/// Whether the outbox still holds the folder of the exam folderName (ExamFolderName) that
/// just ended: its full path, else empty.
QString UnsentOutboxFolder(const QString &folderName);

} // namespace exchange
