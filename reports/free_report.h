#pragma once

#include "store/exam_header.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// Full path of the current exam's free report (".RTF" in the exam folder); built at every
/// showing of the free report window, empty before.
extern QString FreeReportPath;

// The free-format report of the current exam and the report models: where their files lie,
// the names models may take, the measurement texts the editor inserts, the size lists of its
// fonts and its page estimate. The files are RTF (platform/rtf). User-interface thread.
namespace reports {

inline constexpr const char *FreeReportExtension = ".RTF";
inline constexpr const char *ModelFileExtension = ".RTF";
inline constexpr const char *ModelFileMask = "*.RTF";
inline constexpr int ModelNameMaxChars = 8;
/// Rows of the parameter list.
inline constexpr int FreeReportParameterCount = 16;
/// Editor pixels per printed page of the page estimate.
inline constexpr int FreeReportPixelsPerPage = 940;

/// The free report of ExamHeader: the exam folder in the exam store (made when missing, one
/// level, when makeFolder), reportFileStem and ".RTF". nullopt with error when the exam key or
/// the name could leave the store folder.
std::optional<QString> freeReportPath(bool makeFolder, QString *error);

/// The model name rule of the name dialog.
enum class ModelNameCheck {
    Valid,
    Invalid, ///< empty, longer than 8, or holding ? * \ / : < > | " or a control character
    Reserved, ///< a device name ("CON", "lpt1" ...)
};
ModelNameCheck checkModelName(const QString &name);

/// The model file of name in the CONFIG folder: the existing file of any letter case, else
/// name + ".RTF"; nullopt when checkModelName refuses the name.
std::optional<QString> modelFilePath(const QString &name);

/// The models of the CONFIG folder ("*.RTF", case ignored), each name up to its first ".";
/// one entry for names that differ only in letter case.
QStringList modelNames();

/// The parameter list's item of row index (0 to 15), from the current text table.
QString parameterCaption(int index);

/// The text row index inserts, from the header's measurement and patient fields and the
/// current text table; empty for a row outside 0 to 15. Line ends of the clinical data and
/// the medications are "\n".
QString parameterText(int index, const TExamHeader &header);

/// The sizes offered for a font, by its exact name.
QList<int> fontSizesFor(const QString &family);

/// Pages the editor's content of that height (pixels) fills: height / 940 + 1.
int estimatedPages(int contentHeight);

} // namespace reports
