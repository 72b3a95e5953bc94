#pragma once

#include "exchange/exam_out.h"

class QWidget;

// What the start of the program tells of exams that ended without leaving the station: the
// recordings a stopped station kept only in "GRAVACOES", and the outbox folders of ended exams
// that were never packed.

/// At the start, after the login, with the main window's tables open: each recording of
/// "GRAVACOES" that no exam row names is named and, as the user answers, kept (registered as
/// the end of a recording registers it, then sent out as the end of a new exam sends it),
/// discarded after a second question, or left for the next start; then the outbox folders that
/// ended exams of this station left unpacked are named, for "Exportar Exame".
void TellExamsLeftBehind(QWidget *owner);

/// An ended exam that may leave the station: its state and package as the settings say, the
/// window asking what they ask (an emergency, whether to send, whether to replace the copy in
/// the outbox) and showing what failed: the copy's failure with its own caption, a package or
/// table failure as the error it is.
exchange::ExamOutResult SendExamOutAsking(QWidget *owner, const exchange::ExamOutExam &exam);
