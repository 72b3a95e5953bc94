#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace testsupport {

/// A fresh data root for one test: sets TALMO_ROOT to an empty temporary folder and puts the
/// previous value back when it goes. The folder is kept when TALMO_TEST_KEEP names a folder
/// (it is then copied there for inspection).
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    QString path() const { return m_dir.path(); }
    /// path()/name.
    QString file(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

/// While it stands, a process of the superuser acts as another account ("nobody"), for whom
/// permissions decide as for any user; back() or its end returns to the superuser. Any other
/// process stays as it is (switched() false).
class OtherAccount
{
public:
    OtherAccount();
    ~OtherAccount();
    OtherAccount(const OtherAccount &) = delete;
    OtherAccount &operator=(const OtherAccount &) = delete;

    bool switched() const { return m_switched; }
    /// Back to the superuser before the end; false when that failed (a test failure is added).
    bool back();

private:
    bool m_switched = false;
};

/// A folder of ../shared (the physionet records, for example).
QString sharedPath(const QString &relative);

/// A file under tests/data of the source tree.
QString testDataPath(const QString &relative);

/// Writes bytes to path (creating it); false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);

/// Reads a file whole (empty when missing).
QByteArray readFile(const QString &path);

/// A readable hex diff of two byte strings: offset, expected and actual around each difference
/// (at most maxDiffs runs). Empty when equal.
std::string hexDiff(const QByteArray &expected, const QByteArray &actual, int maxDiffs = 8);

} // namespace testsupport
