#pragma once

#include <QString>
#include <QStringList>

namespace platform::dbase {
class Cursor;
}

// The mark a station leaves in an exam's folder of the exam store while it has the exam open
// (network operation), as the removals look at it. User-interface thread.
namespace store {

/// The mark's file name.
inline constexpr const char *ExamOpenMarkFileName = "OCUPADO.TXT";

/// The marks ("OCUPADO.TXT", whatever stands at the name) in the exam store's folders of exam
/// idExame: the folders its stretch rows' Arquivo name, its rows' DIRGRAVA and its
/// ExamFolderName, read through cursors of their own over the tables of tbExames and tbTrechos.
/// Empty when none holds one (or the tables cannot be read: the removal meets that itself).
QStringList examOpenMarks(const platform::dbase::Cursor &tbExames,
                          const platform::dbase::Cursor &tbTrechos, const QString &idExame);

} // namespace store
