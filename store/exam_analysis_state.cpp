/*
 * Maps the ESTADO value of an exam when a centre opens it and when it lets it go, without touching
 * any stored data itself.
 */
#include "store/exam_analysis_state.h"

#include "store/database_tables.h"

namespace store {

qint64 stateInAnalysis(std::optional<qint64> estado)
{
    return estado.value_or(0) >= ExamEmergencyBit ? ExamEmergencyBit | ExamInAnalysis
                                                  : ExamInAnalysis;
}

// Compares whole values, so a state with any further bit set matches neither case and yields
// nullopt.
std::optional<qint64> stateAfterAnalysis(std::optional<qint64> estado, bool hasResponsible)
{
    if (!estado)
        return std::nullopt;
    if (*estado == (ExamEmergencyBit | ExamInAnalysis))
        return hasResponsible ? qint64(ExamEmergencyBit)
                              : qint64(ExamEmergencyBit | ExamAwaitingReport);
    if (*estado == ExamInAnalysis)
        return hasResponsible ? qint64(ExamConcluded) : qint64(ExamAwaitingReport);
    return std::nullopt;
}

} // namespace store
