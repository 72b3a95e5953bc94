#pragma once

#include <QtGlobal>

#include <optional>

// The exam state a reporting centre gives an exam while it has the exam open for its report,
// and the state it gives back when it lets the exam go (the end of the review, the release
// command). Stations that only capture keep ESTADO as it is.
namespace store {

/// ESTADO while a centre has the exam open: 0x8003 (in analysis, the emergency bit kept) for a
/// value of 0x8000 or more, else 3; a null ESTADO counts as 0.
qint64 stateInAnalysis(std::optional<qint64> estado);

/// ESTADO when the centre lets the exam go: 0x8003 becomes 0x8002 without a responsible
/// physician (RESPONSAV null), else 0x8000; 3 becomes 2 or 0; nullopt (left as it is) for every
/// other value.
std::optional<qint64> stateAfterAnalysis(std::optional<qint64> estado, bool hasResponsible);

} // namespace store
