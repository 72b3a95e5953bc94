/*
 * Words a platform failure for the user and, in Portuguese, for the log. failureMessage stores
 * both wordings per thread; reasonForLog later looks for the shown one inside an error text and
 * puts the logged one in its place. It therefore has to run on the same thread, before another
 * failure is worded there.
 */
#include "shell/table_messages.h"

#include <QFileInfo>

QString failureMessageIn(const platform::Failure &failure, uint8_t language,
                         const QString &databaseFolder)
{
    using platform::FailureKind;
    using platform::FailureSubject;
    const QString text = ownTextIn(failureTextId(failure.subject, failure.kind), language);
    const QString file
        = failure.file.isEmpty() ? ownTextIn(OwnTextId::UnnamedFile, language) : failure.file;
    // A missing table's text takes two arguments, name and folder; the other texts take the file
    // alone.
    if (failure.subject == FailureSubject::Table && failure.kind == FailureKind::NotFound) {
        const QString folder
            = databaseFolder.isEmpty() ? QFileInfo(failure.file).absolutePath() : databaseFolder;
        return text.arg(QFileInfo(file).fileName(), folder);
    }
    return text.arg(file);
}

namespace {

// The last failure worded for the user on this thread: its wording and its log text.
struct WordedFailure
{
    QString shown;
    QString logged;
};

WordedFailure &lastWorded()
{
    thread_local WordedFailure worded;
    return worded;
}

} // namespace

QString failureLogText(const platform::Failure &failure, const QString &databaseFolder)
{
    const QString logged = failure.logText();
    // Language byte 0 selects Portuguese, whatever the station shows.
    const QString worded = failureMessageIn(failure, 0, databaseFolder);
    return logged.isEmpty() ? worded : QStringLiteral("%1 (%2)").arg(worded, logged);
}

QString failureMessage(const platform::Failure &failure, const QString &databaseFolder)
{
    QString shown = failureMessageIn(failure, ConfigRecord.Language, databaseFolder);
    lastWorded() = {shown, failureLogText(failure, databaseFolder)};
    return shown;
}

QString reasonForLog(const QString &error)
{
    QString logged = error;
    const OwnLine &own = lastOwnReason();
    // The emptiness tests matter: QString::replace with an empty search text would insert the
    // replacement around each character.
    if (!own.shown.isEmpty() && own.shown != own.logged)
        logged.replace(own.shown, own.logged);
    const WordedFailure &worded = lastWorded();
    if (!worded.shown.isEmpty())
        logged.replace(worded.shown, worded.logged);
    return logged;
}

QString lastFailureMessage()
{
    return failureMessage(platform::fs::lastFailure());
}
