#include "tools/pagetest/sample_pages.h"

#include "acquisition/acquisition_state.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/d2xx/sim/ecg_synth.h"
#include "reports/page_layout.h"
#include "reports/render/page_frame.h"
#include "reports/render/page_traces.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace pagetest {

namespace {

using platform::bytes::setField;
using reports::PageLayoutEntry;
namespace render = reports::render;

template<std::size_t N>
void setText(char (&field)[N], const char *utf8)
{
    const QByteArray bytes = platform::bytes::toCp1252(QString::fromUtf8(utf8));
    setField(field, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

int at(PageLayoutEntry entry)
{
    return PageLayout[entry];
}

std::span<const int16_t> lead(int n)
{
    return std::span<const int16_t>(SampleRing[n], RingLength);
}

void synthesiseRing()
{
    platform::d2xx::sim::EcgSynth synth(7);
    synth.setHeartRate(72);
    synth.setNoise(false, 60, false, false);
    int16_t leads[12];
    for (int i = 0; i < RingLength; ++i) {
        synth.next(leads);
        for (int c = 0; c < LeadCount; ++c)
            SampleRing[c][i] = leads[c];
        SampleRing[StatusChannel][i] = 0;
    }
    WriteIndex = 0;
    Sensitivity = 1;
}

bool writeLogo(const QString &path)
{
    // A plain logo: a navy disc with a white cross beside the clinic's initials.
    QImage image(660, 340, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 0, 128));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(10, 10, 320, 320));
    p.setBrush(Qt::white);
    p.drawRect(140, 60, 60, 220);
    p.drawRect(60, 140, 220, 60);
    p.setPen(QColor(0, 0, 128));
    QFont font(QString::fromLatin1(render::PageTypeface));
    font.setPixelSize(200);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(340, 0, 320, 340), Qt::AlignCenter, QStringLiteral("CE"));
    p.end();
    return image.save(path, "BMP");
}

bool writeSignature(const QString &path)
{
    QImage image(500, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 3));
    QPainterPath stroke(QPointF(20, 70));
    for (int x = 20; x < 480; x += 10)
        stroke.lineTo(x, 55 + 25 * std::sin(x / 17.0) * std::cos(x / 41.0));
    p.drawPath(stroke);
    p.drawLine(20, 85, 480, 85);
    p.end();
    return image.save(path, "BMP");
}

} // namespace

bool prepareSample(const QString &folder, const QString &stretch, QString *error)
{
    ConfigRecord = {};
    setText(ConfigRecord.VersionText, "V6.5");
    setText(ConfigRecord.TradeName, "CLÍNICA EXEMPLO DE CARDIOLOGIA");
    setText(ConfigRecord.CompanyName, "Clínica Exemplo Serviços Médicos Ltda.");
    setText(ConfigRecord.Address, "Rua das Flores, 123 - Centro - São Paulo - SP");
    ConfigRecord.PrintGrid = 1;
    ConfigRecord.ReportColour = 0;
    const QByteArray dir = platform::bytes::toCp1252(folder);
    setField(ConfigRecord.DatabaseDir, std::string_view(dir.constData(), std::size_t(dir.size())));
    const QString logo = QDir(folder).filePath(QStringLiteral("logo.bmp"));
    const QByteArray logoPath = platform::bytes::toCp1252(logo);
    setField(ConfigRecord.LogoPath,
             std::string_view(logoPath.constData(), std::size_t(logoPath.size())));
    if (!writeLogo(logo)
        || !writeSignature(QDir(folder).filePath(QStringLiteral("DR ANTONIO PEREIRA.BMP")))) {
        if (error)
            *error = QStringLiteral("%1: the sample pictures cannot be written").arg(folder);
        return false;
    }

    if (!stretch.isEmpty()) {
        store::StretchError kind {};
        if (!store::readStretchFile(stretch, &kind, error))
            return false;
    } else {
        ExamHeader = {};
        synthesiseRing();
        setText(ExamHeader.ExamNumber, "12345");
        setText(ExamHeader.PatientName, "JOSÉ DA SILVA SAURO");
        setText(ExamHeader.ExamDate, "160726");
        setText(ExamHeader.ExamTime, "09:30");
        setText(ExamHeader.StretchTitle, "Repouso");
        setText(ExamHeader.IdExame, "260716093000LOCAL001");
        ExamHeader.CaptureNumber = 1;
        setText(ExamHeader.DeviceSerial, "RX8A12345");
        ExamHeader.FirmwareMajor = 2;
        ExamHeader.FirmwareMinor = 5;
    }
    ReportRecord = {};
    setText(ReportRecord.AgeYears, "58");
    setText(ReportRecord.WeightKg, "76");
    setText(ReportRecord.WeightGrams, "5");
    setText(ReportRecord.Referrer, "Carlos Mendes");
    setText(ReportRecord.Responsible, "Dr Antonio Pereira");
    reports::resetPageLayout();
    CaptureSpeed50 = 0;
    Zoom = 1;
    return true;
}

void drawTwelveByOneFrame(render::PageCanvas &canvas)
{
    render::drawEcgPageHeader(canvas);
    render::drawCustomerLogo(canvas);
    render::drawGridArea(canvas);
    const int top = at(reports::TopMargin) + at(reports::HeaderHeight);
    const int row = at(reports::GridHeight) / 12;
    for (int n = 0; n < LeadCount; ++n) {
        const int rowTop = top + n * row;
        render::drawRingTrace(canvas, reports::TraceKind::LongStrip, lead(n), 4200,
                              at(reports::LeftMargin), rowTop + row / 2, rowTop, rowTop + row,
                              reports::leadPrintColour(n), Sensitivity, CaptureSpeed50);
    }
    render::drawPageFooter(canvas, QStringLiteral("Eletrocardiograma de repouso - 12 derivações"));
}

void drawBoxesPage(render::PageCanvas &canvas)
{
    render::drawInstitutionHeader(canvas);
    render::drawCustomerLogo(canvas);
    const int left = at(reports::LeftMargin);
    const int boxW = at(reports::LeadBoxWidth), boxH = at(reports::LeadBoxHeight);
    int y = at(reports::TopMargin) + at(reports::HeaderHeight);

    // Three lead boxes with their short strips.
    for (int n = 0; n < 3; ++n) {
        const int x = left + n * (boxW + 100);
        render::drawLeadBox(canvas, x, x + boxW, y, y + boxH);
        render::drawRingTrace(canvas, reports::TraceKind::ShortStrip, lead(n), 10000, x,
                              y + boxH / 2, y, y + boxH, reports::leadPrintColour(n), Sensitivity,
                              CaptureSpeed50);
    }
    y += boxH + 200;
    // The rhythm strip of lead II at half gain.
    const int rhythmW = 3 * boxW + 200;
    render::drawRhythmBox(canvas, left, left + rhythmW, y, y + boxH / 2);
    render::drawRingTrace(canvas, reports::TraceKind::RhythmStrip, lead(1), 1000, left,
                          y + boxH / 4, y, y + boxH / 2, reports::leadPrintColour(1), Sensitivity,
                          CaptureSpeed50);
    y += boxH / 2 + 200;
    // A lead strip of V2.
    const int stripW = at(reports::StripWidth);
    render::drawStripBox(canvas, left, left + stripW, y, y + boxH);
    render::drawRingTrace(canvas, reports::TraceKind::LeadStrip, lead(7), 2000, left, y + boxH / 2,
                          y, y + boxH, reports::leadPrintColour(7), Sensitivity, CaptureSpeed50);
    y += boxH + 200;
    // A recording row of V5 from its own row buffer, with the block end marker near its end.
    render::drawStripBox(canvas, left, left + stripW, y, y + boxH);
    std::vector<int16_t> row(std::size_t(reports::recordingRowBufferSize(Zoom)), 0);
    for (int k = 0; k < reports::recordingRowSamples(Zoom); ++k)
        row[std::size_t(k)] = SampleRing[10][k % RingLength];
    row[8000] = reports::RecordingMarkerLow;
    render::drawTracePath(
        canvas,
        reports::recordingRowPoints(row, Zoom, Sensitivity, left, y + boxH / 2, y, y + boxH),
        reports::leadPrintColour(10), 10);
    y += boxH + 200;
    // The card's traces: a short one of aVF and the long one of lead II, black, half gain.
    canvas.setPen(0, 20);
    canvas.setBrush(0xFFFFFF);
    canvas.rectangle(left, y, left + 1870, y + 2500);
    render::drawRingTrace(canvas, reports::TraceKind::CardShortStrip, lead(5), 3000, left + 100,
                          y + 1250, y, y + 2500, 0, Sensitivity, CaptureSpeed50);
    canvas.setPen(0, 20);
    canvas.rectangle(left + 2070, y, left + 2070 + 9000, y + 2500);
    render::drawRingTrace(canvas, reports::TraceKind::CardLongStrip, lead(1), 3000, left + 2170,
                          y + 1250, y, y + 2500, 0, Sensitivity, CaptureSpeed50);
    y += 2500 + 600;
    // A section heading and the signature.
    canvas.setFontHeight(400);
    canvas.setBold(true);
    canvas.setFontColour(reports::navyOrBlack());
    canvas.setPen(reports::navyOrBlack(), 20);
    render::drawSectionHeading(canvas, y, QStringLiteral("RESPONSÁVEL"));
    render::drawSignature(canvas, left, y + 300);
    render::drawPageFooter(canvas, QStringLiteral("Página de teste do renderizador"));
}

} // namespace pagetest
