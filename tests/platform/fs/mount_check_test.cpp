// How the mounts of shared folders are read: the mounts that keep byte-range locks on their
// client (NFS "nolock" or "local_lock", CIFS "nobrl", user-space file systems) and those that
// carry them to the server, from mountinfo lines as the kernel writes them.
#include "platform/fs/mount_check.h"

#include "tests/support/test_support.h"

#include <QDir>

#include <optional>

#include <gtest/gtest.h>

using namespace platform::fs;

TEST(MountCheck, EveryMountThatKeepsLocksOnItsClientIsNamedAndNoOther)
{
    const struct
    {
        const char *line;
        std::optional<const char *> option;
    } cases[] = {
        {"36 25 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro", std::nullopt},
        {"40 36 0:50 / /srv/nfs rw,relatime shared:20 - nfs4 srv:/export "
         "rw,vers=4.2,rsize=1048576,hard,proto=tcp,sec=sys,local_lock=none,addr=10.0.0.2",
         std::nullopt},
        {"41 36 0:51 / /srv/nfs3 rw,relatime - nfs srv:/export "
         "rw,vers=3,hard,proto=tcp,mountproto=udp,local_lock=none,addr=10.0.0.2",
         std::nullopt},
        {"42 36 0:52 / /srv/nfs3n rw,relatime - nfs srv:/export "
         "rw,vers=3,nolock,proto=tcp,local_lock=all,addr=10.0.0.2",
         "nolock"},
        {"43 36 0:53 / /srv/nfsp rw,relatime - nfs4 srv:/export rw,vers=4.1,local_lock=posix",
         "local_lock=posix"},
        {"44 36 0:54 / /srv/nfsa rw,relatime - nfs srv:/export rw,vers=3,local_lock=all",
         "local_lock=all"},
        {"45 36 0:55 / /srv/smb rw,relatime - cifs //srv/share "
         "rw,vers=3.1.1,cache=strict,uid=0,noforceuid,nobrl,actimeo=1",
         "nobrl"},
        {"46 36 0:56 / /srv/smbok rw,relatime - cifs //srv/share "
         "rw,vers=3.1.1,cache=strict,uid=0,noforceuid,actimeo=1",
         std::nullopt},
        {"47 36 0:57 / /srv/sshfs rw,nosuid,nodev,relatime shared:30 - fuse.sshfs user@srv:/data "
         "rw,user_id=0,group_id=0",
         "fuse.sshfs"},
        {"48 36 0:58 / /srv/rclone rw,relatime - fuse.rclone remote: rw,user_id=0", "fuse.rclone"},
        {"49 36 0:59 / /srv/tmp rw,nosuid - tmpfs tmpfs rw,size=1024k", std::nullopt},
        // "nobrl" as part of another option, "nolock" on a CIFS share: not the options meant.
        {"50 36 0:60 / /srv/odd rw - cifs //srv/x rw,nobrlx,nolock", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const auto entry = parseMountInfoLine(QByteArray(c.line));
        ASSERT_TRUE(entry);
        const auto option = localLocksOption(*entry);
        if (c.option)
            EXPECT_EQ(option, std::optional<QString>(QString::fromLatin1(*c.option)));
        else
            EXPECT_EQ(option, std::nullopt) << option->toStdString();
    }
    for (const char *bad : {"", "36 25 8:1 / / rw", "36 25 8:1 / / rw - ext4"})
        EXPECT_EQ(parseMountInfoLine(QByteArray(bad)), std::nullopt) << bad;
}

TEST(MountCheck, AFolderBelongsToTheDeepestMountOnItsPath)
{
    testsupport::TempRoot root;
    const QString share = QDir(root.path()).filePath(QStringLiteral("rede partilhada"));
    ASSERT_TRUE(QDir().mkpath(QDir(share).filePath(QStringLiteral("DADOS"))));
    const QString canonical = QDir(share).canonicalPath();
    QByteArray escaped = canonical.toUtf8();
    escaped.replace(' ', "\\040");
    const QByteArray info = "36 25 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                            "40 36 0:50 / "
        + escaped
        + " rw,relatime - fuse.sshfs srv:/x rw,user_id=0\n"
          "41 40 0:51 / "
        + escaped + "/DADOS rw,relatime - nfs4 srv:/y rw,vers=4.2,local_lock=none\n";
    const auto inShare = mountOf(share, info);
    ASSERT_TRUE(inShare);
    EXPECT_EQ(inShare->mountPoint, canonical);
    EXPECT_EQ(localLocksOption(*inShare), std::optional<QString>(QStringLiteral("fuse.sshfs")));
    const auto database = mountOf(QDir(share).filePath(QStringLiteral("DADOS")), info);
    ASSERT_TRUE(database);
    EXPECT_EQ(database->fsType, QStringLiteral("nfs4"));
    EXPECT_EQ(localLocksOption(*database), std::nullopt);
    const auto elsewhere = mountOf(root.path(), info);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->mountPoint, QStringLiteral("/"));
    EXPECT_EQ(mountOf(QDir(share).filePath(QStringLiteral("NADA")), info), std::nullopt);
}
