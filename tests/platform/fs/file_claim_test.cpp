// Claims on files of shared folders, between two processes (one killed as a power cut ends a
// station), and the exclusive lock files whose write can fail on a full share.
#include "platform/fs/file_claim.h"

#include "platform/fs/lock_file.h"
#include "platform/fs/lock_seam.h"
#include "platform/fs/small_file.h"
#include "platform/fs/write_seam.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::fs;

namespace {

// A child process that claims path (made or taken over) and says so on a pipe, then waits to be
// killed; its pid, or -1.
pid_t claimInChild(const QString &path, bool make)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        FileClaim claim; // its own open file description: a fork shares none it opens later
        const ClaimResult got = make ? claim.create(path, nullptr) : claim.take(path, nullptr);
        const char said = got == ClaimResult::Taken ? 'y' : 'n';
        (void)!::write(ready[1], &said, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char said = 0;
    const bool told = child > 0 && ::read(ready[0], &said, 1) == 1 && said == 'y';
    ::close(ready[0]);
    if (child > 0 && !told) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

bool killed(pid_t child)
{
    int status = 0;
    return ::kill(child, SIGKILL) == 0 && ::waitpid(child, &status, 0) == child
        && WIFSIGNALED(status);
}

} // namespace

TEST(FileClaim, HeldByItsProcessUntilItIsKilled)
{
    for (const bool make : {true, false}) {
        SCOPED_TRACE(make ? "made by the holder" : "taken over by the holder");
        testsupport::TempRoot root;
        const QString path = root.file("INCLUSAO.TXT");
        if (!make) {
            ASSERT_TRUE(testsupport::writeFile(path, "a note no process claims\r\n"));
        }
        const QByteArray text = make ? QByteArray() : QByteArray("a note no process claims\r\n");
        const pid_t holder = claimInChild(path, make);
        ASSERT_GT(holder, 0);
        FileClaim other;
        EXPECT_EQ(other.take(path, nullptr), ClaimResult::Held);
        EXPECT_EQ(other.create(path, nullptr), ClaimResult::Exists);
        EXPECT_EQ(claimHeld(path), std::optional<bool>(true));
        EXPECT_EQ(readSmallFile(path, ListOfMovesLimit), std::optional<QByteArray>(text))
            << "the text stays readable through other handles";
        ASSERT_TRUE(killed(holder));

        EXPECT_EQ(claimHeld(path), std::optional<bool>(false));
        ASSERT_EQ(other.take(path, nullptr), ClaimResult::Taken);
        EXPECT_FALSE(other.created());
        FileClaim second; // another handle of this process is kept out as another process is
        EXPECT_EQ(second.take(path, nullptr), ClaimResult::Held);
        QString error;
        ASSERT_TRUE(other.rewrite("host\r\n1\r\n0\r\n1\r\n", &error)) << error.toStdString();
        EXPECT_EQ(testsupport::readFile(path), QByteArray("host\r\n1\r\n0\r\n1\r\n"));
        EXPECT_TRUE(other.removeAndRelease(&error));
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(claimHeld(path), std::nullopt);
        EXPECT_EQ(second.take(path, nullptr), ClaimResult::Missing);
    }
}

// A claim ended by its holder's removal of the file is never taken on the removed file.
TEST(FileClaim, AFileRemovedOrReplacedUnderTheClaimIsNotTaken)
{
    testsupport::TempRoot root;
    const QString path = root.file("PACOTE.ZIP");
    ASSERT_TRUE(testsupport::writeFile(path, "package"));
    FileClaim holder;
    ASSERT_EQ(holder.take(path, nullptr), ClaimResult::Taken);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(testsupport::writeFile(path, "another package of that name"));
    EXPECT_EQ(holder.removeAndRelease(nullptr), true);
    EXPECT_TRUE(QFileInfo::exists(path)) << "the file now at the name is another's";
    FileClaim next;
    EXPECT_EQ(next.take(path, nullptr), ClaimResult::Taken);
}

// Whatever stands at the name that is no regular file of one name: refused at once, nothing
// behind it touched.
TEST(FileClaim, WhatIsNoClaimableFileIsRefusedAtOnce)
{
    testsupport::TempRoot root;
    const QString outside = root.file("FORA.TXT");
    ASSERT_TRUE(testsupport::writeFile(outside, "outside"));
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0600), 0);
    const struct
    {
        const char *what;
        std::function<bool(const QString &at)> plant;
        ClaimResult take;
        std::optional<bool> held;
    } cases[] = {
        {"nothing", [](const QString &) { return true; }, ClaimResult::Missing, std::nullopt},
        {"a pipe",
         [](const QString &at) { return ::mkfifo(QFile::encodeName(at).constData(), 0666) == 0; },
         ClaimResult::Refused, std::nullopt},
        {"a link",
         [&](const QString &at) {
             return ::symlink(QFile::encodeName(outside).constData(),
                              QFile::encodeName(at).constData())
                 == 0;
         },
         ClaimResult::Refused, std::nullopt},
        {"a folder", [](const QString &at) { return QDir().mkdir(at); }, ClaimResult::Refused,
         std::nullopt},
        {"a hard link",
         [&](const QString &at) {
             return ::link(QFile::encodeName(outside).constData(),
                           QFile::encodeName(at).constData())
                 == 0;
         },
         ClaimResult::Refused, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString at = root.file(QStringLiteral("NOTA-%1.TXT").arg(&c - cases));
        ASSERT_TRUE(c.plant(at));
        FileClaim claim;
        EXPECT_EQ(claim.take(at, nullptr), c.take);
        EXPECT_FALSE(claim.held());
        EXPECT_EQ(claimHeld(at), c.held);
        EXPECT_EQ(testsupport::readFile(outside), QByteArray("outside"));
        struct stat st
        { };
        ASSERT_EQ(::stat(QFile::encodeName(outside).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    }
}

// A claim's file is made for every station: mode 0666 whatever the umask of its maker, so a
// station run by another user takes it over once its maker ended.
TEST(FileClaim, AFileMadeForAClaimIsWritableByEveryStation)
{
    testsupport::TempRoot root;
    const mode_t before = ::umask(022);
    FileClaim claim;
    const ClaimResult made = claim.create(root.file("INCLUSAO.TXT"), nullptr);
    FileClaim lockFile;
    const ClaimResult beside = lockFile.createOrTake(root.file("A.ZIP.talmo-claim"), nullptr);
    ::umask(before);
    ASSERT_EQ(made, ClaimResult::Taken);
    ASSERT_EQ(beside, ClaimResult::Taken);
    for (const char *name : {"INCLUSAO.TXT", "A.ZIP.talmo-claim"}) {
        struct stat st
        { };
        ASSERT_EQ(::stat(QFile::encodeName(root.file(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0666)) << name;
    }
    // A lock file its maker left is taken over; one held is not.
    lockFile.release();
    FileClaim next;
    EXPECT_EQ(next.createOrTake(root.file("A.ZIP.talmo-claim"), nullptr), ClaimResult::Taken);
    EXPECT_FALSE(next.created());
    FileClaim third;
    EXPECT_EQ(third.createOrTake(root.file("A.ZIP.talmo-claim"), nullptr), ClaimResult::Held);
}

// A share whose lock calls fail (its lock manager down, no locks at all) is told as such, never
// as a claim held elsewhere, and leaves nothing of the attempt.
TEST(FileClaim, LockCallsThatFailAreNoHolderAndLeaveNothing)
{
    testsupport::TempRoot root;
    const QString existing = root.file("EXISTE.TXT");
    ASSERT_TRUE(testsupport::writeFile(existing, "note"));
    for (const int code : {ENOLCK, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(code);
        setLockFaultHook([code](const QString &) { return code; });
        const QString fresh = root.file("NOVO.TXT");
        QString error;
        FileClaim made;
        EXPECT_EQ(made.create(fresh, &error), ClaimResult::Failed);
        EXPECT_EQ(lastFailure().kind, platform::FailureKind::NoLocks) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(fresh)) << "the file made for the claim goes again";
        FileClaim beside;
        EXPECT_EQ(beside.createOrTake(fresh, &error), ClaimResult::Failed);
        EXPECT_EQ(lastFailure().kind, platform::FailureKind::NoLocks);
        EXPECT_FALSE(QFileInfo::exists(fresh));
        FileClaim taken;
        EXPECT_EQ(taken.take(existing, &error), ClaimResult::Failed);
        EXPECT_EQ(lastFailure().kind, platform::FailureKind::NoLocks);
        EXPECT_EQ(testsupport::readFile(existing), QByteArray("note"));
        EXPECT_FALSE(made.held() || beside.held() || taken.held());
        setLockFaultHook({});
    }
    FileClaim afterwards;
    EXPECT_EQ(afterwards.take(existing, nullptr), ClaimResult::Taken);
}

// A lock file whose write, sync or close fails (a full share) is no lock: it is removed and the
// call says Failed; one written whole is told apart by its identity.
TEST(LockFile, AFailedWriteLeavesNoLockAndTheIdentityTellsTheFileMadeHere)
{
    testsupport::TempRoot root;
    const QString path = root.file("OCUPADO.TXT");
    for (const WriteStep failing : {WriteStep::Write, WriteStep::Sync}) {
        setWritePathFaultHook(
            [&](WriteStep step, const QString &at) { return !(step == failing && at == path); });
        QString error;
        LockFileIdentity id;
        EXPECT_EQ(createLockFile(path, "R1\\OCUPADO.TXT", &error, &id), LockFileResult::Failed);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    setWritePathFaultHook({});
    QString error;
    LockFileIdentity mine;
    ASSERT_EQ(createLockFile(path, "R1\\OCUPADO.TXT", &error, &mine), LockFileResult::Created);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("R1\\OCUPADO.TXT"));
    EXPECT_EQ(createLockFile(path, "R1\\OCUPADO.TXT", &error), LockFileResult::Exists);
    // Released by another station and taken again there: that file stays.
    ASSERT_TRUE(QFile::remove(path));
    LockFileIdentity theirs;
    ASSERT_EQ(createLockFile(path, "R1\\OCUPADO.TXT", &error, &theirs), LockFileResult::Created);
    EXPECT_FALSE(theirs == mine);
    EXPECT_TRUE(removeLockFile(path, mine, &error));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(removeLockFile(path, theirs, &error));
    EXPECT_FALSE(QFileInfo::exists(path));
}
