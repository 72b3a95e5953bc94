#include "store/exam_removal.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/cursor.h"
#include "platform/fs/fs.h"
#include "shell/own_text.h"
#include "shell/table_messages.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_leftovers.h"
#include "store/exam_report.h"
#include "store/folder_copies.h"
#include "store/patient_rewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

using platform::dbase::Cursor;

namespace store {

namespace {

constexpr int TextRecordingNotRemoved = 31; // "Arquivo de gravação não removido"

const QString IdExameField = QStringLiteral("IdExame");
const QString ArquivoField = QStringLiteral("Arquivo");
const QString DirGravaField = QStringLiteral("DIRGRAVA");

// The message forms differ between the two commands: the patient removal names text 31 first,
// the exam removal the path first (the folder message is the same in both).
enum class Form { Patient, Exam };

bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A folder of the store removed when empty; a link in its place is unlinked, never entered. A
// folder already gone (a removal stopped midway took it) counts as removed.
bool removeFolder(const QString &path)
{
    if (isLink(path))
        return QFile::remove(path);
    return platform::fs::removeEmptyFolder(path);
}

class Removal
{
public:
    Removal(Form form, const RemovalMessage &message)
        : m_form(form)
        , m_message(message)
        , m_examDir(examStorePlace())
    { }
    ~Removal() { endExam(); }
    Removal(const Removal &) = delete;
    Removal &operator=(const Removal &) = delete;

    // The exam's rows only, under the tables' holds: its files are named by planFiles and
    // removed by removeDeferredFiles once the holds have ended.
    void deferFiles() { m_deferFiles = true; }

    // What removeDeferredFiles removes of the exam: the first "*.RTF" and "*.REP" of folder,
    // the recording's files of recording, and then the folder (a recording's folder that stays
    // is told, another one stays silently).
    void planFiles(const QString &folder, const std::optional<QString> &recording)
    {
        m_plannedFolder = folder;
        m_plannedRecording = recording;
    }

    // The files of the exam whose rows went, outside every hold; then the exam's end.
    void removeDeferredFiles()
    {
        m_deferFiles = false;
        for (const QString &arquivo : std::as_const(m_deferredStretches)) {
            if (m_filesLeft) {
                m_leftStretches << arquivo;
                continue;
            }
            // A file already gone (a removal stopped midway) counts as removed.
            const auto path = removalPath(m_examDir, arquivo);
            if (!path || !platform::fs::removeFile(*path))
                show(uiText(TextStretchNotRemoved));
        }
        if (!m_plannedFolder.isEmpty())
            removeReports(m_plannedFolder);
        if (m_plannedRecording) {
            removeRecordingFiles(*m_plannedRecording);
            if (!removeExamFolder(*m_plannedRecording))
                showFolderFailure(*m_plannedRecording);
        } else if (!m_plannedFolder.isEmpty()) {
            (void)removeExamFolder(m_plannedFolder); // a folder that keeps files stays, silently
        }
        endExam();
        m_deferredStretches.clear();
        m_plannedFolder.clear();
        m_plannedRecording.reset();
        m_deferFiles = true;
    }

    // Before an exam's files and rows (a claim first, then the tables): the folder's files are
    // the removal's only while no registration is at work on it. Its note is claimed for the
    // removal's time, so a registration that begins meanwhile leaves the folder to the next
    // run; while a registration holds it, only the rows go and the files wait for endExam.
    void beginExam(Cursor &tbExames, Cursor &tbTrechos, const QString &idExame)
    {
        endExam();
        QString folder;
        if (tbTrechos.first() && !tbTrechos.isEmpty() && !tbTrechos.isNull(ArquivoField)
            && tbTrechos.fieldText(IdExameField) == idExame)
            folder = examFolderFromArquivo(tbTrechos.fieldText(ArquivoField));
        else if (!tbExames.isNull(DirGravaField))
            folder = tbExames.fieldText(DirGravaField);
        if (!folder.isEmpty()) {
            chooseReports(tbExames, folder);
            choosePersonsFiles(tbExames, folder);
        }
        const auto dir = folder.isEmpty() ? std::nullopt : removalPath(m_examDir, folder);
        if (!dir || isLink(*dir) || !QFileInfo(*dir).isDir())
            return;
        QString why;
        // Taken, or no note can be made there (then no registration can begin either).
        if (m_claim.take(*dir, &why) != RegistrationClaim::Outcome::Held)
            return;
        m_filesLeft = true;
        m_claimFolder = *dir;
        m_shownFolder = folder;
    }

    // After the exam's rows: the files a registration held go once it has ended (its claim can
    // be taken now); while it is still at work they stay for it, and the user is told.
    void endExam()
    {
        if (m_filesLeft) {
            QString why;
            m_filesLeft = m_claim.take(m_claimFolder, &why) == RegistrationClaim::Outcome::Held;
            if (m_filesLeft) {
                show(ownText(OwnTextId::ExamFilesLeftToRegistration).arg(m_shownFolder));
            } else {
                for (const QString &arquivo : std::as_const(m_leftStretches)) {
                    if (const auto path = removalPath(m_examDir, arquivo))
                        QFile::remove(*path);
                }
                if (m_leftReports)
                    removeReports(*m_leftReports);
                if (m_leftRecording)
                    removeRecordingFiles(*m_leftRecording);
                if (m_leftFolder && !removeExamFolder(*m_leftFolder))
                    showFolderFailure(*m_leftFolder);
            }
        }
        if (m_claim.held())
            m_claim.finish();
        m_filesLeft = false;
        m_severalPersons = false;
        m_keepRecording = false;
        m_leftStretches.clear();
        m_leftReports.reset();
        m_leftRecording.reset();
        m_leftFolder.reset();
    }

    // The stretch rows of the exam from the first while the row has an Arquivo, each file
    // deleted first; the folder name from the first. In a folder of several persons a row
    // whose stretch is not the exam's person's is stepped over with its file. False when the
    // table refused a delete.
    bool removeStretches(Cursor &tbTrechos, const QString &idExame, QString *folder)
    {
        if (!tbTrechos.first())
            return tableFailed(tbTrechos);
        // By position: a removed row's place is taken by the next one, a kept row is passed.
        for (int row = 0; row < tbTrechos.rowCount();) {
            if (!tbTrechos.moveToRow(row))
                return tableFailed(tbTrechos);
            if (tbTrechos.isNull(ArquivoField) || tbTrechos.fieldText(IdExameField) != idExame)
                break;
            const QString arquivo = tbTrechos.fieldText(ArquivoField);
            if (folder->isEmpty())
                *folder = examFolderFromArquivo(arquivo);
            if (m_severalPersons && !isExamsStretch(arquivo)) {
                ++row;
                continue;
            }
            if (m_filesLeft) {
                m_leftStretches << arquivo;
            } else if (m_deferFiles) {
                m_deferredStretches << arquivo;
            } else {
                // A file already gone (a removal stopped midway) counts as removed.
                const auto path = removalPath(m_examDir, arquivo);
                if (!path || !platform::fs::removeFile(*path))
                    show(uiText(TextStretchNotRemoved));
            }
            if (!tbTrechos.remove())
                return tableFailed(tbTrechos);
        }
        return true;
    }

    // Whether the stretch of a folder of several persons is the exam's: its header names the
    // exam's person. One whose header cannot be read may be another person's, and stays.
    bool isExamsStretch(const QString &arquivo) const
    {
        const auto path = removalPath(m_examDir, arquivo);
        const auto person = path ? stretchPerson(*path) : std::nullopt;
        if (!person) {
            qWarning("%s: the header of a stretch in a folder of several persons cannot be read; "
                     "the stretch and its row are kept",
                     qUtf8Printable(arquivo));
            return false;
        }
        return samePerson(*person, m_exam);
    }

    // Whether the exam's folders (the stretches' and the recording's) hold several persons'
    // exams of the key: another patient's exam row names it, or the folders' headers name more
    // than one person. Then only the exam's person's stretches go, and its recording only when
    // the recording header names that person. Told before any row goes.
    void choosePersonsFiles(const Cursor &tbExames, const QString &folder)
    {
        m_severalPersons = false;
        m_keepRecording = false;
        const bool recording = !tbExames.isNull(DirGravaField);
        const QString dirGrava = tbExames.fieldText(DirGravaField);
        std::vector<ExamPerson> persons;
        for (const QString &name : recording &&dirGrava != folder ? QStringList {folder, dirGrava}
                                                                  : QStringList {folder}) {
            const auto dir = removalPath(m_examDir, name);
            if (!dir || isLink(*dir) || !QFileInfo(*dir).isDir())
                continue;
            for (const ExamPerson &person : folderPersons(*dir, m_exam.idExame))
                addDistinctPerson(persons, person);
        }
        m_severalPersons = !m_keyOthers.empty() || persons.size() > 1;
        if (!m_severalPersons || !recording)
            return;
        const auto dir = removalPath(m_examDir, dirGrava);
        const bool isFolder = dir && !isLink(*dir) && QFileInfo(*dir).isDir();
        const auto person = isFolder ? recordingPerson(*dir) : std::nullopt;
        if (!person) {
            if (isFolder)
                qWarning("%s: the recording header in a folder of several persons cannot be read; "
                         "the recording is kept",
                         qUtf8Printable(dirGrava));
            m_keepRecording = true;
        } else {
            m_keepRecording = !samePerson(*person, m_exam);
        }
    }

    // Which report files of folder are the exam's tbExames is on, told while the exam's
    // stretches still say whose the folder is: in a folder of the exam alone its first ".REP"
    // and "*.RTF"; where another person holds an exam of the key, only its ".REP" by the
    // store's one rule, and no free report (a free report names nobody).
    void chooseReports(const Cursor &tbExames, const QString &folder)
    {
        m_reportFile.reset();
        m_keyShared = false;
        const qint32 patient = qint32(tbExames.fieldInt(QStringLiteral("IdPaciente")).value_or(0));
        Cursor patients;
        setUpPacientes(patients);
        ExamPerson exam {platform::bytes::toCp1252(tbExames.fieldText(IdExameField)), {}, {}};
        if (patients.setDatabaseFolder(tbExames.databaseFolder()) && patients.open() && patient != 0
            && patients.locate(QStringLiteral("IdPaciente"), patient, false)) {
            exam.name = platform::bytes::toCp1252(patients.fieldText(QStringLiteral("Nome")));
            exam.birthDate = patients.fieldText(QStringLiteral("DataNascimento")).toLatin1();
        }
        std::vector<ExamPerson> others = keyOtherPersons(patients, tbExames, exam.idExame, patient);
        m_exam = exam;
        m_keyOthers = others;
        const auto dir = removalPath(m_examDir, folder);
        if (!dir || isLink(*dir) || !QFileInfo(*dir).isDir())
            return;
        const std::vector<ExamPerson> inFolder = folderPersons(*dir, exam.idExame);
        // Whose the exam is by its headers: a patient corrected here keeps the exam's files.
        exam = folderExamPerson(inFolder, exam, others);
        m_exam = exam;
        for (const ExamPerson &person : inFolder) {
            if (!samePerson(person, exam))
                others.push_back(person);
        }
        m_keyShared = !others.empty();
        if (!m_keyShared) {
            // The folder is the exam's alone: its first report, as ever.
            const QStringList found = platform::fs::listMatching(*dir, QStringLiteral("*.REP"));
            if (!found.isEmpty())
                m_reportFile = found.first();
            return;
        }
        const ExamReportFile report = findExamReport(*dir, exam, others, inFolder);
        if (report.outcome == ExamReportFile::Outcome::Found)
            m_reportFile = QFileInfo(report.path).fileName();
    }

    // The exam's free report (the first "*.RTF", in name order) and its ".REP" (the one
    // chooseReports found): never another person's of a folder of several.
    void removeReports(const QString &folder)
    {
        if (m_filesLeft) {
            m_leftReports = folder;
            return;
        }
        const auto dir = removalPath(m_examDir, folder);
        if (!dir || isLink(*dir))
            return;
        if (!m_keyShared) {
            const QStringList found = platform::fs::listMatching(*dir, QStringLiteral("*.RTF"));
            if (!found.isEmpty()) {
                const QString path = platform::fs::joinPath(*dir, found.first());
                if (!platform::fs::removeFile(path))
                    showFileFailure(path);
            }
        }
        if (m_reportFile) {
            const QString path = platform::fs::joinPath(*dir, *m_reportFile);
            if (!platform::fs::removeFile(path))
                showFileFailure(path);
        }
    }

    // The 17 recording files of the folder DIRGRAVA that exist, in delete order.
    void removeRecordingFiles(const QString &dirGrava)
    {
        if (m_keepRecording)
            return; // another person's, or it cannot be told whose
        if (m_filesLeft) {
            m_leftRecording = dirGrava;
            return;
        }
        const auto dir = removalPath(m_examDir, dirGrava);
        if (!dir || isLink(*dir) || !QFileInfo(*dir).isDir())
            return; // the folder step names it
        for (const QString &name : recordingDeleteOrder()) {
            const QString path = platform::fs::findExisting(*dir, name).value_or(QString());
            if (path.isEmpty() || !entryExists(path))
                continue;
            if (!platform::fs::removeFile(path))
                showFileFailure(path);
        }
    }

    // Removes the folder with what a stopped write or registration left in it that no process
    // can still be writing; false when it stays (missing, not empty, refused name). A folder a
    // registration holds waits for endExam.
    bool removeExamFolder(const QString &folder)
    {
        if (m_filesLeft) {
            m_leftFolder = folder;
            return true;
        }
        if (m_claim.held())
            m_claim.finish(); // the removal's own note goes before the folder
        const auto dir = removalPath(m_examDir, folder);
        if (dir && !isLink(*dir) && QFileInfo(*dir).isDir())
            removeAbandonedLeftovers(*dir);
        return dir && removeFolder(*dir);
    }

    void showFolderFailure(const QString &folder)
    {
        if (m_severalPersons)
            return; // the folder keeps the other person's files: no failure
        show(QStringLiteral("%1:\n%2").arg(uiText(TextRecordingNotRemoved), folder));
    }

    bool removeExamRow(Cursor &tbExames) { return tbExames.remove() || tableFailed(tbExames); }

    // While a table's hold lasts the messages wait (no lock is held across a wait for the
    // user); they are shown, in order, when it ends.
    void deferMessages(bool defer)
    {
        m_deferMessages = defer;
        if (defer)
            return;
        const QStringList waiting = std::exchange(m_deferred, {});
        for (const QString &text : waiting)
            show(text);
    }

private:
    void show(const QString &text)
    {
        if (m_deferMessages)
            m_deferred << text;
        else if (m_message)
            m_message(text, uiText(TextErrorCaption));
    }

    void showFileFailure(const QString &path)
    {
        if (m_form == Form::Patient)
            show(QStringLiteral("%1:\n%2").arg(uiText(TextRecordingNotRemoved), path));
        else
            show(path + QStringLiteral(":\n") + uiText(TextRecordingNotRemoved));
    }

    bool tableFailed(const Cursor &cursor)
    {
        show(tableMessage(cursor));
        return false;
    }

    Form m_form;
    const RemovalMessage &m_message;
    QString m_examDir;
    RegistrationClaim m_claim; // the exam folder's note, for the time its files are removed
    bool m_filesLeft = false; // a registration at work held the exam's folder
    QString m_claimFolder; // that folder's path
    QString m_shownFolder; // its name under the store
    QStringList m_leftStretches; // what waits for the registration's end
    std::optional<QString> m_leftReports;
    std::optional<QString> m_leftRecording;
    std::optional<QString> m_leftFolder;
    std::optional<QString> m_reportFile; // the exam's ".REP" in its folder
    bool m_keyShared = false; // another person holds an exam of the key
    ExamPerson m_exam; // the exam's key and person, as its folder's headers name it (else its row)
    std::vector<ExamPerson> m_keyOthers; // other patients' persons of the key's exam rows
    bool m_severalPersons = false; // the exam's folders hold several persons' exams of the key
    bool m_keepRecording = false; // the recording is not the exam's person's
    bool m_deferMessages = false;
    QStringList m_deferred; // messages waiting for a hold's end
    bool m_deferFiles = false; // rows now, files after the holds (deferFiles)
    QStringList m_deferredStretches;
    QString m_plannedFolder;
    std::optional<QString> m_plannedRecording;
};

// The rows of one exam of a patient being removed, its files planned for after the hold; false
// when the table refused a delete.
bool removePatientExamRows(Removal &removal, Cursor &tbExames, Cursor &tbTrechos)
{
    QString folder;
    removal.beginExam(tbExames, tbTrechos, tbExames.fieldText(IdExameField));
    if (!removal.removeStretches(tbTrechos, tbExames.fieldText(IdExameField), &folder))
        return false;
    const bool recording = !tbExames.isNull(DirGravaField);
    const QString dirGrava = tbExames.fieldText(DirGravaField);
    if (folder.isEmpty() && recording)
        folder = dirGrava;
    removal.planFiles(folder, recording ? std::optional<QString>(dirGrava) : std::nullopt);
    return removal.removeExamRow(tbExames);
}

} // namespace

QString examFolderFromArquivo(const QString &arquivo)
{
    return arquivo.section(u'\\', 0, 0).left(20);
}

std::optional<QString> removalPath(const QString &examDir, const QString &relative)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList parts = relative.split(separators);
    for (qsizetype n = 1; n < parts.size(); ++n) {
        const auto folder = storeFilePath(examDir, parts.mid(0, n).join(u'/'));
        if (!folder || isLink(*folder))
            return std::nullopt;
    }
    return storeFilePath(examDir, relative);
}

bool RemoveExamWithFiles(Cursor &tbExames, Cursor &tbTrechos, const RemovalMessage &message)
{
    if (tbExames.isEmpty() || tbExames.isNull(IdExameField))
        return false;
    // Tables this station may not write: told before any note is made or file removed.
    if (const QString readOnly = readOnlyTableMessage({&tbExames, &tbTrechos});
        !readOnly.isEmpty()) {
        if (message)
            message(readOnly, uiText(TextErrorCaption));
        return false;
    }
    Removal removal(Form::Exam, message);
    QString folder;
    removal.beginExam(tbExames, tbTrechos, tbExames.fieldText(IdExameField));
    bool removed = false;
    {
        // The exams table's hold over the row deletions, after the folder's claim: an import
        // appends a stretch row only while its exam row stands, checked under the same lock, so
        // no stretch row outlives its exam row.
        const Cursor::WriteHold hold(tbExames);
        if (!hold.held()) {
            if (message)
                message(failureMessage(hold.failure()), uiText(TextErrorCaption));
            return false;
        }
        removal.deferMessages(true);
        if (removal.removeStretches(tbTrechos, tbExames.fieldText(IdExameField), &folder)) {
            if (!folder.isEmpty())
                removal.removeReports(folder);
            if (!tbExames.isNull(DirGravaField)) {
                folder = tbExames.fieldText(DirGravaField);
                removal.removeRecordingFiles(folder);
            }
            if (!removal.removeExamFolder(folder))
                removal.showFolderFailure(folder);
            removed = removal.removeExamRow(tbExames);
        }
    }
    removal.deferMessages(false);
    if (!removed)
        return false;
    removal.endExam();
    return removed;
}

StretchRemoval RemoveStretchWithFiles(Cursor &tbExames, Cursor &tbTrechos,
                                      const RemovalMessage &message)
{
    if (tbTrechos.isEmpty() || tbTrechos.isNull(ArquivoField))
        return StretchRemoval::Failed;
    // What is to be told under the holds is shown once they have ended: no station waits for a
    // table while a message box is open.
    std::vector<std::pair<QString, QString>> pending;
    const RemovalMessage collect = [&pending](const QString &text, const QString &caption) {
        pending.emplace_back(text, caption);
    };
    const auto showError = [&](const QString &text) { collect(text, uiText(TextErrorCaption)); };
    const QString arquivo = tbTrechos.fieldText(ArquivoField);
    const QString folder = examFolderFromArquivo(arquivo);
    // The exam's report is told while its stretch still says whose the folder is.
    Removal removal(Form::Exam, collect);
    removal.chooseReports(tbExames, folder);
    StretchRemoval result = StretchRemoval::Failed;
    {
        // The exams table's hold, then the stretches' (the lock order), over the stretch row's
        // deletion and, when it was the exam's last, the exam row's: an import appends a
        // stretch row only while its exam row stands, checked under the exams table's lock, so
        // it either meets the exam row gone or this removal meets its new row and keeps the
        // exam. Whether the exam has a stretch or a recording left is looked at under both.
        const Cursor::WriteHold exams(tbExames);
        const std::optional<Cursor::WriteHold> stretches = exams.held()
            ? std::optional<Cursor::WriteHold>(std::in_place, tbTrechos)
            : std::nullopt;
        if (!exams.held() || !stretches->held()) {
            showError(failureMessage(exams.held() ? stretches->failure() : exams.failure()));
        } else {
            const auto path = removalPath(examStorePlace(), arquivo);
            if (!path || !platform::fs::removeFile(*path))
                showError(uiText(TextStretchNotRemoved));
            if (!tbTrechos.remove()) {
                showError(tableMessage(tbTrechos));
            } else if (!tbTrechos.isEmpty()) {
                result = StretchRemoval::StretchRemoved;
            } else if (!tbExames.isNull(DirGravaField)) {
                result = StretchRemoval::ExamKept;
            } else {
                removal.removeReports(folder);
                if (!removal.removeExamFolder(folder))
                    removal.showFolderFailure(folder);
                if (removal.removeExamRow(tbExames))
                    result = StretchRemoval::ExamRemoved;
            }
        }
    }
    for (const auto &[text, caption] : pending) {
        if (message)
            message(text, caption);
    }
    return result;
}

bool RemoveRecordingFiles(Cursor &tbExames, const RemovalMessage &message)
{
    const auto showError = [&](const QString &text) {
        if (message)
            message(text, uiText(TextErrorCaption));
    };
    if (tbExames.isEmpty() || tbExames.isNull(DirGravaField))
        return false;
    const QString dirGrava = tbExames.fieldText(DirGravaField);
    const auto dir = removalPath(examStorePlace(), dirGrava);
    if (dir && !isLink(*dir) && QFileInfo(*dir).isDir()) {
        for (const QString &name : recordingDeleteOrder()) {
            const QString file = platform::fs::findExisting(*dir, name).value_or(QString());
            if (file.isEmpty() || !entryExists(file))
                continue;
            if (!platform::fs::removeFile(file))
                showError(QStringLiteral("%1:\n%2").arg(uiText(TextRecordingNotRemoved),
                                                        dirGrava + u'\\' + name));
        }
    }
    if (tbExames.edit() && tbExames.setNull(DirGravaField) && tbExames.post())
        return true;
    showError(tableMessage(tbExames));
    tbExames.cancel();
    return false;
}

bool RemovePatientWithExams(const StoreTables &tables, const RemovalMessage &message)
{
    Cursor &tbExames = tables.tbExames;
    const auto idPaciente = tables.tbPacientes.fieldInt(QStringLiteral("IdPaciente"));
    if (tables.tbPacientes.isEmpty() || !idPaciente)
        return false;
    // Tables this station may not write: told before any note is made or file removed.
    if (const QString readOnly
        = readOnlyTableMessage({&tables.tbPacientes, &tbExames, &tables.tbTrechos});
        !readOnly.isEmpty()) {
        if (message)
            message(readOnly, uiText(TextErrorCaption));
        return false;
    }
    // An import at another station adds an exam row only while the patient's row stands,
    // checked under the patients table's hold; the hold here is taken around each exam's rows
    // and, at the end, around the check that no exam row is left together with the patient
    // row's delete, so no exam row outlives its patient. Files go outside the hold, and what is
    // to be told under it is shown once it has ended: no station waits for the table while a
    // message box is open.
    std::vector<std::pair<QString, QString>> pending;
    const RemovalMessage collect = [&pending](const QString &text, const QString &caption) {
        pending.emplace_back(text, caption);
    };
    const auto showPending = [&] {
        for (const auto &[text, caption] : pending) {
            if (message)
                message(text, caption);
        }
        pending.clear();
    };
    Removal removal(Form::Patient, collect);
    removal.deferFiles();
    const bool filtered = tbExames.isFiltered();
    bool removed = true;
    bool patientRemoved = false;
    if (filtered && !tbExames.setFiltered(false)) {
        removed = false;
        collect(tableMessage(tbExames), uiText(TextErrorCaption));
    }
    // Every exam row of the patient, from the first while one remains.
    for (bool more = removed; more;) {
        {
            // The exams table's too (after the patients', the lock order), so that an import's
            // stretch row, written only while its exam row stands, never outlives it.
            const Cursor::WriteHold hold(tables.tbPacientes);
            const std::optional<Cursor::WriteHold> exams = hold.held()
                ? std::optional<Cursor::WriteHold>(std::in_place, tbExames)
                : std::nullopt;
            if (!hold.held() || !exams->held()) {
                collect(failureMessage(hold.held() ? exams->failure() : hold.failure()),
                        uiText(TextErrorCaption));
                removed = more = false;
            } else if (tbExames.locate(QStringLiteral("IdPaciente"), *idPaciente, false)) {
                removed = more = removePatientExamRows(removal, tbExames, tables.tbTrechos);
            } else {
                more = false;
                if (!tbExames.lastError().isEmpty()) {
                    // The table could not be read: the patient stays.
                    removed = false;
                    collect(tableMessage(tbExames), uiText(TextErrorCaption));
                } else {
                    StretchPath[0] = '\0';
                    patientRemoved = tables.tbPacientes.remove();
                    if (!patientRemoved)
                        collect(tableMessage(tables.tbPacientes), uiText(TextErrorCaption));
                }
            }
        }
        removal.removeDeferredFiles();
        showPending();
    }
    if (filtered && !tbExames.setFiltered(true))
        collect(tableMessage(tbExames), uiText(TextErrorCaption));
    showPending();
    return removed && patientRemoved;
}

bool IncludeExternalExam(Cursor &tbExames, QString *error)
{
    if (tbExames.isEmpty() || tbExames.isNull(IdExameField))
        return true;
    if (tbExames.edit() && tbExames.setFieldInt(QStringLiteral("ESTADO"), ExamConcluded)
        && tbExames.post())
        return true;
    if (error)
        *error = tableMessage(tbExames);
    tbExames.cancel();
    return false;
}

std::optional<qint64> releasedState(std::optional<qint64> estado, bool responsavNull)
{
    if (!estado)
        return std::nullopt;
    if (*estado == (ExamEmergencyBit | ExamInAnalysis))
        return responsavNull ? (ExamEmergencyBit | ExamAwaitingReport) : ExamEmergencyBit;
    if (*estado == ExamInAnalysis)
        return responsavNull ? ExamAwaitingReport : ExamConcluded;
    return std::nullopt;
}

ReleaseResult ReleaseExam(Cursor &tbExames, Cursor &tbTrechos, bool reportingCentre, QString *error)
{
    QString folder;
    if (!tbTrechos.isEmpty() && !tbTrechos.isNull(ArquivoField))
        folder = examFolderFromArquivo(tbTrechos.fieldText(ArquivoField));
    else if (!tbExames.isEmpty() && !tbExames.isNull(DirGravaField))
        folder = tbExames.fieldText(DirGravaField);
    else
        return ReleaseResult::NoFolder;
    CurrentPatientId = int32_t(tbExames.fieldInt(QStringLiteral("IdPaciente")).value_or(0));
    // An empty folder at the lock's name goes too, never a folder tree; whatever stays at the
    // name keeps the exam in use, and is said.
    if (const auto lock = removalPath(examStorePlace(), folder + QStringLiteral("/OCUPADO.TXT"))) {
        if (!QFile::remove(*lock) && !isLink(*lock) && QFileInfo(*lock).isDir())
            QDir().rmdir(*lock);
        if (entryExists(*lock)) {
            if (error)
                *error = ownText(OwnTextId::LockNotRemoved).arg(*lock);
            return ReleaseResult::LockStays;
        }
    }
    if (!reportingCentre)
        return ReleaseResult::Released;
    const auto state = releasedState(tbExames.fieldInt(QStringLiteral("ESTADO")),
                                     tbExames.isNull(QStringLiteral("RESPONSAV")));
    if (!state)
        return ReleaseResult::Released;
    if (tbExames.edit() && tbExames.setFieldInt(QStringLiteral("ESTADO"), *state)
        && tbExames.post())
        return ReleaseResult::Released;
    if (error)
        *error = tableMessage(tbExames);
    tbExames.cancel();
    return ReleaseResult::Failed;
}

} // namespace store
