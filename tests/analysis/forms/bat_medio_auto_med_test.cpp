// The automatic measurement window: the chart's y range, the labels and the transfer over
// undefined values, dragging the mark lines (limits, the fixed R, the recomputed durations and
// axes, the exclusive-or lines), the measurement window's hidden button, and the developer tool
// on a real record's stretch.
#include "analysis/forms/bat_medio_auto_med.h"

#include "analysis/auto_measure.h"
#include "analysis/forms/frm_medidas.h"
#include "platform/d2xx/sim/wfdb_record.h"
#include "platform/ui/trace_view.h"
#include "shell/ui_text.h"
#include "store/stretch_file.h"
#include "tests/acquisition/forms/exam_station.h"
#include "tests/analysis/synthetic_beats.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <cmath>

namespace {

// Milliseconds per sample on the plot's time axis. The durations are expected with the longer
// factor 0.8333333333333334, so the two must not be swapped: 120 samples are 100 ms with that
// factor but 99.96 ms with this one.
constexpr double WindowMs = 0.833;

// Each test starts with AutoMeasureResult filled from a synthetic beat. The tests then alter that
// global, call FormActivate to make the window take it over, and call the mouse handlers directly
// with plot columns.
class AutoMeasureWindow : public station::ExamStation
{
protected:
    void SetUp() override
    {
        ExamStation::SetUp();
        ConfigRecord.LoginRequired = 0;
        ScreenClass = 0;
        Sensitivity = 1;
        // A measured synthetic beat: points near 283, 310, 337, 378, 440, 480, 520, ~900.
        const synthetic::Leads l = synthetic::makeLeads(synthetic::regularBeats(600, 1000));
        // Cleared first, so that nothing measured by an earlier test remains in the global result.
        AutoMeasureResult = {};
        AutoMeasureResult.ResultCode
            = MeasureAverageBeat(l.one.data(), l.two.data(), l.avl.data(), &AutoMeasureResult);
        // A failed measurement stops here, before the test body works with marks that mean
        // nothing.
        ASSERT_EQ(AutoMeasureResult.ResultCode, AutoMeasureOk);
    }

    static TBatMedioAutoMed *w() { return BatMedioAutoMed; }
    static int32_t point(int k) { return fiducialPoint(AutoMeasureResult.Fiducials, k); }

    // The first plot column whose snapped sample is s.
    static int columnOf(int s)
    {
        // One column covers 1000 / (777 * 0.833) = 1.545 samples, so not every sample can be
        // reached. Column 350 snaps to 540 and column 351 to 542; asking for 541 therefore gives
        // the column of 542. Tests that expect an exact sample need a reachable one, such as 400
        // or 540.
        for (int x = 0; x < w()->Image1->width(); ++x)
            if (std::floor(x * 1000.0 / (w()->Image1->width() * WindowMs)) >= s)
                return x;
        // A sample beyond the plot gets the last column.
        return w()->Image1->width() - 1;
    }
    // The column where mark k's line stands, at 777 columns per 1000 ms: sample 480 is 399.84 ms,
    // which is column 311 after rounding.
    static int columnOfPoint(int k) { return int(std::lround(point(k) * WindowMs * 0.777)); }

    // Press on mark k's line, move through the columns to x, release.
    static void drag(int k, int toX)
    {
        const int from = columnOfPoint(k);
        w()->Image1MouseDown(from);
        // Steps by one column towards toX, in either direction, so a limit is met on the way as
        // with a real mouse and not jumped over.
        for (int x = from; x != toX; x += toX > from ? 1 : -1)
            w()->Image1MouseMove(x, Qt::LeftButton);
        // The loop ends before toX itself; this move delivers it, also when the drag starts and
        // ends on the same column.
        w()->Image1MouseMove(toX, Qt::LeftButton);
        w()->Image1MouseUp();
    }

    // A deep copy: later drawing on the window's image must not change a picture kept for
    // comparison.
    static QImage plot() { return w()->Image1->image().copy(); }
};

TEST_F(AutoMeasureWindow, TheYRangeTakesWholeQuartersAroundTheBeat)
{
    std::fill(std::begin(AutoMeasureResult.AverageBeat), std::end(AutoMeasureResult.AverageBeat),
              int16_t(0));
    AutoMeasureResult.AverageBeat[300] = -77; // -0.3 mV
    AutoMeasureResult.AverageBeat[480] = 282; // 1.1 mV
    w()->FormActivate();
    // At 256 units per mV the extremes are -0.301 and 1.102 mV. The lower one goes down to the
    // next quarter, -0.5, and the upper one up to 1.25.
    EXPECT_DOUBLE_EQ(w()->PlotYMin, -0.5);
    EXPECT_DOUBLE_EQ(w()->PlotYMax, 1.25);
    EXPECT_DOUBLE_EQ(w()->PlotXRange, 1000.0);
    EXPECT_EQ(w()->Image1->geometry(), QRect(48, 32, 777, 369));
    EXPECT_EQ(w()->Image2->geometry(), w()->Chart->XAxisRect());
    EXPECT_EQ(w()->Image3->geometry(), w()->Chart->YAxisRect());
    EXPECT_EQ(w()->windowTitle(), QStringLiteral("Medidas Autom\u00e1ticas"));
    EXPECT_EQ(w()->size(), QSize(934, 460));
}

TEST_F(AutoMeasureWindow, MarksAreDrawnInTheirColours)
{
    w()->FormActivate();
    // Indexed by mark: 0 to 2 belong to the P wave, 3 is the reference point, 4 to 6 are QRS
    // onset, R and QRS end, and 7 is the T end.
    const QRgb colours[FiducialCount] = {0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF, 0xFF00FF00,
                                         0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF00FFFF};
    const QImage image = plot();
    for (int k = 0; k < FiducialCount; ++k) {
        const int x = int(std::floor(point(k) * WindowMs * w()->Chart->XScale));
        int hits = 0;
        for (int y = 0; y < image.height(); ++y)
            hits += image.pixel(x, y) == colours[k];
        // Three quarters of the height is enough, since other drawing may cover some pixels of the
        // line.
        EXPECT_GT(hits, image.height() * 3 / 4) << "mark " << k;
    }
}

TEST_F(AutoMeasureWindow, LabelsAndTransferOverUndefinedValues)
{
    struct Case
    {
        double p, pr, qt;
        // 0 leaves both axes defined, 1 takes away the P axis, 2 the QRS axis and 3 both.
        int32_t status;
    };
    for (const Case &c : {Case {110.9, 156.7, 408.3, 0}, Case {-1.0, -1.0, 408.3, 1},
                          Case {110.9, 156.7, -1.0, 2}, Case {-1.0, -1.0, -1.0, 3}}) {
        SCOPED_TRACE(c.status);
        AutoMeasureResult.PDuration = c.p;
        AutoMeasureResult.PRInterval = c.pr;
        // The labels cut the fraction off: 99.99 must show 99, where rounding would give 100.
        AutoMeasureResult.QRSDuration = 99.99;
        AutoMeasureResult.QTInterval = c.qt;
        AutoMeasureResult.AxisP = 55;
        AutoMeasureResult.AxisQRS = -75;
        AutoMeasureResult.AxisStatus = c.status;
        w()->FormActivate();
        const bool pUndef = c.status == 1 || c.status == 3;
        const bool qrsUndef = c.status == 2 || c.status == 3;
        EXPECT_EQ(w()->lbP->text(), c.p < 0 ? QString() : QStringLiteral("110"));
        EXPECT_EQ(w()->lbPR->text(), c.pr < 0 ? QString() : QStringLiteral("156"));
        EXPECT_EQ(w()->lbQRS->text(), QStringLiteral("99"));
        EXPECT_EQ(w()->lbQT->text(), c.qt < 0 ? QString() : QStringLiteral("408"));
        EXPECT_EQ(w()->lbSAP->text(), pUndef ? QString() : QStringLiteral("55"));
        EXPECT_EQ(w()->lbSAQRS->text(), qrsUndef ? QString() : QStringLiteral("-75"));

        // A known text in each field shows whether the transfer wrote to it; an undefined value
        // must leave the "1" standing.
        for (QLineEdit *e :
             {frmMedidas->medSegmentoP, frmMedidas->medSegmentoPR, frmMedidas->medSegmentoQRS,
              frmMedidas->medSegmentoQT, frmMedidas->edSAP, frmMedidas->edSAQRS})
            e->setText(QStringLiteral("1"));
        w()->btTransferirClick();
        EXPECT_EQ(frmMedidas->medSegmentoP->text(), c.p < 0 ? "1" : "110");
        EXPECT_EQ(frmMedidas->medSegmentoPR->text(), c.pr < 0 ? "1" : "156");
        EXPECT_EQ(frmMedidas->medSegmentoQRS->text(), "99");
        EXPECT_EQ(frmMedidas->medSegmentoQT->text(), c.qt < 0 ? "1" : "408");
        EXPECT_EQ(frmMedidas->edSAP->text(), pUndef ? "1" : "55");
        EXPECT_EQ(frmMedidas->edSAQRS->text(), qrsUndef ? "1" : "-75");
    }
}

TEST_F(AutoMeasureWindow, DraggingTheQrsEndRecomputesTheQrs)
{
    // Set before FormActivate so that the new QRS is a round number: 540 - 420 = 120 samples, or
    // 100 ms.
    AutoMeasureResult.Fiducials.QRSOnset = 420;
    w()->FormActivate();
    drag(6, columnOf(540));
    EXPECT_EQ(w()->SelectedMark, 6);
    EXPECT_EQ(point(6), 540);
    EXPECT_EQ(w()->lbQRS->text(), QStringLiteral("100"));
    EXPECT_EQ(AutoMeasureResult.QRSDuration, 120 * 0.8333333333333334);
}

TEST_F(AutoMeasureWindow, TheRLineStaysAndTheEndsStopAtTheirLimits)
{
    w()->FormActivate();
    const QImage before = plot();
    drag(5, columnOfPoint(5) + 40);
    EXPECT_EQ(w()->SelectedMark, 5);
    EXPECT_EQ(point(5), 480);
    // The whole picture is compared, because a stray exclusive-or line would not show in the
    // mark's position.
    EXPECT_EQ(plot(), before);

    drag(7, w()->Image1->width() - 1);
    // The last column is far past the limit. Only samples 1187 (988.8 ms) and 1188 (989.6 ms)
    // satisfy both bounds, so the mark must stop right at the limit and not merely somewhere
    // before it.
    EXPECT_LE(point(7) * WindowMs, 990.0);
    EXPECT_GT(point(7) * WindowMs, 988.0);
    EXPECT_DOUBLE_EQ(w()->DragX, point(7) * WindowMs);

    drag(0, 0);
    // Likewise at the left end: only samples 13 (10.8 ms) and 14 (11.7 ms) fit.
    EXPECT_GE(point(0) * WindowMs, 10.0);
    EXPECT_LT(point(0) * WindowMs, 12.0);
    // A point keeps 5 ms from its neighbour.
    drag(2, columnOfPoint(3) + 20);
    // Six samples are 4.998 ms, just short of 5, so the marks end at least seven samples apart.
    EXPECT_LE(point(2) * WindowMs, point(3) * WindowMs - 5);
}

TEST_F(AutoMeasureWindow, DraggingTheQrsOnsetUpdatesPrQrsQtAndTheAxes)
{
    w()->FormActivate();
    const QString p = w()->lbP->text();
    drag(4, columnOf(400));
    // The expectations below are computed from 400, so they make sense only if the mark landed
    // there.
    ASSERT_EQ(point(4), 400);
    const FiducialPoints &f = AutoMeasureResult.Fiducials;
    // Exact equality of doubles holds because both sides multiply a whole number of samples by the
    // same factor.
    EXPECT_EQ(AutoMeasureResult.PRInterval, (400 - f.POnset) * 0.8333333333333334);
    EXPECT_EQ(AutoMeasureResult.QRSDuration, (f.QRSEnd - 400) * 0.8333333333333334);
    EXPECT_EQ(AutoMeasureResult.QTInterval, (f.TEnd - 400) * 0.8333333333333334);
    EXPECT_EQ(w()->lbPR->text(), QString::number(int(std::floor(AutoMeasureResult.PRInterval))));
    EXPECT_EQ(w()->lbQRS->text(), QString::number(int(std::floor(AutoMeasureResult.QRSDuration))));
    EXPECT_EQ(w()->lbQT->text(), QString::number(int(std::floor(AutoMeasureResult.QTInterval))));
    // The P duration does not depend on the QRS onset.
    EXPECT_EQ(w()->lbP->text(), p);
    EXPECT_EQ(w()->lbSAP->text(), QStringLiteral("60"));
    EXPECT_EQ(w()->lbSAQRS->text(), QStringLiteral("60"));

    // Moving the reference point changes only the axes.
    const double pr = AutoMeasureResult.PRInterval;
    drag(3, columnOf(point(3) - 20));
    EXPECT_EQ(AutoMeasureResult.PRInterval, pr);
}

TEST_F(AutoMeasureWindow, DraggingAMissingPWaveMakesItsDurationsNumbers)
{
    struct Case
    {
        int mark;
        bool pr;
    };
    // The P onset (mark 0) bounds both the P wave and the PR interval, so dragging it defines
    // both. The P end (mark 2) bounds the P wave alone, and PR stays undefined.
    for (const Case &c : {Case {0, true}, Case {2, false}}) {
        SCOPED_TRACE(c.mark);
        AutoMeasureResult.PDuration = -1.0;
        AutoMeasureResult.PRInterval = -1.0;
        AutoMeasureResult.AxisStatus = AxisPUndefined;
        w()->FormActivate();
        EXPECT_EQ(w()->lbP->text(), QString());
        // Ten columns left is about 13 ms and five right about 6 ms, small enough to keep clear of
        // the neighbouring marks.
        drag(c.mark, columnOfPoint(c.mark) + (c.mark == 0 ? -10 : 5));
        EXPECT_NE(AutoMeasureResult.PDuration, -1.0);
        EXPECT_EQ(AutoMeasureResult.PRInterval != -1.0, c.pr);
        EXPECT_FALSE(w()->lbP->text().isEmpty());
        EXPECT_EQ(w()->lbPR->text().isEmpty(), !c.pr);
        frmMedidas->medSegmentoP->setText(QStringLiteral("7"));
        frmMedidas->medSegmentoPR->setText(QStringLiteral("7"));
        w()->btTransferirClick();
        EXPECT_EQ(frmMedidas->medSegmentoP->text(), w()->lbP->text());
        EXPECT_EQ(frmMedidas->medSegmentoPR->text(), c.pr ? w()->lbPR->text() : "7");
        // The P axis is measured again on release.
        EXPECT_EQ(w()->lbSAP->text(), QStringLiteral("60"));
    }
}

TEST_F(AutoMeasureWindow, ADragAndItsReturnGiveThePlotBack)
{
    w()->FormActivate();
    const QImage before = plot();
    const int from = columnOfPoint(7);
    w()->Image1MouseDown(from);
    w()->Image1MouseMove(from - 60, Qt::LeftButton);
    EXPECT_NE(plot(), before);
    w()->Image1MouseMove(from, Qt::LeftButton);
    // Drawing an exclusive-or line twice in the same place restores the pixels under it. The
    // button is still down here, so the lines themselves must cancel out, without help from the
    // release.
    EXPECT_EQ(plot(), before);
    // A move without the left button draws nothing.
    w()->Image1MouseMove(from - 60, Qt::NoButton);
    EXPECT_EQ(plot(), before);
}

TEST_F(AutoMeasureWindow, TheHiddenButtonShowsTheWindowOrSaysWhy)
{
    // Beats in the ring: the window comes up with the results and transfers them.
    const synthetic::Leads l = synthetic::makeLeads(synthetic::regularBeats(600, 1000));
    for (int i = 0; i < RingLength; ++i) {
        SampleRing[0][i] = l.one[std::size_t(i)];
        SampleRing[1][i] = l.two[std::size_t(i)];
        SampleRing[4][i] = l.avl[std::size_t(i)];
    }
    // With the write position at 0, the ring's array order is its time order, and the beats are
    // not split.
    WriteIndex = 0;
    // Drops the fixture's measurement, so the results seen later must come from the ring.
    AutoMeasureResult = {};
    bool shown = false;
    // Both windows run modally and block their caller. Each timer is queued before its window
    // opens and fires inside that window's loop; without them the test would wait forever.
    QTimer::singleShot(0, frmMedidas, [&] {
        QTimer::singleShot(0, w(), [&] {
            shown = w()->isVisible();
            EXPECT_EQ(w()->lbQRS->text(),
                      QString::number(int(std::floor(AutoMeasureResult.QRSDuration))));
            // The transfer also closes the window, which lets btAutoMedClick return.
            w()->btTransferir->click();
        });
        frmMedidas->btAutoMedClick();
        EXPECT_FALSE(w()->isVisible());
        EXPECT_EQ(frmMedidas->medSegmentoQRS->text(), w()->lbQRS->text());
        EXPECT_EQ(frmMedidas->edSAQRS->text(), QStringLiteral("60"));
        // A flat ring: the message, the fields as they were.
        for (int c : {0, 1, 4})
            std::fill(std::begin(SampleRing[c]), std::end(SampleRing[c]), int16_t(0));
        frmMedidas->medSegmentoQRS->setText(QStringLiteral("88"));
        frmMedidas->btAutoMedClick();
        EXPECT_EQ(AutoMeasureResult.ResultCode, AutoMeasureTooFewBeats);
        EXPECT_EQ(frmMedidas->medSegmentoQRS->text(), QStringLiteral("88"));
        // Ends the outer modal loop, so that ShowModal returns.
        frmMedidas->btCancel->click();
    });
    frmMedidas->ShowModal();
    // Set only in the inner callback, so this also proves that the callback ran.
    EXPECT_TRUE(shown);
    EXPECT_EQ(AutoMeasureResult.ResultCode, AutoMeasureTooFewBeats);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text,
              QStringLiteral("Sem batimantos suficientes para medidas autom\u00e1ticas!"));
    EXPECT_EQ(boxes.back().caption, uiText(16));
    EXPECT_FALSE(frmMedidas->btAutoMed->isVisible());
}

// The tool on the stretch of record s0010_re: samples 0 .. 13439 of its leads written as a
// stretch file.
TEST_F(AutoMeasureWindow, TheToolMeasuresARealRecordsStretch)
{
    std::string error;
    const auto record = platform::d2xx::sim::readWfdbRecord(
        testsupport::sharedPath(QStringLiteral("data/physionet/s0010_re")).toStdString(), &error);
    ASSERT_TRUE(record) << error;
    for (int lead = 0; lead < LeadCount; ++lead) {
        const std::vector<int16_t> v = platform::d2xx::sim::recordLead(*record, lead);
        // Needs a record with at least RingLength samples in every lead.
        std::copy(v.begin(), v.begin() + RingLength, SampleRing[lead]);
    }
    std::fill(std::begin(SampleRing[StatusChannel]), std::end(SampleRing[StatusChannel]),
              int16_t(0));
    WriteIndex = 0;
    const QString file = root->file(QStringLiteral("s0010_re.TEP"));
    QString why;
    ASSERT_TRUE(store::writeStretchFile(file, &why)) << why.toStdString();
    QProcess tool;
    tool.start(QStringLiteral(AUTOMEASURE), {file});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QString out = QString::fromLatin1(tool.readAllStandardOutput());
    // Whole lines are compared, so a longer number cannot pass for a shorter one. The durations
    // follow from the points: QRS (583 - 420) * 0.8333 = 135.8, PR (420 - 232) * 0.8333 = 156.7.
    for (const char *line :
         {"code 0",           "detection_lead II", "beats_found 14", "beats_kept 13",
          "mean_rr_ms 793.5", "p_onset 232",       "p_peak 318",     "p_end 364",
          "pr_point 392",     "qrs_onset 420",     "r_peak 480",     "qrs_end 583",
          "t_end 910",        "p_ms 110.0",        "pr_ms 156.7",    "qrs_ms 135.8",
          "qt_ms 408.3",      "axis_p 55",         "axis_qrs -75",   "axis_status 0"})
        EXPECT_TRUE(out.split('\n').contains(QString::fromLatin1(line))) << line << "\n"
                                                                         << out.toStdString();
}

} // namespace
