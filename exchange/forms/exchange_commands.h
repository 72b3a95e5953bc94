#pragma once

#include <QString>

#include <functional>

// The main window's exchange commands, "Incluir Exames (Entrada)" (TMainForm::
// miIncluirExamesClick, also run quietly by the maintenance cycle and the closing) and
// "Exportar Exame" (TMainForm::sbExportarExClick). The rules live in exchange/inbox_import.h
// and exchange/exam_export.h; these handlers test the rights, ask, show and alert.

/// Test seam: the pauses of the arrival alert (700 ms between the icon swaps, then 1000 ms).
/// Empty: platform::ui::pausePainting.
void setExchangeAlertPause(std::function<void(int ms)> pause);

/// The error of the last run of the inbox import (empty when it went through); the maintenance
/// cycle logs it.
QString LastInboxImportError();
