#pragma once

#include "exchange/exam_out.h"
#include "exchange/exchange_package.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace platform::dbase {
class Cursor;
}

// "Exportar Exame" of the previous-exams window: a copy of the exam's folder into the outbox
// (or its station's sub-folder on a reporting centre with web sharing), the folder's "OK.TXT",
// a package built from copies of its files, the exam's state by the sender's settings, and the
// package's final name. The copied folder stays in the outbox beside the package. The window
// asks the questions and shows what the result says. User-interface thread.
namespace exchange {

/// The questions, asked only when the rule reaches them.
struct ExamExportAnswers
{
    std::function<bool()> emergency; ///< "Exame de emergência?" (yes = true)
    std::function<bool()> replace; ///< text 541: replace the older package (yes = true)
};

struct ExamExportResult
{
    /// The folder whose copy or marker failed (the caption-137 box); nothing was packed.
    QString failedFolder;
    std::optional<std::int64_t> state; ///< the ESTADO written to the exam's row, if any
    QString package; ///< the published package (empty: none)
    bool refused = false; ///< an older package stays; the ".TMP" beside it too
    QString error; ///< the reason of a failure (the box's text names the folder)
};

/// The exam's folder to export: DIRGRAVA of the exam row, else the stretch's Arquivo up to its
/// first backslash; empty when both are null.
QString ExportFolderName(const QString &dirGrava, const QString &arquivo);

/// Exports the exam folderName; tbExames is on the exam's row, whose ESTADO is written when the
/// sender is enabled: 4 on a reporting centre, else 1 (0x8001 for an emergency).
[[nodiscard]] ExamExportResult ExportExamToOutbox(platform::dbase::Cursor &tbExames,
                                                  const QString &folderName,
                                                  const ExamOutSettings &settings,
                                                  const ExamExportAnswers &answers);

} // namespace exchange
