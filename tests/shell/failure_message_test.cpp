// How failures and the program's own texts reach a user: every failure kind of every subject
// worded in the three languages without the system's text, and every catalogue row complete.
#include "shell/own_text.h"
#include "shell/own_texts.h"
#include "shell/table_messages.h"

#include <QRegularExpression>
#include <QSet>

#include <cerrno>

#include <gtest/gtest.h>

using platform::Failure;
using platform::FailureKind;
using platform::FailureSubject;

namespace {

// The %n placeholders of a text, as a set.
QSet<QString> placeholders(const QString &text)
{
    // A set ignores order and repetition, so a translation may move its placeholders around but
    // may not drop or add one.
    QSet<QString> out;
    static const QRegularExpression pattern(QStringLiteral("%[0-9]+"));
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        out.insert(it.next().captured());
    return out;
}

} // namespace

TEST(FailureMessage, EveryKindOfEverySubjectIsWordedInEachLanguageWithoutTheSystemText)
{
    // A marker text for the system's detail. If it turned up in a message, the user would be shown
    // words that are not in the chosen language.
    const QString detail = QStringLiteral("No space left on device (a system text)");
    const QString file = QStringLiteral("/dados/Pacientes.dbf");
    for (int language = 0; language < 3; ++language) {
        for (const FailureSubject subject :
             {FailureSubject::File, FailureSubject::Folder, FailureSubject::Table}) {
            // Starts empty for each language and subject, so two kinds must differ within one
            // subject, while different subjects may share a wording.
            QSet<QString> seen;
            for (int k = 0; k < platform::FailureKindCount; ++k) {
                const Failure failure {FailureKind(k), file, detail, subject};
                const QString text
                    = failureMessageIn(failure, uint8_t(language), QStringLiteral("/dados"));
                SCOPED_TRACE(testing::Message()
                             << "language " << language << " subject " << int(subject) << " kind "
                             << k << ": " << text.toStdString());
                EXPECT_FALSE(text.contains(detail));
                EXPECT_FALSE(text.contains(u'%')) << "every placeholder filled";
                // A table is looked for by its file name alone, whereas a file or folder must
                // appear with its full path.
                const bool namesIt = subject == FailureSubject::Table
                    ? text.contains(QStringLiteral("Pacientes.dbf"))
                    : text.contains(file);
                EXPECT_TRUE(namesIt) << "the message names what failed";
                // This kind is left out of the uniqueness check, so its text may match that of
                // another kind. The checks above still apply to it.
                if (FailureKind(k) != FailureKind::BeingRemade) {
                    EXPECT_FALSE(seen.contains(text)) << "each kind says something of its own";
                    seen.insert(text);
                }
            }
        }
    }
}

TEST(FailureMessage, ATableNotFoundNamesTheDatabaseFolderAndAFailureWithoutAFileSaysSo)
{
    const Failure missing {FailureKind::NotFound, QStringLiteral("Exames.dbf"), QString(),
                           FailureSubject::Table};
    // The folder in the sentence is the third argument, not part of the failure, which holds only
    // the table's name.
    EXPECT_EQ(failureMessageIn(missing, 1, QStringLiteral("/red/DADOS")),
              QStringLiteral("No se encontró la tabla Exames.dbf en la carpeta de la base de "
                             "datos /red/DADOS."));
    // An empty path must not leave a gap in the sentence, so "(unnamed)" takes its place. The
    // detail "ENOSPC" stays out of the text.
    const Failure unnamed {FailureKind::NoRoom, QString(), QStringLiteral("ENOSPC")};
    EXPECT_EQ(failureMessageIn(unnamed, 2, QString()),
              QStringLiteral("There is not enough free disk space to write the file (unnamed)."));
}

TEST(FailureMessage, TheErrnoValuesAClinicMeetsHaveTheirKinds)
{
    // Several errno values share a kind because the user can do the same about them: a full disk
    // and an exhausted quota are both NoRoom. EINVAL stands for the values without a kind of their
    // own.
    const struct
    {
        int error;
        FailureKind kind;
    } cases[] = {
        {ENOENT, FailureKind::NotFound},       {ENOTDIR, FailureKind::NotFound},
        {ENOSPC, FailureKind::NoRoom},         {EDQUOT, FailureKind::NoRoom},
        {EROFS, FailureKind::ReadOnly},        {EACCES, FailureKind::ReadOnly},
        {EPERM, FailureKind::ReadOnly},        {EBUSY, FailureKind::OpenElsewhere},
        {EAGAIN, FailureKind::OpenElsewhere},  {EIO, FailureKind::IoError},
        {ESTALE, FailureKind::IoError},        {EHOSTDOWN, FailureKind::IoError},
        {EISDIR, FailureKind::NotRegularFile}, {ELOOP, FailureKind::Link},
        {EINVAL, FailureKind::Other},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform::failureKindOfErrno(c.error), c.kind) << c.error;
        // The failure built from the same errno must agree with the direct mapping, and its log
        // text begins with the path and a colon.
        const Failure f = platform::failureFromErrno(QStringLiteral("/x"), c.error);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_TRUE(f.logText().startsWith(QStringLiteral("/x: "))) << "the log keeps the detail";
    }
}

TEST(OwnTexts, EveryIdHasItsThreeTextsWithTheSamePlaceholders)
{
    for (int i = 0; i < int(OwnTextId::Count); ++i) {
        const OwnTextRow &row = ownTextRow(OwnTextId(i));
        // A row has to stand at the index of its own id. The ASSERT stops at the first row out of
        // place, since each later row would probably be reported as well.
        ASSERT_EQ(int(row.id), i);
        const QString pt = QString::fromUtf16(row.portuguese);
        const QString es = QString::fromUtf16(row.spanish);
        const QString en = QString::fromUtf16(row.english);
        SCOPED_TRACE(pt.toStdString());
        EXPECT_FALSE(pt.trimmed().isEmpty());
        EXPECT_FALSE(es.trimmed().isEmpty());
        EXPECT_FALSE(en.trimmed().isEmpty());
        EXPECT_EQ(placeholders(es), placeholders(pt));
        EXPECT_EQ(placeholders(en), placeholders(pt));
        // Only the Spanish text is required to differ from the Portuguese. The English one is held
        // to being filled in and having the same placeholders.
        EXPECT_NE(es, pt) << "translated";
        EXPECT_EQ(ownTextIn(OwnTextId(i), 1), es);
        EXPECT_EQ(ownTextIn(OwnTextId(i), 2), en);
        // 7 stands for a language byte outside the known ones, and the fallback matches how the
        // settings choose their text table.
        EXPECT_EQ(ownTextIn(OwnTextId(i), 7), pt) << "any other byte is Portuguese";
    }
}

TEST(OwnTexts, ALineIsShownInTheChosenLanguageAndLoggedInPortuguese)
{
    const uint8_t language = ConfigRecord.Language;
    ConfigRecord.Language = 2;
    // Both texts are fixed when the line is built. The language is put back before the checks, and
    // the shown text must still be the English one.
    const OwnLine line = ownLine(OwnTextId::ExamNotPacked, QStringLiteral("X1"));
    ConfigRecord.Language = language;
    EXPECT_EQ(line.shown, QStringLiteral("Exam X1 not packed"));
    EXPECT_EQ(line.logged, QStringLiteral("Exame X1 não empacotado"));
}
