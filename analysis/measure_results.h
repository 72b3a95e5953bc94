#pragma once

#include "store/exam_header.h"

#include <QByteArray>

#include <cstdint>
#include <string_view>

// The measurement results of the exam on screen: fixed-width texts of the ExamHeader, exactly
// as typed or measured (no numeric record of them exists), the checks of the pressures, when
// closing the measurement window stores them and refreshes the main window's tables, and the
// offer to unlock a finalised report. Texts are Windows-1252 bytes.

namespace analysis {

/// The texts of the result fields of the measurement window.
struct MeasureFieldTexts
{
    QByteArray pDuration, prInterval, qrsDuration, qtInterval;
    QByteArray rhythm;
    QByteArray systolic, diastolic;
    QByteArray heartRate;
    QByteArray axisP, axisQrs;

    bool operator==(const MeasureFieldTexts &) const = default;
};

/// The fields as the header holds them (each read bounded by its field).
MeasureFieldTexts fieldsFromHeader(const TExamHeader &header);

/// Copies the fields into the header, each cut to its field's width less the NUL; when the
/// rate was edited the rate is no longer the automatic average (HeartRateIsAverage 0).
void storeFieldsInHeader(const MeasureFieldTexts &fields, bool heartRateEdited,
                         TExamHeader &header);

/// True when the systolic pressure's value (atol) is at most 300.
bool CheckSystolicLimit(std::string_view text);
/// True when the header's systolic pressure is at least the value of text.
bool CheckDiastolicNotAboveSystolic(std::string_view text, const TExamHeader &header = ExamHeader);

/// The warnings after storing, in order: 129 (systolic above 300), 130 (diastolic above
/// systolic); 0 for none.
struct PressureWarnings
{
    int first = 0;
    int second = 0;
};
PressureWarnings pressureWarnings(const TExamHeader &header);

/// "OK" and "Laudo" store the measurements unless the user's rights allow neither exams nor
/// reports (rightsAllow: shell::rightsAllow(RightExam | RightReport)), the report is locked or
/// the stretch was opened from a file.
bool measurementStoreAllowed(bool rightsAllow, bool reportLocked, bool stretchFromFile);

/// After "OK", the main window's tables are refreshed for a new exam (examSource 0) or a
/// capture from a recording under review (recordingState not 0).
bool tablesRefreshAfterStore(uint8_t examSource, uint8_t recordingState);

/// The offer to unlock a finalised report: a notice (text 619) in viewer mode, for a stretch
/// opened from a file or on a station that is not a reporting centre; otherwise the question
/// (text 618).
enum class UnlockOffer { Notice, Question };
UnlockOffer unlockOfferFor(bool viewerMode, bool stretchFromFile, bool reportingCentre);

/// What a Yes to the question leads to: with login on, text 489 without the report right,
/// text 509 when another physician signed (names compared byte for byte), else the unlock;
/// with login off, the responsible physician's question (texts 331 and 380).
enum class UnlockAnswer { Unlock, NoRights, SignedByOther, AskResponsible };
UnlockAnswer unlockAnswerFor(bool loginRequired, int32_t rights, std::string_view responsible,
                             std::string_view userName);

} // namespace analysis
