/*
 * Holds the record of the exam on screen and derives from a header the texts that identify an
 * exam: its key, its folder name and its number prefix. A key comes from the clock and station
 * name, or from the header's own date and time when it has none; the folder name is that key
 * padded to a fixed width, and ExamFolderKey turns it back. Header texts are read through
 * fieldView, as a header loaded from a file may lack terminators. A table at the end describes the
 * record's layout field by field.
 */
#include "store/exam_header.h"

#include "platform/bytes/fixed_text.h"
#include "shell/config_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

TExamHeader ExamHeader = {};
int32_t CurrentPatientId = 0;
char StretchPath[768] = {};

using platform::bytes::fieldView;
using platform::bytes::setField;

void CopyLeadLabelsToHeader()
{
    // The copy length is taken from the header's side, so unequal arrays would read past
    // ConfigRecord.LeadLabels or leave labels out.
    static_assert(sizeof ExamHeader.LeadLabels == sizeof ConfigRecord.LeadLabels);
    std::memcpy(ExamHeader.LeadLabels, ConfigRecord.LeadLabels, sizeof ExamHeader.LeadLabels);
}

QByteArray NewIdExame(const QDateTime &now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    char stamp[32];
    // The stamp takes 12 characters, 5 March 2024 14:07:09 giving "240305140709", so at most 8
    // characters of the station name survive the cut at 20.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d", d.year() % 100, d.month(),
                  d.day(), t.hour(), t.minute(), t.second());
    const std::string_view station = fieldView(ConfigRecord.StationName);
    QByteArray id = QByteArray(stamp) + QByteArray(station.data(), qsizetype(station.size()));
    return id.left(20);
}

QByteArray FallbackIdExame(const TExamHeader &header, std::string_view tail)
{
    const std::string_view date = fieldView(header.ExamDate);
    const std::string_view time = fieldView(header.ExamTime);
    // Character positions (from 0) of year, month, day in DDMMYY and of hour, minute in hh:mm.
    auto at = [](std::string_view text, std::size_t i) { return i < text.size() ? text[i] : '0'; };
    QByteArray id;
    // Year first, so that keys sort by date: "050324" gives "240305". Time position 2, the colon,
    // is skipped below, so "14:07" adds "1407".
    for (std::size_t i : {4, 5, 2, 3, 0, 1})
        id += at(date, i);
    for (std::size_t i : {0, 1, 3, 4})
        id += at(time, i);
    id += QByteArray(tail.data(), qsizetype(tail.size()));
    return id.left(20);
}

bool EnsureIdExame(TExamHeader &header, std::string_view tail)
{
    if (header.IdExame[0] != '\0')
        return false;
    // The fallback has at least ten characters even for a blank date and time, so a second call
    // finds a key and leaves it alone.
    setField(header.IdExame, FallbackIdExame(header, tail).toStdString());
    return true;
}

QByteArray ExamFolderName(const TExamHeader &header)
{
    const std::string_view id = fieldView(header.IdExame);
    // An IdExame that fills all 21 bytes without a terminator would otherwise give a name one
    // character too long.
    QByteArray name(id.data(), qsizetype(std::min<std::size_t>(id.size(), 20)));
    if (name.size() < 20)
        name.append(20 - name.size(), '-');
    return name;
}

QString ExamFolderKey(const QString &folderName)
{
    QString key = folderName;
    // Dashes that belong to the key go too: a fallback key "2403051407-----" comes back as
    // "2403051407". A name of dashes alone gives an empty key.
    while (key.endsWith(u'-'))
        key.chop(1);
    return key;
}

QByteArray ExamNumberPrefix(const TExamHeader &header)
{
    const std::string_view number = fieldView(header.ExamNumber);
    char prefix[11];
    // snprintf needs a terminated text, hence the std::string copy of the view.
    std::snprintf(prefix, sizeof prefix, "%10.10s", std::string(number).c_str());
    for (int i = 0; i < 10; ++i) {
        const auto c = static_cast<unsigned char>(prefix[i]);
        const bool alnum
            = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // "A-12" becomes "000000A012". Different numbers can share a prefix: "A-1" and "A01" both
        // give "0000000A01".
        if (!alnum)
            prefix[i] = '0';
    }
    return QByteArray(prefix, 10);
}

void SetHeartRateText(int beatsPerMinute, TExamHeader &header)
{
    // The clamp keeps the text within three characters plus terminator: -5 is stored as "  0" and
    // 1200 as "999".
    std::snprintf(header.HeartRate, sizeof header.HeartRate, "%3d",
                  std::clamp(beatsPerMinute, 0, 999));
}

namespace store {

namespace {

#define TEXT(f)                                                                                    \
    {                                                                                              \
#f, offsetof(TExamHeader, f), sizeof(TExamHeader::f), FieldKind::Text, 1                   \
    }
#define BYTE(f)                                                                                    \
    {                                                                                              \
#f, offsetof(TExamHeader, f), 1, FieldKind::UInt8, 1                                       \
    }

// Entries follow the member order of TExamHeader, so a member added or moved there needs the same
// change here. Array sizes are total bytes, as in 12 labels of 4 bytes making 48.
const HeaderField Fields[] = {
    TEXT(LegacyExamNumber),
    TEXT(ExamDate),
    TEXT(PatientName),
    TEXT(Referrer),
    TEXT(AgeYears),
    TEXT(WeightKg),
    TEXT(Sex),
    TEXT(Height),
    TEXT(ExamTime),
    TEXT(Pacemaker),
    TEXT(HeartRate),
    TEXT(SystolicPressure),
    TEXT(DiastolicPressure),
    TEXT(Responsible),
    TEXT(Rhythm),
    TEXT(PDuration),
    TEXT(PRInterval),
    TEXT(QRSDuration),
    TEXT(QTInterval),
    TEXT(AxisP),
    TEXT(AxisQRS),
    TEXT(Conclusions),
    BYTE(HeartRateIsAverage),
    BYTE(SpareByte),
    {"CaptureNumber", offsetof(TExamHeader, CaptureNumber), 4, FieldKind::Int32, 1},
    BYTE(FirmwareMajor),
    BYTE(FirmwareMinor),
    TEXT(GainText),
    TEXT(StretchTitle),
    TEXT(BlockElapsedText),
    TEXT(ExamElapsedText),
    BYTE(MainsFilterOn),
    BYTE(MuscleFilterOn),
    BYTE(HighPassFilterOn),
    {"LeadLabels", offsetof(TExamHeader, LeadLabels), 48, FieldKind::TextArray, 12},
    TEXT(AgeMonths),
    TEXT(WeightGrams),
    {"CursorPositions", offsetof(TExamHeader, CursorPositions), 24, FieldKind::Int32Array, 6},
    {"LeadHidden", offsetof(TExamHeader, LeadHidden), 12, FieldKind::UInt8Array, 12},
    TEXT(PacemakerType),
    TEXT(ImplantDate),
    TEXT(Ident1),
    TEXT(Ident2),
    TEXT(Ident3),
    {"EventPosition", offsetof(TExamHeader, EventPosition), 2, FieldKind::Int16, 1},
    BYTE(Reserved947),
    {"IdPaciente", offsetof(TExamHeader, IdPaciente), 4, FieldKind::Int32, 1},
    TEXT(IdExame),
    TEXT(RG),
    TEXT(CPF),
    TEXT(Surname),
    TEXT(BirthDate),
    TEXT(MaritalStatus),
    TEXT(Profession),
    TEXT(Address),
    TEXT(AddressComplement),
    TEXT(District),
    TEXT(City),
    TEXT(State),
    TEXT(PostalCode),
    TEXT(HomePhone),
    TEXT(WorkPhone),
    TEXT(Email),
    TEXT(RegistrationDate),
    TEXT(ExamNumber),
    TEXT(ClinicalData),
    TEXT(Medications),
    TEXT(ResponsibleRegistration),
    BYTE(ReportConcluded),
    {"ReportExtra", offsetof(TExamHeader, ReportExtra), 6, FieldKind::UInt8Array, 6},
    TEXT(DeviceSerial),
};

#undef TEXT
#undef BYTE

} // namespace

std::span<const HeaderField> examHeaderFields()
{
    return Fields;
}

} // namespace store
