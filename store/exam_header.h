#pragma once

#include "platform/bytes/le.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The record of the exam on screen: 1812 bytes, the image that every stretch file holds after
// its kind tag and that "CAD01GC.ASC" of a recording folder holds whole. Texts are Windows-1252,
// NUL-terminated inside their field when the program wrote them; a header read from a file is
// carried byte for byte, so every reader of a text field reads it bounded by the field's width
// (platform::bytes::fieldView). Integers are little-endian at any offset. User-interface thread.

struct TExamHeader
{
    char LegacyExamNumber[6]; // first 5 characters of the exam number; byte 5 carried
    char ExamDate[7]; // DDMMYY
    char PatientName[41];
    char Referrer[41];
    char AgeYears[4]; // decimal, at most 3 characters
    char WeightKg[4];
    char Sex[10];
    char Height[5];
    char ExamTime[6]; // hh:mm
    char Pacemaker[4];
    char HeartRate[4]; // "%3d"
    char SystolicPressure[4];
    char DiastolicPressure[4];
    char Responsible[36]; // legacy, from files only
    char Rhythm[21];
    char PDuration[5];
    char PRInterval[5];
    char QRSDuration[5];
    char QTInterval[5];
    char AxisP[5];
    char AxisQRS[5];
    char Conclusions[472]; // legacy, from files only
    uint8_t HeartRateIsAverage; // 0xAA = automatic average
    uint8_t SpareByte;
    platform::bytes::LeInt32 CaptureNumber; // 1, 2, ... within the exam
    uint8_t FirmwareMajor;
    uint8_t FirmwareMinor;
    char GainText[4]; // "N/2", " N " or "2N "
    char StretchTitle[26];
    char BlockElapsedText[12]; // "Bl.%02d:%02d:%02d"
    char ExamElapsedText[12]; // "Ex.%02d:%02d:%02d"
    uint8_t MainsFilterOn;
    uint8_t MuscleFilterOn;
    uint8_t HighPassFilterOn;
    char LeadLabels[12][4];
    char AgeMonths[4];
    char WeightGrams[4];
    platform::bytes::LeInt32 CursorPositions[6]; // low 16 bits the index, 0x5555 above; 0 = unset
    uint8_t LeadHidden[12]; // 0x37 hides the lead
    char PacemakerType[31];
    char ImplantDate[7]; // DDMMYY
    char Ident1[17];
    char Ident2[17];
    char Ident3[17];
    platform::bytes::LeInt16 EventPosition; // 1..13439; 13440 = none
    uint8_t Reserved947; // carried through unchanged
    platform::bytes::LeInt32 IdPaciente; // 0 = not registered
    char IdExame[21];
    char RG[21];
    char CPF[21];
    char Surname[26];
    char BirthDate[11]; // dd/mm/yyyy
    char MaritalStatus[2];
    char Profession[21];
    char Address[41];
    char AddressComplement[21];
    char District[31];
    char City[31];
    char State[3];
    char PostalCode[10];
    char HomePhone[15];
    char WorkPhone[15];
    char Email[41];
    char RegistrationDate[11];
    char ExamNumber[11]; // at most 10 characters
    char ClinicalData[280];
    char Medications[189];
    char ResponsibleRegistration[21]; // legacy, from files only
    uint8_t ReportConcluded; // 1 = concluded at another station
    uint8_t ReportExtra[6]; // legacy, copied into a new report
    char DeviceSerial[10]; // "%c%c%c%c%03d%02d"
};

inline constexpr std::size_t ExamHeaderSize = 1812;

static_assert(sizeof(TExamHeader) == ExamHeaderSize);
static_assert(alignof(TExamHeader) == 1);
static_assert(offsetof(TExamHeader, LegacyExamNumber) == 0);
static_assert(offsetof(TExamHeader, ExamDate) == 6);
static_assert(offsetof(TExamHeader, PatientName) == 13);
static_assert(offsetof(TExamHeader, Referrer) == 54);
static_assert(offsetof(TExamHeader, AgeYears) == 95);
static_assert(offsetof(TExamHeader, WeightKg) == 99);
static_assert(offsetof(TExamHeader, Sex) == 103);
static_assert(offsetof(TExamHeader, Height) == 113);
static_assert(offsetof(TExamHeader, ExamTime) == 118);
static_assert(offsetof(TExamHeader, Pacemaker) == 124);
static_assert(offsetof(TExamHeader, HeartRate) == 128);
static_assert(offsetof(TExamHeader, SystolicPressure) == 132);
static_assert(offsetof(TExamHeader, DiastolicPressure) == 136);
static_assert(offsetof(TExamHeader, Responsible) == 140);
static_assert(offsetof(TExamHeader, Rhythm) == 176);
static_assert(offsetof(TExamHeader, PDuration) == 197);
static_assert(offsetof(TExamHeader, PRInterval) == 202);
static_assert(offsetof(TExamHeader, QRSDuration) == 207);
static_assert(offsetof(TExamHeader, QTInterval) == 212);
static_assert(offsetof(TExamHeader, AxisP) == 217);
static_assert(offsetof(TExamHeader, AxisQRS) == 222);
static_assert(offsetof(TExamHeader, Conclusions) == 227);
static_assert(offsetof(TExamHeader, HeartRateIsAverage) == 699);
static_assert(offsetof(TExamHeader, SpareByte) == 700);
static_assert(offsetof(TExamHeader, CaptureNumber) == 701);
static_assert(offsetof(TExamHeader, FirmwareMajor) == 705);
static_assert(offsetof(TExamHeader, FirmwareMinor) == 706);
static_assert(offsetof(TExamHeader, GainText) == 707);
static_assert(offsetof(TExamHeader, StretchTitle) == 711);
static_assert(offsetof(TExamHeader, BlockElapsedText) == 737);
static_assert(offsetof(TExamHeader, ExamElapsedText) == 749);
static_assert(offsetof(TExamHeader, MainsFilterOn) == 761);
static_assert(offsetof(TExamHeader, MuscleFilterOn) == 762);
static_assert(offsetof(TExamHeader, HighPassFilterOn) == 763);
static_assert(offsetof(TExamHeader, LeadLabels) == 764);
static_assert(offsetof(TExamHeader, AgeMonths) == 812);
static_assert(offsetof(TExamHeader, WeightGrams) == 816);
static_assert(offsetof(TExamHeader, CursorPositions) == 820);
static_assert(offsetof(TExamHeader, LeadHidden) == 844);
static_assert(offsetof(TExamHeader, PacemakerType) == 856);
static_assert(offsetof(TExamHeader, ImplantDate) == 887);
static_assert(offsetof(TExamHeader, Ident1) == 894);
static_assert(offsetof(TExamHeader, Ident2) == 911);
static_assert(offsetof(TExamHeader, Ident3) == 928);
static_assert(offsetof(TExamHeader, EventPosition) == 945);
static_assert(offsetof(TExamHeader, Reserved947) == 947);
static_assert(offsetof(TExamHeader, IdPaciente) == 948);
static_assert(offsetof(TExamHeader, IdExame) == 952);
static_assert(offsetof(TExamHeader, RG) == 973);
static_assert(offsetof(TExamHeader, CPF) == 994);
static_assert(offsetof(TExamHeader, Surname) == 1015);
static_assert(offsetof(TExamHeader, BirthDate) == 1041);
static_assert(offsetof(TExamHeader, MaritalStatus) == 1052);
static_assert(offsetof(TExamHeader, Profession) == 1054);
static_assert(offsetof(TExamHeader, Address) == 1075);
static_assert(offsetof(TExamHeader, AddressComplement) == 1116);
static_assert(offsetof(TExamHeader, District) == 1137);
static_assert(offsetof(TExamHeader, City) == 1168);
static_assert(offsetof(TExamHeader, State) == 1199);
static_assert(offsetof(TExamHeader, PostalCode) == 1202);
static_assert(offsetof(TExamHeader, HomePhone) == 1212);
static_assert(offsetof(TExamHeader, WorkPhone) == 1227);
static_assert(offsetof(TExamHeader, Email) == 1242);
static_assert(offsetof(TExamHeader, RegistrationDate) == 1283);
static_assert(offsetof(TExamHeader, ExamNumber) == 1294);
static_assert(offsetof(TExamHeader, ClinicalData) == 1305);
static_assert(offsetof(TExamHeader, Medications) == 1585);
static_assert(offsetof(TExamHeader, ResponsibleRegistration) == 1774);
static_assert(offsetof(TExamHeader, ReportConcluded) == 1795);
static_assert(offsetof(TExamHeader, ReportExtra) == 1796);
static_assert(offsetof(TExamHeader, DeviceSerial) == 1802);

inline constexpr uint8_t HeartRateAverageFlag = 0xAA;
inline constexpr uint8_t LeadHiddenValue = 0x37;
inline constexpr int16_t EventPositionNone = 13440;
inline constexpr uint32_t CursorHighHalf = 0x5555;

/// The exam on screen; zero-filled at start.
extern TExamHeader ExamHeader;

/// IdPaciente of the current exam's patient; 0 for none.
extern int32_t CurrentPatientId;

/// Full path of the current stretch file (host path, Windows-1252 bytes); empty = not stored.
extern char StretchPath[768];

/// Copies ConfigRecord.LeadLabels into ExamHeader.LeadLabels (pass to LoadConfigRecord).
void CopyLeadLabelsToHeader();

/// Key of a new exam: the local time as "%02d%02d%02d%02d%02d%02d" (year modulo 100, month, day,
/// hour, minute, second) followed by ConfigRecord.StationName, at most 20 characters.
QByteArray NewIdExame(const QDateTime &now);

/// The fallback key of a header without one: ExamDate's year, month and day, ExamTime's hour and
/// minute (ten digits), then tail (ConfigRecord.StationName or "-----"), at most 20 characters.
/// A digit that the date or time does not hold is taken as '0'.
QByteArray FallbackIdExame(const TExamHeader &header, std::string_view tail);

/// Writes FallbackIdExame(header, tail) into header.IdExame when it is empty; true when it did.
bool EnsureIdExame(TExamHeader &header, std::string_view tail);

/// IdExame padded on the right with '-' to 20 characters and cut at 20.
QByteArray ExamFolderName(const TExamHeader &header = ExamHeader);

/// The key an exam folder's name (or its first 20 characters) holds: the name without the
/// padding '-' of ExamFolderName.
QString ExamFolderKey(const QString &folderName);

/// ExamNumber as "%10.10s" with every character that is not an ASCII letter or digit (the
/// leading blanks included) replaced by '0': the first ten characters of exam file names.
QByteArray ExamNumberPrefix(const TExamHeader &header = ExamHeader);

/// Writes the heart rate as "%3d" into ExamHeader.HeartRate (kept to 0..999 to fit).
void SetHeartRateText(int beatsPerMinute, TExamHeader &header = ExamHeader);

namespace store {

/// The raw image of a header.
inline std::span<const uint8_t, ExamHeaderSize> headerBytes(const TExamHeader &header)
{
    return std::span<const uint8_t, ExamHeaderSize>(reinterpret_cast<const uint8_t *>(&header),
                                                    ExamHeaderSize);
}

/// Kinds of header fields, for dumps and checks.
enum class FieldKind { Text, TextArray, UInt8, UInt8Array, Int16, Int32, Int32Array };

struct HeaderField
{
    const char *name;
    std::size_t offset;
    std::size_t size; // bytes in all
    FieldKind kind;
    std::size_t count; // elements of an array field, else 1
};

/// Every field of the header in record order, covering its 1812 bytes without a gap.
std::span<const HeaderField> examHeaderFields();

} // namespace store
