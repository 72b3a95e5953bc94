// automeasure: the automatic measurement of one stretch file. Not part of the program.
//
//   automeasure FILE.TEP [--window]
//
// Reads the stretch (either kind), puts its ring oldest first as opening a stretch does, runs
// the measurement on leads I, II and aVL and prints "name value" lines: the result code, the
// detection lead, the kept beats' R positions, the eight points, the durations in ms, both axes
// and the axis status. --window shows the stretch in the measurement window (opened from a
// file: "OK" stores nothing) in a temporary data root and runs its hidden "Automáticas" there.
#include "analysis/auto_measure.h"
#include "analysis/forms/frm_medidas.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "shell/forms/program_forms.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: automeasure FILE.TEP [--window]\n");
    return 2;
}

bool readStretch(const QString &path)
{
    store::StretchError why = store::StretchError::None;
    QString message;
    if (!store::readStretchFile(path, &why, &message)) {
        std::fprintf(stderr, "automeasure: %s\n", qPrintable(message));
        return false;
    }
    WriteIndex = 0; // the ring is oldest first
    return true;
}

int measure(const QString &path)
{
    if (!readStretch(path))
        return 1;
    AutoMeasureDetail d;
    TAutoMeasureResult &r = AutoMeasureResult;
    r.ResultCode = MeasureAverageBeat(SampleRing[0], SampleRing[1], SampleRing[4], &r, &d);
    std::printf("code %d\n", r.ResultCode);
    std::printf("detection_lead %s\n", DetectedOnLeadI ? "I" : "II");
    std::printf("beats_found %d\n", d.found);
    std::printf("beats_in_windows %zu\n", d.beats.size());
    std::printf("beats_kept %d\n", BeatTableCount);
    std::printf("r_positions");
    for (int i = 0; i < BeatTableCount; ++i)
        std::printf(" %d", BeatTable[i]);
    std::printf("\n");
    if (r.ResultCode == AutoMeasureTooFewBeats)
        return 0;
    std::printf("mean_rr_ms %.1f\n", d.meanRR * AutoMsPerSample);
    const char *names[FiducialCount]
        = {"p_onset", "p_peak", "p_end", "pr_point", "qrs_onset", "r_peak", "qrs_end", "t_end"};
    for (int k = 0; k < FiducialCount; ++k)
        std::printf("%s %d\n", names[k], fiducialPoint(r.Fiducials, k));
    std::printf("p_ms %.1f\npr_ms %.1f\nqrs_ms %.1f\nqt_ms %.1f\n", r.PDuration, r.PRInterval,
                r.QRSDuration, r.QTInterval);
    std::printf("axis_p %d\naxis_qrs %d\naxis_status %d\n", r.AxisP, r.AxisQRS, r.AxisStatus);
    return 0;
}

int showWindow(const QString &path)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("TALMO_ROOT", root.path().toLocal8Bit());
    QString error;
    if (!platform::fs::createDataRootFolders(&error)) {
        std::fprintf(stderr, "automeasure: %s\n", qPrintable(error));
        return 1;
    }
    LoadConfigRecord(QCoreApplication::applicationDirPath(), CopyLeadLabelsToHeader);
    CreateForms();
    if (!readStretch(path)) {
        DestroyForms();
        return 1;
    }
    StretchFromFile = 1; // "OK" stores nothing
    ExamSource = 1; // and reopens no tables
    QTimer::singleShot(300, frmMedidas, [] { frmMedidas->btAutoMedClick(); });
    frmMedidas->ShowModal();
    DestroyForms();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("TALMO_DEVICE"))
        qputenv("TALMO_DEVICE", "none");
    bool window = false;
    for (int i = 1; i < argc; ++i)
        window = window || QByteArray(argv[i]) == "--window";
    if (!window)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString file;
    for (const QString &a : app.arguments().mid(1)) {
        if (a == QLatin1String("--window"))
            continue;
        if (!file.isEmpty() || a.startsWith(QLatin1String("--")))
            return usage();
        file = a;
    }
    if (file.isEmpty())
        return usage();
    return window ? showWindow(file) : measure(file);
}
