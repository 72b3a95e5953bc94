#pragma once

#include <QString>

#include <optional>

class QFileDialog;
class QWidget;

// Entry points of the windows and print jobs that the monitoring window opens from its capture
// and review pages: the capture's twelve-lead print, the report window, the measurement window,
// the page image export, the patient card, the lead strips and the recording window's print, and
// the heart-rate-variability analysis. Each one opens its window or runs its print job; the
// windows themselves live with their subsystems (reports/forms, analysis/forms).

/// The capture page's print dialog (dlgPrint): true with the copies chosen (at least 1); false
/// when cancelled.
bool RunCapturePrintDialog(QWidget *owner, int *copies);

/// Prints an open strip sheet before another print starts; false when it could not be printed
/// (the error was shown).
bool EndCaptureStripSheet(QWidget *owner);

/// One print job of the capture's twelve-lead page from ring slot first: twelve rows
/// (PrintTwelveLead12x1) or three columns of four cells (PrintTwelveLead3x4). False when the
/// job failed (its error was shown).
[[nodiscard]] bool PrintCaptureTwelveLead(QWidget *owner, bool rows, int first);

/// frmLaudo shown modally: 1 end the exam, 6 a stored stretch was opened into the ring, 7 a new
/// capture, anything else back.
int ShowReportWindow(QWidget *owner);

/// frmMedidas shown modally (its OK stores the capture with the measurements); 6 = its "Laudo".
int ShowMeasureWindow(QWidget *owner);

/// frmTipoImagem: 7 for "BMP", 6 for "JPG" (any other result: JPEG).
std::optional<int> ChooseImageType(QWidget *owner);

/// The file name the save dialog proposes for fileName: the characters a file name cannot hold
/// ("/" among them) replaced by "_".
QString ProposedImageName(const QString &fileName);

/// The save dialog of a page image (dlgSave): in folder, proposing ProposedImageName(fileName),
/// with the default extension "BMP" or "JPG" and the file filter of that kind. The caller owns it.
QFileDialog *MakeImageSaveDialog(QWidget *owner, const QString &fileName, const QString &folder,
                                 bool bmp);

/// dlgSave run modally: the chosen path, or nullopt when cancelled.
std::optional<QString> RunImageSaveDialog(QWidget *owner, const QString &fileName,
                                          const QString &folder, bool bmp);

/// Writes the capture's page image to path (ExportImagePath; SaveBmp3x4, SaveBmp12x1,
/// SaveJpeg3x4, SaveJpeg12x1). A file that cannot be written is logged and shown (text 137 and
/// the path), and no file is left; false then.
bool SaveCaptureImage(QWidget *owner, bool bmp, bool rows, int first, const QString &path);

/// frmCartao shown modally.
int ShowPatientCard(QWidget *owner);

/// The single-lead strip of lead (0..11) on the strip sheet (keys F1..F12 of the capture page).
void PrintLeadStrip(QWidget *owner, int lead);

/// Prints the recording window shown on the review page.
void PrintRecordingWindow(QWidget *owner);

/// The heart-rate-variability analysis of the block under review (argument 0 from the review;
/// analysis/forms).
void RunRRAnalysis(QWidget *owner, int argument);
