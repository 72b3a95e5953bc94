/*
 * Keeps the station's settings in a global record whose bytes are also the file's bytes, so
 * loading and saving are raw copies with repairs around them. LoadConfigRecord must run first: it
 * lays down defaults, copies the file over them, mends texts and ranges, then hands the values on
 * to the language, lead labels and colours. The savers write from the globals, through
 * ConfigFilePath and an atomic write. The window type is held twice: StartWindowType is the value
 * meant for the file, and ConfigRecord.WindowType may differ while the program runs.
 */
#include "shell/config_record.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/fs/small_file.h"
#include "shell/screen_colours.h"
#include "shell/text_ids.h"
#include "shell/text_table.h"

#include <QByteArray>
#include <QFile>

#include <cstddef>
#include <cstdio>
#include <cstring>

TConfigRecord ConfigRecord = {};
uint8_t StartWindowType = 0;
char LastExamNumber[11] = {};

using platform::bytes::fieldLength;
using platform::bytes::fieldView;
using platform::bytes::setField;
using platform::bytes::terminateField;

namespace {

constexpr const char *DefaultLeadLabels[12]
    = {" D1", " D2", " D3", "aVR", "aVL", "aVF", " V1", " V2", " V3", " V4", " V5", " V6"};

template<std::size_t N>
void setHostPath(char (&field)[N], const QString &path)
{
    setField(field, platform::bytes::toCp1252(path).toStdString());
}

// Runs before the file is read, so that a file too short to reach these fields leaves the defaults
// in place, and again when no file opens. BackupDir gets no default and starts empty.
void setFolderDefaults(const QString &startFolder)
{
    using namespace platform::fs;
    setHostPath(ConfigRecord.ExamDir, dataPath(ExamsFolder));
    setHostPath(ConfigRecord.InboxDir, dataPath(InboxFolder));
    setHostPath(ConfigRecord.OutboxDir, dataPath(OutboxFolder));
    setHostPath(ConfigRecord.DatabaseDir, dataPath(DatabaseFolder));
    setHostPath(ConfigRecord.Version5StretchDir, joinPath(startFolder, QStringLiteral("TRECHOS")));
}

// Every text field ends in a NUL, whatever the file held; LegacyStation is no terminated text
// (it is read by length) and the reserved ranges are not texts.
void terminateTextFields()
{
    TConfigRecord &r = ConfigRecord;
    terminateField(r.VersionText);
    terminateField(r.TradeName);
    terminateField(r.CompanyName);
    terminateField(r.Address);
    for (auto &text : r.MarkTexts)
        terminateField(text);
    for (auto &label : r.LeadLabels)
        terminateField(label);
    for (auto &label : r.IdentLabels)
        terminateField(label);
    terminateField(r.Version5StretchDir);
    terminateField(r.DatabaseDir);
    terminateField(r.BackupDir);
    terminateField(r.LogoPath);
    terminateField(r.ExamDir);
    terminateField(r.InboxDir);
    terminateField(r.OutboxDir);
    terminateField(r.StationName);
}

// Works on the record LoadConfigRecord has just reset, so a field not set here, such as LogoPath,
// keeps the value it got there.
void applyMissingFileDefaults(const QString &startFolder)
{
    TConfigRecord &r = ConfigRecord;
    SelectTextTable(0);
    for (int i = 0; i < 12; ++i) {
        char text[26];
        std::snprintf(text, sizeof text, "%s %d", Tabportu[TextMark], i + 1);
        setField(r.MarkTexts[i], text);
    }
    r.Background = 1;
    r.ReportColour = 1;
    r.PrintGrid = 1;
    for (auto &label : r.IdentLabels)
        label[0] = '\0';
    setFolderDefaults(startFolder);
    setField(r.StationName, DefaultStationName);
    r.Language = 0;
    r.MainsFrequency = 0;
    r.MeasureGrid = 1;
    r.ScreenGrid = 1;
    StartWindowType = 0;
    r.TelemedMode = TelemedOffValue;
}

void loadLastExamNumber()
{
    // Clearing first means an unreadable file leaves an empty number, and a short one leaves NULs
    // after its bytes: 7 bytes read leave positions 7 to 10 zero.
    std::memset(LastExamNumber, 0, sizeof LastExamNumber);
    // Its first 10 bytes, from a regular file only: a link is not read through, a pipe never
    // waited on.
    auto bytes = platform::fs::readSmallFile(ConfigFilePath(LastExamNumberFileName),
                                             platform::fs::ListOfMovesLimit);
    if (!bytes)
        return;
    bytes->truncate(10);
    std::memcpy(LastExamNumber, bytes->constData(), std::size_t(bytes->size()));
    LastExamNumber[10] = '\0';
}

} // namespace

namespace shell {

void sanitiseStationName(char *field, std::size_t n)
{
    const std::size_t len = fieldLength(field, n);
    for (std::size_t i = 0; i < len; ++i) {
        // Unsigned, because Windows-1252 accented letters lie above 127 and would count as
        // negative, hence below 32, where char is signed.
        const auto c = static_cast<unsigned char>(field[i]);
        if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':')
            field[i] = '_';
    }
    // The length never changes: "A/B." becomes "A_B." in the loop and "A_B_" here. A dot elsewhere
    // in the name stays.
    if (len > 0 && field[len - 1] == '.')
        field[len - 1] = '_';
}

} // namespace shell

QString ConfigFilePath(const QString &name)
{
    const QString folder = platform::fs::dataPath(platform::fs::ConfigFolder);
    // Reusing the name found on disk lets a save replace "talmo.dat" instead of putting a second
    // file beside it where letter case counts.
    if (auto existing = platform::fs::findExisting(folder, name))
        return *existing;
    return platform::fs::joinPath(folder, name);
}

void LoadConfigRecord(const QString &startFolder, LeadLabelCopier copyLeadLabels)
{
    TConfigRecord &r = ConfigRecord;
    r = TConfigRecord {};
    for (int i = 0; i < 12; ++i)
        setField(r.LeadLabels[i], DefaultLeadLabels[i]);
    setFolderDefaults(startFolder);
    r.NetworkMode = 0;
    r.BackupMoment = 0;

    QFile f(ConfigFilePath(ConfigFileName));
    if (f.open(QIODevice::ReadOnly)) {
        // The read stops at the record's size, so the copy cannot run past it. A 2000-byte file
        // ends inside BackupDir: ExamDir at 3039 keeps its default, and StationName at 4842 is
        // still empty, so the fallbacks below apply.
        const QByteArray bytes = f.read(qint64(ConfigRecordSize));
        std::memcpy(&r, bytes.constData(), std::size_t(bytes.size()));
        terminateTextFields();
        if (r.StationName[0] == '\0')
            setField(r.StationName, fieldView(r.LegacyStation));
        if (r.StationName[0] == '\0')
            setField(r.StationName, DefaultStationName);
        // The window type indexes the layouts of the monitoring window: 0 or 1 at the start.
        if (r.WindowType > 1)
            r.WindowType = 1;
        // Taken after the limit, so a file holding 2 gives 1 in both places.
        StartWindowType = r.WindowType;
    } else {
        applyMissingFileDefaults(startFolder);
    }
    shell::sanitiseStationName(r.StationName, sizeof r.StationName);

    r.FormatByte = FormatByteValue;
    setField(r.VersionText, ConfigVersionText);

    // The steps from here on use the loaded values, so they must follow the read and its repairs.
    SelectLanguage(r.Language);
    if (copyLeadLabels)
        copyLeadLabels();
    ApplyScreenColours();
    loadLastExamNumber();
}

void SelectLanguage(uint8_t language)
{
    ConfigRecord.Language = language;
    SelectTextTable(language);
}

bool SaveConfigRecord(QString *error)
{
    // This replaces the live window type in memory, and the change stays even if the write fails.
    ConfigRecord.WindowType = StartWindowType;
    const QByteArray bytes(reinterpret_cast<const char *>(&ConfigRecord), sizeof ConfigRecord);
    return platform::fs::atomicWriteFile(ConfigFilePath(ConfigFileName), bytes, error);
}

bool SaveConversionFolders(QString *error)
{
    // A copy is patched so that ConfigRecord keeps its live window type. The patched byte reaches
    // the file only when that is missing or shorter than 216 bytes.
    QByteArray memory(reinterpret_cast<const char *>(&ConfigRecord), sizeof ConfigRecord);
    memory[qsizetype(offsetof(TConfigRecord, WindowType))] = char(StartWindowType);
    const QString path = ConfigFilePath(ConfigFileName);
    // Bytes past the record (a later version's) are kept too, within a bound.
    platform::fs::SmallFileFault fault = platform::fs::SmallFileFault::None;
    QString why;
    auto onDisk = platform::fs::readSmallFile(path, 64 * 1024, &fault, &why);
    // Only a missing file may be built from memory. Any other fault ends here, since writing would
    // replace settings that are on disk but could not be read.
    if (!onDisk && fault != platform::fs::SmallFileFault::Missing) {
        if (error)
            *error = why;
        return false;
    }
    QByteArray bytes = onDisk.value_or(QByteArray());
    // A 1000-byte file takes its last 4463 bytes from memory. This must come before the
    // replacements below, whose offsets have to exist in bytes.
    if (bytes.size() < memory.size())
        bytes += memory.mid(bytes.size());
    const struct
    {
        std::size_t offset;
        std::size_t size;
    } folders[] = {
        {offsetof(TConfigRecord, Version5StretchDir), sizeof ConfigRecord.Version5StretchDir},
        {offsetof(TConfigRecord, DatabaseDir), sizeof ConfigRecord.DatabaseDir},
        {offsetof(TConfigRecord, ExamDir), sizeof ConfigRecord.ExamDir},
    };
    for (const auto &f : folders)
        bytes.replace(qsizetype(f.offset), qsizetype(f.size),
                      memory.mid(qsizetype(f.offset), qsizetype(f.size)));
    return platform::fs::atomicWriteFile(path, bytes, error);
}

bool ReloadWindowTypeAndMarks(QString *error)
{
    constexpr qint64 First = offsetof(TConfigRecord, WindowType);
    constexpr qint64 End = offsetof(TConfigRecord, MeasureGrid); // 576: one past the labels
    QFile f(ConfigFilePath(ConfigFileName));
    if (!f.open(QIODevice::ReadOnly) || !f.seek(First)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(f.fileName(), f.errorString());
        return false;
    }
    // At most 576 - 215 = 361 bytes. A 300-byte file gives 85: the window type, three whole mark
    // texts and 6 bytes of the fourth.
    const QByteArray bytes = f.read(End - First);
    std::memcpy(reinterpret_cast<char *>(&ConfigRecord) + First, bytes.constData(),
                std::size_t(bytes.size()));
    for (auto &text : ConfigRecord.MarkTexts)
        terminateField(text);
    for (auto &label : ConfigRecord.LeadLabels)
        terminateField(label);
    if (ConfigRecord.WindowType > 1)
        ConfigRecord.WindowType = 1;
    return true;
}

bool SaveLastExamNumber(QString *error)
{
    // All ten bytes are written, NULs included, so a shorter number still makes a 10-byte file.
    return platform::fs::atomicWriteFile(ConfigFilePath(LastExamNumberFileName),
                                         QByteArray(LastExamNumber, 10), error);
}
