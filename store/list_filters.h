#pragma once

#include <QString>

#include <cstdint>

// Filter texts of the patient and exam lists, and the state text of an exam row.

/// A typed text as a prefix literal of the filter language: quotes doubled, "*" appended.
QString PrefixLiteral(const QString &typed);

/// True when a typed search text adds a condition (not empty, not starting with "*").
bool SearchTextCounts(const QString &typed);

enum class ExamStatusButton { Todos, SemLaudo, ComLaudo, Externos };

/// Filter text of a status button alone.
QString StatusButtonFilter(ExamStatusButton button);

/// Base of the filter line for the button that is down.
QString FilterLineBase(ExamStatusButton button);

/// The filter line: base, then the referrer and origin conditions when their texts count, then
/// the date range when withDates is set (dates as the masks hold them, dd/mm/yyyy).
QString FilterLine(ExamStatusButton button, const QString &referrer, const QString &origin,
                   bool withDates = false, const QString &from = {}, const QString &to = {});

/// What the patient search filters on.
struct PatientSearch
{
    QString name, surname, id1, id2;
    bool firstIdentLabelSet = false; // ConfigRecord.IdentLabels entry 1 not empty
    bool secondIdentLabelSet = false; // entry 2 not empty
};

/// The patient filter of the four search edits; empty when all are blank (filter off).
QString PatientFilter(const PatientSearch &search);

/// State text and font colour (0x00BBGGRR) of an exam row's ESTADO.
struct ExamStateLook
{
    const char *text;
    uint32_t colour;
};
ExamStateLook ExamStateAppearance(int32_t estado, bool reportingCentre);

/// The fill of the emergency cells (columns 3 and more of an emergency row).
inline constexpr uint32_t EmergencyFill = 0x2F5FFF;
