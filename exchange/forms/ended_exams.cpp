/*
 * Settles with the user, box by box, what happens to exams that ended without leaving the station,
 * and puts the questions that accompany an exam's sending. TellExamsLeftBehind goes through the
 * leftover recordings first and reads the outbox afterwards, so the outbox list reflects whatever
 * sending the recordings has just changed. A recording that is kept and registered passes through
 * SendExamOutAsking, which also serves exams that end normally. Settings come from the global
 * ConfigRecord and tables from the main window, so that window must exist first.
 */
#include "exchange/forms/ended_exams.h"

#include "acquisition/recording_recovery.h"
#include "exchange/exam_out.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/main_form.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/folder_copies.h"
#include "store/forms/frm_aviso_rede.h"
#include "store/forms/store_writers.h"

#include <QLabel>

using platform::bytes::fieldView;
using platform::bytes::fromCp1252;
using platform::ui::MsgButtons;
using platform::ui::MsgIcon;

namespace {

// Hands back the raw button code. Callers compare it with mrYes or mrNo, so an answer that is
// neither changes nothing.
int ask(QWidget *owner, const QString &text, MsgButtons buttons)
{
    return platform::ui::messageBox(owner, text, uiText(TextWarningCaption), MsgIcon::Question,
                                    buttons);
}

// "ddmmyy" as "dd/mm/yy"; anything else as it stands.
QString shownDate(const QString &date)
{
    // The length alone decides: "010224" becomes "01/02/24", while an empty text or "01022024"
    // comes back unchanged.
    if (date.size() != 6)
        return date;
    return date.left(2) + u'/' + date.mid(2, 2) + u'/' + date.right(2);
}

// A kept recording's exam leaves as a new exam's end sends it: its state, the questions the
// settings ask, the package.
void sendKeptExamOut(QWidget *owner, const acquisition::LeftRecording &recording, qint32 patient)
{
    exchange::ExamOutExam exam;
    exam.source = 0;
    // The view carries its own length, so the id is copied by pointer and size instead of being
    // read up to a terminating zero.
    const std::string_view id = fieldView(recording.header.IdExame);
    exam.idExame = QByteArray(id.data(), qsizetype(id.size()));
    // This is the patient number the registration returned, not one read from the recording's
    // header.
    exam.patient = patient;
    exam.folderName = recording.folderName;
    exam.responsible = false; // a recording carries no report
    (void)SendExamOutAsking(owner, exam);
}

void offerLeftRecordings(QWidget *owner)
{
    QString error;
    // An empty result means the search itself failed; a list without entries is a success and the
    // loop below simply does not run.
    const auto left = acquisition::FindLeftRecordings(MainFormTables(), &error);
    if (!left) {
        // Nothing is offered, nothing removed: the next start asks again.
        platform::ui::messageBox(owner, error, uiText(TextErrorCaption), MsgIcon::Error);
        return;
    }
    for (const acquisition::LeftRecording &recording : *left) {
        const QString path = platform::fs::joinPath(store::recordingsPlace(), recording.folderName);
        // All four values go into one arg call, so a percent sign and digit inside a patient's
        // name are not taken for a placeholder.
        const QString question
            = ownText(OwnTextId::LeftRecordingQuestion)
                  .arg(path, fromCp1252(fieldView(recording.header.PatientName)),
                       shownDate(fromCp1252(fieldView(recording.header.ExamDate))),
                       fromCp1252(fieldView(recording.header.ExamTime)));
        // Cancel matches neither branch below: the recording stays where it is and the loop goes
        // on to the next one.
        const int answer = ask(owner, question, MsgButtons::YesNoCancel);
        if (answer == platform::ui::mrYes) {
            // Decided once, so that Show and Hide stay paired around the work.
            const bool network = ConfigRecord.NetworkMode != 0 && frmAvisoRede;
            if (network) {
                frmAvisoRede->Show();
                // Paints at once, because the call below starts before control returns to the
                // event loop.
                frmAvisoRede->repaint();
            }
            const acquisition::KeptRecording kept
                = acquisition::KeepLeftRecording(recording, MainFormTables(), ProgramWriterHooks());
            // Hidden before the boxes that may follow, so the notice does not stay up beside an
            // error or the questions of the sending.
            if (network)
                frmAvisoRede->Hide();
            // An error is tested before the registration result, and a recording goes out just
            // when it was newly registered. Either way the loop continues with the next recording.
            if (!kept.error.isEmpty())
                platform::ui::messageBox(
                    owner, ownText(OwnTextId::LeftRecordingNotCompleted).arg(path, kept.error),
                    uiText(TextErrorCaption), MsgIcon::Error);
            else if (kept.registration == store::RegistrationResult::Registered)
                sendKeptExamOut(owner, recording, kept.idPaciente);
        } else if (answer == platform::ui::mrNo) {
            // Discarding takes two Yes answers; No here has the same effect as Cancel in the first
            // question.
            if (ask(owner, ownText(OwnTextId::LeftRecordingDiscard).arg(path), MsgButtons::YesNo)
                == platform::ui::mrYes)
                acquisition::DiscardLeftRecording(recording.folderName);
        }
    }
}

} // namespace

void TellExamsLeftBehind(QWidget *owner)
{
    if (!MainForm)
        return;
    // Without the tables no row can tell which recordings are left, nor take one.
    if (MainForm->tbExames->isOpen())
        offerLeftRecordings(owner);
    // Asked even when the exam table is closed, since this check does not use the window's tables.
    const QStringList unsent = exchange::UnsentOutboxFolders();
    if (!unsent.isEmpty())
        platform::ui::messageBox(owner,
                                 ownText(OwnTextId::ExamsLeftInOutbox).arg(unsent.join(u'\n')),
                                 uiText(TextWarningCaption), MsgIcon::Warning);
}

// The questions are handed over as callbacks, and SendExamOut decides which of them to call. They
// hold the owner as a plain pointer, so it must outlive the call.
exchange::ExamOutResult SendExamOutAsking(QWidget *owner, const exchange::ExamOutExam &exam)
{
    exchange::ExamOutAnswers answers;
    answers.emergency = [owner] {
        return ask(owner, QStringLiteral("Exame de emerg\u00eancia?"), MsgButtons::YesNo)
            == platform::ui::mrYes;
    };
    // "Deseja exportar este exame? (Saída)"
    answers.send
        = [owner] { return ask(owner, uiText(459), MsgButtons::YesNo) == platform::ui::mrYes; };
    answers.replace = [owner] {
        return ask(owner, uiText(TextCopyInOutbox), MsgButtons::YesNo) == platform::ui::mrYes;
    };
    answers.packed = [] {
        if (MainForm && MainForm->imExOut)
            MainForm->imExOut->show();
    };
    const exchange::ExamOutResult out
        = exchange::SendExamOut(MainFormTables(),
                                {ConfigRecord.MailSenderEnabled != 0,
                                 ConfigRecord.ReportingCentre != 0, ConfigRecord.TelemedMode},
                                exam, answers);
    // One box at most: a failed copy takes precedence over the list of errors, and the caller
    // still receives both in the result.
    if (!out.copyFailedFolder.isEmpty())
        platform::ui::messageBox(owner, out.copyFailedFolder, uiText(TextWriteError),
                                 MsgIcon::Error);
    else if (!out.errors.isEmpty())
        platform::ui::messageBox(owner, out.errors.join(u'\n'), uiText(TextErrorCaption),
                                 MsgIcon::Error);
    return out;
}
