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
    if (failure.subject == FailureSubject::Table && failure.kind == FailureKind::NotFound) {
        const QString folder
            = databaseFolder.isEmpty() ? QFileInfo(failure.file).absolutePath() : databaseFolder;
        return text.arg(QFileInfo(file).fileName(), folder);
    }
    return text.arg(file);
}

QString failureMessage(const platform::Failure &failure, const QString &databaseFolder)
{
    return failureMessageIn(failure, ConfigRecord.Language, databaseFolder);
}

QString lastFailureMessage()
{
    return failureMessage(platform::fs::lastFailure());
}
