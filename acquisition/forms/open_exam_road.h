#pragma once

#include "acquisition/recording_folder.h"

#include <QString>

class QWidget;

// Pieces of the roads that open a stored exam for review in the monitoring window, shared by
// the main window's commands and the previous-exams window.

/// The recording hooks of a road outside the monitoring window: only its messages, in boxes
/// owned by owner with caption text 16.
RecordingHooks ReviewRoadHooks(QWidget *owner);

/// Copies the exam store's recording folderName into the local "GRAVACOES" folder under the
/// network notice, whose bar follows the copy. False after text 434 (owned by owner) when the
/// copy fails.
[[nodiscard]] bool CopyRecordingForReview(QWidget *owner, const QString &folderName);
