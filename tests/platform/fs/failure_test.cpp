// The file layer, the archiver and the table engine tell what kind of failure struck and which
// file, with the system's text kept only as the detail.
#include "platform/fs/failure.h"

#include "platform/archive/archive.h"
#include "platform/fs/fs.h"
#include "platform/fs/small_file.h"
#include "platform/fs/write_seam.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using platform::FailureKind;
using platform::FailureSubject;
namespace fs = platform::fs;

namespace {

// The byte count is checked as well as the open, so a short write fails too; the QFile destructor
// closes and flushes the file before the caller goes on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Each row makes one call fail and names the kind, path and subject it must report. The rows run
// in order on one shared folder, so none may change what a later one relies on.
TEST(Failure, TheFileLayerGivesTheKindAndTheFileOfEachFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    const QString folder = dir.filePath(QStringLiteral("sub"));
    const QString missing = dir.filePath(QStringLiteral("none/b.txt"));
    const QString link = dir.filePath(QStringLiteral("link"));
    // The 100 bytes serve several rows: they exceed the bound of 10, they are no archive, and the
    // size is checked again at the end.
    ASSERT_TRUE(writeFile(file, QByteArray(100, 'x')));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QFile::link(file, link));
    const struct
    {
        const char *what;
        std::function<bool(QString *)> step;
        FailureKind kind;
        QString file;
        FailureSubject subject;
    } cases[] = {
        {"a whole-file write into a missing folder",
         [&](QString *e) { return fs::atomicWriteFile(missing, "x", e); }, FailureKind::NotFound,
         missing, FailureSubject::File},
        {"a copy of a folder", [&](QString *e) { return fs::copyFile(folder, file, e); },
         FailureKind::NotRegularFile, folder, FailureSubject::File},
        {"a copy through a link that is refused",
         [&](QString *e) {
             // The link leads to a regular file that would copy well, so Refuse alone makes this
             // fail; the failure names the link, not what it leads to.
             return fs::copyFile(link, dir.filePath(QStringLiteral("c")), e,
                                 fs::SourceLinks::Refuse);
         },
         FailureKind::Link, link, FailureSubject::File},
        {"a folder where a file stands", [&](QString *e) { return fs::makeFolder(file, e); },
         FailureKind::NotRegularFile, file, FailureSubject::Folder},
        {"a folder whose parent is missing",
         [&](QString *e) { return fs::makeFolder(dir.filePath(QStringLiteral("x/y")), e); },
         FailureKind::NotFound, dir.filePath(QStringLiteral("x/y")), FailureSubject::Folder},
        {"a small file over its bound",
         [&](QString *e) { return fs::readSmallFile(file, 10, nullptr, e).has_value(); },
         FailureKind::TooLarge, file, FailureSubject::File},
        {"a write the disk refuses",
         [&](QString *e) {
             // The hook answers true to let a step go on, so only the Write step is refused here.
             fs::setWriteFaultHook([](fs::WriteStep s) { return s != fs::WriteStep::Write; });
             const bool ok = fs::atomicWriteFile(file, "y", e);
             // The hook outlasts the call, so it is cleared before the result is returned; left
             // set, it would refuse later writes as well.
             fs::setWriteFaultHook({});
             return ok;
         },
         FailureKind::IoError, file, FailureSubject::File},
        {"an archive that is not one",
         [&](QString *e) {
             platform::archive::Archiver a;
             a.setFileName(file);
             return a.openForReading(e);
         },
         FailureKind::Damaged, file, FailureSubject::File},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(c.step(&error));
        // Read straight after the step, before another call of the file layer can record a failure
        // of its own.
        const platform::Failure &f = fs::lastFailure();
        EXPECT_EQ(f.kind, c.kind) << error.toStdString();
        EXPECT_EQ(f.file, c.file);
        EXPECT_EQ(f.subject, c.subject);
        EXPECT_EQ(error, f.logText()) << "the error text is the log's line";
        EXPECT_TRUE(error.contains(c.file)) << error.toStdString();
    }
    // Three rows aimed at this file: the copy of a folder onto it, the folder to be made in its
    // place, and the refused write.
    EXPECT_EQ(QFile(file).size(), 100) << "the refused write left the file as it was";
}
