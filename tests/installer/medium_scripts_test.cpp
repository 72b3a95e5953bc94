// The medium's two steps, usb-setup.sh and TALMO/setup.sh, pointed at temporary targets: run
// twice as root they leave one rule and one install; as another user, with a pkexec that
// refuses or with none, they fail and change nothing.
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Mode 0777. QTemporaryDir makes its folder for the owner alone, so without these bits a step run
// as uid 65534 could not even reach the scripts.
constexpr auto Everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
// Mode 0644: anybody may read, nobody may execute, so run() has to hand each script to /bin/sh as
// an argument.
constexpr auto Readable
    = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// Takes the source tree from TALMO_SOURCE_DIR. When that is unset the path becomes "/" plus the
// relative part, and the copy in SetUp() stops the test.
QString sourcePath(const QString &relative)
{
    return qEnvironmentVariable("TALMO_SOURCE_DIR") + u'/' + relative;
}

struct Result
{
    // Stays -1 when the step does not start, does not finish in time or is killed by a signal, so
    // such a run cannot pass for exit code 0.
    int exitCode = -1;
    QString output;
};

// Builds a fresh medium, an empty targets folder and a private bin folder for each test. run()
// starts a step against them and targetFiles() shows what it left behind.
class MediumScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString base = m_dir.path();
        // The base must be open as well as the folders below it, because another user has to pass
        // through it to reach any of them.
        ASSERT_TRUE(QFile::setPermissions(base, Everyone));
        m_medium = base + "/medium";
        m_targets = base + "/targets";
        m_bin = base + "/bin";
        for (const QString &folder : {m_medium + "/TALMO", m_targets, m_bin})
            ASSERT_TRUE(QDir().mkpath(folder));
        // Targets anybody could write: only the scripts' own check keeps another user out.
        for (const QString &folder : {m_medium, m_medium + "/TALMO", m_targets, m_bin})
            ASSERT_TRUE(QFile::setPermissions(folder, Everyone));
        // The steps as the medium carries them, without exec bits.
        const struct
        {
            const char *from, *to;
        } files[] = {{"installer/medium/usb-setup.sh", "usb-setup.sh"},
                     {"platform/d2xx/99-talmo-ftdi.rules", "99-talmo-ftdi.rules"},
                     {"installer/medium/setup.sh", "TALMO/setup.sh"}};
        for (const auto &f : files) {
            const QString to = m_medium + u'/' + QLatin1String(f.to);
            // QFile::copy does not overwrite, which is fine in a new folder, but it carries over
            // the source's permissions; hence the explicit mode on the next line.
            ASSERT_TRUE(QFile::copy(sourcePath(QLatin1String(f.from)), to)) << f.from;
            ASSERT_TRUE(QFile::setPermissions(to, Readable));
        }
        // Given mode 0644 below, so the exec bit that the install test looks for can only come
        // from setup.sh.
        ASSERT_TRUE(testsupport::writeFile(m_medium + "/TALMO/TALMO", "the program\n"));
        // Installed everywhere, so the setup finds nothing to install.
        ASSERT_TRUE(testsupport::writeFile(m_medium + "/TALMO/packages.list", "libc6\n"));
        ASSERT_TRUE(QFile::setPermissions(m_medium + "/TALMO/TALMO", Readable));
        ASSERT_TRUE(QFile::setPermissions(m_medium + "/TALMO/packages.list", Readable));
    }

    // SetUp() does not create this folder or the prefix, so their presence in targetFiles() is
    // itself proof that a step got as far as writing.
    QString rulesDir() const { return m_targets + "/rules.d"; }
    QString prefix() const { return m_targets + "/talmo"; }

    // Runs a step as /bin/sh SCRIPT, as root or as nobody (setpriv), with PATH first in m_bin.
    Result run(const QString &script, bool asNobody)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Replaces the inherited PATH altogether. With m_bin first, a fake pkexec placed there is
        // found before one of the system's.
        env.insert(QStringLiteral("PATH"),
                   m_bin + QStringLiteral(":/usr/sbin:/usr/bin:/sbin:/bin"));
        env.insert(QStringLiteral("TALMO_UDEV_RULES_DIR"), rulesDir());
        env.insert(QStringLiteral("TALMO_PREFIX"), prefix());
        p.setProcessEnvironment(env);
        // Error messages go into the same stream, so one readAll() gives the whole output for the
        // failure texts.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(QFileInfo(script).path());
        QStringList args {script};
        if (asNobody) {
            args.prepend(QStringLiteral("/bin/sh"));
            // The full call becomes setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh
            // SCRIPT. Clearing the groups matters because root's supplementary groups would
            // otherwise stay with the process.
            args = QStringList {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups")}
                + args;
            p.start(QStringLiteral("setpriv"), args);
        } else {
            p.start(QStringLiteral("/bin/sh"), args);
        }
        Result r;
        // False after two minutes or when the program could not be started. The default Result
        // goes back with no output, and the QProcess destructor kills a step still running.
        if (!p.waitForFinished(120000))
            return r;
        // exitCode() means nothing after a crash, so a signal is reported as -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.output = QString::fromLocal8Bit(p.readAll());
        return r;
    }

    // Everything under the targets, as relative paths.
    QStringList targetFiles() const
    {
        QStringList files;
        QDir root(m_targets);
        // A std::function rather than auto, because the lambda calls itself by name and needs a
        // type that is known beforehand.
        std::function<void(const QString &)> walk = [&](const QString &folder) {
            // Hidden entries count too, so a leftover dot file is noticed. Sorting by name and
            // listing a folder before its contents gives a fixed order that tests can compare with
            // a literal list.
            for (const QFileInfo &info : QDir(folder).entryInfoList(
                     QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
                files << root.relativeFilePath(info.filePath());
                if (info.isDir())
                    walk(info.filePath());
            }
        };
        walk(m_targets);
        return files;
    }

    QTemporaryDir m_dir;
    QString m_medium, m_targets, m_bin;
};

TEST_F(MediumScripts, RunTwiceTheyLeaveOneRuleAndOneInstall)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // Both passes share the same targets, so the second meets what the first installed and must
    // end with the same files.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        const Result usb = run(m_medium + "/usb-setup.sh", false);
        EXPECT_EQ(usb.exitCode, 0) << usb.output.toStdString();
        // The first run installs (here without udev: the reload is skipped), the second finds
        // the rule in place.
        EXPECT_TRUE(usb.output.contains(pass == 1 ? QStringLiteral("installed")
                                                  : QStringLiteral("already installed")))
            << usb.output.toStdString();
        const Result setup = run(m_medium + "/TALMO/setup.sh", false);
        EXPECT_EQ(setup.exitCode, 0) << setup.output.toStdString();
        // The whole list is compared, so a backup, a temporary file or a second rule left by
        // either pass fails the test.
        EXPECT_EQ(targetFiles(),
                  (QStringList {"rules.d", "rules.d/99-talmo-ftdi.rules", "talmo", "talmo/TALMO"}));
    }
    EXPECT_EQ(testsupport::readFile(rulesDir() + "/99-talmo-ftdi.rules"),
              testsupport::readFile(sourcePath("platform/d2xx/99-talmo-ftdi.rules")));
    EXPECT_EQ(testsupport::readFile(prefix() + "/TALMO"), QByteArray("the program\n"));
    EXPECT_TRUE(QFileInfo(prefix() + "/TALMO").isExecutable());
}

TEST_F(MediumScripts, WithoutTheAdministratorTheyChangeNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run them as another user";
    // Kept in the base folder, which uid 65534 may write, and outside the targets, so noting a
    // request does not show up in targetFiles().
    const QString asked = m_dir.path() + "/pkexec-asked";
    const struct
    {
        const char *name;
        bool fakePkexec;
    } cases[] = {{"a pkexec that refuses", true}, {"no pkexec", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, otherwise the case without pkexec would still find
        // the fake one and its notes. On the first round there is nothing to remove and the result
        // is ignored.
        QFile::remove(m_bin + "/pkexec");
        QFile::remove(asked);
        if (c.fakePkexec) {
            // Refuses as pkexec does when the password is refused (126), after noting the ask.
            ASSERT_TRUE(testsupport::writeFile(m_bin + "/pkexec",
                                               "#!/bin/sh\nprintf '%s\\n' \"$*\" >>"
                                                   + QFile::encodeName(asked) + "\nexit 126\n"));
            ASSERT_TRUE(QFile::setPermissions(m_bin + "/pkexec", Everyone));
        }
        for (const char *script : {"usb-setup.sh", "TALMO/setup.sh"}) {
            const Result r = run(m_medium + u'/' + QLatin1String(script), true);
            EXPECT_NE(r.exitCode, 0) << script << ": " << r.output.toStdString();
            EXPECT_EQ(targetFiles(), QStringList()) << script;
        }
        const QByteArray asks = testsupport::readFile(asked);
        // Each of the two scripts must ask exactly once: two lines with the fake, none without it.
        EXPECT_EQ(asks.count('\n'), c.fakePkexec ? 2 : 0) << asks.toStdString();
        if (c.fakePkexec) {
            EXPECT_TRUE(asks.contains("/bin/sh " + QFile::encodeName(m_medium) + "/usb-setup.sh"))
                << asks.toStdString();
            // The variable has to be on the command line, since pkexec starts its program with a
            // cleaned environment and the target chosen here would be lost.
            EXPECT_TRUE(asks.contains("TALMO_PREFIX=" + QFile::encodeName(prefix())));
        }
    }
}

} // namespace
