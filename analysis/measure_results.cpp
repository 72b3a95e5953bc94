/*
 * Moves the measurement results between the exam header's fixed-width text fields and a set of
 * byte strings, and decides what follows from storing them. The pressure checks read the header
 * rather than the edited texts, so the fields have to be stored before the warnings are asked for.
 * The remaining functions are pure decisions on the values passed in; they show no message and
 * change no state.
 */
#include "analysis/measure_results.h"

#include "analysis/measure_readouts.h"
#include "platform/bytes/fixed_text.h"
#include "shell/users.h"

namespace analysis {

namespace {

template<std::size_t N>
QByteArray fieldText(const char (&field)[N])
{
    const std::string_view view = platform::bytes::fieldView(field);
    return QByteArray(view.data(), qsizetype(view.size()));
}

template<std::size_t N>
void setText(char (&field)[N], const QByteArray &text)
{
    platform::bytes::setField(field, std::string_view(text.constData(), std::size_t(text.size())));
}

} // namespace

MeasureFieldTexts fieldsFromHeader(const TExamHeader &header)
{
    MeasureFieldTexts f;
    f.pDuration = fieldText(header.PDuration);
    f.prInterval = fieldText(header.PRInterval);
    f.qrsDuration = fieldText(header.QRSDuration);
    f.qtInterval = fieldText(header.QTInterval);
    f.rhythm = fieldText(header.Rhythm);
    f.systolic = fieldText(header.SystolicPressure);
    f.diastolic = fieldText(header.DiastolicPressure);
    f.heartRate = fieldText(header.HeartRate);
    f.axisP = fieldText(header.AxisP);
    f.axisQrs = fieldText(header.AxisQRS);
    return f;
}

void storeFieldsInHeader(const MeasureFieldTexts &fields, bool heartRateEdited, TExamHeader &header)
{
    setText(header.PDuration, fields.pDuration);
    setText(header.PRInterval, fields.prInterval);
    setText(header.QRSDuration, fields.qrsDuration);
    setText(header.QTInterval, fields.qtInterval);
    setText(header.Rhythm, fields.rhythm);
    setText(header.SystolicPressure, fields.systolic);
    setText(header.DiastolicPressure, fields.diastolic);
    setText(header.HeartRate, fields.heartRate);
    // Only ever cleared here: storing an unedited rate leaves the flag as it was, so a rate typed
    // in earlier does not turn back into an average.
    if (heartRateEdited)
        header.HeartRateIsAverage = 0;
    setText(header.AxisP, fields.axisP);
    setText(header.AxisQRS, fields.axisQrs);
}

bool CheckSystolicLimit(std::string_view text)
{
    return decimalValue(text) <= 300;
}

bool CheckDiastolicNotAboveSystolic(std::string_view text, const TExamHeader &header)
{
    // Equal pressures pass; only a diastolic value strictly above the systolic one fails.
    return decimalValue(platform::bytes::fieldView(header.SystolicPressure)) >= decimalValue(text);
}

PressureWarnings pressureWarnings(const TExamHeader &header)
{
    PressureWarnings w;
    // Points at the next free slot, so the warnings stay packed from first. 310/320 gives 129 and
    // 130; 120/130 passes the first check and gives 130 in first, with second 0.
    int *next = &w.first;
    if (!CheckSystolicLimit(platform::bytes::fieldView(header.SystolicPressure))) {
        *next = 129;
        next = &w.second;
    }
    if (!CheckDiastolicNotAboveSystolic(platform::bytes::fieldView(header.DiastolicPressure),
                                        header))
        *next = 130;
    return w;
}

bool measurementStoreAllowed(bool rightsAllow, bool reportLocked, bool stretchFromFile)
{
    return rightsAllow && !reportLocked && !stretchFromFile;
}

bool tablesRefreshAfterStore(uint8_t examSource, uint8_t recordingState)
{
    return examSource == 0 || recordingState != 0;
}

UnlockOffer unlockOfferFor(bool viewerMode, bool stretchFromFile, bool reportingCentre)
{
    if (viewerMode || stretchFromFile || !reportingCentre)
        return UnlockOffer::Notice;
    return UnlockOffer::Question;
}

UnlockAnswer unlockAnswerFor(bool loginRequired, int32_t rights, std::string_view responsible,
                             std::string_view userName)
{
    // The order decides which answer wins: with login off neither the rights nor the signature is
    // looked at, and a user without the report right gets NoRights even when someone else signed.
    if (!loginRequired)
        return UnlockAnswer::AskResponsible;
    if ((rights & RightReport) == 0)
        return UnlockAnswer::NoRights;
    // An empty responsible name counts as unsigned, so any user with the report right may unlock.
    if (!responsible.empty() && responsible != userName)
        return UnlockAnswer::SignedByOther;
    return UnlockAnswer::Unlock;
}

} // namespace analysis
