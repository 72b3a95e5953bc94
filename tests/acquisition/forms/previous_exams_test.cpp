// The previous-exams window on a station: its two openers (rights, nothing to show, the exams
// list given back), the activation's choice of exam and stretch, the preview of a file that is
// not a stretch, "Detalhes", the removals of a stretch, a recording and an exam, "Abrir
// Gravação" and the export into the outbox.
#include "acquisition/recording_folder.h"
#include "exchange/exchange_package.h"
#include "exchange/inbox_import.h"
#include "shell/users.h"
#include "store/folder_copies.h"
#include "store/forms/frm_exames_anteriores.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"
#include "tests/acquisition/forms/exam_station.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <cstring>

using namespace station;
using platform::bytes::setField;

namespace {

// Boxes are compared whole against this text, so a change of wording in the program must be made
// here too. Both openers are expected to show this same message.
const QString Nothing307
    = QStringLiteral("N\u00e3o existem exames anteriores cadastrados para este paciente!");
const QString Foreign = QStringLiteral("Arquivo inv\u00e1lido!");

// What addExam needs for one stretch. The title serves three times: as the header's StretchTitle,
// as the TITULO of the row and, with ".TEP" added, as the file name. Two stretches of one exam
// folder therefore need different titles, and a title must be valid as a file name.
struct StretchSpec
{
    const char *title;
    // Decides whether the row gets "80" or an empty text in its eighth column. The activation
    // looks for the first stretch that has it.
    bool measured;
    // Goes into the header and also sets the level of the samples, 100 times this number. Up to
    // 327 the product fits in an int16_t.
    int captureNumber;
};

// A test writes its store with addExam and, if needed, storeRecording, then calls refresh so that
// the main window sees it, and only then shows the window with open or prepares it hidden with
// activate. Skipping refresh would leave the main window on the tables as they were before.
class PreviousExams : public ExamStation
{
protected:
    // The base class goes first because the lines after it adjust the configuration and the main
    // window it has set up. With LoginRequired at 0 a test meets no access check unless it asks
    // for one.
    void SetUp() override
    {
        ExamStation::SetUp();
        ConfigRecord.LoginRequired = 0;
        ConfigRecord.NetworkMode = 0;
        ConfigRecord.WindowType = 0;
        MainForm->Notebook->setCurrentIndex(0);
        MainForm->sbBuscaPacClick();
    }

    // FormClose is called directly because activate never shows the window, so no closing by the
    // user would release its tables. It also runs after tests that have closed the window already,
    // so it has to bear a second call. The configuration is global and outlives the test, hence
    // the export switches and the station name are put back before the base class ends.
    void TearDown() override
    {
        frmExamesAnteriores->FormClose();
        ConfigRecord.MailSenderEnabled = 0;
        ConfigRecord.ReportingCentre = 0;
        ConfigRecord.WebShare = 0;
        ConfigRecord.StationName[0] = '\0';
        MainForm->Notebook->setCurrentIndex(0);
        ExamStation::TearDown();
    }

    // A header for exam n of patient 1 (its own IdExame and folder).
    static TExamHeader examHeader(int n)
    {
        // Starts from the global ExamHeader, so the patient block is whatever that holds at the
        // call, including what an earlier preview loaded into it.
        TExamHeader h = ExamHeader;
        // n becomes the second of the exam's time: 1 gives 10:15:01 and 2 gives 10:15:02, so a
        // higher n is a newer exam. It must stay within 0 to 59, or the QTime is invalid.
        const QByteArray id = NewIdExame(QDateTime(QDate(2024, 1, 2), QTime(10, 15, n)));
        setField(h.IdExame, std::string_view(id.constData(), std::size_t(id.size())), true);
        return h;
    }

    // The key as text, in the form used both in the IdExame column and when the tests locate a
    // row.
    static QString idOf(const TExamHeader &h) { return platform::bytes::fieldToQString(h.IdExame); }
    static QString folderOf(const TExamHeader &h)
    {
        // The folder name is derived from the header, so two headers that agree in what
        // ExamFolderName reads share one folder. The mixed-folder test relies on this.
        return platform::bytes::fromCp1252(ExamFolderName(h));
    }
    QString folderPath(const TExamHeader &h) const
    {
        return QDir(place("EXAMES")).filePath(folderOf(h));
    }

    // The exam row, then its stretches (files and rows) in order.
    void addExam(const TExamHeader &h, const std::vector<StretchSpec> &stretches,
                 const QString &dirgrava = {}, std::optional<qint64> state = 2)
    {
        // A failed ASSERT in here leaves addExam alone and the calling test goes on, so the first
        // failure reported is the one to read. The cursors are local and separate from the main
        // window's tables.
        platform::dbase::Cursor exams;
        store::setUpExames(exams);
        ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")));
        ASSERT_TRUE(exams.open());
        ASSERT_TRUE(exams.append());
        ASSERT_TRUE(exams.setFieldText(QStringLiteral("IdExame"), idOf(h)));
        // The exam belongs to patient 1 whatever name the header carries. A test that needs
        // another owner edits the row afterwards.
        ASSERT_TRUE(exams.setFieldInt(QStringLiteral("IdPaciente"), 1));
        // The same number is written in the report records and, padded to ten digits as
        // 0000000077, at the start of the report file names used further down.
        ASSERT_TRUE(exams.setFieldText(QStringLiteral("EXAME_N"), QStringLiteral("77")));
        // Passing nullopt leaves ESTADO unset, which is different from storing 0.
        if (state) {
            ASSERT_TRUE(exams.setFieldInt(QStringLiteral("ESTADO"), *state));
        }
        ASSERT_TRUE(exams.setFieldText(QStringLiteral("DIRGRAVA"), dirgrava));
        ASSERT_TRUE(exams.post()) << exams.lastError().toStdString();
        // Made even when no stretches are given, so a test can put other files beside them.
        ASSERT_TRUE(QDir().mkpath(folderPath(h)));
        platform::dbase::Cursor rows;
        store::setUpTrechos(rows);
        ASSERT_TRUE(rows.setDatabaseFolder(place("DADOS")));
        ASSERT_TRUE(rows.open());
        for (const StretchSpec &s : stretches) {
            // A fresh copy for each stretch, so the title and capture number of one do not reach
            // the next or the caller's header.
            TExamHeader sh = h;
            setField(sh.StretchTitle, s.title, true);
            sh.CaptureNumber = s.captureNumber;
            sh.EventPosition = int16_t(RingLength);
            setField(sh.GainText, " N ", true);
            // Fills the global SampleRing, since buildStretchImage takes the samples from there.
            // Capture number 5 gives a flat 500 on every channel. Whatever the ring held before is
            // lost, so a test that watches the ring must fill it after its last addExam.
            for (int ch = 0; ch < ChannelCount; ++ch)
                for (int i = 0; i < RingLength; ++i)
                    SampleRing[ch][i] = int16_t(100 * s.captureNumber);
            const QString file = QString::fromLatin1(s.title) + QStringLiteral(".TEP");
            ASSERT_TRUE(testsupport::writeFile(QDir(folderPath(h)).filePath(file),
                                               store::buildStretchImage(sh, SampleRing, 0)));
            // The values go by position, thirteen in table order: the title first, the measured
            // value eighth, the file path twelfth and the exam's key last. The path is stored as
            // the exam folder, a backslash and the file name, without the store's root. Inserting
            // a column in the table means shifting this list.
            ASSERT_TRUE(rows.appendRecord({QString::fromLatin1(s.title),
                                           {},
                                           {},
                                           {},
                                           {},
                                           {},
                                           {},
                                           s.measured ? QStringLiteral("80") : QString(),
                                           {},
                                           {},
                                           {},
                                           folderOf(h) + u'\\' + file,
                                           idOf(h)}))
                << rows.lastError().toStdString();
        }
    }

    // The recording folder of the exam store: 17 files; marks with the keys given.
    void storeRecording(const QString &folder, std::vector<uint8_t> markKeys = {})
    {
        // The folder is usually the exam's own, so the recording's files lie among its stretches.
        // The caller must also pass the same folder name to addExam as DIRGRAVA, because nothing
        // here touches the exam row.
        const QDir dir(QDir(place("EXAMES")).filePath(folder));
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        TExamHeader h = ExamHeader;
        setField(h.HeartRate, " 72", true);
        setField(h.GainText, "2N ", true);
        // The ASSERT inside returns from the lambda only, so one file that cannot be written does
        // not stop the others.
        const auto put = [&](const QString &name, const QByteArray &bytes) {
            ASSERT_TRUE(testsupport::writeFile(dir.filePath(name), bytes));
        };
        put(QString::fromLatin1(store::RecordingHeaderFile),
            QByteArray(reinterpret_cast<const char *>(&h), ExamHeaderSize));
        // The whole table is written at full capacity, with zeros after the given marks. There is
        // no check on the number of keys: markKeys must not be longer than RecordingMarkCapacity.
        TRecordingMark marks[RecordingMarkCapacity] = {};
        // All marks lie on page 1 and 100 samples apart in Offset: three keys get 0, 100 and 200.
        for (std::size_t i = 0; i < markKeys.size(); ++i) {
            marks[i].Key = markKeys[i];
            marks[i].Page = 1;
            marks[i].Offset = int32_t(100 * i);
        }
        put(QString::fromLatin1(RecordingMarksFileName),
            QByteArray(reinterpret_cast<const char *>(marks), sizeof marks));
        // One block of one page, which agrees with the single page of samples written for each
        // channel below. Raising Pages without writing more sample pages would make the two
        // disagree.
        TRecordingBlock blocks[RecordingBlockCapacity] = {};
        blocks[0].Pages = 1;
        put(QString::fromLatin1(RecordingBlocksFileName),
            QByteArray(reinterpret_cast<const char *>(blocks), sizeof blocks));
        put(QString::fromLatin1(RecordingTextsFileName), QByteArray(MarkTextsBytes, '\0'));
        for (int c = 0; c < ChannelCount; ++c)
            put(store::recordingSampleFileName(c), QByteArray(RecordingPageBytes, '\0'));
    }

    // The main window's tables reopened on what the test wrote, patient 1 selected.
    void refresh()
    {
        // The rows were written through other cursors, so the main window has to read them again.
        // The patient is located after that, since the openers and the activation work on the
        // patient selected in tbPacientes.
        MainForm->sbtAtualizarClick();
        ASSERT_TRUE(MainForm->tbPacientes->locate(QStringLiteral("IdPaciente"), 1, true));
    }

    // Runs an opener; inWindow runs once the window is shown (and should close it). Returns
    // whether the window was shown.
    bool open(const std::function<void()> &opener, const std::function<void()> &inWindow)
    {
        // The opener is expected to stay in its own event loop while the window is up, so the work
        // inside has to come from a timer that ticks during the call. If the window never appears,
        // the opener returns by itself and the result is false.
        bool shown = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, frmExamesAnteriores, [&] {
            if (shown || !frmExamesAnteriores->isVisible())
                return;
            // Set before inWindow runs, because inWindow may open a further window with its own
            // event loop. The timer goes on ticking there and would otherwise start inWindow a
            // second time.
            shown = true;
            inWindow();
            // Closes what inWindow left open, so the opener can return. With keepOpen set the
            // command under test must close the window itself, or the opener would not come back.
            if (frmExamesAnteriores->isVisible() && !keepOpen)
                frmExamesAnteriores->btOK->click();
        });
        timer.start(5);
        opener();
        timer.stop();
        return shown;
    }

    // The window prepared as its activation leaves it, without showing it.
    void activate()
    {
        // The flag must be set before the handler is called directly. Since the window stays
        // hidden there is no event loop to leave and no OK to press. A test that activates again
        // calls FormClose first, so that the tables are opened afresh.
        PreviousExamsReload = 1;
        frmExamesAnteriores->FormActivate();
    }

    // Runs a command that shows the monitoring window; inMonitor runs there and closes it.
    bool inMonitor(const std::function<void()> &command, const std::function<void()> &inside)
    {
        // Works as open does, with the timer bound to Monitor12. It can be nested inside open, as
        // the "Detalhes" check does. If inside has already closed the monitor with one of its
        // buttons, the second visibility check skips the close.
        bool shown = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, Monitor12, [&] {
            if (shown || !Monitor12->isVisible())
                return;
            shown = true;
            inside();
            if (Monitor12->isVisible())
                Monitor12->close();
        });
        timer.start(5);
        command();
        timer.stop();
        return shown;
    }

    // Reads the stored table and not a window's cursor, so it shows what was really posted.
    // nullopt means that no row has this key; with two rows of one key the first is returned.
    std::optional<std::map<QString, QString>> examRow(const TExamHeader &h)
    {
        for (const auto &row : rows("Exames.dbf"))
            if (row.at("IdExame") == idOf(h))
                return row;
        return std::nullopt;
    }

    // Titles of all exams together, in table order, so one comparison shows both what was removed
    // and what was left.
    QStringList stretchTitles()
    {
        QStringList titles;
        for (const auto &row : rows("Trechos.dbf"))
            titles << row.at("TITULO");
        return titles;
    }

    // The title at the window's current stretch row, which tells which stretch the activation or a
    // removal has landed on.
    static QString title()
    {
        return frmExamesAnteriores->tbTrechos.fieldText(QStringLiteral("TITULO"));
    }

    // Set by the tests that prove a removal closes the window without help. Otherwise open would
    // press OK and hide the difference.
    bool keepOpen = false;
};

TEST_F(PreviousExams, NothingToShowSays307AndTheExamsListComesBack)
{
    const TExamHeader h = examHeader(1);
    // An exam without stretches is not enough to open the window: there is a row, but nothing to
    // preview.
    addExam(h, {});
    refresh();
    // Patients page: no window.
    EXPECT_FALSE(open([] { MainForm->miAnterioresClick(); }, [] {}));
    EXPECT_EQ(boxTexts(), QStringList({Nothing307}));

    // Exams page with "Sem Laudo" pressed: the list is all exams again, newest first.
    boxes.clear();
    MainForm->sbBuscaExClick();
    MainForm->sbSemLaudoClick();
    // Read after "Sem Laudo" is pressed, so the comparison further down shows that the pressed
    // filter survived the refused opener.
    const QString filter = MainForm->tbExames->filter();
    ASSERT_TRUE(MainForm->tbExames->locate(QStringLiteral("IdExame"), idOf(h), true));
    EXPECT_FALSE(open([] { MainForm->sbEvolucaoClick(); }, [] {}));
    EXPECT_EQ(boxTexts(), QStringList({Nothing307}));
    // The opener may tie the exams table to the patient while it searches. These checks require
    // that after the refusal the table has no master, is in descending order, keeps its filter and
    // button, and stands on the same exam as before.
    EXPECT_EQ(MainForm->tbExames->master(), nullptr);
    EXPECT_EQ(MainForm->tbExames->indexFieldNames(), QStringLiteral("OrdenaDesc"));
    EXPECT_EQ(MainForm->tbExames->filter(), filter);
    EXPECT_TRUE(MainForm->sbSemLaudo->isChecked());
    EXPECT_EQ(MainForm->tbExames->fieldText(QStringLiteral("IdExame")), idOf(h));
}

TEST_F(PreviousExams, ARefusedRightOpensNothing)
{
    ConfigRecord.LoginRequired = 1;
    // An empty user has no rights. The one box expected is about the access level and not the
    // message for an empty list, so the right has to be checked before the exams are looked for.
    CurrentUser = {};
    EXPECT_FALSE(open([] { MainForm->miAnterioresClick(); }, [] {}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("N\u00edvel de acesso")));
    ConfigRecord.LoginRequired = 0;
}

TEST_F(PreviousExams, ActivationEndsOnTheFirstMeasuredStretchAndSeedsTheCounter)
{
    const TExamHeader older = examHeader(1);
    const TExamHeader last = examHeader(2);
    const TExamHeader external = examHeader(3);
    addExam(older, {{"OLD", true, 1}});
    // B is the first stretch with a measured value, so it is the one shown, although A comes
    // before it. The counter is taken from D, the last in the list, whose capture number is 7 and
    // not B's 5.
    addExam(last, {{"A", false, 4}, {"B", true, 5}, {"C", true, 6}, {"D", false, 7}});
    // The state 5555 makes this exam external. With second 3 it is also the newest, so if it were
    // listed the window would start on it and the row count would be 3 instead of 2.
    addExam(external, {{"X", true, 9}}, {}, 5555);
    refresh();
    CaptureCounter = 0;
    // The values are collected while the window is up and compared afterwards, because closing it
    // shuts the tables and empties StretchPath.
    int exams = 0;
    QString shownTitle, path, caption;
    int counter = -1;
    bool details = false;
    EXPECT_TRUE(open(
        [] { MainForm->miAnterioresClick(); },
        [&] {
            auto &w = *frmExamesAnteriores;
            exams = w.tbExames.rowCount();
            shownTitle = title();
            path = store::stretchPathText();
            counter = CaptureCounter;
            caption = w.windowTitle();
            EXPECT_EQ(w.width(), 792);
            EXPECT_EQ(w.height(), 553);
            // External exams are never listed.
            for (w.tbExames.first(); !w.tbExames.eof(); w.tbExames.next())
                EXPECT_NE(w.tbExames.fieldText(QStringLiteral("IdExame")), idOf(external));
            // The loop above has left the cursor at the end. Locating the newest exam again must
            // repeat the choice of stretch, so B has to come up once more.
            ASSERT_TRUE(w.tbExames.locate(QStringLiteral("IdExame"), idOf(last), true));
            EXPECT_EQ(title(), QStringLiteral("B"));
            // "Detalhes": the previewed stretch in the capture view.
            details
                = inMonitor([&] { w.btDetalhesClick(); },
                            [&] {
                                // The capture view is shown on a stored stretch: ExamSource is 1
                                // and nothing is running. Once it closes, ExamSource must be 0
                                // again, as checked below.
                                EXPECT_EQ(ExamSource, 1);
                                EXPECT_EQ(int(TMonitor12::Running), 0);
                                EXPECT_EQ(platform::bytes::fieldToQString(ExamHeader.StretchTitle),
                                          QStringLiteral("B"));
                            });
            EXPECT_EQ(ExamSource, 0);
        }));
    EXPECT_EQ(exams, 2);
    EXPECT_EQ(shownTitle, QStringLiteral("B"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("B.TEP"))) << path.toStdString();
    EXPECT_EQ(counter, 7) << "the exam's last stretch seeds the counter";
    EXPECT_EQ(caption, QStringLiteral("Exames anteriores de MARIA"));
    EXPECT_TRUE(details);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
    EXPECT_EQ(StretchPath[0], '\0') << "closing empties StretchPath";
    EXPECT_FALSE(frmExamesAnteriores->tbExames.isOpen());
    // The main window's refresh timer has to be running again once the window is closed; a path
    // out that leaves it stopped would be caught here.
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
}

TEST_F(PreviousExams, AForeignFileShows22AndChangesNothing)
{
    const TExamHeader h = examHeader(1);
    addExam(h, {{"BAD", false, 1}});
    QByteArray bytes = testsupport::readFile(QDir(folderPath(h)).filePath("BAD.TEP"));
    // One changed byte at the start is enough to make the file foreign. Its length and all the
    // rest stay as written, so the refusal cannot come from a short file.
    bytes[0] = 'Z';
    ASSERT_TRUE(testsupport::writeFile(QDir(folderPath(h)).filePath("BAD.TEP"), bytes));
    refresh();
    // What memory held before.
    ExamHeader = examHeader(9);
    setField(ExamHeader.StretchTitle, "BEFORE", true);
    // A ramp instead of the flat 100 that addExam stored, so even a partly loaded ring would
    // differ. This comes after addExam, which overwrites the ring.
    for (int i = 0; i < RingLength; ++i)
        SampleRing[0][i] = int16_t(i);
    ReportRecord = {};
    setField(ReportRecord.Responsible, "DR BEFORE", true);
    const TExamHeader header = ExamHeader;
    const TReportRecord report = ReportRecord;
    std::vector<int16_t> ring(SampleRing[0], SampleRing[0] + RingLength);
    store::setStretchPath(QStringLiteral("/before.TEP"));

    activate();
    EXPECT_EQ(boxTexts(), QStringList({Foreign}));
    // Header, report, samples and path are compared with copies taken before the activation. A
    // loader that fills the globals first and checks the file afterwards would fail here.
    EXPECT_EQ(std::memcmp(&header, &ExamHeader, sizeof header), 0);
    EXPECT_EQ(std::memcmp(&report, &ReportRecord, sizeof report), 0);
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), SampleRing[0]));
    EXPECT_EQ(store::stretchPathText(), QStringLiteral("/before.TEP"));
    // Nothing drawn: the picture is the background.
    const QImage &p = frmExamesAnteriores->Picture();
    // The alpha bits are forced on for both sides, so the comparison depends on the colour alone
    // and not on the image's format. The scan stops at the first pixel that differs.
    const QRgb ground = acquisition::rgbFromColour(ScreenBackgroundColour) | 0xFF000000u;
    bool blank = true;
    for (int y = 0; y < p.height() && blank; ++y)
        for (int x = 0; x < p.width() && blank; ++x)
            blank = (p.pixel(x, y) | 0xFF000000u) == ground;
    EXPECT_TRUE(blank);
    EXPECT_FALSE(frmExamesAnteriores->PreviewLoaded());
    // Without a loaded preview "Detalhes" must open nothing, or the capture view would show the
    // data left from before.
    EXPECT_FALSE(inMonitor([] { frmExamesAnteriores->btDetalhesClick(); }, [] {}));
}

TEST_F(PreviousExams, RemovingTheLastStretchOfTheOnlyExamRemovesItAndCloses)
{
    const TExamHeader h = examHeader(1);
    addExam(h, {{"ONLY", false, 1}});
    // A file that belongs to no stretch row. The exam's folder must go with it inside, so removing
    // the .TEP file alone would not pass.
    ASSERT_TRUE(testsupport::writeFile(QDir(folderPath(h)).filePath("x.REP"), "r"));
    refresh();
    answers = {platform::ui::mrYes};
    keepOpen = true;
    bool closed = false;
    EXPECT_TRUE(open([] { MainForm->miAnterioresClick(); },
                     [&] {
                         frmExamesAnteriores->miExcluirTrechoClick();
                         // Read straight after the command, before the helper has a chance to act
                         // on the window.
                         closed = !frmExamesAnteriores->isVisible();
                     }));
    EXPECT_TRUE(closed);
    // One question covers the whole removal: the exam goes with its last stretch and no second
    // confirmation is asked.
    EXPECT_EQ(boxTexts(), QStringList({QStringLiteral("Remover trecho?")}));
    EXPECT_FALSE(examRow(h));
    EXPECT_TRUE(stretchTitles().isEmpty());
    EXPECT_FALSE(QDir(folderPath(h)).exists());
}

TEST_F(PreviousExams, RemovingTheLastStretchOfOneOfTwoExamsPreviewsTheOther)
{
    const TExamHeader older = examHeader(1);
    const TExamHeader last = examHeader(2);
    addExam(older, {{"OLD", true, 1}});
    addExam(last, {{"NEW", true, 2}});
    refresh();
    activate();
    // The exam of second 2 is newer than that of second 1, so the activation starts on it.
    ASSERT_EQ(title(), QStringLiteral("NEW"));
    answers = {platform::ui::mrYes};
    frmExamesAnteriores->miExcluirTrechoClick();
    EXPECT_FALSE(examRow(last));
    EXPECT_TRUE(examRow(older));
    EXPECT_EQ(stretchTitles(), QStringList({QStringLiteral("OLD")}));
    EXPECT_EQ(title(), QStringLiteral("OLD"));
    EXPECT_TRUE(store::stretchPathText().endsWith(QStringLiteral("OLD.TEP")));
    EXPECT_TRUE(frmExamesAnteriores->tbExames.isOpen());

    // A stretch file already gone counts as removed: no message, and its row goes.
    addExam(last, {{"NEW", true, 2}});
    // Only the file is deleted and the row stays, which is the state the removal has to cope with.
    ASSERT_TRUE(QFile::remove(QDir(folderPath(last)).filePath("NEW.TEP")));
    // Closing and activating again makes the window read the rows just added.
    frmExamesAnteriores->FormClose();
    activate();
    ASSERT_EQ(title(), QStringLiteral("NEW"));
    // Drops whatever the activation said about the missing file, so that the check below covers
    // the removal alone.
    boxes.clear();
    answers = {platform::ui::mrYes};
    frmExamesAnteriores->miExcluirTrechoClick();
    EXPECT_EQ(boxTexts(), QStringList({QStringLiteral("Remover trecho?")}));
    EXPECT_FALSE(examRow(last));
    EXPECT_EQ(stretchTitles(), QStringList({QStringLiteral("OLD")}));

    // Refused: nothing goes.
    answers = {platform::ui::mrNo};
    frmExamesAnteriores->miExcluirTrechoClick();
    EXPECT_EQ(stretchTitles(), QStringList({QStringLiteral("OLD")}));
}

TEST_F(PreviousExams, WithARecordingTheExamStaysAndTheRecordingOpensAndGoes)
{
    const TExamHeader h = examHeader(1);
    const QString folder = folderOf(h);
    addExam(h, {{"ONE", false, 1}, {"TWO", false, 2}}, folder);
    storeRecording(folder, {1, 13, 2}); // the mark with key 13 ends the table
    refresh();
    activate();
    auto &w = *frmExamesAnteriores;
    // The button depends on the exam having a recording, which here comes from the DIRGRAVA given
    // to addExam.
    EXPECT_TRUE(w.btAbrirGrava->isEnabled());

    // Both stretches removed: the exam and its recording stay.
    answers = {platform::ui::mrYes, platform::ui::mrYes};
    w.miExcluirTrechoClick();
    w.miExcluirTrechoClick();
    EXPECT_TRUE(stretchTitles().isEmpty());
    // The earlier tests lose the exam with its last stretch. Here DIRGRAVA is filled, so the row,
    // the field and the recording's files must all remain.
    ASSERT_TRUE(examRow(h));
    EXPECT_EQ(examRow(h)->at("DIRGRAVA"), folder);
    EXPECT_TRUE(QFile::exists(QDir(folderPath(h)).filePath("ECG12GC.AMS")));
    EXPECT_TRUE(boxes.size() == 2u) << boxTexts().join(u'|').toStdString();

    // "Abrir Gravação" still works.
    boxes.clear();
    int marks = -1, page = -1;
    EXPECT_TRUE(inMonitor([&] { w.btAbrirGravaClick(); },
                          [&] {
                              marks = RecordingMarkCount();
                              page = Monitor12->CurrentPage();
                              EXPECT_EQ(RecordingState, 2);
                              // The preview is held back while the recording is open, and
                              // PreviewSuspended must be 0 again after the return. Left at 1, it
                              // would be caught by the check below.
                              EXPECT_EQ(w.PreviewSuspended, 1);
                              // Leaves through the window's own button rather than by closing it,
                              // so the command's normal way back to the previous exams is what
                              // gets tested.
                              Monitor12->btFimAnaGrav->click();
                          }));
    // Of the keys 1, 13 and 2, the first counts, 13 ends the table and 2 comes after the end, so
    // the count is 1.
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(page, int(TMonitor12::PageAnalisaGrav));
    EXPECT_EQ(w.PreviewSuspended, 0);
    EXPECT_TRUE(w.tbExames.isOpen());
    // The table must be open and on the same exam after the return, even though that exam has no
    // stretch left to preview.
    EXPECT_EQ(w.tbExames.fieldText(QStringLiteral("IdExame")), idOf(h));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
}

TEST_F(PreviousExams, RemovingTheRecordingEmptiesDirgravaAndKeepsTheStretches)
{
    const TExamHeader h = examHeader(1);
    const QString folder = folderOf(h);
    addExam(h, {{"ONE", false, 1}}, folder);
    storeRecording(folder);
    refresh();
    activate();
    auto &w = *frmExamesAnteriores;
    ASSERT_TRUE(w.btAbrirGrava->isEnabled());
    answers = {platform::ui::mrYes};
    // Recording and stretch share one folder, so the removal has to pick out the recording's
    // files. The file list at the end shows that just the .TEP is left.
    w.miExcluirGravaClick();
    EXPECT_EQ(boxTexts(),
              QStringList({QStringLiteral("Confirma a exclus\u00e3o da grava\u00e7\u00e3o "
                                          "selecionada ?")}));
    EXPECT_FALSE(w.btAbrirGrava->isEnabled());
    ASSERT_TRUE(examRow(h));
    EXPECT_EQ(examRow(h)->at("DIRGRAVA"), QString());
    EXPECT_EQ(stretchTitles(), QStringList({QStringLiteral("ONE")}));
    const QStringList left = QDir(folderPath(h)).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList({QStringLiteral("ONE.TEP")}));
}

TEST_F(PreviousExams, RemovingTheOnlyExamCloses)
{
    const TExamHeader h = examHeader(1);
    addExam(h, {{"ONE", false, 1}});
    refresh();
    answers = {platform::ui::mrYes};
    keepOpen = true;
    bool closed = false;
    EXPECT_TRUE(open([] { MainForm->miAnterioresClick(); },
                     [&] {
                         frmExamesAnteriores->miExcluirExClick();
                         // The patient has no other exam, so there is nothing left to list and the
                         // window must already be closed at this point.
                         closed = !frmExamesAnteriores->isVisible();
                     }));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(examRow(h));
    EXPECT_FALSE(QDir(folderPath(h)).exists());
}

// The entries of a zip archive in their order (python3's zipfile).
QStringList zipEntries(const QString &path)
{
    // The archive is read by a separate program, so an error shared by the package writer and its
    // own reader could not hide. python3 must be on the path of the machine that runs the tests.
    QProcess p;
    p.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): "
                        "print(n)"),
         path});
    // The failure comes back as a list with one text, so the comparison in the test fails and
    // prints the reason.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {QStringLiteral("python3 failed: ")
                + QString::fromLocal8Bit(p.readAllStandardError())};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

TEST_F(PreviousExams, ExportTable)
{
    // One export: the station's settings, the replies to the boxes, obstacles placed in the
    // outbox, and what must be left afterwards.
    struct Case
    {
        const char *name;
        bool sender, centre, webShare;
        std::vector<int> answers;
        bool oldPackage; // a ".ZIP" of the exam already in the outbox
        bool okIsFolder; // "OK.TXT" cannot be written
        const char *extension; // the package left, nullptr: none
        // The ESTADO expected after the export. It is read without a check at the end of the loop,
        // so each case has to give a value. The exam starts at 2, so 2 also means that the export
        // left it alone.
        std::optional<qint64> state;
        // The questions expected, in order. The error box of a failed export is not listed here;
        // the loop adds it when extension is nullptr.
        QStringList boxes;
    };
    const QString emergency = QStringLiteral("Exame de emerg\u00eancia?)");
    const QString replace = QStringLiteral(
        "J\u00e1 existe uma c\u00f3pia deste exame na Pasta de Sa\u00edda!\nDeseja "
        "sobrescrev\u00ea-la?");
    // The emergency question is asked where the sender is enabled and the station is not a
    // reporting centre: yes gives ".EMG" and 0x8001, no gives ".ZIP" and 1. A centre is not asked
    // and ends at 4. With the sender disabled the state stays 2. When an older package is kept,
    // the new one stays as ".TMP" beside it. The two failures leave no package and no change of
    // state.
    const std::vector<Case> cases = {
        {"capture station, emergency",
         true,
         false,
         false,
         {platform::ui::mrYes},
         false,
         false,
         ".EMG",
         0x8001,
         {emergency}},
        {"capture station, ordinary",
         true,
         false,
         false,
         {platform::ui::mrNo},
         false,
         false,
         ".ZIP",
         1,
         {emergency}},
        {"reporting centre", true, true, false, {}, false, false, ".ZIP", 4, {}},
        {"sender disabled", false, false, false, {}, false, false, ".ZIP", 2, {}},
        {"older package kept",
         false,
         false,
         false,
         {platform::ui::mrNo},
         true,
         false,
         ".TMP",
         2,
         {replace}},
        {"older package replaced",
         false,
         false,
         false,
         {platform::ui::mrYes},
         true,
         false,
         ".ZIP",
         2,
         {replace}},
        {"missing site folder", true, true, true, {}, false, false, nullptr, 2, {}},
        {"marker not written",
         true,
         false,
         false,
         {platform::ui::mrYes},
         false,
         true,
         nullptr,
         2,
         {emergency}},
    };
    setField(ConfigRecord.StationName, "POSTO", true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a new store and outbox, so no package or state passes to the next. The
        // first round undoes the set-up made by the test framework, which then tears down the last
        // one. TearDown empties StationName, so it has to be written again after SetUp.
        TearDown();
        SetUp();
        setField(ConfigRecord.StationName, "POSTO", true);
        const TExamHeader h = examHeader(1);
        const QString folder = folderOf(h);
        addExam(h, {{"ONE", false, 1}});
        ASSERT_TRUE(testsupport::writeFile(QDir(folderPath(h)).filePath("A.REP"), "rep"));
        refresh();
        ConfigRecord.MailSenderEnabled = c.sender;
        ConfigRecord.ReportingCentre = c.centre;
        ConfigRecord.WebShare = c.webShare;
        const QDir outbox(store::outboxPlace());
        if (c.oldPackage) {
            // Three bytes that are no zip archive: if they are still there at the end, the old
            // file was kept untouched.
            ASSERT_TRUE(testsupport::writeFile(outbox.filePath(folder + ".ZIP"), "old"));
        }
        if (c.okIsFolder) {
            // A folder stands where the file should go, so writing fails for any user, even one
            // whose rights would override a read-only file.
            ASSERT_TRUE(QDir().mkpath(outbox.filePath(folder + "/OK.TXT")));
        }
        activate();
        answers = c.answers;
        // Hidden first, so that finding it not hidden after a successful export can only come from
        // the export.
        MainForm->imExOut->hide();
        frmExamesAnteriores->miExportarExameClick();
        QStringList expectedBoxes = c.boxes;
        // A failure is reported after the questions, in a box whose text is the exam's folder name
        // and whose caption tells that writing failed.
        if (!c.extension)
            expectedBoxes << folder;
        EXPECT_EQ(boxTexts(), expectedBoxes);
        if (!c.extension) {
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back().caption,
                      QStringLiteral("Erro na grava\u00e7\u00e3o do arquivo"));
            // Not even a ".TMP" may remain, so a failed export leaves nothing that could be taken
            // for a package.
            EXPECT_TRUE(outbox
                            .entryList({QStringLiteral("*.ZIP"), QStringLiteral("*.EMG"),
                                        QStringLiteral("*.TMP")},
                                       QDir::Files)
                            .isEmpty());
        } else {
            const QString package = outbox.filePath(folder + QString::fromLatin1(c.extension));
            ASSERT_TRUE(QFile::exists(package)) << package.toStdString();
            // OK.TXT comes after the exam's own files in the archive, and the order is part of the
            // check. It holds the folder's name, as the next check shows.
            EXPECT_EQ(zipEntries(package),
                      QStringList({QStringLiteral("A.REP"), QStringLiteral("ONE.TEP"),
                                   QStringLiteral("OK.TXT")}));
            EXPECT_EQ(testsupport::readFile(QDir(outbox.filePath(folder)).filePath("OK.TXT")),
                      folder.toLatin1());
            EXPECT_TRUE(QFile::exists(QDir(outbox.filePath(folder)).filePath("ONE.TEP")))
                << "the folder stays beside the package";
            if (c.oldPackage && QString::fromLatin1(c.extension) == ".TMP") {
                EXPECT_EQ(testsupport::readFile(outbox.filePath(folder + ".ZIP")), "old");
            }
            EXPECT_FALSE(MainForm->imExOut->isHidden());
        }
        ASSERT_TRUE(examRow(h));
        // The stored text is decimal: the 0x8001 of the emergency case is compared as "32769".
        EXPECT_EQ(examRow(h)->at("ESTADO"), QString::number(*c.state));
    }
}

} // namespace

namespace {

TReportRecord signedReportOf(const char *name, const char *birth, const QString &idExame,
                             const char *conclusions)
{
    // Starts from zeros, so the fields not set below are empty. An empty idExame gives a record
    // that names no exam.
    TReportRecord r {};
    setField(r.PatientName, name);
    setField(r.BirthDate, birth);
    const QByteArray id = idExame.toLatin1();
    setField(r.IdExame, std::string_view(id.constData(), std::size_t(id.size())));
    setField(r.ExamNumber, "77");
    setField(r.Responsible, "DR. CARLOS");
    setField(r.Conclusions, conclusions);
    return r;
}

} // namespace

// A name or a birth date corrected "in earlier exams" rewrites the stretch headers, never the
// report files: each earlier exam keeps showing its signed report, in "Exames anteriores" and
// in "Laudo"; an older station's record without IdExame is the exam's too.
TEST_F(PreviousExams, ASignedReportStaysTheExamsAfterACorrection)
{
    struct Correction
    {
        const char *what;
        const char *name; // in the headers and the patient row after the correction
        const char *birth;
        bool keyless; // the record names no IdExame
    };
    // In the first two the record still names the exam by its key, while the name or the birth
    // date no longer agrees. In the third the patient agrees and the key is missing.
    const Correction corrections[] = {
        {"the name corrected", "MARIA DA SILVA", "", false},
        {"the birth date corrected", "MARIA", "05/03/1950", false},
        {"a record without IdExame", "MARIA", "", true},
    };
    int n = 0;
    for (const Correction &c : corrections) {
        SCOPED_TRACE(c.what);
        ++n;
        // The rounds share one store, so each needs an exam of its own. The earlier ones stay
        // listed.
        TExamHeader h = examHeader(n);
        // The corrected data is put in before the stretch is written, so the file looks as it
        // would after the correction had rewritten its header.
        setField(h.PatientName, c.name, true);
        setField(h.BirthDate, c.birth, true);
        addExam(h, {{"ECG 1", true, 1}});
        // Signed before the correction: the patient block as it was then.
        const QString conclusions = QStringLiteral("LAUDO %1").arg(n);
        const TReportRecord r = signedReportOf("MARIA", "", c.keyless ? QString() : idOf(h),
                                               conclusions.toLatin1().constData());
        // The name carries the exam number, the patient's name as signed and the key. It still
        // says MARIA after the correction, so a search for a file under the new name would not
        // find it.
        const QString reportPath
            = QDir(folderPath(h)).filePath("0000000077_MARIA_" + idOf(h) + ".REP");
        // Kept for the last comparison, which requires the file to be the same byte for byte.
        const QByteArray signedBytes(reinterpret_cast<const char *>(&r), sizeof r);
        ASSERT_TRUE(testsupport::writeFile(reportPath, signedBytes));
        ASSERT_TRUE(MainForm->tbPacientes->locate(QStringLiteral("IdPaciente"), 1, false));
        ASSERT_TRUE(
            MainForm->tbPacientes->edit()
            && MainForm->tbPacientes->setFieldText(QStringLiteral("Nome"), c.name)
            && MainForm->tbPacientes->setFieldText(QStringLiteral("DataNascimento"), c.birth)
            && MainForm->tbPacientes->post());
        refresh();

        activate();
        auto &w = *frmExamesAnteriores;
        // Makes sure that the exam of this round is the one previewed, since the list now holds
        // those of earlier rounds too.
        ASSERT_TRUE(w.tbExames.locate(QStringLiteral("IdExame"), idOf(h), true));
        EXPECT_EQ(platform::bytes::fieldToQString(ExamHeader.PatientName), c.name);
        EXPECT_EQ(ReportFilePath, reportPath);
        EXPECT_EQ(platform::bytes::fieldToQString(ReportRecord.Conclusions), conclusions);
        EXPECT_EQ(platform::bytes::fieldToQString(ReportRecord.Responsible), "DR. CARLOS");

        // "Laudo" of the exam finds the same signed report and makes no second one.
        ReportRecord = {};
        // Both are emptied so that the rule has to find the report on disk again and cannot pass
        // on what the preview loaded.
        ReportFilePath.clear();
        QString error;
        EXPECT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Read)
            << error.toStdString();
        EXPECT_EQ(ReportFilePath, reportPath);
        EXPECT_EQ(platform::bytes::fieldToQString(ReportRecord.Conclusions), conclusions);
        // A rule that did not recognise the signed report would name a new file after the
        // corrected patient, and a second .REP could appear.
        EXPECT_EQ(QDir(folderPath(h)).entryList({QStringLiteral("*.REP")}, QDir::Files).size(), 1);
        EXPECT_EQ(testsupport::readFile(reportPath), signedBytes) << "never rewritten";
        frmExamesAnteriores->FormClose();
    }
}

// MARIA's exam was made here and sent; her name or birth date was then corrected in "Dados do
// Paciente" alone (her exam's headers keep her as sent). The centre's signed report comes back
// alone in its folder, written under her name as sent: the inbox takes it for her exam, and
// "Exames anteriores" and "Laudo" of that exam show it.
TEST_F(PreviousExams, TheCentresReportOfAPatientCorrectedHereShowsInHerExam)
{
    struct Correction
    {
        const char *what;
        const char *name; // the patient row after the correction
        const char *birth;
    };
    const Correction corrections[] = {
        {"the name corrected", "MARIA DA SILVA", ""},
        {"the birth date corrected", "MARIA", "05/03/1950"},
    };
    int n = 0;
    for (const Correction &c : corrections) {
        SCOPED_TRACE(c.what);
        ++n;
        const TExamHeader h = examHeader(n);
        // Written before the patient row is edited, so the header keeps MARIA. In this test the
        // correction reaches the row alone.
        addExam(h, {{"ECG 1", true, 1}});
        ASSERT_TRUE(MainForm->tbPacientes->locate(QStringLiteral("IdPaciente"), 1, false));
        ASSERT_TRUE(
            MainForm->tbPacientes->edit()
            && MainForm->tbPacientes->setFieldText(QStringLiteral("Nome"), c.name)
            && MainForm->tbPacientes->setFieldText(QStringLiteral("DataNascimento"), c.birth)
            && MainForm->tbPacientes->post());
        // The centre's report of the exam as it received it.
        const QString conclusions = QStringLiteral("CENTRAL %1: RITMO SINUSAL").arg(n);
        const TReportRecord r
            = signedReportOf("MARIA", "", idOf(h), conclusions.toLatin1().constData());
        const QString reportName = "0000000077_MARIA_" + idOf(h) + ".REP";
        // The inbox folder has the same name as the exam's folder in the store. It holds a report
        // and the marker but no stretch, so the report must be matched to an exam that is already
        // here.
        const QString inbox = QDir(store::inboxPlace()).filePath(folderOf(h));
        ASSERT_TRUE(QDir().mkpath(inbox));
        ASSERT_TRUE(
            testsupport::writeFile(QDir(inbox).filePath(reportName),
                                   QByteArray(reinterpret_cast<const char *>(&r), sizeof r)));
        // Written after the report. The import is expected to take the folder although this file
        // says only "OK", where the station's own export writes the folder name.
        ASSERT_TRUE(testsupport::writeFile(QDir(inbox).filePath("OK.TXT"), "OK"));
        // The import works on the main window's own tables, passed by reference, so they have to
        // be open at this point.
        const store::StoreTables tables {*MainForm->tbPacientes, *MainForm->tbExames,
                                         *MainForm->tbTrechos};
        const exchange::InboxImportResult imported = exchange::ImportInbox(tables, {});
        EXPECT_EQ(imported.foldersTaken, 1) << imported.refused.join("\n").toStdString();
        const QString reportPath = QDir(folderPath(h)).filePath(reportName);
        // The report has to arrive under the name it was sent with, so the old patient name stays
        // in the file name.
        ASSERT_TRUE(QFileInfo::exists(reportPath)) << "the report in her exam's folder";
        refresh();

        activate();
        auto &w = *frmExamesAnteriores;
        ASSERT_TRUE(w.tbExames.locate(QStringLiteral("IdExame"), idOf(h), true));
        EXPECT_EQ(ReportFilePath, reportPath);
        // Checks the window's own fields, so the report must have been put on the screen and not
        // just loaded into memory.
        EXPECT_EQ(w.mmComent->toPlainText(), conclusions);
        EXPECT_EQ(w.edResponsavel->text(), QStringLiteral("DR. CARLOS"));

        // "Laudo" of the exam opens the centre's report.
        ReportRecord = {};
        ReportFilePath.clear();
        QString error;
        EXPECT_EQ(reports::applyReportFileRule(&error), reports::ReportFileRule::Read)
            << error.toStdString();
        EXPECT_EQ(ReportFilePath, reportPath);
        EXPECT_EQ(platform::bytes::fieldToQString(ReportRecord.Conclusions), conclusions);
        EXPECT_EQ(platform::bytes::fieldToQString(ReportRecord.Responsible), "DR. CARLOS");
        frmExamesAnteriores->FormClose();
    }
}

// Two persons' exams of one key in one folder (two stations of one acronym): each exam's
// stretch shows its own person's report, never the other's, in "Exames anteriores" and "Laudo".
TEST_F(PreviousExams, AMixedFolderShowsEachPersonOnlyTheirOwnReport)
{
    ASSERT_TRUE(MainForm->tbPacientes->appendRecord({2, QStringLiteral("BIA")}));
    TExamHeader maria = examHeader(1);
    TExamHeader bia = maria;
    // Only the name differs, so both exams have the same IdExame and the same folder. The key
    // alone cannot tell whose report it is.
    setField(bia.PatientName, "BIA", true);
    addExam(bia, {{"BIA 1", true, 1}});
    {
        platform::dbase::Cursor exams;
        store::setUpExames(exams);
        ASSERT_TRUE(exams.setDatabaseFolder(place("DADOS")) && exams.open());
        // Takes the first row as BIA's exam, which holds because MARIA's is added after this
        // block. Moving that addExam above it would put the wrong exam under patient 2. The block
        // also ends the cursor before the table is opened again.
        ASSERT_TRUE(exams.first() && exams.edit() && exams.setFieldInt("IdPaciente", 2)
                    && exams.post());
    }
    addExam(maria, {{"MARIA 1", true, 2}});
    // The file name has no key in it, so the report has to be recognised by the record inside.
    const QString mariaReport = QDir(folderPath(maria)).filePath("0000000077_MARIA_R.REP");
    const TReportRecord r = signedReportOf("MARIA", "", idOf(maria), "MARIA: RITMO SINUSAL");
    ASSERT_TRUE(testsupport::writeFile(mariaReport,
                                       QByteArray(reinterpret_cast<const char *>(&r), sizeof r)));
    refresh();

    struct Shown
    {
        int patient;
        const char *stretch;
        reports::ReportFileRule rule;
        const char *conclusions;
    };
    // MARIA's report is read. For BIA the rule must end at Named with empty conclusions, since the
    // one report in the folder belongs to someone else.
    const Shown cases[] = {
        {1, "MARIA 1", reports::ReportFileRule::Read, "MARIA: RITMO SINUSAL"},
        {2, "BIA 1", reports::ReportFileRule::Named, ""},
    };
    for (const Shown &c : cases) {
        SCOPED_TRACE(c.stretch);
        // The patient must be selected before the activation, which lists that person's exams.
        // refresh had left patient 1 selected.
        ASSERT_TRUE(MainForm->tbPacientes->locate(QStringLiteral("IdPaciente"), c.patient, false));
        activate();
        auto &w = *frmExamesAnteriores;
        // The stretch is located by title because the key is the same for both exams.
        ASSERT_TRUE(
            w.tbTrechos.locate(QStringLiteral("TITULO"), QString::fromLatin1(c.stretch), true));
        EXPECT_EQ(title(), QString::fromLatin1(c.stretch));
        EXPECT_EQ(platform::bytes::fieldToQString(ReportRecord.Conclusions), c.conclusions);
        ReportRecord = {};
        QString error;
        EXPECT_EQ(reports::applyReportFileRule(&error), c.rule) << error.toStdString();
        // After the rule has run the result must be the same as in the preview, so for BIA an
        // attempt to fill the record from MARIA's file would show here.
        EXPECT_EQ(platform::bytes::fieldToQString(ReportRecord.Conclusions), c.conclusions);
        frmExamesAnteriores->FormClose();
    }
}
