#pragma once

#include "store/writer_hooks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// "Exportar Exame": an exam of the store sent on demand. Its folder is copied into the outbox
// (the station's site sub-folder on a reporting centre sharing its folders), packed into one
// package and published; with the e-mail sender enabled the exam's state follows. The window
// asks the questions through the callbacks and shows what the result says.
namespace exchange {

struct ExportAnswers
{
    std::function<bool()> emergency; ///< "Exame de emergência?)" (yes = true)
    std::function<bool()> replace; ///< text 541: replace the older package (yes = true)
};

struct ExportResult
{
    bool copied = false; ///< the exam folder reached the outbox; false: nothing was packed
    QString copyError; ///< why it did not
    std::optional<std::int64_t> state; ///< the ESTADO written, if any
    QString package; ///< the published package, or the ".TMP" kept when replacing was refused
    bool replaceRefused = false;
    QStringList errors; ///< failures after the copy, each also logged to "FALHAREDE.LOG"
};

/// Exports the store's exam folder folderName of the exam idExame (its row of patient; 0: its
/// first row) under ConfigRecord's settings: CopyExamDirToOutbox, the emergency question (sender
/// enabled, not a reporting centre), PackExamFolder, then with the sender enabled ESTADO 4 on a
/// centre, else 1 (0x8001 and ".EMG" for an emergency), and PublishPackage asking replace
/// before an older package of that name is replaced.
[[nodiscard]] ExportResult ExportExam(const store::StoreTables &tables, const QString &folderName,
                                      const QByteArray &idExame, qint32 patient,
                                      const ExportAnswers &answers);

/// The exam folder an export takes: DIRGRAVA of the exam row, else the selected stretch's Arquivo
/// up to its first backslash (at most 20 characters); empty when both are empty.
QString ExportFolderName(const QString &dirGrava, const QString &arquivo);

/// The previous-exams window's export: as ExportExam, except that the files are added to the
/// package as copies (AddFolderToPackage), so the copied folder stays in the outbox beside the
/// package, and that an "OK.TXT" that cannot be written stops before anything is packed (copied
/// false, copyError the reason): a package without it would never be taken in while the exam's
/// state said it was sent.
[[nodiscard]] ExportResult ExportExamKeepingFolder(const store::StoreTables &tables,
                                                   const QString &folderName,
                                                   const QByteArray &idExame, qint32 patient,
                                                   const ExportAnswers &answers);

} // namespace exchange
