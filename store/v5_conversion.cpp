#include "store/v5_conversion.h"

#include "platform/bytes/cp1252.h"
#include "platform/dbase/staged_tables.h"
#include "platform/dbase/table.h"
#include "platform/fs/fs.h"
#include "shell/own_text.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "store/folder_copies.h"
#include "store/found_exam_rows.h"
#include "store/stretch_file.h"
#include "store/table_rebuild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstring>

namespace store {

namespace fs = platform::fs;

namespace {

// Recording folders already named as exam folders are at least this long.
constexpr int ExamFolderNameLength = 20;

QByteArray conversionCp(const QString &s)
{
    return platform::bytes::toCp1252(s);
}

void logInvalid(const QString &file)
{
    logStoreEvent(conversionCp(QStringLiteral("Falha ao converter BD : Arquivo inválido")), file);
}

// The recording header "CAD01GC.ASC" of folder, whole; false when it is missing or short.
bool readRecordingHeader(const QString &folder, TExamHeader &header)
{
    const auto path = fs::findExisting(folder, QString::fromLatin1(RecordingHeaderFile));
    if (!path)
        return false;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(qint64(ExamHeaderSize));
    if (bytes.size() < qsizetype(ExamHeaderSize))
        return false;
    std::memcpy(&header, bytes.constData(), ExamHeaderSize);
    return true;
}

class Conversion
{
public:
    Conversion(const Version5Places &places, const StoreTables &tables, const Version5Hooks &hooks)
        : m_places(places)
        , m_hooks(hooks)
        , m_rows(tables, PatientLookup::NameOnly, hooks.patientFilterSwitchedOff)
    { }

    bool open(QString *error) { return m_rows.open(error); }

    int run()
    {
        stretchStep();
        if (!stopped())
            recordingStep();
        if (!stopped() && m_places.completing)
            registerStoreStretches();
        if (!stopped())
            registerRecordings();
        if (m_copyFailures > 0) {
            // Told once, not one box a file.
            tell(ownText(OwnTextId::StretchesNotCopied)
                     .arg(m_copyFailures)
                     .arg(QString::fromLatin1(RebuildLog)),
                 QStringLiteral("Trecho com erro"));
        }
        return m_count;
    }

    /// Set when a table write failed: the disk is full or gone, every later row would fail too.
    bool stopped() const { return !m_writeFailure.isEmpty(); }
    const QString &writeFailure() const { return m_writeFailure; }

private:
    // A failed row whose cause was a failed write (not a refused value) stops the conversion.
    void noteFailure(const QString &why)
    {
        if (m_writeFailure.isEmpty() && tablesWriteFailed(m_rows.tables()))
            m_writeFailure = why;
    }

    bool addStretch(TExamHeader &header, const QString &arquivo, QString *error)
    {
        if (!m_rows.addStretch(header, arquivo, error)) {
            noteFailure(*error);
            return false;
        }
        m_registered.insert(arquivo.toCaseFolded());
        return true;
    }

    // The stretches an earlier run moved into the store before it was stopped.
    void registerStoreStretches()
    {
        for (const fs::Entry &entry : fs::listEntries(m_places.storeDir, QStringLiteral("*"))) {
            if (entry.type != fs::EntryType::Folder || fs::isTemporaryFileName(entry.name))
                continue;
            const QString folder = fs::joinPath(m_places.storeDir, entry.name);
            for (const QString &file : fs::listMatching(folder, QStringLiteral("*.TEP"))) {
                if (stopped())
                    return;
                const QString arquivo = entry.name + u'\\' + file;
                if (m_registered.contains(arquivo.toCaseFolded()))
                    continue;
                TExamHeader header {};
                uint32_t magic = 0;
                QString why;
                if (!readStretchHeader(fs::joinPath(folder, file), header, &magic, &why)
                    || (magic != StretchMagicCurrent && magic != StretchMagicOld)) {
                    logInvalid(arquivo);
                    continue;
                }
                EnsureIdExame(header, "-----");
                QString error;
                if (!addStretch(header, arquivo, &error))
                    stretchNotIncluded(arquivo, error);
            }
        }
    }

    void tell(const QString &text, const QString &caption) const
    {
        if (m_hooks.message)
            m_hooks.message(text, caption);
    }

    void bump()
    {
        ++m_count;
        if (m_hooks.counted)
            m_hooks.counted(m_count);
    }

    void stretchNotIncluded(const QString &arquivo, const QString &why)
    {
        tell(QStringLiteral("Trecho não incluído:%1\n Erro: %2").arg(arquivo, why),
             QStringLiteral("Trecho com erro"));
        logStoreEvent(conversionCp(QStringLiteral("Falha ao atualizar BD : ") + why), arquivo);
    }

    // Into the exam folder beside its stretch: the free report of the header that lies in the
    // database folder. Quietly left where it is when it is missing or cannot be copied.
    void moveFreeReport(const TExamHeader &header, const QString &examFolder)
    {
        if (!m_hooks.freeReportStem)
            return;
        const QString name = m_hooks.freeReportStem(header) + QStringLiteral(".RTF");
        const auto target = fs::checkedJoin(examFolder, name);
        const auto source = target ? fs::findExisting(m_places.databaseDir, name) : std::nullopt;
        if (!source || !QFileInfo(*source).isFile())
            return;
        QString error;
        if (!fs::copyFile(*source, *target, &error)) {
            qWarning("free report left in the database folder: %s", qPrintable(error));
            return;
        }
        if (!QFile::remove(*source))
            qWarning("%s: copied into the exam folder but not removed", qPrintable(*source));
    }

    void stretch(const QString &file)
    {
        const QString path = fs::joinPath(m_places.stretchDir, file);
        TExamHeader header {};
        uint32_t magic = 0;
        QString why;
        if (!readStretchHeader(path, header, &magic, &why)) {
            bump(); // unreadable or shorter than tag and header: passed over, counted
            return;
        }
        if (magic != StretchMagicCurrent && magic != StretchMagicOld) {
            logInvalid(file);
            return;
        }
        EnsureIdExame(header, "-----");
        // The key names the folder: one that could leave the store makes the file invalid.
        const auto folder = examFolderPath(m_places.storeDir, header);
        const auto target = folder ? fs::checkedJoin(*folder, file) : std::nullopt;
        if (!target) {
            logInvalid(file);
            return;
        }
        const QString arquivo = QFileInfo(*folder).fileName() + u'\\' + file;
        QString error;
        fs::CopySide side = fs::CopySide::Target; // a folder that cannot be made is the store's
        if (!fs::makeFolder(*folder, &error)
            || !fs::copyFile(path, *target, &error, fs::SourceLinks::Follow, &side)) {
            // Only what the store holds is registered: the file and its report stay. A store
            // that takes no file (full, failing) stops the conversion, unfinished, for its next
            // run; a file that cannot be read is passed over, so that it never blocks the rest.
            logStoreEvent(conversionCp(QStringLiteral("Falha ao converter BD : ") + error),
                          arquivo);
            ++m_copyFailures;
            if (side != fs::CopySide::Source)
                m_writeFailure = error;
            bump();
            return;
        }
        if (!QFile::remove(path))
            qWarning("%s: copied into the exam store but not removed", qPrintable(path));
        if (!addStretch(header, arquivo, &error))
            stretchNotIncluded(arquivo, error);
        moveFreeReport(header, *folder);
        bump();
    }

    void stretchStep()
    {
        if (!QFileInfo(m_places.stretchDir).isDir())
            return;
        for (const QString &file : fs::listMatching(m_places.stretchDir, QStringLiteral("*.TEP"))) {
            if (stopped())
                return;
            stretch(file);
        }
    }

    void copyFailed(const QString &folderName, const QString &why) const
    {
        qWarning("%s: %s", qPrintable(folderName), qPrintable(why));
        tell(QStringLiteral("%1:\n%2!").arg(uiText(TextWriteError), folderName),
             uiText(TextErrorCaption));
    }

    void recording(const QString &entry)
    {
        const QString &place = m_places.recordingsDir;
        TExamHeader header {};
        if (entry.size() >= ExamFolderNameLength
            || !readRecordingHeader(fs::joinPath(place, entry), header))
            return;
        EnsureIdExame(header, "-----");
        const auto renamed = examFolderPath(place, header);
        if (!renamed) {
            logInvalid(entry + u'\\' + QString::fromLatin1(RecordingHeaderFile));
            return;
        }
        const QString name = QFileInfo(*renamed).fileName();
        if (!QDir(place).rename(entry, name)) {
            qWarning("%s: not renamed to %s", qPrintable(entry), qPrintable(name));
            tell(uiText(TextDiskAccess), uiText(TextErrorCaption));
        }
        // Copied from where the name was changed, not from the data root's recordings.
        QString why;
        if (m_places.network) {
            if (CopyRecordingLocalToFallback(name, &why, place))
                deleteRecording(name);
            else
                copyFailed(name, why);
            if (CopyRecordingFallbackToStore(name, {}, &why)) {
                if (!DeleteFallbackRecordingDir(name))
                    qWarning("%s: left in the fallback store", qPrintable(name));
            }
        } else if (CopyRecordingLocalToStore(name, &why, place)) {
            deleteRecording(name);
        } else {
            copyFailed(name, why);
        }
    }

    void deleteRecording(const QString &name) const
    {
        if (!DeleteRecordingDir(name, m_places.recordingsDir))
            qWarning("%s: copied but its folder not removed", qPrintable(name));
    }

    void recordingStep()
    {
        if (!QFileInfo(m_places.recordingsDir).isDir())
            return;
        bump(); // "." and ".." are entries of the listing too
        bump();
        for (const QString &entry :
             fs::listMatching(m_places.recordingsDir, QStringLiteral("*"), false)) {
            if (stopped())
                return;
            recording(entry);
            bump();
        }
    }

    void registerRecordings()
    {
        for (const QString &entry :
             fs::listMatching(m_places.storeDir, QStringLiteral("*"), false)) {
            if (stopped())
                return;
            TExamHeader header {};
            if (!readRecordingHeader(fs::joinPath(m_places.storeDir, entry), header))
                continue;
            QString error;
            if (!m_rows.addRecording(header, entry, &error)) {
                noteFailure(error);
                tell(QStringLiteral("Gravação não incluída:%1\n Erro: %2").arg(entry, error),
                     QStringLiteral("Gravação com erro"));
            }
        }
    }

    const Version5Places &m_places;
    const Version5Hooks &m_hooks;
    FoundExamRows m_rows;
    int m_count = 0;
    int m_copyFailures = 0;
    QSet<QString> m_registered; // Arquivo of the stretch rows written, case folded
    QString m_writeFailure;
};

// The conversion's places in its staging folder's record, one "name=path" a line (UTF-8).
constexpr const char *StretchPlace = "trechos_v5";
constexpr const char *RecordingsPlace = "gravacoes_v5";
constexpr const char *StorePlace = "exames";

QByteArray placesRecord(const Version5Places &places)
{
    QByteArray out;
    const auto put = [&](const char *name, const QString &path) {
        out += QByteArray(name) + '=' + path.toUtf8() + '\n';
    };
    // A version-5 place that is no folder at the start has nothing to convert: recorded empty.
    const auto found
        = [](const QString &path) { return QFileInfo(path).isDir() ? path : QString(); };
    put(StretchPlace, found(places.stretchDir));
    put(RecordingsPlace, found(places.recordingsDir));
    put(StorePlace, places.storeDir);
    return out;
}

// The places a record names; false when it names none of them (an older record).
bool readPlacesRecord(const QByteArray &record, Version5Places &places)
{
    bool any = false;
    for (const QByteArray &line : record.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray name = line.left(equals);
        const QString path = QString::fromUtf8(line.mid(equals + 1));
        QString *place = name == StretchPlace ? &places.stretchDir
            : name == RecordingsPlace         ? &places.recordingsDir
            : name == StorePlace              ? &places.storeDir
                                              : nullptr;
        if (place) {
            *place = path;
            any = true;
        }
    }
    return any;
}

} // namespace

bool BeginVersion5Conversion(NewTables &fresh, Version5Places &places, QString *error,
                             bool *heldElsewhere)
{
    bool unfinished = false;
    if (!fresh.begin(places.databaseDir, error, heldElsewhere, &unfinished,
                     platform::dbase::StagedTablesMaker::Conversion, placesRecord(places)))
        return false;
    places.completing = unfinished;
    if (!unfinished)
        return true;
    Version5Places recorded = places;
    if (!readPlacesRecord(fresh.origin(), recorded))
        return true; // an older record: the places as they stand now
    for (const QString *place :
         {&recorded.stretchDir, &recorded.recordingsDir, &recorded.storeDir}) {
        if (!place->isEmpty() && !QFileInfo(*place).isDir()) {
            fresh.keepUnfinished();
            *error = ownText(OwnTextId::ConversionStartedElsewhere).arg(*place);
            return false;
        }
    }
    places.stretchDir = recorded.stretchDir;
    places.recordingsDir = recorded.recordingsDir;
    if (!recorded.storeDir.isEmpty())
        places.storeDir = recorded.storeDir;
    return true;
}

std::optional<int> ConvertVersion5(const Version5Places &places, const StoreTables &tables,
                                   const Version5Hooks &hooks, QString *error)
{
    Conversion conversion(places, tables, hooks);
    if (!conversion.open(error))
        return std::nullopt;
    const int count = conversion.run();
    if (conversion.stopped()) {
        *error = conversion.writeFailure();
        return std::nullopt;
    }
    return count;
}

} // namespace store
