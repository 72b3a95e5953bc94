#pragma once

#include "reports/render/page_canvas.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPrinter;
class QWidget;

// The one place print jobs put their pages: a document of A4 portrait pages begun, drawn page by
// page on a page canvas, and ended. Three backends:
//   - the printer: the system's default printer (or the one the print dialog chose), full-page
//     mode, so page coordinates start at the paper's corner;
//   - a PDF folder: when the environment names TALMO_PRINT_PDF_DIR, each document is written
//     there as the next numbered file "print-0001.pdf", "print-0002.pdf" ... (headless runs,
//     tests, tools); the print dialog is not shown and answers one copy;
//   - FakePrintBackend (tests): logs what the job asks, records each page on a RecordingCanvas
//     and can refuse to begin a document or a page.
// The program has one backend at a time (printBackend()); a document may stay open between
// user actions (the strip sheet). User-interface thread.

namespace reports::forms {

class PrintBackend
{
public:
    virtual ~PrintBackend();

    /// Begins a document titled title, positioned on its first page; false with error when the
    /// printer cannot start it (no printer, a driver error, an unwritable folder).
    [[nodiscard]] virtual bool beginDocument(const QString &title, QString *error) = 0;
    /// Ends the current page and starts the next one.
    [[nodiscard]] virtual bool newPage(QString *error) = 0;
    /// Ends the document: it goes to the printer or its file is complete.
    [[nodiscard]] virtual bool endDocument(QString *error) = 0;
    /// Drops the open document of a failed job (nothing of it is printed where that can be
    /// helped). Nothing when none is open.
    virtual void abortDocument() = 0;
    virtual bool documentOpen() const = 0;
    /// The canvas of the current page (valid while a document is open).
    virtual render::PageCanvas &canvas() = 0;
    /// The print dialog for copies: the number chosen (at least 1), or nullopt when cancelled.
    /// The backend's own copy count stays 1: callers run one job per copy.
    virtual std::optional<int> runPrintDialog(QWidget *owner) = 0;
};

/// The backend of the environment: the PDF folder when TALMO_PRINT_PDF_DIR is set and not
/// empty, else the printer.
std::unique_ptr<PrintBackend> makeEnvironmentPrintBackend();

/// A backend over QPrinter on the default printer.
std::unique_ptr<PrintBackend> makePrinterBackend();

/// A backend that writes each document as the next "print-NNNN.pdf" in folder (which must
/// exist).
std::unique_ptr<PrintBackend> makePdfFolderBackend(const QString &folder);

/// The program's backend, made from the environment at first use.
PrintBackend &printBackend();

/// Replaces the program's backend (tests, tools); null goes back to the environment's at the
/// next use. An open document of the old backend is dropped.
void setPrintBackend(std::unique_ptr<PrintBackend> backend);

/// Test seam: when set, the printer backend runs this instead of Qt's print dialog; it may set
/// up the printer as the dialog does (an output file for "print to file") and answers whether
/// the dialog was accepted. Unset: Qt's print dialog.
void setPrintDialogRunner(std::function<bool(QPrinter &printer, QWidget *owner)> runner);

/// The print dialog of the windows that print (dlgPrint): true with the copies chosen (at least
/// 1), false when cancelled.
bool RunPrintDialog(QWidget *owner, int *copies);

/// A backend for tests: every request is logged ("begin ZUV", "page", "end", "abort",
/// "dialog"), every page kept as a RecordingCanvas.
class FakePrintBackend : public PrintBackend
{
public:
    bool beginDocument(const QString &title, QString *error) override;
    bool newPage(QString *error) override;
    bool endDocument(QString *error) override;
    void abortDocument() override;
    bool documentOpen() const override { return m_open; }
    render::PageCanvas &canvas() override;
    std::optional<int> runPrintDialog(QWidget *owner) override;

    QStringList log;
    bool refuseBegin = false; // beginDocument fails with "printer refused"
    int refusePageAfter = -1; // newPage fails once this many pages exist (-1: never)
    std::optional<int> dialogCopies = 1; // what the print dialog answers (nullopt: cancel)

    /// Documents ended; each is its pages in order.
    std::vector<std::vector<std::unique_ptr<render::RecordingCanvas>>> documents;
    /// Pages of the open document.
    std::vector<std::unique_ptr<render::RecordingCanvas>> openPages;

private:
    bool m_open = false;
};

} // namespace reports::forms
