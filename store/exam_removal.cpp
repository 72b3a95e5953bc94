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
#include "store/exam_open_mark.h"
#include "store/exam_report.h"
#include "store/exam_rows.h"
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

    // Before an exam's files and rows (a claim first, then the files, then the tables): the
    // folder's note is claimed for the removal's time, so a registration that begins meanwhile
    // leaves the folder to the next run. One a registration at work holds (Held) keeps for it
    // the files its note names (those it brings); the others go at once. A folder that is gone,
    // or cannot be claimed, has its files and rows removed unclaimed.
    void beginExam(Cursor &tbExames, Cursor &tbTrechos, const QString &idExame)
    {
        endExam();
        m_folder.clear();
        m_dirGrava.reset();
        if (tbTrechos.first() && !tbTrechos.isEmpty() && !tbTrechos.isNull(ArquivoField)
            && tbTrechos.fieldText(IdExameField) == idExame)
            m_folder = examFolderFromArquivo(tbTrechos.fieldText(ArquivoField));
        if (!tbExames.isNull(DirGravaField))
            m_dirGrava = tbExames.fieldText(DirGravaField);
        // "Excluir Exame" looks for reports only in the folder its stretches name; a patient's
        // removal in the recording's folder too when the exam has no stretch.
        m_reportsFolder = m_folder;
        if (m_folder.isEmpty() && m_dirGrava)
            m_folder = *m_dirGrava;
        if (m_form == Form::Patient)
            m_reportsFolder = m_folder;
        if (!m_folder.isEmpty()) {
            chooseReports(tbExames, m_folder);
            choosePersonsFiles(tbExames, m_folder);
        }
        const auto dir = m_folder.isEmpty() ? std::nullopt : removalPath(m_examDir, m_folder);
        if (!dir || isLink(*dir) || !QFileInfo(*dir).isDir())
            return;
        QString why;
        const RegistrationClaim::Outcome outcome = m_claim.take(*dir, &why);
        m_claimFolder = *dir;
        m_shownFolder = m_folder;
        if (outcome == RegistrationClaim::Outcome::Held) {
            m_filesLeft = true;
            readRegistrationFiles();
        } else if (outcome == RegistrationClaim::Outcome::Taken && m_claim.earlier()) {
            // A registration stopped midway: what it brought is the exam's too, and its rerun
            // is told by the removal's mark that the exam went (one that names nothing brings
            // nothing: its note goes with the folder).
            m_strayFiles = m_claim.earlier()->files;
            m_stoppedRegistration = !m_strayFiles.isEmpty();
        }
    }

    // The exam's files, before its rows and outside every hold: its stretches (the rows from
    // the first while the row has an Arquivo; in a folder of several persons only the exam's
    // person's), its reports, its recording. A file already gone counts as removed, silently,
    // so a rerun of a removal stopped midway finds the rows and finishes.
    void removeFiles(Cursor &tbTrechos, const QString &idExame)
    {
        m_examStretches.clear();
        m_keptStretches.clear();
        if (tbTrechos.first()) {
            for (int row = 0; row < tbTrechos.rowCount(); ++row) {
                if (!tbTrechos.moveToRow(row) || tbTrechos.isNull(ArquivoField)
                    || tbTrechos.fieldText(IdExameField) != idExame)
                    break;
                const QString arquivo = tbTrechos.fieldText(ArquivoField);
                if (m_severalPersons && !isExamsStretch(arquivo)) {
                    m_keptStretches << arquivo;
                    continue;
                }
                m_examStretches << arquivo;
                removeStretchFile(arquivo);
            }
        }
        if (!m_reportsFolder.isEmpty())
            removeReports(m_reportsFolder);
        if (m_dirGrava)
            removeRecordingFiles(*m_dirGrava);
        removeStrayFiles();
    }

    // Under the exams table's hold, before the rows go: whether the registration that held the
    // folder is still at work. Its end check runs under the same hold, so while its note is
    // claimed it will meet the rows gone and remove what it brought; once the note is gone it
    // has ended with the rows standing, and the removal must take the files itself (false: the
    // caller lets the holds go and begins the exam again).
    bool filesSettled()
    {
        if (!m_filesLeft)
            return true;
        if (!registrationAtWork(m_claimFolder))
            return false;
        // What its note names now (a registration names its files before its first copy).
        readRegistrationFiles();
        return true;
    }

    // Under the holds, just before the exam's rows go (its files are gone): the note, then the
    // folder (a recording's folder that stays is told, another one stays silently in a
    // patient's removal). A registration that begins once the note is gone finds the rows gone
    // when the holds end, and removes what it brought. A folder a registration holds stays
    // for it, told when it keeps a file of the exam.
    void removeExamFolders()
    {
        if (m_filesLeft) {
            if (m_leftSomething) {
                // The registration's end, or its rerun after a stop, removes them with the rest
                // of what it brings: the mark tells it the user removed the exam.
                markForRegistration();
                show(ownText(OwnTextId::ExamFilesLeftToRegistration).arg(m_shownFolder));
            }
        } else if (m_stoppedRegistration && markForRegistration()) {
            // The stopped registration's note and the mark stay for its rerun, which removes
            // what is left of the exam in its inbox folder, then the mark, the note, the folder.
        } else if (m_form == Form::Patient) {
            if (m_dirGrava) {
                if (!removeExamFolder(*m_dirGrava))
                    showFolderFailure(*m_dirGrava);
            } else if (!m_folder.isEmpty()) {
                (void)removeExamFolder(m_folder); // a folder that keeps files stays, silently
            }
        } else {
            const QString folder = m_dirGrava.value_or(m_folder);
            if (!removeExamFolder(folder))
                showFolderFailure(folder);
        }
    }

    // An exam whose rows another station removed after this removal took its files: the
    // emptied folder goes too, silently (that station's removal may have met this one's claim
    // and left the folder to it); one that keeps files stays.
    void removeEmptiedFolder()
    {
        if (m_filesLeft || m_folder.isEmpty())
            return;
        if (!m_stoppedRegistration || !markForRegistration())
            (void)removeExamFolder(m_dirGrava.value_or(m_folder));
    }

    void endExam()
    {
        if (m_claim.held() && m_noteKept)
            m_claim.release();
        else if (m_claim.held())
            m_claim.finish();
        m_noteKept = false;
        m_stoppedRegistration = false;
        m_filesLeft = false;
        m_leftSomething = false;
        m_severalPersons = false;
        m_keepRecording = false;
        m_registrationFiles.clear();
        m_strayFiles.clear();
        m_examStretches.clear();
        m_keptStretches.clear();
    }

    // The stretch rows of the exam from the first while the row has an Arquivo, under the
    // holds: each one whose file removeFiles took, or whose file is the exam's person's or is
    // gone; a stretch row that came since (its file not yet taken) loses its file first. In a
    // folder of several persons a row of another person is stepped over. The folder name from
    // the first. False when the table refused a delete.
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
            if (!m_examStretches.contains(arquivo)) {
                if (m_keptStretches.contains(arquivo)
                    || (m_severalPersons && !isExamsStretch(arquivo))) {
                    ++row;
                    continue;
                }
                removeStretchFile(arquivo);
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
        if (path && !entryExists(*path))
            return true; // gone already (a removal stopped midway): its row goes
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
        const auto dir = removalPath(m_examDir, folder);
        if (!dir || isLink(*dir))
            return;
        if (!m_keyShared) {
            const QStringList found = platform::fs::listMatching(*dir, QStringLiteral("*.RTF"));
            if (!found.isEmpty() && !leftForRegistration(found.first())) {
                const QString path = platform::fs::joinPath(*dir, found.first());
                if (!platform::fs::removeFile(path))
                    showFileFailure(path);
            }
        }
        if (m_reportFile && !leftForRegistration(*m_reportFile)) {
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
        const auto dir = removalPath(m_examDir, dirGrava);
        if (!dir || isLink(*dir) || !QFileInfo(*dir).isDir())
            return; // the folder step names it
        for (const QString &name : recordingDeleteOrder()) {
            if (leftForRegistration(name))
                continue;
            const QString path = platform::fs::findExisting(*dir, name).value_or(QString());
            if (path.isEmpty() || !entryExists(path))
                continue;
            if (!platform::fs::removeFile(path))
                showFileFailure(path);
        }
    }

    // Removes the folder with what a stopped write or registration left in it that no process
    // can still be writing; false when it stays (missing, not empty, refused name). A folder a
    // registration holds stays for it.
    bool removeExamFolder(const QString &folder)
    {
        if (m_filesLeft)
            return true;
        const auto dir = removalPath(m_examDir, folder);
        if (m_claim.held()) {
            if (dir && !isLink(*dir) && QFileInfo(*dir).isDir())
                removeStoppedRegistrationTemporaries(*dir);
            m_claim.finish(); // the removal's own note goes before the folder
        }
        if (dir && !isLink(*dir) && QFileInfo(*dir).isDir()) {
            removeAbandonedLeftovers(*dir);
            removeLoneSentAsPersons(*dir); // the persons its exams were sent as go with them
        }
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
    // The removal's mark beside the note of the registration it met, written under the exams
    // table's hold just before the rows go. A stopped registration's note taken over stays with
    // it (unclaimed), with the temporaries of that run's files removed. False when the mark
    // could not be written (logged): the folder is then removed as ever.
    bool markForRegistration()
    {
        if (m_claimFolder.isEmpty())
            return false;
        QString why;
        if (!writeRemovalMark(m_claimFolder, {}, &why)) {
            qWarning("%s", qUtf8Printable(why));
            return false;
        }
        if (m_stoppedRegistration && m_claim.held()) {
            removeStoppedRegistrationTemporaries(m_claimFolder);
            m_noteKept = true;
        }
        return true;
    }

    // What the stopped registration whose note this removal took over left of its writes: the
    // temporaries of the files its note names, of the note and of the mark, whatever their age
    // (no write of them can be at work while the note is claimed). Others keep their quarter of
    // an hour: another station may be writing one.
    void removeStoppedRegistrationTemporaries(const QString &folder)
    {
        if (!m_stoppedRegistration || !m_claim.held())
            return;
        QStringList targets = m_strayFiles;
        targets << QString::fromLatin1(RegistrationNoteFile)
                << QString::fromLatin1(RemovalMarkFile);
        removeTemporariesOf(folder, targets);
    }

    // A file of the exam's folder that the registration at work brings: it stays for that
    // registration's end, which removes it once it meets the exam's rows gone.
    bool leftForRegistration(const QString &name)
    {
        if (!m_filesLeft || !m_registrationFiles.contains(name, Qt::CaseInsensitive))
            return false;
        m_leftSomething = true;
        return true;
    }

    void readRegistrationFiles()
    {
        const auto note = readRegistrationNote(m_claimFolder);
        if (note) {
            for (const QString &name : note->files) {
                if (!m_registrationFiles.contains(name, Qt::CaseInsensitive))
                    m_registrationFiles << name;
            }
        }
    }

    // A stretch file named by its row; one already gone counts as removed.
    void removeStretchFile(const QString &arquivo)
    {
        const QString name = arquivo.section(u'\\', 1);
        if (examFolderFromArquivo(arquivo).compare(m_folder, Qt::CaseInsensitive) == 0
            && leftForRegistration(name))
            return;
        const auto path = removalPath(m_examDir, arquivo);
        if (!path || !platform::fs::removeFile(*path))
            show(uiText(TextStretchNotRemoved));
    }

    // The files a registration stopped midway brought into the folder (its note, taken over,
    // names them) that no row names: the exam's too, as a rerun of it would have taken them.
    // Only regular files found by listing the folder go: a note is shared, and a line of it
    // never leads outside the folder.
    void removeStrayFiles()
    {
        if (m_strayFiles.isEmpty() || m_claimFolder.isEmpty() || m_severalPersons)
            return;
        const QList<platform::fs::Entry> entries
            = platform::fs::listEntries(m_claimFolder, QStringLiteral("*"));
        for (const QString &name : std::as_const(m_strayFiles)) {
            // The entry of that name, else the first of it in another letter case.
            const platform::fs::Entry *found = nullptr;
            for (const platform::fs::Entry &entry : entries) {
                if (entry.name == name) {
                    found = &entry;
                    break;
                }
                if (!found && entry.name.compare(name, Qt::CaseInsensitive) == 0)
                    found = &entry;
            }
            if (!found || found->type != platform::fs::EntryType::File)
                continue;
            if (m_keepRecording && recordingDeleteOrder().contains(name, Qt::CaseInsensitive))
                continue;
            (void)platform::fs::removeFile(platform::fs::joinPath(m_claimFolder, found->name));
        }
    }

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
    bool m_stoppedRegistration = false; // the note taken over was a stopped registration's
    bool m_noteKept = false; // that note stays, marked, for its rerun
    bool m_leftSomething = false; // a file of the exam was left to it
    QStringList m_registrationFiles; // what its note names: the files it brings
    QStringList m_strayFiles; // what a stopped registration brought (its note taken over)
    QStringList m_examStretches; // the stretches whose files removeFiles took
    QStringList m_keptStretches; // and those it left as another person's
    QString m_reportsFolder; // where the exam's reports are looked for
    QString m_folder; // the exam's folder: of its first stretch row, else DIRGRAVA
    std::optional<QString> m_dirGrava; // its recording's folder
    QString m_claimFolder; // that folder's path
    QString m_shownFolder; // its name under the store
    std::optional<QString> m_reportFile; // the exam's ".REP" in its folder
    bool m_keyShared = false; // another person holds an exam of the key
    ExamPerson m_exam; // the exam's key and person, as its folder's headers name it (else its row)
    std::vector<ExamPerson> m_keyOthers; // other patients' persons of the key's exam rows
    bool m_severalPersons = false; // the exam's folders hold several persons' exams of the key
    bool m_keepRecording = false; // the recording is not the exam's person's
    bool m_deferMessages = false;
    QStringList m_deferred; // messages waiting for a hold's end
};

// How many times an exam's removal begins again when the registration that held its folder
// ended between the removal's look and its rows (each time the removal claims the folder itself
// unless yet another registration began).
constexpr int ExamRemovalRounds = 8;

// The rows of the exam tbExames is on, under the holds the caller took: its stretch rows, then
// its row. False when the table refused a delete.
bool removeExamRows(Removal &removal, Cursor &tbExames, Cursor &tbTrechos)
{
    QString folder;
    return removal.removeStretches(tbTrechos, tbExames.fieldText(IdExameField), &folder)
        && removal.removeExamRow(tbExames);
}

// Moves tbExames to the first exam row of patient idPaciente whose exam is not among kept (the
// exams the removal keeps); false when none is left (lastError() says when the table could not
// be read).
bool locateExamToRemove(Cursor &tbExames, qint64 idPaciente, const QStringList &kept)
{
    for (const int row : tbExames.matchingRows(QStringLiteral("IdPaciente"), {idPaciente}, false)) {
        if (!tbExames.moveToRow(row))
            return false;
        if (!kept.contains(tbExames.fieldText(IdExameField)))
            return true;
    }
    return false;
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
    // An exam another station has open is not removed (that station still shows it and may
    // save its report there): told, with the release command for a mark a stopped one left.
    if (const QStringList marks
        = examOpenMarks(tbExames, tbTrechos, tbExames.fieldText(IdExameField));
        !marks.isEmpty()) {
        if (message)
            message(ownText(OwnTextId::ExamOpenElsewhereKept)
                        .arg(tbExames.fieldText(IdExameField), marks.join(u'\n'), uiText(602)),
                    uiText(TextErrorCaption));
        return false;
    }
    Removal removal(Form::Exam, message);
    const QString idExame = tbExames.fieldText(IdExameField);
    bool removed = false;
    bool gone = false; // the exam's rows removed by another station meanwhile
    for (int round = 0; round < ExamRemovalRounds && !gone; ++round) {
        // The folder's claim, then the files, then the rows: a removal stopped anywhere leaves
        // the rows that name what is left, and its rerun finishes.
        removal.beginExam(tbExames, tbTrechos, idExame);
        removal.removeFiles(tbTrechos, idExame);
        bool settled = true;
        {
            // The exams table's hold over the row deletions: an import appends a stretch row
            // only while its exam row stands, checked under the same lock, so no stretch row
            // outlives its exam row; and a registration's end check runs under it too.
            const Cursor::WriteHold hold(tbExames);
            if (!hold.held()) {
                removal.endExam();
                if (message)
                    message(failureMessage(hold.failure()), uiText(TextErrorCaption));
                return false;
            }
            removal.deferMessages(true);
            // The hold read the table again: an exam another station removed since it was
            // chosen has moved the cursor to a neighbour, whose rows are not this removal's.
            gone = tbExames.fieldText(IdExameField) != idExame
                && !tbExames.locate(IdExameField, idExame, false);
            settled = gone || round + 1 == ExamRemovalRounds || removal.filesSettled();
            if (gone) {
                removed = tbExames.lastError().isEmpty();
                if (removed)
                    removal.removeEmptiedFolder();
                else if (message)
                    message(tableMessage(tbExames), uiText(TextErrorCaption));
            } else if (settled) {
                removal.removeExamFolders();
                removed = removeExamRows(removal, tbExames, tbTrechos);
            }
        }
        removal.deferMessages(false);
        if (!settled)
            continue;
        removal.endExam();
        break;
    }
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
    const QString idExame = tbExames.fieldText(IdExameField);
    const QString folder = examFolderFromArquivo(arquivo);
    // The exam's last stretch takes the exam with it: not while another station has the exam
    // open (its mark looked at as the removal begins).
    const QStringList marks = examOpenMarks(tbExames, tbTrechos, idExame);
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
        // The holds read the tables again: a stretch or exam another station removed since it
        // was chosen has moved its cursor to a neighbour, whose rows are not this removal's.
        const bool examStands = exams.held() && stretches->held()
            && (tbExames.fieldText(IdExameField) == idExame
                || tbExames.locate(IdExameField, idExame, false));
        const bool stretchStands = examStands
            && (tbTrechos.fieldText(ArquivoField) == arquivo
                || tbTrechos.locate(ArquivoField, arquivo, false));
        if (!exams.held() || !stretches->held()) {
            showError(failureMessage(exams.held() ? stretches->failure() : exams.failure()));
        } else if (!stretchStands) {
            Cursor &unread = examStands ? tbTrechos : tbExames;
            if (!unread.lastError().isEmpty())
                showError(tableMessage(unread));
            else
                result = examStands ? StretchRemoval::StretchRemoved : StretchRemoval::ExamRemoved;
        } else if (!marks.isEmpty() && tbTrechos.rowCount() == 1
                   && tbExames.isNull(DirGravaField)) {
            showError(ownText(OwnTextId::ExamOpenElsewhereKept)
                          .arg(idExame, marks.join(u'\n'), uiText(602)));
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
    const bool filtered = tbExames.isFiltered();
    bool removed = true;
    bool patientRemoved = false;
    if (filtered && !tbExames.setFiltered(false)) {
        removed = false;
        collect(tableMessage(tbExames), uiText(TextErrorCaption));
    }
    // Every exam row of the patient, from the first while one remains: its files first, under
    // the folder's claim and outside the holds, then its rows under them.
    QString planned; // the exam whose files went, while its rows wait
    int rounds = 0;
    // An exam another station has open (its mark looked at as each exam's removal begins) is
    // kept, and the patient's row with it; her other exams go.
    QStringList kept, keptMarks;
    const auto plan = [&] {
        while (tbExames.fieldText(IdExameField) != planned) {
            const QString next = tbExames.fieldText(IdExameField);
            const QStringList marks = examOpenMarks(tbExames, tables.tbTrechos, next);
            if (marks.isEmpty()) {
                planned = next;
                break;
            }
            kept << next;
            keptMarks << marks;
            if (!locateExamToRemove(tbExames, *idPaciente, kept)) {
                planned.clear();
                return;
            }
        }
        removal.beginExam(tbExames, tables.tbTrechos, planned);
        removal.removeFiles(tables.tbTrechos, planned);
    };
    if (removed && locateExamToRemove(tbExames, *idPaciente, kept))
        plan();
    for (bool more = removed; more;) {
        bool examRemoved = false;
        bool again = false; // the exam the cursor is on: its files (again) before its rows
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
            } else if (tables.tbPacientes.fieldInt(QStringLiteral("IdPaciente")) != idPaciente
                       && !tables.tbPacientes.locate(QStringLiteral("IdPaciente"), *idPaciente,
                                                     false)) {
                // The hold read the table again, and the patient is gone: another station
                // removed it since it was chosen, and the cursor moved to a neighbour, whose
                // rows are not this removal's.
                more = false;
                patientRemoved = tables.tbPacientes.lastError().isEmpty();
                if (patientRemoved && !planned.isEmpty())
                    removal.removeEmptiedFolder();
                if (!patientRemoved) {
                    removed = false;
                    collect(tableMessage(tables.tbPacientes), uiText(TextErrorCaption));
                }
            } else if (locateExamToRemove(tbExames, *idPaciente, kept)) {
                if (tbExames.fieldText(IdExameField) != planned) {
                    // Another exam of the patient first (one came, or the one planned went):
                    // its files go before its rows. One that went (another station removed it)
                    // takes the folder this removal emptied with it.
                    if (!planned.isEmpty()
                        && tbExames.matchingRows(IdExameField, {planned}, false).empty()
                        && tbExames.lastError().isEmpty())
                        removal.removeEmptiedFolder();
                    again = true;
                    rounds = 0;
                } else if (++rounds < ExamRemovalRounds && !removal.filesSettled()) {
                    again = true; // the registration ended meanwhile: the files again
                } else {
                    removal.removeExamFolders();
                    removed = more = removeExamRows(removal, tbExames, tables.tbTrechos);
                    examRemoved = removed;
                }
            } else {
                more = false;
                if (!tbExames.lastError().isEmpty()) {
                    // The table could not be read: the patient stays.
                    removed = false;
                    collect(tableMessage(tbExames), uiText(TextErrorCaption));
                } else {
                    // The exam planned went meanwhile (another station removed it): the folder
                    // this removal emptied goes with it.
                    if (!planned.isEmpty())
                        removal.removeEmptiedFolder();
                    if (!kept.isEmpty()) {
                        // Her row stays with the exams kept: told, with the release command
                        // for a mark a stopped station left.
                        collect(ownText(OwnTextId::PatientExamOpenElsewhereKept)
                                    .arg(kept.join(QStringLiteral(", ")), keptMarks.join(u'\n'),
                                         uiText(602)),
                                uiText(TextErrorCaption));
                    } else {
                        StretchPath[0] = '\0';
                        patientRemoved = tables.tbPacientes.remove();
                        if (!patientRemoved)
                            collect(tableMessage(tables.tbPacientes), uiText(TextErrorCaption));
                    }
                }
            }
        }
        if (examRemoved) {
            removal.endExam();
            showPending();
            rounds = 0;
            planned.clear();
            if (locateExamToRemove(tbExames, *idPaciente, kept))
                plan();
        } else if (again) {
            showPending();
            plan();
        }
    }
    removal.endExam();
    if (filtered && !tbExames.setFiltered(true))
        collect(tableMessage(tbExames), uiText(TextErrorCaption));
    showPending();
    return removed && patientRemoved;
}

bool IncludeExternalExam(Cursor &tbExames, QString *error)
{
    if (tbExames.isEmpty() || tbExames.isNull(IdExameField))
        return true;
    const QString idExame = tbExames.fieldText(IdExameField);
    const auto idPaciente = tbExames.fieldInt(QStringLiteral("IdPaciente"));
    const Cursor::WriteHold hold(tbExames);
    if (!hold.held()) {
        if (error)
            *error = failureMessage(hold.failure());
        return false;
    }
    // The hold read the table again: an exam another station removed since it was chosen has
    // moved the cursor to a neighbour, whose row is never written.
    const bool same = tbExames.fieldText(IdExameField) == idExame
        && tbExames.fieldInt(QStringLiteral("IdPaciente")) == idPaciente;
    if (!same
        && !(idPaciente ? tbExames.locate(QStringLiteral("IdExame;IdPaciente"),
                                          {idExame, *idPaciente}, false)
                        : tbExames.locate(IdExameField, idExame, false))) {
        if (error)
            *error = ownText(OwnTextId::ExamNoLongerInTable).arg(tbExames.tableName(), idExame);
        return false;
    }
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
