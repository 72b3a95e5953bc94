#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The checks of the system settings dialog's OK, on the texts as they stand in its fields.
namespace shell {

enum class SystemField { DatabaseDir, BackupDir, ExamDir, StationName };

struct SystemFieldTexts
{
    bool network = false; // "em outro computador (operação em rede)"
    bool backup = false; // a backup moment is chosen
    QString databaseDir;
    QString backupDir;
    QString examDir;
    QString stationName;
};

struct SystemCheckFailure
{
    int text; // the message's text number
    SystemField field; // the field that gets the focus
};

/// False for an empty folder, one holding * ? " < > | or a character Windows-1252 lacks.
bool isWellFormedFolder(const QString &folder);

/// True when the two folders name the same place: letter case ignored, trailing separators
/// dropped, "." and ".." resolved.
bool sameFolder(const QString &a, const QString &b);

/// The first failed check in their order, or nothing when all pass: malformed database (58),
/// backup with backup on (58) and exam folders (58); under network operation the database
/// folder in the fallback store (60); with backup on the backup folder in the fallback store or
/// in the database folder (321); the exam folder in the fallback store under network operation
/// or in the recordings folder (432); an empty acronym or one holding * ? " < > | (530); one
/// holding a character outside 33 to 127, "/", "\", ":" or ending in "." (620).
std::optional<SystemCheckFailure> checkSystemFields(const SystemFieldTexts &fields);

/// Whether a station with this acronym, in network operation or with this telemedicine mode,
/// may share its acronym with another one: the acronym is the one every installation starts
/// with ("LOCAL001", letter case ignored) and network operation or telemedicine (any mode but
/// TelemedOffValue) is on. Two such stations can give one exam key to two patients' exams; it is
/// told, never refused.
bool mayShareDefaultAcronym(const QString &acronym, bool network, uint8_t telemedMode);

/// The notice that each station needs its own acronym, in the language of a language byte (1
/// Spanish, 2 English, else Portuguese).
QString sharedAcronymNotice(uint8_t language);

} // namespace shell
