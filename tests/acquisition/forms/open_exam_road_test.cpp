// The main window's roads into the monitoring window for a stored exam: "Abrir Exame" on a
// network station (the stretch chosen, the reporting centre's states, the lock file, the
// report, the rights, refused names, a recording copied and reviewed), the stretch file reader
// with its messages and cursors, "Abrir Trecho..." and viewer mode, which writes nothing.
#include "acquisition/open_exam.h"

#include "acquisition/recording_folder.h"
#include "platform/ui/trace_view.h"
#include "platform/ui/ui_util.h"
#include "reports/forms/frm_laudo.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/print_backend.h"
#include "reports/report_fields.h"
#include "reports/report_print_options.h"
#include "shell/ui_text.h"
#include "shell/users.h"
#include "store/folder_copies.h"
#include "store/stretch_file.h"
#include "store/stretch_save.h"
#include "tests/acquisition/forms/exam_station.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace station;
using platform::bytes::fieldView;
using platform::bytes::setField;

namespace {

// Templates of the messages the stretch file reader shows, where %1 is the path of the file.
// ShortHead is expected when a file ends inside its header, ShortBody when the header is whole but
// the samples are cut off. Foreign has no %1, so the tests must not call arg on it.
const QString NotOpened = QStringLiteral("O arquivo: \n%1 n\u00e3o p\u00f4de ser aberto!");
const QString ShortHead = QStringLiteral("Erro na leitura do arquivo %1");
const QString ShortBody = QStringLiteral("Erro na leitura do arquivo:\n%1!");
const QString Foreign = QStringLiteral("Arquivo inv\u00e1lido!");

// Every file and folder under a folder, each file with its checksum.
QStringList snapshot(const QString &folder)
{
    // Hidden entries are listed too, so a file created under a hidden name also makes two
    // snapshots differ.
    QStringList entries;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Folders get the word "folder" in place of a checksum, so an empty folder made between
        // two snapshots shows up as a new entry.
        entries << path + u' '
                + (QFileInfo(path).isDir()
                       ? QStringLiteral("folder")
                       : QString::fromLatin1(QCryptographicHash::hash(testsupport::readFile(path),
                                                                      QCryptographicHash::Md5)
                                                 .toHex()));
    }
    // QDirIterator promises no order, so the list is sorted; without it two snapshots of the same
    // tree could compare unequal.
    entries.sort();
    return entries;
}

// A window manager at work: a window it has not placed yet reports no frame; once placed, it
// reports its frame (one unlike any the window was sized for) and the window moves into it and
// gets its size again, as the platform passes them on after the first show.
class WindowManager
{
public:
    // The margins in use are read in the initialiser, before the body installs its hook. Read
    // after it, they would be the empty margins of the hook and the old frame would be lost.
    WindowManager()
        : m_before(platform::ui::windowFrameMargins(nullptr))
    {
        // Empty margins stand for a window that is shown but not placed yet, so the object has to
        // exist before the window is opened.
        platform::ui::setReportedFrameHook([](const QWidget *) { return QMargins(); });
    }
    // An empty hook takes the replacement away, so windows of later tests are not measured with
    // the frame of this one.
    ~WindowManager() { platform::ui::setReportedFrameHook({}); }

    // Plays the arrival of the frame: the new margins are reported first, then the move and the
    // resize are delivered, so the window's handlers already see the new frame when they run.
    void placeWithFrame(QWidget *window)
    {
        // The frame is the earlier one plus fixed amounts, so it differs from it whatever it was.
        // From margins of zero it becomes left 1, top 23, right 1 and bottom 3.
        const QMargins frame = m_before + QMargins(1, 23, 1, 3);
        platform::ui::setReportedFrameHook([frame](const QWidget *) { return frame; });
        const QPoint from = window->pos();
        // The new position is the old one shifted by the left and top margins: with the frame 1,
        // 23, 1, 3 a window at (10, 10) is told it is now at (11, 33). The event is only sent; the
        // window itself is not moved here.
        QMoveEvent move(from + QPoint(frame.left(), frame.top()), from);
        QCoreApplication::sendEvent(window, &move);
        // Old and new size are the same, so a handler that acts only on a difference between the
        // two would do nothing here.
        QResizeEvent resize(window->size(), window->size());
        QCoreApplication::sendEvent(window, &resize);
        // Work that the handlers posted for later runs now, so the caller can read the finished
        // drawing as soon as this method returns.
        QCoreApplication::processEvents();
        // The frame other windows of the program are sized with goes back to what it was.
        if (!m_before.isNull()) {
            // The call below is made for its effect on the remembered frame, and its result is
            // dropped. The hook captures this, so it must not outlive the object; it is replaced
            // right after the block.
            platform::ui::setReportedFrameHook([this](const QWidget *) { return m_before; });
            (void)platform::ui::windowFrameMargins(window);
        }
        // From here on the window keeps reporting its new frame. The margins are captured by value
        // because the local variable ends with this method.
        platform::ui::setReportedFrameHook([frame](const QWidget *) { return frame; });
    }

private:
    QMargins m_before;
};

// Pixels of each lead's colour in its cell of window type 0.
std::vector<int> cellTracePixels(const QImage &image)
{
    // One count per lead, in the order of the lead tables, so a blank cell appears as a zero or a
    // very small number at its index.
    std::vector<int> counts;
    for (int k = 0; k < LeadCount; ++k) {
        // Only pixels of exactly this colour count, so grid, text and blended edges of another
        // shade add nothing.
        const QRgb rgb = acquisition::rgbFromColour(LeadColourTable[k]);
        int n = 0;
        // The loops stop at the edge of the image as well as of the cell, so a cell that lies
        // partly outside a small drawing is counted as far as it exists and no pixel outside the
        // image is read.
        for (int y = CellOriginY[k]; y < CellOriginY[k] + CellHeight && y < image.height(); ++y)
            for (int x = CellOriginX[k]; x < CellOriginX[k] + CellWidth && x < image.width(); ++x)
                n += image.pixel(x, y) == rgb;
        counts.push_back(n);
    }
    return counts;
}

// The smallest count decides, since a sum would hide one blank cell among eleven drawn ones. An
// empty list gives 0, so that a window that was never shown fails the comparisons made with it.
int fewestOf(const std::vector<int> &counts)
{
    return counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end());
}

// A station set up for opening exams from the list. The helpers write table rows and files
// directly, through cursors of their own, and select then brings the main window's list up to date
// before a test clicks.
class OpenExamRoad : public ExamStation
{
protected:
    void SetUp() override
    {
        ExamStation::SetUp();
        // The starting point is a network station that is no reporting centre and needs no login;
        // tests switch on what they examine. These are program-wide variables, so TearDown puts
        // them back.
        ConfigRecord.NetworkMode = 1;
        ConfigRecord.ReportingCentre = 0;
        ConfigRecord.LoginRequired = 0;
        CurrentUser = {};
        // Window type 1 is the default of these tests; those that look at the twelve cells set 0.
        StartWindowType = 1;
        // The folder name is a Windows-1252 byte field and is decoded once here, so paths and
        // table values are built from the same text.
        folderName = platform::bytes::fromCp1252(ExamFolderName());
        MainForm->Notebook->setCurrentIndex(0);
        MainForm->sbBuscaExClick(); // the exams page, every exam listed
    }

    void TearDown() override
    {
        // The settings go back before the base class takes the station down, so its own clean-up
        // and the next test do not run with a network or viewer mode left over.
        ConfigRecord.NetworkMode = 0;
        ConfigRecord.ReportingCentre = 0;
        ConfigRecord.LoginRequired = 0;
        ViewerMode = 0;
        MainForm->Notebook->setCurrentIndex(0);
        ExamStation::TearDown();
    }

    // A current-kind stretch file of the exam, titled title; returns its Arquivo.
    QString storeStretch(const QString &file, const char *title)
    {
        // The stretch folder may not exist yet, and writing the file does not rely on another
        // helper having made it.
        EXPECT_TRUE(QDir().mkpath(examFolder()));
        // The title is set in a copy, so the shared ExamHeader keeps its own and several stretches
        // can be stored one after the other.
        TExamHeader h = ExamHeader;
        setField(h.StretchTitle, title, true);
        // A saw-tooth from -300 to 299 that starts again every 600 samples: sample 0 is -300, 599
        // is 299 and 600 is -300 again. It gives each lead a trace that can be seen, and it
        // overwrites the shared SampleRing.
        for (int ch = 0; ch < LeadCount; ++ch)
            for (int i = 0; i < RingLength; ++i)
                SampleRing[ch][i] = int16_t((i % 600) - 300);
        EXPECT_TRUE(testsupport::writeFile(QDir(examFolder()).filePath(file),
                                           store::buildStretchImage(h, SampleRing, 0)));
        // The table stores the name with a backslash, as folder and file below the exam store, not
        // as a full path.
        return folderName + u'\\' + file;
    }

    // Adds the exam through the main window's own table. Without a state ESTADO stays empty, which
    // is different from 0; an empty dirgrava means the exam has no recording.
    void addExam(qint64 patient, std::optional<qint64> state, const QString &responsible = {},
                 const QString &dirgrava = {})
    {
        auto *t = MainForm->tbExames;
        // A failed ASSERT leaves only this helper, not the test that called it, so the first
        // failure in the log is the one to read.
        ASSERT_TRUE(t->append());
        ASSERT_TRUE(t->setFieldText(QStringLiteral("IdExame"), examId()));
        ASSERT_TRUE(t->setFieldInt(QStringLiteral("IdPaciente"), patient));
        ASSERT_TRUE(t->setFieldText(QStringLiteral("EXAME_N"), QStringLiteral("77")));
        if (state) {
            ASSERT_TRUE(t->setFieldInt(QStringLiteral("ESTADO"), *state));
        }
        ASSERT_TRUE(t->setFieldText(QStringLiteral("RESPONSAV"), responsible));
        ASSERT_TRUE(t->setFieldText(QStringLiteral("DIRGRAVA"), dirgrava));
        ASSERT_TRUE(t->post()) << t->lastError().toStdString();
    }

    // Adds a row to the stretch table for the current exam. It does not check that arquivo exists,
    // which lets tests store empty names and names that lead elsewhere.
    void addStretch(const char *title, const QString &qrs, const QString &arquivo)
    {
        platform::dbase::Cursor c;
        store::setUpTrechos(c);
        ASSERT_TRUE(c.setDatabaseFolder(place("DADOS")));
        ASSERT_TRUE(c.open());
        // The values go by position in the table: the title is 1st, the QRS value 8th, the file
        // 12th and the exam's identifier 13th. A column added or moved in the schema has to be
        // followed here, or the values land in the wrong fields.
        ASSERT_TRUE(c.appendRecord({QString::fromLatin1(title),
                                    {},
                                    {},
                                    {},
                                    {},
                                    {},
                                    {},
                                    qrs,
                                    {},
                                    {},
                                    {},
                                    arquivo,
                                    examId()}))
            << c.lastError().toStdString();
    }

    // The list refreshed and the exam of patient selected.
    void select(qint64 patient = 1)
    {
        // The rows were written through other cursors, so the list is refreshed first. The exam is
        // then found by both key columns, because two rows can share one IdExame and differ only
        // in the patient.
        MainForm->sbtAtualizarClick();
        ASSERT_TRUE(MainForm->tbExames->locate(QStringLiteral("IdExame;IdPaciente"),
                                               {examId(), patient}, true));
    }

    // Read from ExamHeader at each call, so the exam and its stretch rows get the same identifier
    // as the header that goes into the files.
    static QString examId() { return platform::bytes::fieldToQString(ExamHeader.IdExame); }

    // Sets columns of every row of a table (own cursor), filtered by title for Trechos.
    void setColumn(const char *file, const QString &column, const QVariant &value,
                   const QString &title = {})
    {
        // A separate cursor changes the file behind the main window's back, much as another
        // station would.
        platform::dbase::Cursor c;
        // The schema is looked up by the file name of the table, which therefore has to be spelled
        // as in the schema list.
        for (const auto *schema : store::allSchemas())
            if (schema->fileName == QString::fromLatin1(file))
                c.setSchema(*schema);
        ASSERT_TRUE(c.setDatabaseFolder(place("DADOS")));
        ASSERT_TRUE(c.open());
        for (c.first(); !c.isEmpty() && !c.eof(); c.next()) {
            // An empty title matches every row; otherwise rows with another title are left as they
            // are.
            if (!title.isEmpty() && c.fieldText(QStringLiteral("TITULO")) != title)
                continue;
            ASSERT_TRUE(c.edit());
            ASSERT_TRUE(c.setFieldValue(column, value));
            ASSERT_TRUE(c.post()) << c.lastError().toStdString();
        }
    }

    // ESTADO of the exam row of patient, from the table file.
    std::optional<qint64> stateOf(qint64 patient = 1)
    {
        // Reads the table file and not the window's cursor, so it shows what is really stored
        // while the window is open. A missing row and an empty ESTADO both give no value.
        for (const auto &row : rows("Exames.dbf"))
            if (row.at("IdPaciente") == QString::number(patient))
                return row.at("ESTADO").isEmpty()
                    ? std::nullopt
                    : std::optional<qint64>(row.at("ESTADO").toLongLong());
        return std::nullopt;
    }

    void setResponsible(const QString &name)
    {
        // No filter is given, so every exam row gets the name; an empty name makes the exams
        // unsigned again.
        setColumn("Exames.dbf", QStringLiteral("RESPONSAV"), name);
    }

    QString lockPath(const QString &folder) const
    {
        // The lock lies inside the exam's own folder in the exam store, so it exists only where
        // that folder does.
        return QDir(QDir(place("EXAMES")).filePath(folder)).filePath(QStringLiteral("OCUPADO.TXT"));
    }

    // "Abrir Exame"; inWindow runs while the monitoring window is shown and must close it.
    // Returns whether the window was shown.
    bool openExam(const std::function<void()> &inWindow)
    {
        // Events run before the window too (the network notice is painted): the timer looks
        // until the window is there.
        bool shown = false;
        // The click below does not return until the monitoring window has closed, so the work in
        // the window has to be started by a timer that is already running.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, Monitor12, [&] {
            // Once shown is set, later ticks do nothing. This matters because inWindow may process
            // events itself, as placeWithFrame does, and the timer would otherwise start it a
            // second time inside itself.
            if (shown || !Monitor12->isVisible())
                return;
            // Set before inWindow runs, not after, so that a tick during inWindow already finds
            // it.
            shown = true;
            inWindow();
        });
        timer.start(5);
        MainForm->sbAbrirExClick();
        timer.stop();
        return shown;
    }

    // The recording of the exam in the exam store: 17 files (marksBytes of "MARCAGC.INT").
    void storeRecording(const QString &folder, int marksBytes = RecordingMarksBytes)
    {
        // The folder name may lead out of the store, as "../outside" does in one test; the files
        // then really exist there.
        const QDir dir(QDir(place("EXAMES")).filePath(folder));
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        TExamHeader h = ExamHeader;
        // These three header fields differ from the defaults so that the review can be checked: "
        // 72" has to come back as heart rate 72, "2N " as sensitivity 2 and "X1" as the first
        // lead's label.
        setField(h.HeartRate, " 72", true);
        setField(h.GainText, "2N ", true);
        setField(h.LeadLabels[0], "X1", true);
        // Names are relative to the recording folder. An ASSERT inside the lambda leaves only the
        // lambda, so the remaining files are still written after a failure.
        const auto put = [&](const QString &name, const QByteArray &bytes) {
            ASSERT_TRUE(testsupport::writeFile(dir.filePath(name), bytes));
        };
        put(QString::fromLatin1(store::RecordingHeaderFile),
            QByteArray(reinterpret_cast<const char *>(&h), ExamHeaderSize));
        // A marksBytes below the full table size makes this one file too short, while the others
        // stay whole.
        put(QString::fromLatin1(RecordingMarksFileName), QByteArray(marksBytes, '\0'));
        TRecordingBlock blocks[RecordingBlockCapacity] = {};
        // One block with one page is enough for the review to have something to show; the other
        // blocks stay zero.
        blocks[0].Pages = 1;
        put(QString::fromLatin1(RecordingBlocksFileName),
            QByteArray(reinterpret_cast<const char *>(blocks), sizeof blocks));
        QByteArray texts(MarkTextsBytes, '\0');
        std::memcpy(texts.data(), "Esforco", 7);
        put(QString::fromLatin1(RecordingTextsFileName), texts);
        // Each channel has a file of its own with 4800 bytes that all hold the channel's number,
        // so the files differ from one another.
        for (int c = 0; c < ChannelCount; ++c)
            put(store::recordingSampleFileName(c), QByteArray(4800, char(c)));
    }

    // Name of the exam's folder below the exam store. Stretches and recordings of the tests both
    // use it, and it is also the expected content of the lock file.
    QString folderName;
};

} // namespace

TEST_F(OpenExamRoad, TheStretchOpenedIsTheFirstWithAQrsElseTheLast)
{
    // Each stretch file carries its own title, so the title shown in the window tells which file
    // was read.
    const QString a = storeStretch(QStringLiteral("a.TEP"), "A");
    const QString b = storeStretch(QStringLiteral("b.TEP"), "B");
    const QString c = storeStretch(QStringLiteral("c.TEP"), "C");
    addStretch("A", {}, a);
    addStretch("B", {}, b);
    addStretch("C", {}, c);
    addExam(1, 2);
    const struct
    {
        QString qrs[3];
        const char *title;
    } cases[] = {
        {{{}, {}, {}}, "C"},
        {{{}, QStringLiteral("80"), {}}, "B"},
        {{QStringLiteral("90"), QStringLiteral("80"), QStringLiteral("70")}, "A"},
    };
    for (const auto &k : cases) {
        int n = 0;
        // n walks through qrs in the same order as the titles, so the case with "80" in second
        // place gives only stretch B a QRS value and B is expected. With all three filled A wins,
        // being first; with none C wins, being last.
        for (const QString &title : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
            setColumn("Trechos.dbf", QStringLiteral("SEGTO_QRS"), k.qrs[n++], title);
        select();
        QString title;
        int page = -1;
        const bool shown = openExam([&] {
            title = Monitor12->edCapTitulo->currentText();
            page = Monitor12->CurrentPage();
            // ExamSource is 2 while an exam from the list is open and has to be 0 again after the
            // window closes.
            EXPECT_EQ(ExamSource, 2);
            Monitor12->close();
        });
        EXPECT_TRUE(shown) << k.title;
        EXPECT_EQ(title, QString::fromLatin1(k.title));
        EXPECT_EQ(page, int(TMonitor12::PageCaptura));
        EXPECT_EQ(ExamSource, 0);
        EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
    }
}

TEST_F(OpenExamRoad, ReportingCentreStatesWhileOpenAndAfter)
{
    const QString arquivo = storeStretch(QStringLiteral("a.TEP"), "A");
    addStretch("A", {}, arquivo);
    // At a reporting centre the low part of the state becomes 3 while the exam is open, then 0 if
    // it has a responsible by then and 2 if not, whatever it was before: 4 goes to 3 and then to
    // 2. The bit 0x8000 is kept throughout, as in 0x8002, 0x8003, 0x8000. Elsewhere the state does
    // not change.
    const struct
    {
        bool centre;
        qint64 before;
        bool responsibleMeanwhile;
        qint64 open;
        qint64 after;
    } cases[] = {
        {true, 0x8002, true, 0x8003, 0x8000},
        {true, 0x8002, false, 0x8003, 0x8002},
        {true, 1, true, 3, 0},
        {true, 4, false, 3, 2},
        {false, 0x8002, true, 0x8002, 0x8002},
        {false, 1, false, 1, 1},
    };
    addExam(1, 2);
    for (const auto &k : cases) {
        ConfigRecord.ReportingCentre = k.centre ? 1 : 0;
        setColumn("Exames.dbf", QStringLiteral("ESTADO"), k.before);
        // The name given in the round before is taken away, otherwise the exam would start this
        // round signed.
        setResponsible(QString());
        select();
        std::optional<qint64> open;
        EXPECT_TRUE(openExam([&] {
            open = stateOf();
            // The name is written to the table while the window is open, so the closing step has
            // to read the row again and cannot rely on what it read at the start.
            if (k.responsibleMeanwhile)
                setResponsible(QStringLiteral("Dr. Lima"));
            Monitor12->close();
        }));
        EXPECT_EQ(open, k.open) << k.before;
        EXPECT_EQ(stateOf(), k.after) << k.before;
    }
}

TEST_F(OpenExamRoad, OfTwoRowsOfOneExamOnlyTheSelectedChanges)
{
    ConfigRecord.ReportingCentre = 1;
    const QString arquivo = storeStretch(QStringLiteral("a.TEP"), "A");
    addStretch("A", {}, arquivo);
    // Both rows get the same IdExame and differ only in the patient, so a change made by the
    // exam's identifier alone would reach both.
    addExam(1, 2);
    addExam(2, 2);
    select(2);
    EXPECT_TRUE(openExam([&] {
        // The state is checked while the exam is open as well as after, since at the end both rows
        // are back at 2 and a wrongly changed first row could go unnoticed.
        EXPECT_EQ(stateOf(1), 2);
        EXPECT_EQ(stateOf(2), 3);
        Monitor12->close();
    }));
    EXPECT_EQ(stateOf(1), 2);
    EXPECT_EQ(stateOf(2), 2);
}

TEST_F(OpenExamRoad, TheLockFileWhileOpenAndAnotherStationsLock)
{
    ConfigRecord.ReportingCentre = 1;
    const QString arquivo = storeStretch(QStringLiteral("a.TEP"), "A");
    addStretch("A", {}, arquivo);
    addExam(1, 2);
    select();
    const QString lock = lockPath(folderName);
    QByteArray whileOpen;
    EXPECT_TRUE(openExam([&] {
        // The content has to be read inside the window, because the lock is gone once the exam is
        // closed.
        whileOpen = testsupport::readFile(lock);
        Monitor12->close();
    }));
    EXPECT_EQ(whileOpen, folderName.toLatin1()); // the 20-character folder name
    EXPECT_FALSE(QFile::exists(lock));

    // Another station has it: "Exame ocupado!", its lock stays, the state too.
    ASSERT_TRUE(testsupport::writeFile(lock, "other station"));
    select();
    // The function is not expected to run. It closes the window all the same, so that a window
    // opened by mistake makes the test fail and not hang.
    EXPECT_FALSE(openExam([] { Monitor12->close(); }));
    EXPECT_EQ(boxTexts(), QStringList({QStringLiteral("Exame ocupado!")}));
    EXPECT_EQ(testsupport::readFile(lock), QByteArray("other station"));
    EXPECT_EQ(stateOf(), 2);
    // The refusal has to leave tmrAtualiza running, or the list would no longer follow the other
    // stations.
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());

    // Local operation knows no lock.
    boxes.clear();
    // The foreign lock is left in place on purpose: without the network the exam opens in spite of
    // it, and the file is neither removed nor rewritten.
    ConfigRecord.NetworkMode = 0;
    select();
    EXPECT_TRUE(openExam([] { Monitor12->close(); }));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(testsupport::readFile(lock), QByteArray("other station"));
}

TEST_F(OpenExamRoad, ARecordingIsCopiedReviewedAndGivenBack)
{
    ConfigRecord.ReportingCentre = 1;
    storeRecording(folderName);
    // The exam has a recording folder and no stretch row, so the recording is what gets opened.
    addExam(1, 2, {}, folderName);
    select();
    // The review works on a copy in this folder of the station, while the lock stays with the
    // original in the exam store.
    const QString local = QDir(place("GRAVACOES")).filePath(folderName);
    bool lockHeld = false, copied = false;
    int page = -1;
    EXPECT_TRUE(openExam([&] {
        lockHeld = testsupport::readFile(lockPath(folderName)) == folderName.toLatin1();
        copied = QFile::exists(QDir(local).filePath(QStringLiteral("ECG12GC.AMS")));
        page = Monitor12->CurrentPage();
        // These values come from the header and text files that storeRecording wrote, which shows
        // that the recording was loaded and not just copied.
        EXPECT_EQ(HeartRate, 72);
        EXPECT_EQ(Sensitivity, 2);
        EXPECT_STREQ(ConfigRecord.LeadLabels[0], "X1");
        EXPECT_STREQ(ConfigRecord.MarkTexts[0], "Esforco");
        EXPECT_EQ(RecordingState, 2);
        EXPECT_EQ(stateOf(), 3);
        Monitor12->btFimAnaGrav->click(); // the end of the review closes the window
    }));
    EXPECT_TRUE(lockHeld);
    EXPECT_TRUE(copied);
    EXPECT_EQ(page, int(TMonitor12::PageAnalisaGrav));
    EXPECT_FALSE(QFile::exists(lockPath(folderName)));
    // Nobody signed the exam, so the state goes from 3 back to 2 and not to 0.
    EXPECT_EQ(stateOf(), 2);
    EXPECT_EQ(ExamSource, 0);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
}

TEST_F(OpenExamRoad, TheFrameOfTheWindowManagerRedrawsTheCaptureView)
{
    // The first "Abrir Exame" of a stretch, twelve cells: every cell holds its trace before the
    // frame comes and after the window was sized again for it.
    StartWindowType = 0;
    addStretch("A", {}, storeStretch(QStringLiteral("a.TEP"), "A"));
    addExam(1, 2);
    select();
    std::vector<int> before, after;
    QSize surfaceBefore, surfaceAfter;
    {
        // Created before the click, so the window is first shown without a frame, and ended before
        // the checks, so the hook is gone by then.
        WindowManager wm;
        EXPECT_TRUE(openExam([&] {
            // The counts are taken on both sides of placeWithFrame. A trace missing before it is a
            // fault of the first drawing, one missing only after it a fault of the redraw.
            before = cellTracePixels(Monitor12->imDraw->image());
            surfaceBefore = Monitor12->imDraw->image().size();
            wm.placeWithFrame(Monitor12);
            after = cellTracePixels(Monitor12->imDraw->image());
            surfaceAfter = Monitor12->imDraw->image().size();
            Monitor12->close();
        }));
    }
    // If the size had not changed, the drawing might never have been made again and the check of
    // the second counts would prove nothing.
    EXPECT_NE(surfaceAfter, surfaceBefore) << "the frame changed the drawing's size";
    EXPECT_GT(fewestOf(before), 50);
    EXPECT_GT(fewestOf(after), 50) << "cells left blank after the frame came";
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
}

TEST_F(OpenExamRoad, TheFrameOfTheWindowManagerRedrawsTheReviewPage)
{
    storeRecording(folderName);
    addExam(1, 2, {}, folderName);
    select();
    int reviewBefore = 0, reviewAfter = 0;
    {
        WindowManager wm;
        EXPECT_TRUE(openExam([&] {
            // The review page draws the displayed lead, so only that lead's pixels are counted
            // here and not the twelve cells.
            reviewBefore = leadPixels(Monitor12->imDraw->image(), DisplayedLead);
            wm.placeWithFrame(Monitor12);
            reviewAfter = leadPixels(Monitor12->imDraw->image(), DisplayedLead);
            Monitor12->btFimAnaGrav->click();
        }));
    }
    EXPECT_GT(reviewBefore, 50);
    EXPECT_GT(reviewAfter, 50) << "the review page left blank after the frame came";
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
}

TEST_F(OpenExamRoad, AnExamReleasedByAnotherStationEndsWithoutAMessage)
{
    // "Desocupar" on another station deletes the lock while the review is open here.
    storeRecording(folderName);
    addExam(1, 2, {}, folderName);
    select();
    EXPECT_TRUE(openExam([&] {
        // The window has already taken the lock at this point; closing must cope with a lock file
        // that is no longer there.
        EXPECT_TRUE(QFile::remove(lockPath(folderName)));
        Monitor12->btFimAnaGrav->click();
    }));
    EXPECT_FALSE(QFile::exists(lockPath(folderName)));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
}

TEST_F(OpenExamRoad, ARecordingThatCannotBeReadGivesItsLockAndStateBack)
{
    ConfigRecord.ReportingCentre = 1;
    // With 100 bytes the marks file is cut short, so the attempt fails only after the lock was
    // taken and the state changed. Both have to be undone.
    storeRecording(folderName, 100); // "MARCAGC.INT" shorter than its table
    addExam(1, 0x8002, {}, folderName);
    select();
    EXPECT_FALSE(openExam([] { Monitor12->close(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Erro na leitura do arquivo:\n")))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(lockPath(folderName)));
    // The whole earlier value comes back, bit 0x8000 included, not merely the usual 2.
    EXPECT_EQ(stateOf(), 0x8002);
    // The name of the recording folder is emptied again, so nothing later takes the failed
    // recording for the open one.
    EXPECT_EQ(RecordingFolderName[0], '\0');
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());

    // Another station's lock: no copy at all.
    boxes.clear();
    // Whatever the first attempt left in the local folder goes first, otherwise the check below
    // could not tell an old copy from a new one.
    ASSERT_TRUE(QDir(QDir(place("GRAVACOES")).filePath(folderName)).removeRecursively());
    ASSERT_TRUE(testsupport::writeFile(lockPath(folderName), "x"));
    select();
    EXPECT_FALSE(openExam([] { Monitor12->close(); }));
    EXPECT_EQ(boxTexts(), QStringList({QStringLiteral("Exame ocupado!")}));
    EXPECT_FALSE(QDir(QDir(place("GRAVACOES")).filePath(folderName)).exists());
    EXPECT_EQ(stateOf(), 0x8002);
}

TEST_F(OpenExamRoad, RefusedNamesOpenNothing)
{
    // A recording folder and a stretch file named to leave the exam store.
    ASSERT_TRUE(QDir().mkpath(place("outside")));
    // The recording is written in full at the place the name leads to, so the refusal has to come
    // from the name and not from missing files.
    storeRecording(QStringLiteral("../outside"));
    addExam(1, 2, {}, QStringLiteral("../outside"));
    select();
    EXPECT_FALSE(openExam([] { Monitor12->close(); }));
    EXPECT_EQ(boxTexts(),
              QStringList({QStringLiteral("Erro na leitura da grava\u00e7\u00e3o pela rede")}));
    // Not even a lock file may be written outside the exam store, so the name has to be refused
    // before the lock is made.
    EXPECT_FALSE(QFile::exists(QDir(place("outside")).filePath(QStringLiteral("OCUPADO.TXT"))));

    boxes.clear();
    ASSERT_TRUE(testsupport::writeFile(QDir(place("outside")).filePath(QStringLiteral("x.TEP")),
                                       store::buildStretchImage(ExamHeader, SampleRing, 0)));
    // The exam still names its recording folder, yet the message is now the one for a stretch
    // file: an exam with a stretch row is opened by the stretch, ahead of the recording.
    addStretch("X", {}, QStringLiteral("..\\outside\\x.TEP"));
    select();
    EXPECT_FALSE(openExam([] { Monitor12->close(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("O arquivo: \n")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(stateOf(), 2);
}

TEST_F(OpenExamRoad, ReportLockedAndTheReportReadByItsName)
{
    const QString arquivo = storeStretch(QStringLiteral("a.TEP"), "A");
    addStretch("A", {}, arquivo);
    addExam(1, 2, QStringLiteral("Dr. Lima"));
    ConfigRecord.LoginRequired = 1;
    CurrentUser.Rights = RightsAll;

    // No ".REP" of the exam's name (another name is not searched for): an empty report.
    ASSERT_TRUE(testsupport::writeFile(QDir(examFolder()).filePath(QStringLiteral("other.REP")),
                                       QByteArray(3517, 'x')));
    // A byte left over from an earlier report. It has to be gone when the window opens, which
    // shows that the record is cleared when no report file is found.
    ReportRecord.Conclusions[0] = 'z';
    select();
    bool zero = false;
    EXPECT_TRUE(openExam([&] {
        EXPECT_EQ(ReportLocked, 1); // a signed report, whatever the rights
        EXPECT_FALSE(Monitor12->edCapTitulo->isEnabled());
        const auto *p = reinterpret_cast<const unsigned char *>(&ReportRecord);
        // Every byte of the record is looked at, so data left in any field is noticed, not only in
        // the conclusions.
        zero = std::all_of(p, p + sizeof ReportRecord, [](unsigned char b) { return b == 0; });
        Monitor12->close();
    }));
    EXPECT_TRUE(zero);

    // The exam's own ".REP" is read; a user without the report right gets it locked.
    TExamHeader h = ExamHeader;
    // The path is worked out from the header with the program's own function, so the test writes
    // the report exactly where the window will look for it.
    const auto rep = reports::namedReportFilePath(place("EXAMES"), h);
    ASSERT_TRUE(rep);
    TReportRecord stored = {};
    setField(stored.Conclusions, "Ritmo sinusal", true);
    ASSERT_TRUE(testsupport::writeFile(
        *rep, QByteArray(reinterpret_cast<const char *>(&stored), sizeof stored)));
    // The signature is taken away, so that the lock expected next can only come from the user's
    // missing right.
    setResponsible(QString());
    CurrentUser.Rights = RightView;
    select();
    EXPECT_TRUE(openExam([&] {
        EXPECT_EQ(ReportLocked, 1);
        EXPECT_STREQ(ReportRecord.Conclusions, "Ritmo sinusal");
        EXPECT_EQ(ReportFilePath, *rep);
        Monitor12->close();
    }));
    // Same exam and same report, only the rights differ: now nothing locks the report and the
    // title can be edited.
    CurrentUser.Rights = RightsAll;
    select();
    EXPECT_TRUE(openExam([&] {
        EXPECT_EQ(ReportLocked, 0);
        EXPECT_TRUE(Monitor12->edCapTitulo->isEnabled());
        Monitor12->close();
    }));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
}

TEST_F(OpenExamRoad, OnlyASavedSignedReportConcludesAndSendsTheExam)
{
    // A reporting centre with login under automatic telemedicine: an exam with a signed report
    // is concluded and packed for the station it came from when the window closes.
    ConfigRecord.ReportingCentre = 1;
    ConfigRecord.LoginRequired = 1;
    ConfigRecord.TelemedMode = 1;
    setField(CurrentUser.Name, "DR ANA", true);
    setField(CurrentUser.Crm, "CRM 1234", true);
    CurrentUser.Rights = RightsAll;
    const QString arquivo = storeStretch(QStringLiteral("a.TEP"), "A");
    addStretch("A", {}, arquivo);
    addExam(1, 2);
    const QString outbox = store::outboxPlace();
    const QString package = QDir(outbox).filePath(folderName + QStringLiteral(".ZIP"));
    // The ways to leave the report window. Declining answers no to the question,
    // SignerOnlyInMemory puts a name in the record without saving it, and Conclude answers yes.
    enum class Step { DeclineToConclude, SignerOnlyInMemory, Conclude };
    const struct
    {
        Step step;
        qint64 state;
        bool packed;
    } cases[] = {
        {Step::DeclineToConclude, 2, false},
        {Step::SignerOnlyInMemory, 2, false},
        {Step::Conclude, 0, true},
    };
    // All rounds use the same exam row. The first two must leave it unsigned in state 2 for the
    // next one to start properly, so Conclude has to stay last.
    for (const auto &k : cases) {
        SCOPED_TRACE(int(k.step));
        // The store's copies of the exam wait in the outbox, as automatic telemedicine leaves them.
        ASSERT_TRUE(QDir(outbox).mkpath(folderName));
        ASSERT_TRUE(testsupport::writeFile(
            QDir(QDir(outbox).filePath(folderName)).filePath(QStringLiteral("a.TEP")), "TEP"));
        select();
        boxes.clear();
        bool stampKept = false;
        EXPECT_TRUE(openExam([&] {
            // Opening the report keeps the click on btCapLaudo busy until the report closes, so a
            // second timer has to be running to act inside it.
            QTimer inReport;
            QObject::connect(&inReport, &QTimer::timeout, [&] {
                if (!frmLaudo->isVisible())
                    return;
                // Stopped before the button is clicked, because the question that follows handles
                // events and would let the timer start this step again.
                inReport.stop();
                // A copy of the record before the click, against which the signature fields are
                // compared after the answer no.
                const TReportRecord before = ReportRecord;
                if (k.step == Step::SignerOnlyInMemory) {
                    // Cancelling the report leaves this name unsaved, and an unsaved name must
                    // neither sign the exam nor pack it.
                    setField(ReportRecord.Responsible, "DR ANA", true);
                } else {
                    // The answer has to be in place before the click, since the question is
                    // answered while the click is still running.
                    answers = {k.step == Step::Conclude ? platform::ui::mrYes : platform::ui::mrNo};
                    frmLaudo->sbtConcluiLaudo->click(); // "Concluir Laudo"
                }
                // After a no, the name, the registration and the time of conclusion must be the
                // same bytes as before and the label must show no name.
                if (k.step == Step::DeclineToConclude)
                    stampKept = std::memcmp(before.Responsible, ReportRecord.Responsible,
                                            sizeof before.Responsible)
                            == 0
                        && std::memcmp(before.ResponsibleRegistration,
                                       ReportRecord.ResponsibleRegistration,
                                       sizeof before.ResponsibleRegistration)
                            == 0
                        && std::memcmp(before.ConcludedAt, ReportRecord.ConcludedAt,
                                       sizeof before.ConcludedAt)
                            == 0
                        && frmLaudo->stResponsavel->text().isEmpty();
                // Used in all rounds, after Conclude too: a report concluded with yes is already
                // saved, and cancelling does not take it back.
                frmLaudo->btCancel->click(); // "Cancelar"
            });
            inReport.start(5);
            Monitor12->btCapLaudo->click();
            Monitor12->btCapVolta->click(); // "Encerrar Exame"
        }));
        if (k.step == Step::DeclineToConclude) {
            EXPECT_TRUE(stampKept);
            EXPECT_EQ(boxTexts(), QStringList({uiText(510)}));
        }
        // Only the concluded round gives state 0 and a package; in the other two the exam falls
        // back to 2 because its row has no responsible.
        EXPECT_EQ(stateOf(), k.state);
        EXPECT_EQ(QFileInfo::exists(package), k.packed);
        EXPECT_EQ(rows("Exames.dbf").at(0).at("RESPONSAV"),
                  k.packed ? QStringLiteral("DR ANA") : QString());
    }
}

TEST_F(OpenExamRoad, AnExamWithoutStretchOrRecording)
{
    // The row exists but its file name is empty, and the exam has no recording folder either, so
    // this counts as having no stretch.
    addStretch("A", {}, {});
    addExam(1, 2);
    select();
    EXPECT_FALSE(openExam([] { Monitor12->close(); }));
    EXPECT_EQ(boxTexts(),
              QStringList({QStringLiteral("Este exame n\u00e3o possui nenhum trecho!")}));
}

// ---- the stretch file reader, "Abrir Trecho..." and viewer mode --------------------------------

namespace {

// Tests of the reader by path, without any exam row. The files are built byte by byte or from
// seeds, handed over as a path, and the results are read from the shared variables while the
// window is open.
class StretchViewer : public ExamStation
{
protected:
    void TearDown() override
    {
        ViewerMode = 0;
        ExamStation::TearDown();
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(place("EXAMES")).filePath(name);
        EXPECT_TRUE(testsupport::writeFile(path, bytes));
        return path;
    }

    // A whole file of the current kind. The cursors go into a copy of the header, and an empty
    // argument sets all six to zero.
    static QByteArray current(std::array<int32_t, 6> cursors = {})
    {
        TExamHeader h = ExamHeader;
        std::copy(cursors.begin(), cursors.end(), h.CursorPositions);
        return store::buildStretchImage(h, SampleRing, 0);
    }

    // A file of the old kind put together by hand: the tag in the first 4 bytes, the header right
    // after it, and zeros for the samples up to the fixed size.
    static QByteArray old(std::array<int32_t, 6> cursors)
    {
        TExamHeader h = ExamHeader;
        std::copy(cursors.begin(), cursors.end(), h.CursorPositions);
        QByteArray bytes(store::OldStretchFileSize, '\0');
        // The tag is written in little-endian order explicitly, so the bytes do not depend on the
        // machine that runs the test.
        platform::bytes::putLe32(reinterpret_cast<uint8_t *>(bytes.data()), StretchMagicOld);
        std::memcpy(bytes.data() + 4, &h, ExamHeaderSize);
        return bytes;
    }

    // ReadStretchFile on path; the window, when shown, runs inWindow and is closed.
    bool read(const QString &path, const std::function<void()> &inWindow = {})
    {
        // ReadStretchFile takes no path. It reads the one kept here, so this call has to come
        // first.
        EXPECT_TRUE(acquisition::KeepStretchPath(path));
        bool shown = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, Monitor12, [&] {
            if (shown || !Monitor12->isVisible())
                return;
            shown = true;
            if (inWindow)
                inWindow();
            // inWindow may have closed the window already, for example with the button that ends
            // the exam, and then there is nothing left to close.
            if (Monitor12->isVisible())
                Monitor12->close();
        });
        timer.start(5);
        MainForm->ReadStretchFile();
        timer.stop();
        return shown;
    }
};

} // namespace

// The whole file is cut at chosen lengths: 1000 bytes end inside the header and give ShortHead,
// while 1916 bytes hold the header and give ShortBody, as 351255 bytes still do. A file that is
// not there and one with another tag have messages of their own.
TEST_F(StretchViewer, MessagesOfFilesThatCannotBeRead)
{
    const QString seeds = testsupport::testDataPath(QStringLiteral("stretch_seeds"));
    const auto seed
        = [&](const char *name) { return QDir(seeds).filePath(QString::fromLatin1(name)); };
    const QByteArray whole = current();
    const struct
    {
        QString path;
        QString message;
    } cases[] = {
        {seed("three_bytes.tep"), ShortHead},
        {seed("tag_only.tep"), ShortHead},
        {seed("current_header_only.tep"), ShortBody},
        {seed("current_truncated_leads.tep"), ShortBody},
        {seed("foreign_tag.tep"), Foreign},
        {write(QStringLiteral("b1000.TEP"), whole.left(1000)), ShortHead},
        {write(QStringLiteral("b1916.TEP"), whole.left(1916)), ShortBody},
        {write(QStringLiteral("b351255.TEP"), whole.left(351255)), ShortBody},
        {QDir(place("EXAMES")).filePath(QStringLiteral("missing.TEP")), NotOpened},
    };
    for (const auto &c : cases) {
        boxes.clear();
        ExamSource = 0;
        EXPECT_FALSE(read(c.path)) << c.path.toStdString();
        // The path is filled in only where the message has a %1; the message for a foreign tag is
        // compared as it is.
        const QString expected
            = c.message.contains(QStringLiteral("%1")) ? c.message.arg(c.path) : c.message;
        EXPECT_EQ(boxTexts(), QStringList({expected})) << c.path.toStdString();
        EXPECT_EQ(boxes.empty() ? QString() : boxes[0].caption, QStringLiteral("Mensagem de Erro"));
        EXPECT_EQ(ExamSource, 0);
    }
}

TEST_F(StretchViewer, CursorsOfBothKinds)
{
    // Old files hold cursors in coarser steps, which are multiplied by 4: 100 and 200 become 400
    // and 800, while 4000 would become 16000, past the ring, and leaves the cursors unset with a
    // count of 0. Current files are taken as they are. With two cursors they come up enabled, with
    // six they do not.
    const struct
    {
        QByteArray file;
        int16_t first, second;
        int16_t count;
        uint8_t enabled;
    } cases[] = {
        {old({100, 200, 0, 0, 0, 0}), 400, 800, 2, 1},
        {old({4000, 0, 0, 0, 0, 0}), CursorUnset, CursorUnset, 0, 1}, // 16000 leaves the ring
        {current({1000, 2000, 0, 0, 0, 0}), 1000, 2000, 2, 1},
        {current({1, 2, 3, 4, 5, 6}), 1, 2, 6, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString path = write(QStringLiteral("c%1.TEP").arg(n++), c.file);
        // The starting values -1 and 9 appear in no case, so a window that never ran the function
        // cannot pass by chance.
        int16_t first = 0, second = 0, count = -1;
        uint8_t enabled = 9;
        EXPECT_TRUE(read(path, [&] {
            first = CursorPositions[0];
            second = CursorPositions[1];
            count = CursorCount;
            enabled = CursorsEnabled;
            EXPECT_EQ(ExamSource, 1);
        }));
        EXPECT_EQ(first, c.first) << n;
        EXPECT_EQ(second, c.second) << n;
        EXPECT_EQ(count, c.count) << n;
        EXPECT_EQ(enabled, c.enabled) << n;
        EXPECT_EQ(ExamSource, 0);
        // Outside viewer mode closing the window must not start the timer that ends the program.
        EXPECT_FALSE(MainForm->tmrExit->isActive());
    }
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
}

TEST_F(StretchViewer, OpenDialogLoopsUntilCancelled)
{
    const QString path = write(QStringLiteral("a.TEP"), current());
    int dialogs = 0, windows = 0;
    QString title, folder;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, MainForm, [&] {
        // One timer serves both the dialog and the window, since the click below shows them in
        // turn and returns only when a dialog is cancelled. The order is dialog, window, dialog.
        if (Monitor12->isVisible()) {
            ++windows;
            Monitor12->close();
        } else if (MainForm->dlgOpen && MainForm->dlgOpen->isVisible()) {
            // The first dialog accepts the file. The second, which proves the loop, is rejected
            // and ends it.
            if (++dialogs == 1) {
                title = MainForm->dlgOpen->windowTitle();
                folder = MainForm->dlgOpen->directory().absolutePath();
                // The name typed, as a user does (the list of the folder loads later).
                auto *name
                    = MainForm->dlgOpen->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                ASSERT_TRUE(name);
                name->setText(path);
                // The cast is needed because done is protected in QFileDialog but public in
                // QDialog. The call is virtual, so the file dialog's version still runs.
                static_cast<QDialog *>(MainForm->dlgOpen)->done(QDialog::Accepted);
            } else {
                MainForm->dlgOpen->reject();
            }
        }
    });
    timer.start(20);
    // A value other than 60, so that the 60 expected at the end shows that the click set the
    // countdown again.
    MaintenanceCountdown = 3;
    MainForm->cmdOpenClick();
    timer.stop();
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(title, QStringLiteral("Abrir trecho"));
    EXPECT_EQ(folder, QDir(place("EXAMES")).absolutePath());
    EXPECT_EQ(MaintenanceCountdown, 60);
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
    EXPECT_EQ(StretchFromFile, 1);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
}

TEST_F(StretchViewer, ViewerModeDrawsTheTwelveCellsAgainWhenTheFrameComes)
{
    StartWindowType = 0;
    // A saw-tooth from -250 to 249 in every lead, so each cell has a trace to count. It has to be
    // in the ring before current builds the file from it.
    for (int ch = 0; ch < LeadCount; ++ch)
        for (int i = 0; i < RingLength; ++i)
            SampleRing[ch][i] = int16_t((i % 500) - 250);
    const QString path = write(QStringLiteral("v.TEP"), current());
    ViewerMode = 1;
    std::vector<int> after;
    {
        WindowManager wm;
        EXPECT_TRUE(read(path, [&] {
            wm.placeWithFrame(Monitor12);
            after = cellTracePixels(Monitor12->imDraw->image());
        }));
    }
    // Closing the window in viewer mode starts the timer that ends the program; stopped here, it
    // cannot go off during later tests.
    MainForm->tmrExit->stop();
    EXPECT_GT(fewestOf(after), 50) << "cells left blank after the frame came";
}

TEST_F(StretchViewer, ViewerModeWritesNothing)
{
    ConfigRecord.TelemedMode = 1; // automatic telemedicine: the close would pack the outbox
    // The file lies outside the exam store, as a file opened from any folder would.
    const QString elsewhere = place("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString path = QDir(elsewhere).filePath(QStringLiteral("x.TEP"));
    ASSERT_TRUE(testsupport::writeFile(path, current()));
    // Removed beforehand, so that the snapshot would show the file if the viewer made it again.
    QDir(place("CONFIG")).remove(QStringLiteral("SANEXAME.TXT"));
    // Taken after all preparation, since anything the test wrote later would count as written by
    // the viewer.
    const auto before = snapshot(root->path());
    ViewerMode = 1;
    bool titleEditable = true;
    EXPECT_TRUE(read(path, [&] {
        titleEditable = Monitor12->edCapTitulo->isEnabled();
        // The report: its folder is not made, and the report window opens locked.
        bool reportLocked = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (frmLaudo->isVisible()) {
                answer.stop();
                // Three things are needed: the report is locked, the conclusions cannot be typed
                // in, and the button sbtLiberaEd is not offered.
                reportLocked = ReportLocked == 1 && frmLaudo->mmConCom->isReadOnly()
                    && frmLaudo->sbtLiberaEd->isHidden();
                frmLaudo->btCancel->click();
            }
        });
        answer.start(5);
        Monitor12->btCapLaudo->click();
        // By now the click has returned and the report window is closed, so the value found by the
        // timer is final.
        EXPECT_TRUE(reportLocked);
        Monitor12->btCapVolta->click(); // "Encerrar Exame"
    }));
    EXPECT_TRUE(MainForm->tmrExit->isActive()); // the program would end now
    MainForm->tmrExit->stop();
    EXPECT_FALSE(titleEditable);
    // Compares names and checksums of everything under the station's folder, so a changed file
    // fails as well as a new or a missing one.
    EXPECT_EQ(snapshot(root->path()), before);
    EXPECT_EQ(ReportLocked, 1);
}

// ---- "Imprimir Exame": the exam printed from the list without the monitoring window ---------

namespace {

// The print jobs with page routines that note what each page would show.
class ExamListPrint : public OpenExamRoad
{
protected:
    // What was in force when a page was drawn. It is copied at that moment because printing
    // changes the shared variables and some go back afterwards.
    struct Page
    {
        TfrmReport::PrintJobKind kind;
        int first;
        TReportPrintOptions options;
        QString title;
        QString conclusionLine;
    };

    void SetUp() override
    {
        OpenExamRoad::SetUp();
        // Printing from the list is tested without the network, so no lock takes part.
        ConfigRecord.NetworkMode = 0;
        auto owned = std::make_unique<reports::forms::FakePrintBackend>();
        // The raw pointer is kept to read the log; the ownership goes to setPrintBackend on the
        // next line, so fake must not be used once TearDown has replaced the backend.
        fake = owned.get();
        reports::forms::setPrintBackend(std::move(owned));
        // The real page routines are saved here and put back in TearDown. The replacements capture
        // this and would otherwise be called with a fixture that no longer exists.
        saved.assign(std::begin(frmReport->PageRoutines), std::end(frmReport->PageRoutines));
        using Kind = TfrmReport::PrintJobKind;
        for (const Kind kind : {Kind::TwelveLead3x4, Kind::TwelveLead12x1, Kind::ReportPage})
            frmReport->PageRoutines[int(kind)]
                = [this, kind](reports::render::PageCanvas &, QString *) {
                      pages.push_back({kind, frmReport->FirstSample, ReportPrintOptions,
                                       platform::bytes::fieldToQString(ExamHeader.StretchTitle),
                                       PrintedReportLines.Texts[7]});
                      // Checked for every page: while it is drawn the exam counts as opened from
                      // the list, at normal speed, with the capture offset at 4200 rows and the
                      // write index at 0.
                      EXPECT_EQ(ExamSource, 2);
                      EXPECT_EQ(CaptureSpeed50, 0);
                      EXPECT_EQ(CaptureOffsetRows, 4200);
                      EXPECT_EQ(WriteIndex.load(), 0);
                      return true;
                  };
        // The print button works for the exams page, which is page 1; page 0 is the patients page.
        MainForm->Notebook->setCurrentIndex(1);
    }
    void TearDown() override
    {
        // The routines go back before the base class closes the station, while saved still holds
        // them.
        std::copy(saved.begin(), saved.end(), frmReport->PageRoutines);
        reports::forms::setPrintBackend(nullptr);
        OpenExamRoad::TearDown();
    }

    // One exam with one stretch titled "A"; the exam's report signed by responsible (empty:
    // none).
    void examWithStretch(const QString &responsible, const char *conclusions = "")
    {
        // The conclusions are in the shared header only while storeStretch copies it into the
        // file. They are emptied again below, so a conclusion on the printed page can only have
        // been read from the file.
        setField(ExamHeader.Conclusions, conclusions, true);
        addStretch("A", {}, storeStretch(QStringLiteral("a.TEP"), "A"));
        addExam(1, 2, responsible);
        setField(ExamHeader.Conclusions, "", true);
        select();
    }

    // The kinds of the noted pages in printing order, so that one comparison checks both number
    // and order.
    std::vector<TfrmReport::PrintJobKind> kinds() const
    {
        std::vector<TfrmReport::PrintJobKind> k;
        for (const Page &p : pages)
            k.push_back(p.kind);
        return k;
    }

    reports::forms::FakePrintBackend *fake = nullptr;
    std::vector<TfrmReport::PageRoutine> saved;
    std::vector<Page> pages;
};

using Kind = TfrmReport::PrintJobKind;

} // namespace

TEST_F(ExamListPrint, AnUnsignedReportAsksAndOnlyYesPrintsTheTracingAlone)
{
    examWithStretch({});
    // With the answer no the backend's log must stay empty, so no job may be started before the
    // question is answered.
    answers = {platform::ui::mrNo};
    MainForm->sbImprimirExClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("O laudo deste exame n\u00e3o est\u00e1 conclu\u00eddo."
                             "\nDeseja imprimir apenas o tra\u00e7ado?"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Aviso"));
    EXPECT_TRUE(fake->log.isEmpty());

    answers = {platform::ui::mrYes};
    MainForm->sbImprimirExClick();
    // One page only, the tracing, and no report page, because the report is not signed. The form
    // with twelve rows comes from window type 1 set in SetUp.
    EXPECT_EQ(kinds(), std::vector<Kind>({Kind::TwelveLead12x1}));
    EXPECT_EQ(pages[0].first, 4200);
    EXPECT_EQ(pages[0].title, QStringLiteral("A"));
    EXPECT_FALSE(fake->log.contains(QStringLiteral("dialog"))); // the current printer
    EXPECT_EQ(ExamSource, 0);
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
}

TEST_F(ExamListPrint, ASignedReportFollowsThePageOfTheStartWindowType)
{
    examWithStretch(QStringLiteral("DR PAULO"), "Ritmo sinusal.\r\nSem alteracoes.");
    // Type 1 prints the 12x1 page from sample 4200 and type 0 the 3x4 page from sample 10000. The
    // report page follows in both cases, and no question is asked because the report is signed.
    for (const int windowType : {1, 0}) {
        SCOPED_TRACE(windowType);
        pages.clear();
        boxes.clear();
        StartWindowType = uint8_t(windowType);
        MainForm->sbImprimirExClick();
        EXPECT_TRUE(boxes.empty()) << boxTexts().join(u'|').toStdString();
        // An ASSERT, because pages[1] is read below and would lie outside the list if only one
        // page had been printed.
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0].kind, windowType ? Kind::TwelveLead12x1 : Kind::TwelveLead3x4);
        EXPECT_EQ(pages[0].first, windowType ? 4200 : 10000);
        EXPECT_EQ(pages[1].kind, Kind::ReportPage);
        // The report never printed before takes the header's conclusions, line by line.
        EXPECT_EQ(pages[1].conclusionLine, QStringLiteral("Ritmo sinusal."));
        // The conclusions hold one line break, so they have to arrive as two lines, without the
        // break in the first one.
        EXPECT_EQ(PrintedReportLines.Counts[2], 2);
        EXPECT_EQ(platform::bytes::fieldToQString(ReportRecord.PatientName),
                  platform::bytes::fieldToQString(ExamHeader.PatientName));
    }
}

TEST_F(ExamListPrint, TheLatestMeasuresAreAlwaysPrintedAndTheOptionsFileKept)
{
    examWithStretch(QStringLiteral("DR PAULO"));
    const QString options = QDir(place("CONFIG")).filePath(QStringLiteral("CFGLAUDO.DAT"));
    // The length is given because the last byte is zero; taken as a plain string, the array would
    // end before it.
    const QByteArray bytes("\x01\x01\x01\x00", 4); // the stretch table chosen
    ASSERT_TRUE(testsupport::writeFile(options, bytes));
    MainForm->sbImprimirExClick();
    ASSERT_EQ(kinds(), std::vector<Kind>({Kind::TwelveLead12x1, Kind::ReportPage}));
    // The job changes the options for itself: the latest measures are switched on and the stretch
    // table off, while the clinical data stay as the file has them. The file must keep its bytes.
    EXPECT_EQ(pages[1].options.PrintLatestMeasures, 1);
    EXPECT_EQ(pages[1].options.PrintStretchTable, 0);
    EXPECT_EQ(pages[1].options.PrintClinicalData, 1);
    EXPECT_EQ(testsupport::readFile(options), bytes);

    // Without the file the clinical data and the medications are left out.
    ASSERT_TRUE(QFile::remove(options));
    pages.clear();
    MainForm->sbImprimirExClick();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].options.PrintClinicalData, 0);
    EXPECT_EQ(pages[1].options.PrintMedications, 0);
    EXPECT_EQ(pages[1].options.PrintLatestMeasures, 1);
    // Printing with the default options must not create the file as a side effect.
    EXPECT_FALSE(QFile::exists(options));
}

TEST_F(ExamListPrint, RefusedNamesAndExamsWithoutAStretchPrintNothing)
{
    // A stretch named to leave the exam store is a file that cannot be opened.
    ASSERT_TRUE(QDir().mkpath(place("outside")));
    ASSERT_TRUE(testsupport::writeFile(QDir(place("outside")).filePath(QStringLiteral("x.TEP")),
                                       store::buildStretchImage(ExamHeader, SampleRing, 0)));
    addStretch("X", {}, QStringLiteral("..\\x.TEP"));
    // The exam is signed, so the question about an unfinished report does not come up and the
    // message about the file is the only box.
    addExam(1, 2, QStringLiteral("DR PAULO"));
    select();
    MainForm->sbImprimirExClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("O arquivo: \n")))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(fake->log.isEmpty());
    EXPECT_TRUE(MainForm->tmrAtualiza->isActive());
}

TEST_F(ExamListPrint, AnExamWithoutAStretchSaysSo)
{
    // The exam has a recording folder but no stretch. For printing only a stretch counts, so the
    // recording does not help.
    addExam(1, 2, QStringLiteral("DR PAULO"), QStringLiteral("GRAV01"));
    select();
    MainForm->sbImprimirExClick();
    EXPECT_EQ(boxTexts(),
              QStringList({QStringLiteral("Este exame n\u00e3o possui nenhum trecho!")}));
    EXPECT_TRUE(fake->log.isEmpty());
    MainForm->Notebook->setCurrentIndex(0); // the patients page prints nothing
    boxes.clear();
    MainForm->sbImprimirExClick();
    EXPECT_TRUE(boxes.empty());
}
