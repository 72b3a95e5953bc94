// hrv: the heart-rate-variability analysis of one block of a recording folder. Not part of the
// program.
//
//   hrv DIR [--lead N] [--block K] [--from m:ss --to m:ss] [--include-suspects] [--window]
//
// DIR is a recording folder (ECG00GC.AMS .. ECG12GC.AMS, BLOCOGC.INT ...); --lead picks the lead
// file (0..11, default 1), --block the block (1 for the first, the default), --from and --to the
// stretch (default: the whole block in whole seconds). Prints "name value" lines: the samples
// of the block and of the stretch, the beats, the intervals by flag and the eight measures over
// the included intervals; --include-suspects counts the suspect intervals in. --window copies
// the folder into a temporary data root, opens it for review in the monitoring window and runs
// its "Análise RR" there (the windows of the road, for a human to look at). The exam store of
// that run is DIR's own folder, so the result window's "Salvar" writes "SvAnaliseRR" and
// "comentRR" into DIR and the next --window run on DIR offers the saved analysis.
#include "acquisition/acquisition_state.h"
#include "acquisition/forms/monitor12.h"
#include "acquisition/recording_folder.h"
#include "analysis/hrv_measures.h"
#include "analysis/hrv_workspace.h"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/program_forms.h"
#include "store/exam_header.h"
#include "store/folder_copies.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

struct Options
{
    QString dir;
    int lead = 1;
    int block = 1;
    QString from, to;
    bool includeSuspects = false;
    bool window = false;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: hrv DIR [--lead N] [--block K] [--from m:ss --to m:ss] "
                 "[--include-suspects] [--window]\n");
    return 2;
}

int analyse(const Options &o)
{
    const QString name = store::recordingSampleFileName(o.lead);
    const QString path
        = platform::fs::findExisting(o.dir, name).value_or(QDir(o.dir).filePath(name));
    HrvWorkspace &ws = hrvWorkspace();
    ws.HrvSampleRate = HrvRate;
    QString error;
    const auto read = ReadRecordingBlock(path, ws.samples(), o.block, &error);
    if (!read) {
        std::fprintf(stderr, "hrv: %s\n", qPrintable(error));
        return 1;
    }
    ws.HrvSampleCount = read->count;
    const int seconds = ws.HrvSampleCount / ws.HrvSampleRate;
    int start = 0, end = seconds;
    if (!o.from.isEmpty() || !o.to.isEmpty()) {
        const auto s = ParseStretchTime(o.from.isEmpty() ? QStringLiteral("0:00") : o.from);
        const auto e = ParseStretchTime(o.to.isEmpty() ? StretchTimeText(seconds) : o.to);
        if (!s || !e || *s >= *e || *e > seconds) {
            std::fprintf(stderr, "hrv: the stretch must lie within 0:00 .. %s, start before end\n",
                         qPrintable(StretchTimeText(seconds)));
            return 1;
        }
        start = *s;
        end = *e;
    }
    std::printf("block_samples %d\ncapped %d\nscanned %d\n", read->count, int(read->capped),
                int(read->scanned));
    if (!AnalyseHrvStretch(ws, start, end, &error)) {
        std::fprintf(stderr, "hrv: %s\n", qPrintable(error));
        return 1;
    }
    int byFlag[3] = {};
    for (int i = 0; i < ws.IntervalCount; ++i) {
        if (o.includeSuspects && ws.flag(i) == RRIntervalFlag::Suspect)
            ws.IntervalFlags[i] = uint8_t(RRIntervalFlag::Included);
        ++byFlag[std::min<int>(ws.IntervalFlags[i], 2)];
    }
    std::printf("samples %d\nbeats %d\nintervals %d\nintervals_included %d\n"
                "intervals_excluded %d\nintervals_suspect %d\n",
                ws.HrvSampleCount, ws.RPeakCount, ws.IntervalCount, byFlag[0], byFlag[1],
                byFlag[2]);
    const TimeDomainResult t = TimeDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(),
                                             ws.IntervalFlags.get(), ws.IntervalCount);
    const FrequencyDomainResult f = FrequencyDomainHrv(ws.IntervalMs.get(), ws.RPeaks.get(),
                                                       ws.IntervalFlags.get(), ws.IntervalCount);
    std::printf("sdnn %.4f\nsdann %.4f\npnn50 %.4f\nrmssd %.4f\nvlf %.4f\nlf %.4f\nhf %.4f\n"
                "lf_hf %.4f\n",
                t.sdnn, t.sdann, t.pnn50, t.rmssd, f.vlf, f.lf, f.hf, f.hf > 0 ? f.lf / f.hf : 0.0);
    if (byFlag[0] < HrvMinimumIncluded)
        std::printf("note fewer than %d included intervals: the program refuses this analysis\n",
                    HrvMinimumIncluded);
    return 0;
}

int showWindows(const Options &o)
{
    // A copy of the folder in a data root of its own: leaving the review deletes the copy.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("TALMO_ROOT", root.path().toLocal8Bit());
    QString error;
    if (!platform::fs::createDataRootFolders(&error)) {
        std::fprintf(stderr, "hrv: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray folderName = QFileInfo(o.dir).fileName().toLatin1();
    const QString copy
        = QDir(platform::fs::dataPath(QString::fromLatin1(platform::fs::RecordingsFolder)))
              .filePath(QString::fromLatin1(folderName));
    if (!platform::fs::makeFolder(copy, &error)) {
        std::fprintf(stderr, "hrv: %s\n", qPrintable(error));
        return 1;
    }
    for (const QString &name : store::recordingCopyOrder()) {
        const auto source = platform::fs::findExisting(o.dir, name);
        if (source && !platform::fs::copyFile(*source, QDir(copy).filePath(name), &error)) {
            std::fprintf(stderr, "hrv: %s\n", qPrintable(error));
            return 1;
        }
    }
    LoadConfigRecord(QCoreApplication::applicationDirPath(), CopyLeadLabelsToHeader);
    CreateForms();
    // The main window has read the settings: the exam store of this run is DIR's folder.
    platform::bytes::setField(
        ConfigRecord.ExamDir,
        platform::bytes::toCp1252(QFileInfo(o.dir).absolutePath()).toStdString());
    RecordingHooks hooks;
    hooks.message = [](const RecordingMessage &m) {
        platform::ui::messageBox(Monitor12, RecordingMessageText(m), QStringLiteral("TALMO"));
    };
    if (!LoadRecordingForReview(folderName, hooks)) {
        std::fprintf(stderr, "hrv: %s is not a recording folder the review can open\n",
                     qPrintable(o.dir));
        DestroyForms();
        return 1;
    }
    RecordingState = 2;
    ExamSource = 1;
    TMonitor12::Running = 0;
    DisplayedLead = uint8_t(o.lead);
    QTimer::singleShot(300, Monitor12, [o] {
        Monitor12->cbDerivAnaGrav->setCurrentIndex(o.lead);
        Monitor12->cbDerivAnaGravChange();
        CurrentBlock = int16_t(o.block - 1);
        Monitor12->btAnalRRClick();
    });
    Monitor12->ShowModal();
    DestroyForms();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("TALMO_DEVICE"))
        qputenv("TALMO_DEVICE", "none");
    Options o;
    bool window = false;
    for (int i = 1; i < argc; ++i)
        window = window || QByteArray(argv[i]) == "--window";
    if (!window)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool more = i + 1 < args.size();
        if (a == QLatin1String("--lead") && more)
            o.lead = args[++i].toInt();
        else if (a == QLatin1String("--block") && more)
            o.block = args[++i].toInt();
        else if (a == QLatin1String("--from") && more)
            o.from = args[++i];
        else if (a == QLatin1String("--to") && more)
            o.to = args[++i];
        else if (a == QLatin1String("--include-suspects"))
            o.includeSuspects = true;
        else if (a == QLatin1String("--window"))
            o.window = true;
        else if (o.dir.isEmpty() && !a.startsWith(QLatin1String("--")))
            o.dir = a;
        else
            return usage();
    }
    if (o.dir.isEmpty() || o.lead < 0 || o.lead >= LeadCount || o.block < 1
        || o.block > RecordingBlockCapacity)
        return usage();
    return o.window ? showWindows(o) : analyse(o);
}
