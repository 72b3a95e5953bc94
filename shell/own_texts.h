#pragma once

// The ids of the program's own texts: those the three text tables do not hold. Their Portuguese,
// Spanish and English stand side by side in shell/own_texts.cpp, one row an id.

#include "platform/fs/failure.h"

enum class OwnTextId {
    // How a failure is told: a block per subject (file, folder, table), the kinds in the order
    // of platform::FailureKind.
    FailureFileOther,
    FailureFileNotFound,
    FailureFileNoRoom,
    FailureFileReadOnly,
    FailureFileOpenElsewhere,
    FailureFileBeingRemade,
    FailureFileIoError,
    FailureFileNotRegularFile,
    FailureFileLink,
    FailureFileTooLarge,
    FailureFileDamaged,
    FailureFolderOther,
    FailureFolderNotFound,
    FailureFolderNoRoom,
    FailureFolderReadOnly,
    FailureFolderOpenElsewhere,
    FailureFolderBeingRemade,
    FailureFolderIoError,
    FailureFolderNotRegularFile,
    FailureFolderLink,
    FailureFolderTooLarge,
    FailureFolderDamaged,
    FailureTableOther,
    FailureTableNotFound,
    FailureTableNoRoom,
    FailureTableReadOnly,
    FailureTableOpenElsewhere,
    FailureTableBeingRemade,
    FailureTableIoError,
    FailureTableNotRegularFile,
    FailureTableLink,
    FailureTableTooLarge,
    FailureTableDamaged,
    UnnamedFile, ///< stands for the file when a failure names none
    // Texts of the store, the exams, the reports and the exchange.
    StretchesNotCopied,
    NotExamFolderNameIn,
    NotRegularNotCopied,
    NoOutboxForStation,
    LinkInBackup,
    CopyNotRenamed,
    NoBackupFolder,
    BackupFolderMissing,
    BackupIsDatabase,
    FolderNotListed,
    LinksInBackup,
    NoPacker,
    ConversionResumed,
    ConversionSetAside,
    ConversionStartedElsewhere,
    TablesNotRemade,
    NothingDeleted,
    ListsNotRebuiltKept,
    ListsNotRebuilt,
    ExamNoLongerInTable,
    QrsFilterNoCoefficients,
    NoReportFileNamed,
    NoOutboxFolderForExam,
    NoExamRowWithId,
    ImplantDateNotStored,
    NoFreeReportName,
    ExamKeyNotFolderName,
    NoReportFileName,
    CardWindowMissing,
    LogNotWritten,
    NoRowOfExam,
    ExamNotPackedWhy,
    NotExamFolderName,
    NotOutboxFolderName,
    ExamStateNotWrittenWhy,
    PackageNotPublishedWhy,
    FolderNotFound,
    NotPackageBeingMade,
    ExamStateNotWritten,
    ExamNotPacked,
    PackageNotPublished,
    ExamNotCopiedToOutbox,
    NotAFolder,
    NotRegistered,
    // Texts of the start, the printing, the lists, the settings windows.
    DataRootCharacter,
    ReadOnlyData,
    NoPrinter,
    PrinterCannotStart,
    PrintFileNotCreated,
    PrinterCannotStartPage,
    PrinterNoDocument,
    PrinterCannotFinish,
    PrintFolderMissing,
    PageNotDrawn,
    PrintFailed,
    ExamListNotCreated,
    RebuildNoRoom,
    CouldNotSave,
    ConversionNotFinished,
    ListFileTooLarge,
    AboutLine,
    LogoNameReserved,
    LogoNotCopied,
    LogoPathNotStorable,
    LogoNameRefused,
    ConfirmRemoveUser,
    LastAdministrator,
    SimulatorSynthetic,
    SimulatorRecorded,
    CannotBeRead,
    ReportFileOfAnotherExam,
    PatientRemovedDuringImport,
    NoDate,
    KeyOfAnotherPatient,
    ExamFilesLeftToRegistration,
    ExamRemovedDuringImport,
    PackageNotOpenedForFreeReport,
    RtfNotRtf,
    RtfTooLarge,
    RtfTooManyParagraphs,
    RtfParagraphTooLong,
    RtfDroppedPictures,
    RtfDroppedHeaders,
    RtfDroppedNested,
    ListAnd,
    RtfDroppedNotice,
    Count
};

/// One row of the catalogue: an id and its three wordings (UTF-16, with %1... placeholders).
struct OwnTextRow
{
    OwnTextId id;
    const char16_t *portuguese;
    const char16_t *spanish;
    const char16_t *english;
};

/// The row of id.
const OwnTextRow &ownTextRow(OwnTextId id);

/// The failure id of a failure kind told of a subject.
OwnTextId failureTextId(platform::FailureSubject subject, platform::FailureKind kind);
