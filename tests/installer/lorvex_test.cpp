// The launcher's handlers on a temporary medium of fake steps (scripts without exec bits that
// log when they start and end, their $0, $# and working folder).
#include "installer/frm_inst_talmo.h"
#include "installer/install_steps.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using installer::InstallStep;
using installer::LinuxSteps;
using installer::StepTable;
using installer::WindowsSteps;

namespace {

// Logs "start TIME $0 $# FOLDER" and "end TIME $0", then exits with the status it is given.
QByteArray fakeStep(int status, double seconds = 0)
{
    // The start line has five fields and the end line three, which is how readRuns tells them
    // apart. The ":?" stops the script when the variable is not set. The end line is written
    // before the exit, so a failing step has one too: fakeStep(3, 0.6) sleeps 0.6 s, logs its end
    // and exits with 3.
    return QByteArray("log=${LORVEX_TEST_LOG:?}\n"
                      "printf 'start %s %s %s %s\\n' \"$(date +%s.%N)\" \"$0\" \"$#\" "
                      "\"$(pwd -P)\" >>\"$log\"\n")
        + (seconds > 0 ? "sleep " + QByteArray::number(seconds) + "\n" : QByteArray())
        + "printf 'end %s %s\\n' \"$(date +%s.%N)\" \"$0\" >>\"$log\"\n" + "exit "
        + QByteArray::number(status) + "\n";
}

// One run of a step, made from its two log lines. end stays 0 until the end line is read, so 0
// marks a step that was not seen to finish.
struct StepRun
{
    std::string script; // relative to the medium
    std::string folder; // working folder, relative to the medium ("" the root)
    int arguments;
    double start, end; // seconds since the epoch
};

// The runs in the log, start and end paired (steps run one at a time).
std::vector<StepRun> readRuns(const QString &log, const QString &medium, std::string *error)
{
    std::vector<StepRun> runs;
    // canonicalPath resolves links as the script's "pwd -P" does, so the two compare by prefix.
    // The final slash keeps a neighbour such as /tmp/ab from passing for a folder inside /tmp/a.
    const QString root = QDir(medium).canonicalPath() + u'/';
    for (const QByteArray &line : testsupport::readFile(log).split('\n')) {
        // Fields are split at single spaces, so a medium path with a space in it would give a
        // start line more than five fields and the run would be skipped.
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 5 && f[0] == "start") {
            QString path = QString::fromLocal8Bit(f[2]);
            // $0 is the path as the launcher gave it, with links resolved or not, so both forms of
            // the medium's path are accepted. Another path is noted in error and the reading goes
            // on.
            if (!path.startsWith(root) && !path.startsWith(QDir(medium).absolutePath()))
                *error += "not an absolute path on the medium: " + path.toStdString() + "\n";
            path = QDir(QDir(medium).absolutePath()).relativeFilePath(path);
            // The added slash lets the root itself match the prefix: on a medium /tmp/m, the
            // folder /tmp/m gives "" and /tmp/m/TALMO gives "TALMO/", then "TALMO". A folder off
            // the medium keeps its full path and so fails the comparison.
            QString folder = QString::fromLocal8Bit(f[4]) + u'/';
            folder = folder.startsWith(root) ? folder.mid(root.size()) : folder;
            if (folder.endsWith(u'/'))
                folder.chop(1);
            runs.push_back(
                {path.toStdString(), folder.toStdString(), f[3].toInt(), f[1].toDouble(), 0});
        } else if (f.size() == 3 && f[0] == "end" && !runs.empty()) {
            // The end goes to the latest start. Were two steps to overlap, the first would keep
            // its 0 and fail the test's check that it was waited for.
            runs.back().end = f[1].toDouble();
        }
    }
    return runs;
}

// The same scale as the steps' "date +%s.%N", so times taken here can be subtracted from those in
// the log.
double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A temporary folder stands for the medium. The fake steps learn where to log from an environment
// variable, which the processes started by the launcher inherit.
class LorvexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_medium.isValid());
        // The log lies beside the medium, so emptying the medium does not touch it. The path leads
        // through the medium's folder (/tmp/m/../m.log), so it resolves only while that folder
        // exists.
        m_log = m_medium.path() + "/../" + QDir(m_medium.path()).dirName() + ".log";
        qputenv("LORVEX_TEST_LOG", QFile::encodeName(m_log));
    }
    void TearDown() override
    {
        // Runs before m_medium is destroyed, while the folder that the log's path leads through is
        // still there.
        QFile::remove(m_log);
        qunsetenv("LORVEX_TEST_LOG");
    }

    // Writes a fake step at relative (without exec bits unless asked).
    bool addStep(const QString &relative, int status = 0, double seconds = 0, bool exec = false)
    {
        const QString path = m_medium.filePath(relative);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        // Without exec bits and a "#!" line the file runs only when it is handed to a shell; with
        // both it can be started by itself, as the Windows rows need.
        const QByteArray text
            = (exec ? QByteArray("#!/bin/sh\n") : QByteArray()) + fakeStep(status, seconds);
        if (!testsupport::writeFile(path, text))
            return false;
        // Sets the exact permissions whatever the umask gave the new file, so the exec bit is
        // there only when asked for.
        return QFile::setPermissions(path,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                         | QFile::ReadOther
                                         | (exec ? QFile::ExeOwner : QFile::Permissions()));
    }

    QTemporaryDir m_medium;
    QString m_log;
};

TEST(LorvexSteps, TablesPerPlatform)
{
    EXPECT_STREQ(WindowsSteps.driver.file, "CDM20814_Setup.exe");
    EXPECT_STREQ(WindowsSteps.driver.folder, "");
    EXPECT_STREQ(WindowsSteps.setup.file, "Setup.exe");
    EXPECT_STREQ(WindowsSteps.setup.folder, "TALMO");
    EXPECT_FALSE(WindowsSteps.driver.script || WindowsSteps.setup.script);
    EXPECT_STREQ(LinuxSteps.driver.file, "usb-setup.sh");
    EXPECT_STREQ(LinuxSteps.driver.folder, "");
    EXPECT_STREQ(LinuxSteps.setup.file, "setup.sh");
    EXPECT_STREQ(LinuxSteps.setup.folder, "TALMO");
    EXPECT_TRUE(LinuxSteps.driver.script && LinuxSteps.setup.script);
    // Addresses are compared: the host's table has to be the LinuxSteps object itself, so this
    // holds on a Linux build.
    EXPECT_EQ(&installer::hostSteps(), &LinuxSteps);
}

TEST(LorvexWindow, LooksAsDesigned)
{
    TfrmInstTALMO form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Instalador do TALMO"));
    EXPECT_EQ(form.size(), QSize(790, 554));
    EXPECT_EQ(form.Image1->geometry(), QRect(0, 0, 791, 473));
    ASSERT_FALSE(form.Image1->pixmap().isNull()) << "the background picture is compiled in";
    // The label holds the picture at its full size, not one scaled down beforehand to the label's
    // 791 by 473.
    EXPECT_EQ(form.Image1->pixmap().size(), QSize(2603, 1464));
    // A child widget is not visible until its window is shown; before this, the hidden controls
    // would pass their checks for the wrong reason.
    form.show();
    EXPECT_FALSE(form.Label1->isVisible());
    EXPECT_FALSE(form.btDriver->isVisible());
    EXPECT_FALSE(form.btProg->isVisible());
    EXPECT_TRUE(form.btAmbos->isVisible());
    EXPECT_TRUE(form.btClose->isVisible());
    // The texts are checked on the hidden controls as well.
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Instalar:"));
    EXPECT_EQ(form.btDriver->text(), QStringLiteral("Driver USB"));
    EXPECT_EQ(form.btProg->text(), QStringLiteral("Programa"));
    EXPECT_EQ(form.btAmbos->text(), QStringLiteral("Instalar"));
    EXPECT_EQ(form.btClose->text(), QStringLiteral("Sair"));
    EXPECT_FALSE(form.btClose->icon().isNull());
    EXPECT_EQ(form.stbAviso->currentMessage(), QString());
    // The medium's root is the program's own folder, not the working folder.
    EXPECT_EQ(form.mediumRoot(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
}

// Runs a button's handler on a medium of fake steps and compares the log with the expected runs.
// Pauses are measured from the end of one run to the start of the next, or to the handler's return
// after the last.
TEST_F(LorvexTest, HandlersRunTheirStepsInOrder)
{
    using Handler = void (TfrmInstTALMO::*)();
    struct Expected
    {
        const char *script;
        const char *folder;
        bool pause; // a second at least follows it
    };
    // One handler with the medium it finds. A setup.sh in the root is expected to run only where
    // TALMO/ is absent: with the folder there but no setup in it, the root's file is left alone.
    const struct Case
    {
        const char *name;
        Handler handler;
        const StepTable *steps;
        std::vector<const char *> files; // fake steps on the medium; a "!" first fails
        std::vector<Expected> runs;
        bool exec = false;
    } cases[] = {
        {"Instalar",
         &TfrmInstTALMO::btAmbosClick,
         &LinuxSteps,
         {"usb-setup.sh", "TALMO/setup.sh"},
         {{"usb-setup.sh", "", true},
          {"usb-setup.sh", "", true},
          {"TALMO/setup.sh", "TALMO", false}}},
        {"Instalar without TALMO/",
         &TfrmInstTALMO::btAmbosClick,
         &LinuxSteps,
         {"usb-setup.sh", "setup.sh"},
         {{"usb-setup.sh", "", true}, {"usb-setup.sh", "", true}, {"setup.sh", "", false}}},
        {"Instalar with TALMO/ but no setup in it",
         &TfrmInstTALMO::btAmbosClick,
         &LinuxSteps,
         {"usb-setup.sh", "setup.sh", "TALMO/README"},
         {{"usb-setup.sh", "", true}, {"usb-setup.sh", "", true}}},
        {"Instalar with no steps", &TfrmInstTALMO::btAmbosClick, &LinuxSteps, {}, {}},
        {"Instalar with a failing driver step",
         &TfrmInstTALMO::btAmbosClick,
         &LinuxSteps,
         {"!usb-setup.sh", "TALMO/setup.sh"},
         {{"usb-setup.sh", "", true},
          {"usb-setup.sh", "", true},
          {"TALMO/setup.sh", "TALMO", false}}},
        {"Instalar with the setup only",
         &TfrmInstTALMO::btAmbosClick,
         &LinuxSteps,
         {"TALMO/setup.sh"},
         {{"TALMO/setup.sh", "TALMO", false}}},
        {"Driver USB",
         &TfrmInstTALMO::btDriverClick,
         &LinuxSteps,
         {"usb-setup.sh", "TALMO/setup.sh"},
         {{"usb-setup.sh", "", true}, {"usb-setup.sh", "", false}}},
        {"Programa",
         &TfrmInstTALMO::btProgClick,
         &LinuxSteps,
         {"usb-setup.sh", "TALMO/setup.sh"},
         {{"TALMO/setup.sh", "TALMO", false}}},
        // The vendor's rows start their file itself, with its name as the only argument.
        {"Instalar from a Windows medium",
         &TfrmInstTALMO::btAmbosClick,
         &WindowsSteps,
         {"CDM20814_Setup.exe", "TALMO/Setup.exe"},
         {{"CDM20814_Setup.exe", "", true},
          {"CDM20814_Setup.exe", "", true},
          {"TALMO/Setup.exe", "TALMO", false}},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The medium is made anew under the same path, because a TALMO/ left by the case before
        // would change where the setup is looked for.
        QDir(m_medium.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_medium.path()));
        // Has to follow mkpath: the log's path leads through the medium's folder and would not
        // resolve without it.
        QFile::remove(m_log);
        for (const char *file : c.files) {
            // "!usb-setup.sh" is written as usb-setup.sh with exit status 3. The runs expected
            // after it are the same as for a step that succeeds.
            const bool fails = file[0] == '!';
            ASSERT_TRUE(
                addStep(QString::fromLatin1(file + (fails ? 1 : 0)), fails ? 3 : 0, 0, c.exec));
        }
        TfrmInstTALMO form;
        form.setMediumRoot(m_medium.path());
        form.setSteps(*c.steps);
        form.show();
        std::set<QString> messages;
        // The handler returns only when its steps are done, so the status line is sampled from
        // within it, by a timer that fires while the handler lets events through.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout,
                         [&] { messages.insert(form.stbAviso->currentMessage()); });
        watch.start(20);
        const double started = now();
        (form.*c.handler)();
        const double returned = now();
        watch.stop();

        std::string error;
        const std::vector<StepRun> runs = readRuns(m_log, m_medium.path(), &error);
        EXPECT_EQ(error, "");
        // An ASSERT, since the loop below uses one index for both lists.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].script, c.runs[i].script) << i;
            EXPECT_EQ(runs[i].folder, c.runs[i].folder) << i;
            // The step gets no arguments beyond its own path, which is $0.
            EXPECT_EQ(runs[i].arguments, 0) << i;
            EXPECT_GT(runs[i].end, 0) << i << " was waited for";
            if (i > 0) {
                EXPECT_GE(runs[i].start, runs[i - 1].end) << i << " after the previous";
            }
            // After the last run the handler's return takes the place of the next start, so a
            // needless final pause would show too.
            const double next = i + 1 < runs.size() ? runs[i + 1].start : returned;
            if (c.runs[i].pause) {
                EXPECT_GE(next - runs[i].end, 1.0) << i << ": a second after it";
            } else {
                // A pause lasts a full second; 0.7 tells it from none and still leaves time to
                // start a process.
                EXPECT_LT(next - runs[i].end, 0.7) << i << ": no pause after it";
            }
        }
        // The two pauses are kept even where a driver step or the whole medium is missing and the
        // log shows fewer runs.
        if (c.handler == &TfrmInstTALMO::btAmbosClick) {
            EXPECT_GE(returned - started, 2.0) << "two pauses";
        }
        for (const QString &m : messages)
            EXPECT_EQ(m, QStringLiteral("Aguarde...")) << "while the steps run";
        // The line is cleared and the button enabled again after a failing step as well.
        EXPECT_EQ(form.stbAviso->currentMessage(), QString());
        EXPECT_TRUE(form.btAmbos->isEnabled());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing is reported";
    }
}

// While the steps run the window paints, but "Instalar" does not start again, by a click or a
// call, and input held back meanwhile does not restart it either.
TEST_F(LorvexTest, InstalarCannotStartTwice)
{
    ASSERT_TRUE(addStep("usb-setup.sh", 0, 0.6));
    ASSERT_TRUE(addStep("TALMO/setup.sh", 0, 0.6));
    TfrmInstTALMO form;
    form.setMediumRoot(m_medium.path());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    int tries = 0;
    // Turns false at the first tick that finds the button enabled, and stays so.
    bool disabled = true;
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] {
        ++tries;
        disabled = disabled && !form.btAmbos->isEnabled();
        // Two ways in: a disabled button ignores the click, but the direct call goes past the
        // button, so the handler itself has to refuse it.
        QTest::mouseClick(form.btAmbos, Qt::LeftButton);
        form.btAmbosClick();
    });
    // The driver runs twice and the setup once, 0.6 s each, with two pauses of a second: about 3.8
    // s, or some 12 ticks. The 5 asked for below leave room for a slow machine.
    again.start(300);
    form.btAmbosClick();
    again.stop();
    // Delivers what is still queued after the return; a click held back would start the steps here
    // and show in the count below.
    QApplication::processEvents();
    EXPECT_GE(tries, 5);
    EXPECT_TRUE(disabled);
    std::string error;
    EXPECT_EQ(readRuns(m_log, m_medium.path(), &error).size(), 3u);
}

TEST(LorvexWindowDeathTest, SairEndsTheProcessWithZero)
{
    // This style runs the test program again for the child instead of going on from a fork, so the
    // child sets up Qt for itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The click has to end the process before it returns. If it returned, abort would end the
    // child by a signal, which is not an exit with code 0.
    EXPECT_EXIT(
        {
            TfrmInstTALMO form;
            form.show();
            form.btClose->click();
            std::abort(); // not reached
        },
        ::testing::ExitedWithCode(0), "");
}

// lorvex names only Qt's and the system's libraries, so it starts where TALMO's own are not
// installed yet.
TEST(LorvexProgram, LinksNoLibraryOfTheProgram)
{
    QProcess readelf;
    // "-d" lists the libraries the program itself names, not those that Qt's libraries bring in.
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(LORVEX_PATH)});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    ASSERT_EQ(readelf.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    // Checked first because an empty or unexpected listing would pass the absences below.
    EXPECT_TRUE(out.contains(QStringLiteral("libQt6Widgets"))) << out.toStdString();
    for (const char *library : {"libzip", "libftdi1", "libusb", "libcrypto"})
        EXPECT_FALSE(out.contains(QLatin1String(library))) << library;
}

} // namespace
