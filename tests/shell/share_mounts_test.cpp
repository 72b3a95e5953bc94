// The mount check of network operation over fixture mountinfo lines: each shared folder on a
// mount that keeps its locks on the client is told once in the chosen language and logged once
// in Portuguese; a folder on a mount that carries its locks, or a station outside network
// operation, is told nothing.
#include "shell/share_mounts.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "shell/config_record.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

template<std::size_t N>
void setFolder(char (&field)[N], const QString &path)
{
    const QByteArray bytes = platform::bytes::toCp1252(path);
    platform::bytes::setField(field,
                              std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QByteArray mountLine(const QString &mountPoint, const char *type, const char *options)
{
    return "50 36 0:60 / " + mountPoint.toUtf8() + " rw,relatime - " + type + " srv:/x " + options
        + "\n";
}

} // namespace

TEST(ShareMounts, EachFolderOnAMountWithoutSharedLocksIsToldOnceAndLoggedOnce)
{
    testsupport::TempRoot root;
    ConfigRecord = {};
    const QDir base(root.path());
    for (const char *name : {"DADOS", "EXAMES", "ENTRADA", "SAIDA"})
        ASSERT_TRUE(base.mkpath(QString::fromLatin1(name)));
    const auto at = [&](const char *name) {
        return QDir(base.filePath(QString::fromLatin1(name))).canonicalPath();
    };
    setFolder(ConfigRecord.DatabaseDir, at("DADOS"));
    setFolder(ConfigRecord.ExamDir, at("EXAMES"));
    setFolder(ConfigRecord.InboxDir, at("ENTRADA"));
    setFolder(ConfigRecord.OutboxDir, at("ENTRADA")); // one folder twice: named once
    const QByteArray info = "36 25 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        + mountLine(at("DADOS"), "nfs", "rw,vers=3,nolock,local_lock=all")
        + mountLine(at("EXAMES"), "cifs", "rw,vers=3.1.1,nobrl")
        + mountLine(at("ENTRADA"), "fuse.sshfs", "rw,user_id=0");

    ConfigRecord.NetworkMode = 0;
    EXPECT_TRUE(shell::checkSharedFolderMounts(info).isEmpty()) << "only in network operation";
    EXPECT_FALSE(QFile::exists(base.filePath(QStringLiteral("FALHAREDE.LOG"))));

    ConfigRecord.NetworkMode = 1;
    ConfigRecord.Language = 2;
    const QStringList told = shell::checkSharedFolderMounts(info).split(u'\n');
    ASSERT_EQ(told.size(), 3) << told.join(u'\n').toStdString();
    EXPECT_EQ(told[0],
              QStringLiteral("The folder %1 is on a mount with \"nolock\": its locks do "
                             "not reach the other stations, and two stations can damage "
                             "the tables. See \"Network operation\" in the README.")
                  .arg(at("DADOS")));
    EXPECT_TRUE(told[1].contains(at("EXAMES") + QStringLiteral(" is on a mount with \"nobrl\"")));
    EXPECT_TRUE(
        told[2].contains(at("ENTRADA") + QStringLiteral(" is on a mount with \"fuse.sshfs\"")));
    const QList<QByteArray> logged
        = testsupport::readFile(base.filePath(QStringLiteral("FALHAREDE.LOG"))).split('\n');
    ASSERT_EQ(logged.size(), 4) << "three lines and the end of the last";
    EXPECT_TRUE(logged[0].contains(platform::bytes::toCp1252(
        QStringLiteral("A pasta %1 está numa montagem com \"nolock\"").arg(at("DADOS")))));

    // Mounts that carry their locks: nothing told, nothing logged.
    ASSERT_TRUE(QFile::remove(base.filePath(QStringLiteral("FALHAREDE.LOG"))));
    const QByteArray sound = "36 25 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        + mountLine(at("DADOS"), "nfs4", "rw,vers=4.2,local_lock=none")
        + mountLine(at("EXAMES"), "cifs", "rw,vers=3.1.1,cache=strict");
    EXPECT_TRUE(shell::checkSharedFolderMounts(sound).isEmpty());
    EXPECT_FALSE(QFile::exists(base.filePath(QStringLiteral("FALHAREDE.LOG"))));
    ConfigRecord = {};
}
