// reportpages FOLDER: prints the report page of the sample exam in its layouts (no section, one
// section with the stretch table, both sections with the latest measures, the window envelope,
// letterhead paper) and a patient card, one PDF each, into FOLDER. "pdftoppm -r 254" gives
// 1 pixel = 0.1 mm.
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "reports/render/card_page.h"
#include "reports/render/card_strips.h"
#include "reports/render/page_canvas.h"
#include "reports/render/report_page.h"
#include "reports/report_fields.h"
#include "reports/report_print_options.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "tools/pagetest/sample_pages.h"

#include <QDir>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Prints six sample PDFs by filling the program's global records and calling the page drawing code
// on them. main() has prepareSample() set up the exam and pictures, then sampleReport() writes its
// own texts into the records through setText(). For each report layout it sets the print options
// and two configuration switches first, since drawReportPage() receives nothing but the canvas,
// and printPdf() draws the page into one file. The patient card comes last and gets its fields as
// an argument.
template<std::size_t N>
void setText(char (&field)[N], const char *utf8)
{
    // The literals are UTF-8 while the record fields hold Windows-1252: É shrinks from two bytes
    // to one, so a text takes one byte of the field per character.
    const QByteArray bytes = platform::bytes::toCp1252(QString::fromUtf8(utf8));
    platform::bytes::setField(field,
                              std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

bool printPdf(const QString &path, const std::function<void(reports::render::PageCanvas &)> &draw)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // Puts the origin at the corner of the paper instead of the printable area, so page
    // coordinates are measured from the sheet's edge.
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Maps canvas units of 0.01 mm to device pixels, 2540 units to the inch: at 1200 dpi the scale
    // is about 0.472, and the 21000 units of an A4 width become about 9921 pixels.
    const double scale = printer.resolution() / 2540.0;
    reports::render::PainterCanvas canvas(painter, scale, scale);
    draw(canvas);
    // end() finishes the PDF, so its result is part of the success reported to main().
    return painter.end();
}

// Fills ReportRecord, ExamHeader and one label of ConfigRecord. It runs after prepareSample(),
// which sets up the same exam and report, so that the values given here are the ones printed.
void sampleReport()
{
    setText(ReportRecord.PatientName, "JOSÉ DA SILVA SAURO");
    setText(ReportRecord.Sex, "Masculino");
    setText(ReportRecord.Ident1, "12.345.678-9");
    setText(ConfigRecord.IdentLabels[0], "RG");
    setText(ReportRecord.ExamNumber, "12345");
    setText(ReportRecord.ExamDate, "160726");
    setText(ReportRecord.ExamTime, "09:30");
    setText(ReportRecord.AgeMonths, "4");
    setText(ReportRecord.Height, "1,74");
    setText(ReportRecord.Pacemaker, "Sim");
    setText(ReportRecord.PacemakerType, "DDD");
    setText(ReportRecord.ImplantDate, "120324");
    setText(ReportRecord.Title, "ELETROCARDIOGRAMA DE REPOUSO");
    setText(ReportRecord.ResponsibleRegistration, "123456-SP");
    // These are raw byte values, not digits, so they are copied with memcpy instead of going
    // through setText().
    const uint8_t concluded[6] = {16, 7, 26, 10, 15, 0};
    std::memcpy(ReportRecord.ConcludedAt, concluded, sizeof concluded);
    // Must match the number of rows below and the loop's bound; the columns follow the order of
    // the setText() calls in the loop. The third row leaves both pressures empty, which shows how
    // the table prints a stretch without them.
    ReportRecord.StretchCount = 3;
    const char *rows[3][11] = {
        {"Repouso", "Sinusal", " 75", "120", "80", "100", "160", "90", "400", "60", "45"},
        {"Inspiração", "Sinusal", " 82", "120", "80", "100", "150", "88", "380", "55", "40"},
        {"DII longo", "Sinusal", " 70", "", "", "96", "162", "92", "410", "60", "48"},
    };
    for (int i = 0; i < 3; ++i) {
        ReportStretchRow &r = ReportRecord.Stretches[i];
        const auto row = rows[i];
        setText(r.Title, row[0]);
        setText(r.Rhythm, row[1]);
        setText(r.HeartRate, row[2]);
        setText(r.SystolicPressure, row[3]);
        setText(r.DiastolicPressure, row[4]);
        setText(r.PDuration, row[5]);
        setText(r.PRInterval, row[6]);
        setText(r.QRSDuration, row[7]);
        setText(r.QTInterval, row[8]);
        setText(r.AxisP, row[9]);
        setText(r.AxisQRS, row[10]);
    }
    // The header's measures repeat the first stretch row: heart rate 75, pressure 120 over 80, PR
    // 160, QRS 90, QT 400.
    setText(ExamHeader.Rhythm, "Sinusal");
    setText(ExamHeader.HeartRate, " 75");
    setText(ExamHeader.SystolicPressure, "120");
    setText(ExamHeader.DiastolicPressure, "80");
    setText(ExamHeader.PDuration, "100");
    setText(ExamHeader.PRInterval, "160");
    setText(ExamHeader.QRSDuration, "90");
    setText(ExamHeader.QTInterval, "400");
    setText(ExamHeader.AxisP, "60");
    setText(ExamHeader.AxisQRS, "45");
    // The fourth text of the second list says of itself that it is not printed, so seeing it on a
    // page shows that the line limit has changed.
    reports::fillPrintedReportLines(
        {QStringLiteral("Dor precordial atípica há duas semanas."),
         QStringLiteral("Hipertensão arterial controlada.")},
        {QStringLiteral("Losartana 50 mg 12/12 h"), QStringLiteral("AAS 100 mg"),
         QStringLiteral("Sinvastatina 20 mg"), QStringLiteral("(quarta linha, não impressa)")},
        {QStringLiteral("Ritmo sinusal."), QStringLiteral("Frequência cardíaca normal."),
         QStringLiteral("Eixo elétrico normal."),
         QStringLiteral("ECG dentro dos limites da normalidade.")});
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: reportpages FOLDER\n");
        return 2;
    }
    // The folder must exist already, as nothing here creates it; otherwise the first PDF cannot be
    // opened.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Holds the logo and signature files and deletes them when main() returns, so it has to
    // outlive the drawing of the pages.
    QTemporaryDir pictures;
    QString error;
    if (!pictures.isValid() || !pagetest::prepareSample(pictures.path(), QString(), &error)) {
        std::fprintf(stderr, "reportpages: %s\n", qPrintable(error));
        return 1;
    }
    sampleReport();
    // One report PDF: its file name, the print options and the two ConfigRecord switches assigned
    // before drawing.
    struct Layout
    {
        const char *name;
        TReportPrintOptions options;
        uint8_t envelope, letterhead;
    };
    const Layout layouts[] = {
        {"report-case0.pdf", {0, 0, 0, 0}, 0, 0},      {"report-case1.pdf", {1, 0, 1, 0}, 0, 0},
        {"report-case2.pdf", {1, 1, 0, 1}, 0, 0},      {"report-envelope.pdf", {1, 1, 1, 0}, 1, 0},
        {"report-letterhead.pdf", {1, 1, 0, 1}, 0, 1},
    };
    int written = 0;
    for (const Layout &l : layouts) {
        ReportPrintOptions = l.options;
        ConfigRecord.WindowEnvelope = l.envelope;
        ConfigRecord.Letterhead = l.letterhead;
        if (!printPdf(out.filePath(QString::fromLatin1(l.name)),
                      [](reports::render::PageCanvas &c) { reports::render::drawReportPage(c); })) {
            std::fprintf(stderr, "reportpages: %s cannot be written\n", l.name);
            return 1;
        }
        ++written;
    }
    // The last layout leaves Letterhead at 1; both switches are cleared before the card is drawn.
    ConfigRecord.WindowEnvelope = 0;
    ConfigRecord.Letterhead = 0;
    reports::render::CardFields card;
    card.name = QStringLiteral("JOSÉ DA SILVA SAURO");
    card.birthDate = QStringLiteral("03/02/1968");
    card.address = QStringLiteral("Rua das Acácias, 45  apto 12  Jardim Paulista  São Paulo  SP");
    card.homePhone = QStringLiteral("(11) 3333-4444");
    card.workPhone = QStringLiteral("(11) 5555-6666");
    card.weight = QStringLiteral("76");
    card.height = QStringLiteral("1,74");
    card.heartRate = QStringLiteral("75");
    card.systolic = QStringLiteral("120");
    card.diastolic = QStringLiteral("80");
    card.referrer = QStringLiteral(" Carlos Mendes");
    card.doctorPhone = QStringLiteral("(11) 2222-1111");
    card.issueDate = QStringLiteral("160726");
    card.freeLines = {QStringLiteral("Portador de marcapasso DDD."),
                      QStringLiteral("Apresentar este cartão em consultas de emergência.")};
    // Set after the report pages are written, so this gain text and the lead labels below affect
    // the card alone.
    setText(ExamHeader.GainText, " N ");
    const char *leads[12]
        = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
    for (int k = 0; k < 12; ++k)
        setText(ExamHeader.LeadLabels[k], leads[k]);
    if (!printPdf(out.filePath(QStringLiteral("card.pdf")), [&](reports::render::PageCanvas &c) {
            reports::render::drawPatientCardPage(c, card, CardUpperStart, CardLowerStart);
        })) {
        std::fprintf(stderr, "reportpages: card.pdf cannot be written\n");
        return 1;
    }
    ++written;
    std::printf("reportpages: wrote %d PDFs into %s\n", written, argv[1]);
    return 0;
}
