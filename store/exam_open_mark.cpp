/*
 * Gathers the folder names an exam may have in the store, from its key, its exam rows and its
 * stretch rows, then looks in each for the open mark. The removals ask before deleting an exam and
 * keep it when a path comes back. The answer is a snapshot: a mark made after the look goes
 * unseen.
 */
#include "store/exam_open_mark.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_rows.h"
#include "store/folder_copies.h"
#include "store/patient_rewrite.h"

#include <QFileInfo>

namespace store {

using platform::dbase::Cursor;

QStringList examOpenMarks(const Cursor &tbExames, const Cursor &tbTrechos, const QString &idExame)
{
    QStringList folders;
    // An empty name would point the look at the store's root, and a repeat in another letter case
    // would list one mark twice.
    const auto add = [&folders](const QString &folder) {
        if (!folder.isEmpty() && !folders.contains(folder, Qt::CaseInsensitive))
            folders << folder;
    };
    TExamHeader key {};
    platform::bytes::setField(key.IdExame, platform::bytes::toCp1252(idExame).toStdString());
    const QByteArray padded = ExamFolderName(key);
    add(platform::bytes::fromCp1252(
        std::string_view(padded.constData(), std::size_t(padded.size()))));
    // A table that fails to open only drops its source; error is not passed on.
    QString error;
    Cursor exams;
    if (openOwnCursor(exams, tbExames, setUpExames, &error)) {
        for (const int row : exams.matchingRows(QStringLiteral("IdExame"), {idExame}, false)) {
            if (exams.moveToRow(row) && !exams.isNull(QStringLiteral("DIRGRAVA")))
                add(exams.fieldText(QStringLiteral("DIRGRAVA")));
        }
    }
    Cursor stretches;
    if (openOwnCursor(stretches, tbTrechos, setUpTrechos, &error)) {
        for (const int row : stretches.matchingRows(QStringLiteral("IdExame"), {idExame}, false)) {
            // "EX1\T1.DAT" gives "EX1", cut as examFolderFromArquivo cuts it.
            if (stretches.moveToRow(row) && !stretches.isNull(QStringLiteral("Arquivo")))
                add(stretches.fieldText(QStringLiteral("Arquivo")).section(u'\\', 0, 0).left(20));
        }
    }
    QStringList marks;
    const QString store = examStorePlace();
    for (const QString &folder : std::as_const(folders)) {
        const auto path = storeFilePath(store, folder + u'/' + QLatin1String(ExamOpenMarkFileName));
        if (!path)
            continue;
        // exists() follows links, so a dangling one counts only through isSymLink().
        const QFileInfo mark(*path);
        if (mark.exists() || mark.isSymLink())
            marks << *path;
    }
    return marks;
}

} // namespace store
