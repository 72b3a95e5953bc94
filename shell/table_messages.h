#pragma once

#include "platform/dbase/cursor.h"
#include "platform/fs/failure.h"
#include "shell/own_text.h"

#include <QString>

#include <initializer_list>

/// A failure as a user meets it, in the language of the settings: what happened to which file,
/// folder or table, from its kind alone (the system's text stays in the logs). databaseFolder
/// names the folder where a table was not found (else the table's own folder is named).
QString failureMessage(const platform::Failure &failure, const QString &databaseFolder = QString());

/// The same in the language of a language byte (1 Spanish, 2 English, else Portuguese).
QString failureMessageIn(const platform::Failure &failure, uint8_t language,
                         const QString &databaseFolder = QString());

/// The form a log keeps of a failure: its Portuguese wording by its kind, then the file and
/// the system's or the engine's own text in brackets.
QString failureLogText(const platform::Failure &failure, const QString &databaseFolder = QString());

/// A failure of the table engine as failureMessage tells it (file: the table's file name; folder:
/// the database folder). engineText is kept for callers that log it and is never shown.
inline QString tableMessage(platform::dbase::DbaseErrorKind kind, const QString &file,
                            const QString &folder, const QString &engineText)
{
    return failureMessage({kind, file, engineText, platform::FailureSubject::Table}, folder);
}

/// The last error of cursor as tableMessage tells it; empty when the cursor has none (a search
/// that found nothing), as lastError() is.
inline QString tableMessage(const platform::dbase::Cursor &cursor)
{
    if (cursor.lastError().isEmpty())
        return QString();
    return failureMessage(cursor.lastFailure(), cursor.databaseFolder());
}

/// The first of cursors whose table was opened read-only, worded by its kind as tableMessage
/// tells it; empty when each can be written. Asked before a step copies or deletes anything.
inline QString readOnlyTableMessage(std::initializer_list<const platform::dbase::Cursor *> cursors)
{
    for (const platform::dbase::Cursor *cursor : cursors) {
        if (cursor->readOnly())
            return failureMessage(
                {platform::FailureKind::ReadOnly, cursor->schema().fileName,
                 cursor->schema().fileName + QStringLiteral(": the table is read-only"),
                 platform::FailureSubject::Table},
                cursor->databaseFolder());
    }
    return QString();
}

/// The last failure of platform/fs, archive or image on this thread, as a user meets it.
QString lastFailureMessage();

/// The form a log keeps of a reason told to the user: the failure failureMessage worded last on
/// this thread, where error holds its wording, becomes its failureLogText (the Portuguese
/// wording, then the file and the system's words), and the last own reason (ownReason) its
/// Portuguese. Anything else stays as it is.
QString reasonForLog(const QString &error);

/// Whether error carries the system's text of the failure the platform recorded last on this
/// thread (call platform::fs::clearLastFailure() before the step).
inline bool carriesRecordedFailure(const QString &error)
{
    const platform::Failure &failure = platform::fs::lastFailure();
    return !failure.detail.isEmpty() && error.contains(failure.detail);
}

/// error as the user reads it: one that carries the system's text of the failure the platform
/// recorded is that failure worded from its kind, in the language of the settings; any other
/// stays as it is.
inline QString wordedReason(const QString &error)
{
    return carriesRecordedFailure(error) ? failureMessage(platform::fs::lastFailure()) : error;
}

/// The same reason for the log, in Portuguese: the recorded failure's failureLogText, any other
/// as reasonForLog keeps it.
inline QString loggedReason(const QString &error)
{
    return carriesRecordedFailure(error) ? failureLogText(platform::fs::lastFailure())
                                         : reasonForLog(error);
}

/// An own line whose last argument is the reason of a failure that error tells: an error that
/// carries the system's text of the failure the platform recorded (call
/// platform::fs::clearLastFailure() before the step) is worded for the user and its detail goes
/// to the log; any other reason is shown as it is and logged as reasonForLog keeps it.
template<typename... Args>
OwnLine ownFailureLine(OwnTextId id, const QString &error, const Args &...args)
{
    return {ownText(id).arg(args..., wordedReason(error)),
            QString::fromUtf16(ownTextRow(id).portuguese).arg(args..., loggedReason(error))};
}
