#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The settings record of the station and its file "TALMO.DAT" in the CONFIG folder: 5463 bytes,
// no header, no checksum, no gaps; the in-memory layout is the file layout. Texts are
// NUL-terminated Windows-1252 (a field of n bytes holds at most n-1 characters); choices are
// list positions (255 = no selection). Folder fields hold host paths as Windows-1252 bytes.
// Everything here belongs to the user-interface thread.

struct TConfigRecord
{
    char VersionText[10]; // "V6.5" after every load
    char TradeName[41]; // clinic trade name
    char CompanyName[81]; // clinic company name
    char Address[81]; // clinic address
    uint8_t ReportColour; // 0 coloured, 1 black and white
    uint8_t FormatByte; // always 85 ('U')
    uint8_t WindowType; // file: start type 0/1; memory: live type 0, 1, 2
    char MarkTexts[12][26]; // texts of the marks F1..F12
    char LeadLabels[12][4]; // I, II, III, aVR, aVL, aVF, V1..V6
    uint8_t MeasureGrid; // 0 no, 1 yes
    uint8_t Background; // 0 navy, 1 black, 2 white
    uint8_t PrintGrid; // 0 none, 1 dot grid, 2 stored bitmap
    uint8_t RecordingStart; // 0 records at once, 1 starts paused
    char IdentLabels[3][16]; // labels of Ident1..Ident3; empty = not used
    char Version5StretchDir[600]; // version-5 stretch folder for the conversion
    char DatabaseDir[600]; // folder of the dBASE tables
    uint8_t NetworkMode; // 0 local store, 1 network operation
    char LegacyStation[6]; // older station text; read only as a fallback, never written
    char BackupDir[600]; // session backup destination
    uint8_t BackupMoment; // 0 no, 1 at session start, 2 at session end
    uint8_t Language; // 1 Spanish, 2 English, other Portuguese
    char LogoPath[600]; // clinic logo picture; empty = none
    uint8_t ScreenGrid; // 0 no, 1 yes
    uint8_t MainsFrequency; // 0 60 Hz, 1 50 Hz
    char ExamDir[600]; // exam store (may be a network folder)
    char InboxDir[600]; // telemedicine inbox
    char OutboxDir[600]; // telemedicine outbox
    uint8_t TelemedMode; // exchange role; 0x55 = telemedicine off
    uint8_t ReportingCentre; // 1 = reports exams captured elsewhere
    uint8_t LoginRequired; // 1 = users log in
    char StationName[9]; // site acronym; suffix of every new IdExame
    uint8_t WindowEnvelope; // 1 = identification placed for a window envelope
    uint8_t Letterhead; // 1 = letterhead paper
    uint8_t AlertSound; // 0 no, 1 always
    uint8_t DrBeforeReferrer; // 0 "Dr" before the referrer, 1 not
    uint8_t LogoutTime; // 0 at once, 1 10 min, 2 30 min, 3 1 h, 4 2 h, 5 never
    uint8_t Reserved600[600]; // carried through unchanged
    uint8_t MailSenderEnabled; // 1 = start the e-mail senders
    uint8_t ExamNumberLocked; // 1 = the exam number may not be edited
    uint8_t Reserved; // carried through unchanged
    uint8_t WebShare; // 1 = per-station sub-folder of the outbox
    uint8_t Reserved2[2]; // carried through unchanged
    uint8_t NetworkImport; // 1 = this computer imports the inbox for the network
};

inline constexpr std::size_t ConfigRecordSize = 5463;

static_assert(sizeof(TConfigRecord) == ConfigRecordSize);
static_assert(alignof(TConfigRecord) == 1);
static_assert(offsetof(TConfigRecord, VersionText) == 0);
static_assert(offsetof(TConfigRecord, TradeName) == 10);
static_assert(offsetof(TConfigRecord, CompanyName) == 51);
static_assert(offsetof(TConfigRecord, Address) == 132);
static_assert(offsetof(TConfigRecord, ReportColour) == 213);
static_assert(offsetof(TConfigRecord, FormatByte) == 214);
static_assert(offsetof(TConfigRecord, WindowType) == 215);
static_assert(offsetof(TConfigRecord, MarkTexts) == 216);
static_assert(offsetof(TConfigRecord, LeadLabels) == 528);
static_assert(offsetof(TConfigRecord, MeasureGrid) == 576);
static_assert(offsetof(TConfigRecord, Background) == 577);
static_assert(offsetof(TConfigRecord, PrintGrid) == 578);
static_assert(offsetof(TConfigRecord, RecordingStart) == 579);
static_assert(offsetof(TConfigRecord, IdentLabels) == 580);
static_assert(offsetof(TConfigRecord, Version5StretchDir) == 628);
static_assert(offsetof(TConfigRecord, DatabaseDir) == 1228);
static_assert(offsetof(TConfigRecord, NetworkMode) == 1828);
static_assert(offsetof(TConfigRecord, LegacyStation) == 1829);
static_assert(offsetof(TConfigRecord, BackupDir) == 1835);
static_assert(offsetof(TConfigRecord, BackupMoment) == 2435);
static_assert(offsetof(TConfigRecord, Language) == 2436);
static_assert(offsetof(TConfigRecord, LogoPath) == 2437);
static_assert(offsetof(TConfigRecord, ScreenGrid) == 3037);
static_assert(offsetof(TConfigRecord, MainsFrequency) == 3038);
static_assert(offsetof(TConfigRecord, ExamDir) == 3039);
static_assert(offsetof(TConfigRecord, InboxDir) == 3639);
static_assert(offsetof(TConfigRecord, OutboxDir) == 4239);
static_assert(offsetof(TConfigRecord, TelemedMode) == 4839);
static_assert(offsetof(TConfigRecord, ReportingCentre) == 4840);
static_assert(offsetof(TConfigRecord, LoginRequired) == 4841);
static_assert(offsetof(TConfigRecord, StationName) == 4842);
static_assert(offsetof(TConfigRecord, WindowEnvelope) == 4851);
static_assert(offsetof(TConfigRecord, Letterhead) == 4852);
static_assert(offsetof(TConfigRecord, AlertSound) == 4853);
static_assert(offsetof(TConfigRecord, DrBeforeReferrer) == 4854);
static_assert(offsetof(TConfigRecord, LogoutTime) == 4855);
static_assert(offsetof(TConfigRecord, Reserved600) == 4856);
static_assert(offsetof(TConfigRecord, MailSenderEnabled) == 5456);
static_assert(offsetof(TConfigRecord, ExamNumberLocked) == 5457);
static_assert(offsetof(TConfigRecord, Reserved) == 5458);
static_assert(offsetof(TConfigRecord, WebShare) == 5459);
static_assert(offsetof(TConfigRecord, Reserved2) == 5460);
static_assert(offsetof(TConfigRecord, NetworkImport) == 5462);

inline constexpr uint8_t TelemedOffValue = 0x55;
inline constexpr uint8_t FormatByteValue = 85;
inline constexpr const char *ConfigVersionText = "V6.5";
inline constexpr const char *DefaultStationName = "LOCAL001";
inline constexpr const char *ConfigFileName = "TALMO.DAT";
inline constexpr const char *LastExamNumberFileName = "SANEXAME.TXT";

/// The settings of the station, zeroed at start and filled by LoadConfigRecord.
extern TConfigRecord ConfigRecord;

/// Monitoring window type for the start (0 separate, 1 simultaneous); every save copies it
/// into ConfigRecord.WindowType, which the monitoring window meanwhile uses as its live type.
extern uint8_t StartWindowType;

/// The last exam number: 10 characters and a terminator; "SANEXAME.TXT" holds its first 10 bytes.
extern char LastExamNumber[11];

/// Copies ConfigRecord.LeadLabels into the exam header; the store passes its copier in, since
/// the header lives in a layer above this one.
using LeadLabelCopier = void (*)();

/// Loads the settings at start, from a zeroed record: defaults (lead labels, folders under the data
/// root, the version-5 folder startFolder/TRECHOS), "TALMO.DAT" read over them (a short file covers
/// only its first bytes, bytes past 5463 are ignored), the station-name fallback, the missing-file
/// defaults, "V6.5" and FormatByte; then the text table, the lead labels of the exam header
/// (through copyLeadLabels), the screen colours and LastExamNumber. After the read every text
/// field ends in a NUL, the window type is at most 1, and the station name holds no character
/// that cannot stand in a key or a folder name. Never fails: a missing file gives the defaults.
void LoadConfigRecord(const QString &startFolder, LeadLabelCopier copyLeadLabels = nullptr);

/// Copies StartWindowType into ConfigRecord.WindowType and writes the whole record as
/// "TALMO.DAT" atomically. On failure the previous file is untouched, the record in memory
/// keeps its values, and error names the file and the reason (the caller shows text 18).
[[nodiscard]] bool SaveConfigRecord(QString *error = nullptr);

/// The one language switch: the settings record's byte, the text table and Qt's translations
/// together (1 Spanish, 2 English, else Portuguese), so that every message from now on, a failed
/// save of the settings among them, speaks the new language.
void SelectLanguage(uint8_t language);

/// Writes into "TALMO.DAT" only the folders a conversion works on, Version5StretchDir,
/// DatabaseDir and ExamDir, as the record in memory holds them: every other byte stays as the
/// file holds it (a file shorter than the record is completed from the record in memory, a
/// missing one written whole from it, as SaveConfigRecord writes it). Atomic; false with error
/// as SaveConfigRecord.
[[nodiscard]] bool SaveConversionFolders(QString *error = nullptr);

/// Reads back, over the record, the bytes 215 to 575 of "TALMO.DAT" (window type, mark texts,
/// lead labels) as the last save wrote them, then lowers a window type above 1 to 1. False when
/// the file cannot be read; bytes the file does not cover keep their values.
[[nodiscard]] bool ReloadWindowTypeAndMarks(QString *error = nullptr);

/// Writes the first 10 bytes of LastExamNumber raw to "SANEXAME.TXT", atomically.
[[nodiscard]] bool SaveLastExamNumber(QString *error = nullptr);

/// Path of a file of the CONFIG folder: an existing entry of any letter case, else name.
QString ConfigFilePath(const QString &name);

namespace shell {

/// Replaces, in a NUL-terminated field of n bytes, each character that a key or folder name
/// cannot hold ("/", "\", ":", control characters, a final ".") with '_'.
void sanitiseStationName(char *field, std::size_t n);

} // namespace shell
