/*
 * Gives tests their surroundings: a data root and an account that are put back when their objects
 * go, paths to test data, whole-file reading and writing, and a hex comparison. The two guard
 * objects change state of the whole process (environment, effective user), so nested ones must end
 * in reverse order.
 */
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

#include <gtest/gtest.h>
#include <unistd.h>

namespace testsupport {

OtherAccount::OtherAccount()
    : m_switched(::geteuid() == 0 && ::seteuid(65534) == 0)
{ }

OtherAccount::~OtherAccount()
{
    back();
}

bool OtherAccount::back()
{
    if (!m_switched)
        return true;
    // After a failure m_switched stays true, so a later call, or the destructor, tries again.
    m_switched = ::seteuid(0) != 0;
    if (m_switched)
        ADD_FAILURE() << "the account was not put back";
    return !m_switched;
}

TempRoot::TempRoot()
    : m_previous(qgetenv("TALMO_ROOT"))
{
    qputenv("TALMO_ROOT", QFile::encodeName(m_dir.path()));
}

TempRoot::~TempRoot()
{
    const QString keep = qEnvironmentVariable("TALMO_TEST_KEEP");
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        // Runs before m_dir is destroyed, while the folder still exists. The "/." copies its
        // contents, hidden files included, so several roots kept in one run merge in the same
        // folder.
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), m_dir.path() + "/.", keep});
    }
    // Null means the variable was not set, which differs from set but empty.
    if (m_previous.isNull())
        qunsetenv("TALMO_ROOT");
    else
        qputenv("TALMO_ROOT", m_previous);
}

QString TempRoot::file(const QString &name) const
{
    return m_dir.filePath(name);
}

QString sharedPath(const QString &relative)
{
    QString base = qEnvironmentVariable("TALMO_SHARED_DIR");
    // The fallback is relative to the working directory.
    if (base.isEmpty())
        base = QStringLiteral("../shared");
    return QDir(base).filePath(relative);
}

QString testDataPath(const QString &relative)
{
    return QDir(qEnvironmentVariable("TALMO_SOURCE_DIR"))
        .filePath(QStringLiteral("tests/data/") + relative);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one give the same result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string hexDiff(const QByteArray &expected, const QByteArray &actual, int maxDiffs)
{
    std::string out;
    if (expected.size() != actual.size())
        out += "sizes differ: expected " + std::to_string(expected.size()) + ", actual "
            + std::to_string(actual.size()) + "\n";
    // Only the common length is compared byte by byte; a longer tail shows up just in the sizes
    // line.
    const qsizetype n = std::min(expected.size(), actual.size());
    int runs = 0;
    for (qsizetype i = 0; i < n && runs < maxDiffs; ++i) {
        if (expected[i] == actual[i])
            continue;
        const qsizetype from = i - (i % 16);
        char line[160];
        std::string e, a;
        for (qsizetype j = from; j < std::min(from + 16, n); ++j) {
            std::snprintf(line, sizeof line, "%02x ", uint8_t(expected[j]));
            e += line;
            std::snprintf(line, sizeof line, "%02x ", uint8_t(actual[j]));
            a += line;
        }
        std::snprintf(line, sizeof line, "at 0x%06llx (%lld):\n", (long long)from, (long long)i);
        out += line;
        out += "  expected " + e + "\n  actual   " + a + "\n";
        // Goes on with the next row, so a row of 16 is printed once however many bytes differ in
        // it: a difference at 19 prints 16 to 31 and the search resumes at 32.
        i = from + 15;
        ++runs;
    }
    return out;
}

} // namespace testsupport
