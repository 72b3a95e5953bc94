/*
 * Brings a stored stretch or recording into the shared monitoring globals and keeps the exam's
 * lock file and table row in step with its being open. A stretch is read first, and only a
 * successful read goes on to set the path and the cursor state; a recording likewise sets the
 * display globals only after it has loaded. The lock is a file that other stations can see, owned
 * by the object that created it. The row functions find their row by key on every call, so they do
 * not depend on where the cursor stands.
 */
#include "acquisition/open_exam.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/capture_rules.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "platform/fs/lock_file.h"
#include "shell/config_record.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/exam_analysis_state.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"
#include "store/patient_rewrite.h"
#include "store/sample_ring.h"
#include "store/stretch_save.h"

#include <QFile>

#include <cstring>

namespace acquisition {

namespace {

const QString Estado = QStringLiteral("ESTADO");

// ExamHeader.HeartRate ("%3d") as a number: blanks, a sign and digits, as the C library reads
// a decimal number; 0 when none.
int headerNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    // The sign is consumed by the same test, so "-5" gives -5 and a sign without digits gives 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

bool locateRow(platform::dbase::Cursor &tbExames, const ExamRowKey &key, QString *error)
{
    // Without a patient number the exam number alone decides the match.
    const bool found = key.idPaciente
        ? tbExames.locate(QStringLiteral("IdExame;IdPaciente"), {key.idExame, *key.idPaciente},
                          true)
        : tbExames.locate(QStringLiteral("IdExame"), key.idExame, true);
    if (!found && error)
        *error = ownText(OwnTextId::ExamNoLongerInTable).arg(tbExames.tablePath(), key.idExame);
    return found;
}

bool writeState(platform::dbase::Cursor &tbExames, std::optional<qint64> state, QString *error)
{
    // An empty state skips setFieldInt but still edits and posts the row. The chain stops at the
    // first refusal, and the message is built before cancel drops the edit.
    if (tbExames.edit() && (!state || tbExames.setFieldInt(Estado, *state)) && tbExames.post())
        return true;
    if (error)
        *error = tableMessage(tbExames);
    tbExames.cancel();
    return false;
}

} // namespace

QString StretchReadMessage(store::StretchError error, const QString &path)
{
    switch (error) {
    case store::StretchError::None:
        return {};
    case store::StretchError::CannotOpen:
        return QStringLiteral("%1: \n%2 %3!")
            .arg(uiText(TextTheFile), path, uiText(TextCannotBeOpened));
    case store::StretchError::ShortTag:
    case store::StretchError::ShortHeader:
        return QStringLiteral("%1 %2").arg(uiText(TextReadError), path);
    case store::StretchError::ForeignTag:
        return uiText(22); // "Arquivo inválido!"
    case store::StretchError::ShortSamples:
    case store::StretchError::ShortStatus:
        return QStringLiteral("%1:\n%2!").arg(uiText(TextReadError), path);
    }
    return {};
}

void TakeStretchCursors()
{
    CursorsEnabled = 1;
    CursorCount = 0;
    for (int k = 0; k < 6; ++k) {
        CursorPositions[k] = CheckedCursorPosition(CursorPositions[k]);
        // Counts only an unbroken run from the first cursor: with 0 and 1 placed, 2 unplaced and 3
        // placed, the count stops at 2, because k no longer equals it from 3 on.
        if (CursorCount == k && CursorPositions[k] < CursorNotPlacedFrom)
            ++CursorCount;
    }
    if (CursorCount == 6)
        CursorsEnabled = 0;
}

bool KeepStretchPath(const QString &path)
{
    // The length is measured in Windows-1252 bytes, and >= keeps one byte of StretchPath free for
    // the terminating zero.
    if (path.isEmpty() || path.contains(QChar(u'\0')) || !platform::bytes::isCp1252Encodable(path)
        || platform::bytes::toCp1252(path).size() >= qsizetype(sizeof StretchPath))
        return false;
    store::setStretchPath(path);
    return true;
}

std::optional<QString> stretchPathFromArquivo(const QString &arquivo)
{
    return store::storeFilePath(store::examStorePlace(), arquivo);
}

bool ReadStoredStretch(const QString &arquivo, QString *message)
{
    const auto path = stretchPathFromArquivo(arquivo);
    // Tested before the read, because a path that StretchPath could not hold must be refused while
    // the exam in memory is still untouched.
    if (!path || !platform::bytes::isCp1252Encodable(*path)
        || platform::bytes::toCp1252(*path).size() >= qsizetype(sizeof StretchPath)) {
        if (message) {
            // A refused name has no resolved path, so the message shows the plain join of store
            // and name instead.
            const QString shown
                = path.value_or(platform::fs::joinPath(store::examStorePlace(), arquivo));
            *message = StretchReadMessage(store::StretchError::CannotOpen, shown);
        }
        return false;
    }
    store::StretchError why = store::StretchError::None;
    QString detail;
    if (!store::readStretchFile(*path, &why, &detail)) {
        if (message)
            *message = StretchReadMessage(why, *path);
        return false;
    }
    store::setStretchPath(*path);
    TakeStretchCursors();
    return true;
}

bool OpenRecordingForReview(const QByteArray &folderName, const RecordingHooks &hooks)
{
    if (!LoadRecordingForReview(folderName, hooks))
        return false;
    // Only the low 8 bits are kept: a header text of "300" would give 44, and a blank one gives 0.
    HeartRate
        = uint16_t(uint32_t(headerNumber(platform::bytes::fieldView(ExamHeader.HeartRate))) & 0xFF);
    Sensitivity = store::sensitivityFor(ExamHeader);
    static_assert(sizeof ConfigRecord.LeadLabels == sizeof ExamHeader.LeadLabels);
    std::memcpy(ConfigRecord.LeadLabels, ExamHeader.LeadLabels, sizeof ConfigRecord.LeadLabels);
    // The labels were copied as raw header bytes, so each is terminated within its own size.
    for (auto &label : ConfigRecord.LeadLabels)
        platform::bytes::terminateField(label, sizeof label);
    RecordingState = 2;
    DisplayedLead = 1;
    Zoom = 1;
    ExamSource = 1;
    return true;
}

QString ArquivoFolderName(const QString &arquivo)
{
    qsizetype end = arquivo.indexOf(u'\\');
    const qsizetype slash = arquivo.indexOf(u'/');
    // The earlier separator wins: in "EX1/T\2.DAT" the backslash is at 5 and the slash at 3,
    // giving "EX1". With neither, end stays -1 and the whole name is returned.
    if (end < 0 || (slash >= 0 && slash < end))
        end = slash;
    return end < 0 ? arquivo : arquivo.left(end);
}

void ChooseStretchRow(platform::dbase::Cursor &tbTrechos)
{
    const QString qrs = QStringLiteral("SEGTO_QRS");
    tbTrechos.first();
    // Reaching the end of the table is what stops the search when no row has a value.
    while (tbTrechos.isNull(qrs) && !tbTrechos.eof())
        tbTrechos.next();
}

ExamLock::~ExamLock()
{
    QString error;
    // A destructor has no caller to tell, so a failed removal is only logged; the "%s" keeps
    // percent signs in the message from being read as formats.
    if (!release(&error))
        qWarning("%s", qPrintable(error));
}

ExamLock::Outcome ExamLock::take(const QString &examFolder, const QByteArray &folderName,
                                 QString *error)
{
    // A lock already held answers Taken without looking at the arguments, so release it before
    // taking another exam's.
    if (held())
        return Outcome::Taken;
    const QString path = platform::fs::joinPath(examFolder, QString::fromLatin1(FileName));
    // An 8-character folder name fits exactly (8 + 1 + 11 = 20); a 10-character one loses the last
    // two characters of the file name.
    const QByteArray content = (folderName + '\\' + FileName).left(20);
    switch (platform::fs::createLockFile(path, content, error, &m_identity)) {
    case platform::fs::LockFileResult::Created:
        // The path is stored only for a file created here; held() and release() rely on that, so a
        // Busy lock is never deleted by this object.
        m_path = path;
        return Outcome::Taken;
    case platform::fs::LockFileResult::Exists:
        return Outcome::Busy;
    case platform::fs::LockFileResult::Failed:
        break;
    }
    return Outcome::NotTaken;
}

bool ExamLock::release(QString *error)
{
    if (m_path.isEmpty())
        return true;
    const QString path = m_path;
    // Cleared before the removal, so the lock counts as released even if that fails, and the
    // destructor does not try again.
    m_path.clear();
    return platform::fs::removeLockFile(path, m_identity, error);
}

ExamRowKey CurrentExamRowKey(const platform::dbase::Cursor &tbExames)
{
    return {tbExames.fieldText(QStringLiteral("IdExame")),
            tbExames.fieldInt(QStringLiteral("IdPaciente"))};
}

bool MarkExamOpened(platform::dbase::Cursor &tbExames, const ExamRowKey &key, bool reportingCentre,
                    QString *error)
{
    if (!locateRow(tbExames, key, error))
        return false;
    // Left empty on other stations, which makes writeState post the row unchanged.
    std::optional<qint64> state;
    if (reportingCentre)
        state = store::stateInAnalysis(tbExames.fieldInt(Estado));
    return writeState(tbExames, state, error);
}

bool MarkExamClosed(platform::dbase::Cursor &tbExames, const ExamRowKey &key, bool reportingCentre,
                    QString *error)
{
    if (!reportingCentre)
        return true;
    if (!locateRow(tbExames, key, error))
        return false;
    const auto state = store::stateAfterAnalysis(tbExames.fieldInt(Estado),
                                                 !tbExames.isNull(QStringLiteral("RESPONSAV")));
    // An empty state here means nothing to change, and writeState is skipped because it would post
    // the row even so.
    return !state || writeState(tbExames, state, error);
}

} // namespace acquisition
