// RTF reader cost per input megabyte: time and peak memory of reading a 1 MB plain report (the
// baseline), a 10 MB picture the reader skips, 100000 nested groups over 1 MB of text (nested
// past the reader's depth, so skipped) and 100000 bold groups side by side in it. Each
// input is read in a child process of its own, so its peak resident size is its own; the
// figures are given per input MB and as a multiple of the baseline's (far above 1 would show a
// quadratic path). Then the free report window: its read of a report of 1, 4 and 30 MB as it
// opens (the file read, the editor filled and laid out), in seconds per MB, and its printing of
// 10 and 100 pages to PDF, in milliseconds per page; equal figures per unit mean linear cost.
// Last, 1 MB of each paragraph shape at the reader's bounds (format runs, tabs, unbroken words,
// runs of dashes) opened, laid out whole and printed, in seconds per MB beside 1 MB of an
// ordinary report and beside 1 MB of the same content in paragraphs of two runs or tabs (words
// of eight letters or dashes): the bound keeps a paragraph's cost in step with its content, and
// the time to refuse a paragraph of dashes past it. What a run or a tab costs the
// text document itself is shown by the same runs built with a text cursor and printed by Qt
// alone, without the reader or the window.
#include "platform/rtf/rtf.h"

#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/forms/frm_rel_livre.h"
#include "reports/forms/frm_report.h"
#include "reports/forms/print_backend.h"
#include "reports/forms/rich_edit.h"
#include "reports/free_report.h"
#include "shell/config_record.h"
#include "store/exam_header.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 1 MB of report text: 64-character lines of words, a paragraph every ten.
QByteArray plainText(qsizetype size)
{
    QByteArray text;
    text.reserve(size + 64);
    int line = 0;
    while (text.size() < size) {
        text += "Ritmo sinusal regular, eixo normal, sem altera\\'e7\\'f5es agudas. ";
        if (++line % 10 == 0)
            text += "\\par\r\n";
    }
    return text;
}

QByteArray input(int which)
{
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}}"
                            "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    switch (which) {
    case 0:
        return head + plainText(1 << 20) + "\\par}";
    case 1:
        return head + "antes {\\pict\\wmetafile8 " + QByteArray(10 << 20, 'a') + "} depois\\par}";
    case 2:
        return head + QByteArray(100000, '{') + plainText(1 << 20) + QByteArray(100000, '}')
            + "\\par}";
    default: {
        // The same text with 100000 bold groups side by side in it: 200000 runs.
        QByteArray text;
        while (text.size() < (1 << 20))
            text += "Ritmo sinusal regular, eixo normal, sem alteracoes agudas. ";
        QByteArray out = head;
        const qsizetype step = text.size() / 100000;
        for (int k = 0; k < 100000; ++k)
            out += "{\\b " + text.mid(k * step, step) + "}";
        return out + "\\par}";
    }
    }
}

struct Figures
{
    double ms = 0;
    double peakKb = 0;
    double inputMb = 0;
};

// Runs one read in a child; the child reports its time and size through a pipe.
bool measure(int which, Figures *out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(fds[0]);
        double figures[2] = {0, 0};
        if (which >= 0) {
            const QByteArray data = input(which);
            QTextDocument doc;
            QString error;
            const auto start = std::chrono::steady_clock::now();
            const bool ok = platform::rtf::readRtf(data, doc, &error);
            figures[0] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()
                                                                   - start)
                             .count();
            figures[1] = double(data.size()) / (1 << 20);
            if (!ok)
                figures[0] = -1;
        }
        const ssize_t n = write(fds[1], figures, sizeof figures);
        _exit(n == sizeof figures ? 0 : 1);
    }
    close(fds[1]);
    double figures[2] = {0, 0};
    const ssize_t n = read(fds[0], figures, sizeof figures);
    close(fds[0]);
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || n != sizeof figures || figures[0] < 0)
        return false;
    out->ms = figures[0];
    out->inputMb = figures[1];
    out->peakKb = double(usage.ru_maxrss);
    return true;
}

// A report of about size bytes as a word processor writes one: paragraphs of a few lines with
// bold words, bullet items with a hanging indent and tabbed values every so often.
QByteArray reportOf(qsizetype size)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil"
                     "\\fcharset2 Symbol;}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    out.reserve(size + 1024);
    for (int n = 0; out.size() < size; ++n) {
        if (n % 5 == 4)
            out += "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb"
                   "\\'B7}}\\fi-360\\li720 Item da lista com \\b negrito\\b0  e "
                   "texto.\\par\r\n\\pard ";
        else if (n % 5 == 3)
            out += "FC:\\tab 72 bpm\\tab PR:\\tab 160 ms\\par\r\n";
        else
            out += "Ritmo sinusal regular, eixo normal, {\\b sem} altera\\'e7\\'f5es agudas da "
                   "repolariza\\'e7\\'e3o ventricular; intervalos dentro dos limites.\\par\r\n";
    }
    return out + "}\r\n";
}

// The window's read of a free report of about mb MB: seconds per MB until the window is usable
// and until its editor has laid the report out whole.
bool windowRead(TfrmRelLivre &window, int mb, double *perMb, double *laidOutPerMb)
{
    const QByteArray data = reportOf(qsizetype(mb) << 20);
    window.Hide();
    QString error;
    const auto path = reports::freeReportPath(true, &error);
    if (!path || !platform::fs::atomicWriteFile(*path, data, &error)) {
        std::fprintf(stderr, "rtf_bench: %s\n", qPrintable(error));
        return false;
    }
    QElapsedTimer wall;
    wall.start();
    window.Show(); // the activation reads the file and fills the editor: the window is usable
    const double opened = wall.nsecsElapsed() / 1e9;
    // The editor lays the rest out step by step while the window is used; here all at once.
    (void)window.reLivre->document()->documentLayout()->documentSize();
    const double laidOut = wall.nsecsElapsed() / 1e9;
    if (window.ReadOnly() || window.reLivre->document()->isEmpty())
        return false;
    const double size = double(data.size()) / (1 << 20);
    *perMb = opened / size;
    *laidOutPerMb = laidOut / size;
    return true;
}

// The window's printing of a report of pages pages (letterhead paper): ms per page, or -1.
double windowPrint(TfrmRelLivre &window, const QString &folder, int pages)
{
    // About 45 lines of 10 points to a page, one in five a bullet item.
    QByteArray data = reportOf(0).chopped(3);
    for (int n = 0; n < pages * 45; ++n)
        data += n % 5 == 4 ? "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0"
                             "{\\pntxtb\\'B7}}\\fi-360\\li720 Item\\par\r\n\\pard "
                           : "\\li360 Linha do laudo\\tab com valor\\par\r\n";
    data += "}\r\n";
    QString error;
    if (!window.reLivre->setRtf(data, &error)) {
        std::fprintf(stderr, "rtf_bench: %s\n", qPrintable(error));
        return -1;
    }
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(folder));
    QElapsedTimer wall;
    wall.start();
    const bool printed = window.PrintFreeReport();
    const double ms = wall.nsecsElapsed() / 1e6;
    reports::forms::setPrintBackend(nullptr);
    return printed ? ms / pages : -1;
}

// Paragraph shapes of count runs ("{\\b a}{\\i b}"), tabs (to a right and a decimal stop, or to
// the default stops only), letters or dashes in a row, about size bytes of them.
enum Shape { Runs, AlignedTabs, LeftTabs, Word, Dashes, ShapeCount };

QByteArray shapeOf(int which, qsizetype count, qsizetype size)
{
    QByteArray paragraph;
    switch (which) {
    case Runs:
        for (qsizetype k = 0; k < count; ++k)
            paragraph += k % 2 ? "{\\i b}" : "{\\b a}";
        break;
    case AlignedTabs:
    case LeftTabs:
        paragraph = which == AlignedTabs ? "\\pard\\tqr\\tx5000\\tqdec\\tx8000 " : "\\pard ";
        for (qsizetype k = 0; k < count; ++k)
            paragraph += "\\tab 1.5";
        break;
    default: {
        // One word of count letters (or dashes); short words are of eight, ten a paragraph.
        const char c = which == Dashes ? '-' : 'w';
        if (count > 8)
            paragraph = QByteArray(count, c);
        for (int k = 0; count <= 8 && k < 10; ++k)
            paragraph += QByteArray(count, c) + ' ';
        break;
    }
    }
    paragraph += "\\par\r\n";
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\r\n"
                     "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    while (out.size() < size)
        out += paragraph;
    return out + "}\r\n";
}

struct WindowFigures
{
    double open = 0; // s/MB: read and the layout's first step
    double layout = 0; // s/MB: the rest of the layout
    double print = 0; // s/MB: the print job (letterhead paper, to PDF)
    int pages = 0;
};

// The window's editor reads data, lays it out whole and prints it once.
bool windowShape(TfrmRelLivre &window, const QString &folder, const QByteArray &data,
                 WindowFigures *out)
{
    QString error;
    QElapsedTimer wall;
    wall.start();
    if (!window.reLivre->setRtf(data, &error)) {
        std::fprintf(stderr, "rtf_bench: %s\n", qPrintable(error));
        return false;
    }
    const double opened = wall.nsecsElapsed() / 1e9;
    wall.restart();
    const QSizeF size = window.reLivre->document()->documentLayout()->documentSize();
    const double laidOut = wall.nsecsElapsed() / 1e9;
    reports::forms::setPrintBackend(reports::forms::makePdfFolderBackend(folder));
    wall.restart();
    const bool printed = window.PrintFreeReport();
    const double print = wall.nsecsElapsed() / 1e9;
    reports::forms::setPrintBackend(nullptr);
    if (!printed)
        return false;
    const double mb = double(data.size()) / (1 << 20);
    *out = WindowFigures {opened / mb, laidOut / mb, print / mb, int(size.height() / 940) + 1};
    return true;
}

struct QtAlone
{
    double build = 0; // s: the document built with a text cursor
    double layout = 0; // s: laid out whole at the editor's width
    double print = 0; // s: laid out on a 600 dpi PDF page and drawn, page by page
};

// Qt's own cost of 1 MB of runs ("{\\b a}" is 6 bytes: 1 MB holds 174762 runs) in paragraphs of
// count runs, or (count 0) of 1 MB of plain text in paragraphs of ten sentences: no reader, no
// window, no letterhead.
bool qtAlone(qsizetype count, QtAlone *out)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    QTextCharFormat bold;
    bold.setFont(font);
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italic;
    italic.setFont(font);
    italic.setFontItalic(true);
    QTextDocument doc;
    doc.setDefaultFont(font);
    QElapsedTimer wall;
    wall.start();
    {
        QTextCursor cursor(&doc);
        cursor.beginEditBlock();
        if (count > 0) {
            const qsizetype runs = (qsizetype(1) << 20) / 6;
            for (qsizetype k = 0; k < runs; ++k) {
                if (k > 0 && k % count == 0)
                    cursor.insertBlock();
                cursor.insertText(k % 2 ? QStringLiteral("b") : QStringLiteral("a"),
                                  k % 2 ? italic : bold);
            }
        } else {
            QString paragraph;
            for (int k = 0; k < 10; ++k)
                paragraph += QStringLiteral("Ritmo sinusal regular, eixo normal, sem alteracoes "
                                            "agudas. ");
            for (qsizetype done = 0; done < (qsizetype(1) << 20); done += paragraph.size()) {
                if (done > 0)
                    cursor.insertBlock();
                cursor.insertText(paragraph, bold);
            }
        }
        cursor.endEditBlock();
    }
    out->build = wall.nsecsElapsed() / 1e9;
    wall.restart();
    doc.setTextWidth(700);
    (void)doc.documentLayout()->documentSize();
    out->layout = wall.nsecsElapsed() / 1e9;

    std::unique_ptr<QTextDocument> copy(doc.clone());
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setResolution(600);
    wall.restart();
    QPainter painter(&writer);
    const QRect area(0, 0, 4200, 5600);
    copy->setDocumentMargin(0);
    copy->documentLayout()->setPaintDevice(&writer);
    copy->setPageSize(QSizeF(area.size()));
    const int pages = copy->pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        const QRectF view(0, page * area.height(), area.width(), area.height());
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        copy->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    const bool ended = painter.end();
    out->print = wall.nsecsElapsed() / 1e9;
    return ended && pdf.size() > 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        QTextDocument warm; // fonts and the text engine set up before the children fork
        QString error;
        (void)platform::rtf::readRtf("{\\rtf1 x}", warm, &error);
    }
    Figures idle;
    if (!measure(-1, &idle)) {
        std::fprintf(stderr, "rtf_bench: the idle child failed\n");
        return 1;
    }
    const char *const names[] = {"1 MB plain text", "10 MB \\pict", "100000 nested groups + 1 MB",
                                 "100000 bold groups in 1 MB"};
    double baseMs = 0;
    double baseKb = 0;
    for (int which = 0; which < 4; ++which) {
        Figures f;
        if (!measure(which, &f)) {
            std::fprintf(stderr, "rtf_bench: %s: the read failed\n", names[which]);
            return 1;
        }
        const double msPerMb = f.ms / f.inputMb;
        const double kbPerMb = std::max(f.peakKb - idle.peakKb, 0.0) / f.inputMb;
        if (which == 0) {
            baseMs = msPerMb;
            baseKb = kbPerMb;
        }
        std::printf("rtf_bench: %-24s %6.1f MB in %8.1f ms: %7.1f ms/MB (%.2f x plain), peak "
                    "%7.0f KB/MB above idle (%.2f x plain)\n",
                    names[which], f.inputMb, f.ms, msPerMb, msPerMb / baseMs, kbPerMb,
                    kbPerMb / baseKb);
    }

    // The window, on a data root of its own.
    QTemporaryDir root;
    qputenv("TALMO_ROOT", root.path().toLocal8Bit());
    platform::ui::setMessageBoxHook(
        [](const QString &text, const QString &, platform::ui::MsgIcon, platform::ui::MsgButtons) {
            std::fprintf(stderr, "rtf_bench: %s\n", qPrintable(text));
            return int(platform::ui::mrOk);
        });
    ConfigRecord = {};
    LoadConfigRecord(root.path());
    QString error;
    if (!platform::fs::createDataRootFolders(&error)) {
        std::fprintf(stderr, "rtf_bench: %s\n", qPrintable(error));
        return 1;
    }
    ConfigRecord.Letterhead = 1;
    platform::bytes::setField(ExamHeader.IdExame, "250101000000LOCAL001");
    platform::bytes::setField(ExamHeader.ExamNumber, "1");
    platform::bytes::setField(ExamHeader.PatientName, "BENCH");
    TfrmReport report;
    TfrmRelLivre window;
    for (const int mb : {1, 4, 30}) {
        double perMb = 0;
        double laidOut = 0;
        if (!windowRead(window, mb, &perMb, &laidOut)) {
            std::fprintf(stderr, "rtf_bench: the window did not read %d MB\n", mb);
            return 1;
        }
        std::printf("rtf_bench: window read %2d MB: %.3f s/MB to open, %.3f s/MB laid out whole\n",
                    mb, perMb, laidOut);
    }
    window.Hide();
    for (const int pages : {10, 100}) {
        const double perPage = windowPrint(window, root.path(), pages);
        if (perPage < 0) {
            std::fprintf(stderr, "rtf_bench: %d pages did not print\n", pages);
            return 1;
        }
        std::printf("rtf_bench: window print %3d pages: %.1f ms/page\n", pages, perPage);
    }

    // The worst paragraph shapes the bounds let through cost per MB what their content costs in
    // short paragraphs: the bound leaves no cost that grows with a paragraph's shape.
    {
        const qsizetype size = 1 << 20;
        WindowFigures plain;
        // The first ordinary report warms the fonts and the PDF output up.
        for (int pass = 0; pass < 2; ++pass) {
            if (!windowShape(window, root.path(), reportOf(size), &plain)) {
                std::fprintf(stderr, "rtf_bench: the ordinary report did not print\n");
                return 1;
            }
        }
        std::printf("rtf_bench: window ordinary report 1 MB: open %.3f, layout %.3f, print %.3f "
                    "s/MB (%d pages)\n",
                    plain.open, plain.layout, plain.print, plain.pages);
        struct
        {
            int which;
            qsizetype count;
            qsizetype shortCount;
            const char *name;
        } shapes[] = {
            {Runs, platform::rtf::MaxParagraphRuns, 2, "runs a paragraph"},
            {AlignedTabs, platform::rtf::MaxParagraphTabs, 2, "aligned tabs a paragraph"},
            {LeftTabs, platform::rtf::MaxParagraphTabs, 2, "left tabs a paragraph"},
            {Word, platform::rtf::MaxUnbrokenLength, 8, "letters a word"},
            {Dashes, platform::rtf::MaxUnbrokenLength, 8, "dashes a run"},
        };
        double worst = 0;
        for (const auto &shape : shapes) {
            WindowFigures f;
            WindowFigures few;
            if (!windowShape(window, root.path(), shapeOf(shape.which, shape.count, size), &f)
                || !windowShape(window, root.path(), shapeOf(shape.which, shape.shortCount, size),
                                &few)) {
                std::fprintf(stderr, "rtf_bench: %s did not print\n", shape.name);
                return 1;
            }
            for (const auto &[one, other] :
                 {std::pair(f.open, few.open), std::pair(f.layout, few.layout),
                  std::pair(f.print, few.print)})
                worst = std::max(worst, one / other);
            std::printf("rtf_bench: window %5lld %-24s 1 MB: open %.3f, layout %.3f, print %.3f "
                        "s/MB (%d pages): %.2f, %.2f, %.2f x %lld a paragraph; %.2f, %.2f, %.2f x "
                        "ordinary\n",
                        static_cast<long long>(shape.count), shape.name, f.open, f.layout, f.print,
                        f.pages, f.open / few.open, f.layout / few.layout, f.print / few.print,
                        static_cast<long long>(shape.shortCount), f.open / plain.open,
                        f.layout / plain.layout, f.print / plain.print);
            std::printf("rtf_bench: window %5lld %-24s 1 MB: open %.3f, layout %.3f, print %.3f "
                        "s/MB (%d pages): %.2f, %.2f, %.2f x ordinary\n",
                        static_cast<long long>(shape.shortCount), shape.name, few.open, few.layout,
                        few.print, few.pages, few.open / plain.open, few.layout / plain.layout,
                        few.print / plain.print);
        }
        std::printf(
            "rtf_bench: a shape at its bound costs at most %.2f x the same content in short "
            "paragraphs\n",
            worst);
        // Past the bound a shape is refused before anything is built: a paragraph of 400000
        // dashes (one word to the layout).
        const QByteArray dashes = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\pard "
            + QByteArray(400000, '-') + "\\par}";
        QElapsedTimer refusal;
        refusal.start();
        QTextDocument refused;
        QString why;
        platform::rtf::ReadNotes notes;
        const bool read = platform::rtf::readRtf(dashes, refused, &why, &notes);
        std::printf("rtf_bench: a paragraph of 400000 dashes %s in %.1f ms\n",
                    !read && notes.refusal == platform::rtf::Refusal::WordTooLong
                        ? "refused as one long word"
                        : "NOT refused",
                    refusal.nsecsElapsed() / 1e6);
    }

    // What the text document itself pays for a run: 1 MB's worth of runs (two a paragraph, and
    // as many as the bound) and of plain text, built with a text cursor, laid out and printed by
    // Qt alone.
    {
        QtAlone text;
        QtAlone twoRuns;
        QtAlone manyRuns;
        if (!qtAlone(0, &text) || !qtAlone(2, &twoRuns)
            || !qtAlone(platform::rtf::MaxParagraphRuns, &manyRuns)) {
            std::fprintf(stderr, "rtf_bench: Qt alone did not print\n");
            return 1;
        }
        for (const auto &[count, f] : {std::pair(qsizetype(2), twoRuns),
                                       std::pair(platform::rtf::MaxParagraphRuns, manyRuns)})
            std::printf("rtf_bench: Qt alone, %4lld runs a paragraph: build %.3f, layout %.3f, "
                        "print %.3f s per MB of runs: %.2f, %.2f, %.2f x 1 MB of plain text "
                        "(%.3f, %.3f, %.3f s)\n",
                        static_cast<long long>(count), f.build, f.layout, f.print,
                        f.build / text.build, f.layout / text.layout, f.print / text.print,
                        text.build, text.layout, text.print);
    }
    window.reLivre->clear();
    return 0;
}
