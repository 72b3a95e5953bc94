#pragma once

// A fixture station for the store's writers: a fresh data root with its folders, the settings
// of a new installation, the four tables in DADOS, the main window's three table components as
// the patients page links them, an exam header of MARIA SILVA ready to store, message boxes
// recorded instead of shown, and the program's writer hooks.
#include "platform/bytes/cp1252.h"
#include "platform/dbase/cursor.h"
#include "store/writer_hooks.h"
#include "tests/support/forms/forms_support.h"
#include "tests/support/test_support.h"

#include <QString>
#include <QStringList>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

struct ShownMessage
{
    QString text;
    QString caption;
};

/// Chosen columns (numbers, "0,1,9") of every row as python3-dbfread reads the table, "|"
/// between them; one line saying why when python3 fails.
QStringList dbfreadDump(const QString &path, const char *columns);

class WriterFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// A place of the data root (EXAMES, ENTRADA, ...).
    QString place(const char *folder) const;
    /// Points a ConfigRecord folder field at path.
    template<std::size_t N>
    static void setFolder(char (&field)[N], const QString &path);

    /// All live rows of a table as maps column -> text, in file order.
    std::vector<std::map<QString, QString>> rows(const char *fileName);
    int rowCount(const char *fileName) { return int(rows(fileName).size()); }

    /// Fills the sample ring with a pattern of its own (seed) and sets the write index.
    static void fillRing(int seed, int writeIndex);

    /// Lines of a log of the data root.
    QStringList logLines(const char *name) const;

    /// The main window's patients, exams and stretches components opened again on this data
    /// root's tables.
    void openMainFormTables();

    /// The stretch files ("Arquivo", in file order) that tables made again from this root's
    /// exam store into folder (not the station's) list; nullopt, with error, when that failed.
    std::optional<QStringList> rebuiltStretchFiles(const QString &folder, QString *error);

    testsupport::TempRoot root;
    std::unique_ptr<testsupport::Forms> forms; ///< the program's windows, made in SetUp
    platform::dbase::Cursor tbPacientes, tbExames, tbTrechos;
    store::StoreTables tables {tbPacientes, tbExames, tbTrechos};
    store::WriterHooks hooks;
    std::vector<ShownMessage> messages;
    int noticeShows = 0;
    int noticeHides = 0;
    std::vector<int> progress;

    static constexpr const char *IdExame = "240102101530LOCAL001";
};

template<std::size_t N>
void WriterFixture::setFolder(char (&field)[N], const QString &path)
{
    const QByteArray bytes = platform::bytes::toCp1252(path);
    ASSERT_LT(std::size_t(bytes.size()), N);
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), std::size_t(bytes.size()));
}
