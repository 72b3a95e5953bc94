/*
 * Carries print jobs from the windows that print to a printer, a numbered PDF file or an in-memory
 * record. A job takes the current backend from printBackend(), may ask for copies through
 * RunPrintDialog, then calls beginDocument, draws on canvas(), calls newPage between pages and
 * finishes with endDocument or abortDocument. The backend and the dialog replacement sit in
 * function-local statics, so both are shared by the whole program and last across jobs.
 */
#include "reports/forms/print_backend.h"

#include "shell/own_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>

#include <algorithm>

namespace reports::forms {

PrintBackend::~PrintBackend() = default;

namespace {

std::function<bool(QPrinter &, QWidget *)> &dialogRunner()
{
    static std::function<bool(QPrinter &, QWidget *)> runner;
    return runner;
}

void setError(QString *error, const QString &text)
{
    // Callers that don't want the text may pass null.
    if (error)
        *error = text;
}

// Whether path holds a whole PDF file: its header first and its end mark last.
bool wholePdf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 16 || f.read(5) != "%PDF-")
        return false;
    // Only the last 1024 bytes are searched for the end mark: a file of 5000 bytes is read from
    // 3976, one of 600 from its start.
    constexpr qint64 Tail = 1024;
    if (!f.seek(std::max<qint64>(0, f.size() - Tail)))
        return false;
    return f.read(Tail).contains("%%EOF");
}

// The printer or a PDF folder, both through QPrinter so that the page set-up is the same.
class QtPrinterBackend : public PrintBackend
{
public:
    // An empty folder selects the printer, and the other methods branch on that. The QPrinter
    // lives as long as the backend, so what the print dialog sets on it is still there when
    // beginDocument runs.
    explicit QtPrinterBackend(QString pdfFolder)
        : m_folder(std::move(pdfFolder))
        , m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
    { }
    ~QtPrinterBackend() override { abortDocument(); }

    bool beginDocument(const QString &title, QString *error) override
    {
        // A document left open by an earlier job is dropped first, as one painter serves one
        // document.
        if (m_painter)
            abortDocument();
        if (m_folder.isEmpty()) {
            // The print dialog's "print to file" needs no printer: its file is the document.
            if (m_printer->outputFileName().isEmpty() && m_printer->printerName().isEmpty()
                && QPrinterInfo::defaultPrinterName().isEmpty()
                && QPrinterInfo::availablePrinterNames().isEmpty()) {
                setError(error, ownText(OwnTextId::NoPrinter));
                return false;
            }
        } else {
            const auto file = nextPdfFile(error);
            if (!file)
                return false;
            m_file = *file;
            m_printer->setOutputFormat(QPrinter::PdfFormat);
            m_printer->setOutputFileName(m_file);
        }
        // The page set-up has to come before the painter begins, because the first page starts
        // there.
        m_printer->setFullPage(true);
        m_printer->setPageSize(QPageSize(QPageSize::A4));
        m_printer->setPageOrientation(QPageLayout::Portrait);
        m_printer->setDocName(title);
        m_printer->setCopyCount(1);
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_printer.get())) {
            // Without the reset, documentOpen() would report a document that never started.
            m_painter.reset();
            setError(error,
                     m_folder.isEmpty() ? ownText(OwnTextId::PrinterCannotStart)
                                        : ownText(OwnTextId::PrintFileNotCreated).arg(m_file));
            return false;
        }
        // The resolution is in dots per inch, so 2540 canvas units make one inch and a unit is
        // 0.01 mm. At 600 dpi the scale is about 0.236 dots per unit.
        const double scale = m_printer->resolution() / 2540.0;
        m_canvas = std::make_unique<render::PainterCanvas>(*m_painter, scale, scale);
        return true;
    }

    bool newPage(QString *error) override
    {
        // A refused page leaves the document open; the caller still has to abort it. On success
        // the same painter and canvas carry on with the new page.
        if (!m_painter || !m_printer->newPage()) {
            setError(error, ownText(OwnTextId::PrinterCannotStartPage));
            return false;
        }
        return true;
    }

    bool endDocument(QString *error) override
    {
        if (!m_painter) {
            setError(error, ownText(OwnTextId::PrinterNoDocument));
            return false;
        }
        // The canvas refers to the painter, so it goes first. The painter is released before the
        // result is looked at, so the document counts as closed even when this method fails.
        m_canvas.reset();
        const bool ended = m_painter->end();
        m_painter.reset();
        if (!ended) {
            setError(error, ownText(OwnTextId::PrinterCannotFinish));
            return false;
        }
        // A print into a file is read back: a full disk leaves it empty or cut short while the
        // painter ends without a word.
        const QString file = m_folder.isEmpty() ? m_printer->outputFileName() : m_file;
        // On a real printer the file name is empty and there is nothing to read back.
        if (!file.isEmpty() && !wholePdf(file)) {
            QFile::remove(file);
            setError(error, ownText(OwnTextId::PrintFileNotWritten).arg(file));
            return false;
        }
        return true;
    }

    void abortDocument() override
    {
        if (!m_painter)
            return;
        m_canvas.reset();
        if (m_folder.isEmpty())
            m_printer->abort();
        // Ending the painter closes the PDF file, which is why the file is removed only
        // afterwards.
        m_painter->end();
        m_painter.reset();
        if (!m_folder.isEmpty() && !m_file.isEmpty())
            QFile::remove(m_file);
    }

    bool documentOpen() const override { return m_painter != nullptr; }

    render::PageCanvas &canvas() override { return *m_canvas; }

    std::optional<int> runPrintDialog(QWidget *owner) override
    {
        if (!m_folder.isEmpty())
            return 1;
        if (dialogRunner()) {
            if (!dialogRunner()(*m_printer, owner))
                return std::nullopt;
        } else {
            QPrintDialog dialog(m_printer.get(), owner);
            if (dialog.exec() != QDialog::Accepted)
                return std::nullopt;
        }
        // The count is read from the printer whichever dialog ran. If 3 was chosen, 3 is returned
        // and the printer goes back to 1.
        const int copies = std::max(1, m_printer->copyCount());
        m_printer->setCopyCount(1); // the driver makes no copies: one job per copy
        return copies;
    }

private:
    std::optional<QString> nextPdfFile(QString *error) const
    {
        const QDir dir(m_folder);
        if (!QFileInfo(m_folder).isDir()) {
            setError(error, ownText(OwnTextId::PrintFolderMissing).arg(m_folder));
            return std::nullopt;
        }
        // The wildcard below also lets through names such as "print-old.pdf"; this pattern keeps
        // only those with a number.
        static const QRegularExpression pattern(QStringLiteral("^print-(\\d+)\\.pdf$"));
        int last = 0;
        const QStringList names = dir.entryList({QStringLiteral("print-*.pdf")}, QDir::Files);
        for (const QString &name : names) {
            const auto match = pattern.match(name);
            if (match.hasMatch())
                last = std::max(last, match.captured(1).toInt());
        }
        // One above the highest number, so gaps stay unfilled: with print-0001.pdf and
        // print-0007.pdf present the result is print-0008.pdf. Four digits are a minimum width,
        // and 9999 is followed by 10000.
        return dir.filePath(QStringLiteral("print-%1.pdf").arg(last + 1, 4, 10, QLatin1Char('0')));
    }

    QString m_folder;
    QString m_file;
    // Members are destroyed in reverse order: the canvas before the painter it draws with, and the
    // painter before its printer. Keep this order.
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<render::PainterCanvas> m_canvas;
};

std::unique_ptr<PrintBackend> &backendSlot()
{
    static std::unique_ptr<PrintBackend> slot;
    return slot;
}

} // namespace

std::unique_ptr<PrintBackend> makeEnvironmentPrintBackend()
{
    const QString folder = qEnvironmentVariable("TALMO_PRINT_PDF_DIR");
    if (!folder.isEmpty())
        return makePdfFolderBackend(folder);
    return makePrinterBackend();
}

std::unique_ptr<PrintBackend> makePrinterBackend()
{
    return std::make_unique<QtPrinterBackend>(QString());
}

std::unique_ptr<PrintBackend> makePdfFolderBackend(const QString &folder)
{
    return std::make_unique<QtPrinterBackend>(folder);
}

PrintBackend &printBackend()
{
    auto &slot = backendSlot();
    if (!slot)
        slot = makeEnvironmentPrintBackend();
    // The reference holds only until setPrintBackend replaces the backend, so callers should fetch
    // it again rather than store it.
    return *slot;
}

void setPrintBackend(std::unique_ptr<PrintBackend> backend)
{
    auto &slot = backendSlot();
    // The open document is dropped while the old backend still exists; the assignment below
    // destroys it.
    if (slot)
        slot->abortDocument();
    slot = std::move(backend);
}

void setPrintDialogRunner(std::function<bool(QPrinter &printer, QWidget *owner)> runner)
{
    dialogRunner() = std::move(runner);
}

bool RunPrintDialog(QWidget *owner, int *copies)
{
    const std::optional<int> chosen = printBackend().runPrintDialog(owner);
    // On cancel the caller's count becomes 0, and an accepted answer below 1 is raised to 1.
    if (copies)
        *copies = chosen ? std::max(1, *chosen) : 0;
    return chosen.has_value();
}

// --- FakePrintBackend ---------------------------------------------------------------------

bool FakePrintBackend::beginDocument(const QString &title, QString *error)
{
    // Logged before the refusal is checked, so refused requests appear in the log too.
    log.append(QStringLiteral("begin ") + title);
    if (refuseBegin) {
        setError(error, QStringLiteral("printer refused"));
        return false;
    }
    m_open = true;
    openPages.clear();
    openPages.push_back(std::make_unique<render::RecordingCanvas>());
    return true;
}

bool FakePrintBackend::newPage(QString *error)
{
    log.append(QStringLiteral("page"));
    // The first page already counts: with refusePageAfter at 2, the first newPage succeeds and the
    // second is refused.
    if (!m_open || (refusePageAfter >= 0 && int(openPages.size()) >= refusePageAfter)) {
        setError(error, QStringLiteral("printer refused the page"));
        return false;
    }
    // The printer's canvas keeps its state across pages.
    auto next = std::make_unique<render::RecordingCanvas>();
    next->setState(openPages.back()->state());
    openPages.push_back(std::move(next));
    return true;
}

bool FakePrintBackend::endDocument(QString *error)
{
    log.append(QStringLiteral("end"));
    if (!m_open) {
        setError(error, QStringLiteral("no document"));
        return false;
    }
    m_open = false;
    documents.push_back(std::move(openPages));
    // A moved-from vector has no guaranteed content, so it is emptied explicitly for the next
    // document.
    openPages.clear();
    return true;
}

void FakePrintBackend::abortDocument()
{
    if (!m_open)
        return;
    log.append(QStringLiteral("abort"));
    m_open = false;
    openPages.clear();
}

render::PageCanvas &FakePrintBackend::canvas()
{
    // Needs an open document: openPages is empty before the first begin and after an end or abort.
    return *openPages.back();
}

std::optional<int> FakePrintBackend::runPrintDialog(QWidget *)
{
    log.append(QStringLiteral("dialog"));
    return dialogCopies;
}

} // namespace reports::forms
