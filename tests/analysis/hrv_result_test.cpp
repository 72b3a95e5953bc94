// The result of a heart-rate-variability analysis: histogram bins and scale, the power spectrum's
// top and zoom, the values' text, and the two files of a saved analysis with their bounded readers
// and their write failures.
#include "analysis/hrv_result.h"

#include "platform/fs/failure.h"
#include "platform/fs/fs.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// A workspace of n intervals: peaks at the given spacing, every flag as given.
HrvWorkspace &workspaceOf(const std::vector<int32_t> &peaks, const std::vector<uint8_t> &flags)
{
    // The function fills the one workspace that hrvWorkspace() hands out, so a reference kept from
    // an earlier call shows the newest contents. Entries beyond the two counts keep what an
    // earlier test left there.
    HrvWorkspace &ws = hrvWorkspace();
    ws.RPeakCount = int32_t(peaks.size());
    ws.IntervalCount = int32_t(flags.size());
    for (std::size_t i = 0; i < peaks.size(); ++i)
        ws.RPeaks[i] = peaks[i];
    // There must be one more peak than flags, since interval i runs from peak i to peak i + 1:
    // peaks 100, 1060, 2030, 2990 with three flags give 960, 970 and 960 samples. With equal sizes
    // the last pass would read past the end of peaks.
    for (std::size_t i = 0; i < flags.size(); ++i) {
        ws.IntervalFlags[i] = flags[i];
        ws.IntervalSamples[i] = peaks[i + 1] - peaks[i];
    }
    // The conversion comes last because it reads the sample intervals just stored and takes its
    // length from IntervalCount.
    ConvertIntervalsToMs(ws.IntervalSamples.get(), ws.IntervalMs.get(), ws.IntervalCount);
    return ws;
}

// Each LF becomes CR LF, so the text passed in must hold bare LF ends; a CR LF already there would
// turn into CR CR LF.
QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

} // namespace

TEST(HrvResult, HistogramBinsAndScale)
{
    // Bins are 10 samples wide and start at 355, so the bin is (samples - 355) / 10: 364 gives 0,
    // 365 gives 1 and 2404 gives 204, the last. 354 and 2405 stand just outside the two ends, and
    // zero or negative lengths must find no bin either.
    const struct
    {
        int32_t samples;
        int bin; // -1: none
    } bins[] = {{354, -1},   {355, 0},    {364, 0},   {365, 1}, {2394, 203},
                {2395, 204}, {2404, 204}, {2405, -1}, {0, -1},  {-5, -1}};
    for (const auto &c : bins)
        EXPECT_EQ(HistogramBin(c.samples).value_or(-1), c.bin) << c.samples;

    // Flagged intervals count in no bin.
    const HrvWorkspace &ws = workspaceOf({0, 355, 720, 1085, 3490, 3855}, {0, 0, 1, 0, 2});
    // The peaks above give intervals of 355, 365, 365, 2405 and 365 samples with flags 0, 0, 1, 0
    // and 2. The third and fifth drop out by their flags and the fourth by its length, which
    // leaves one count in each of the first two bins.
    const auto counts = HistogramCountsOf(ws);
    EXPECT_EQ(counts[0], 1); // 355
    EXPECT_EQ(counts[1], 1); // 365; the 365 excluded is not counted
    EXPECT_EQ(counts[204], 0); // 2405 falls in none
    // The sum over the bins shows that no dropped interval was counted in some bin the checks
    // above don't look at.
    int total = 0;
    for (int32_t c : counts)
        total += c;
    EXPECT_EQ(total, 2);
    const auto x = HistogramPositions();
    // A bin is placed at its middle: 360 samples at 1200 per second are 300 ms, and each further
    // bin adds 10 samples, or 8.333 ms.
    EXPECT_EQ(x[0], 300.0);
    EXPECT_NEAR(x[204], 300 + 204 * 8.333333, 1e-6);

    // The top is the smallest of 10, 20, 50, 100, 200, 500 and 1000 that holds the largest count,
    // so 20 stays at 20 and 21 goes to 50. Counts above 1000 keep the top at 1000, and an empty
    // histogram still gets 10. The step divides the top into four or five parts.
    const struct
    {
        int32_t largest, top, step;
    } scales[]
        = {{0, 10, 2},     {10, 10, 2},    {11, 20, 5},     {20, 20, 5},      {21, 50, 10},
           {100, 100, 20}, {101, 200, 50}, {500, 500, 100}, {501, 1000, 200}, {24000, 1000, 200}};
    for (const auto &c : scales) {
        EXPECT_EQ(HistogramScale(c.largest).top, c.top) << c.largest;
        EXPECT_EQ(HistogramScale(c.largest).step, c.step) << c.largest;
    }
}

TEST(HrvResult, SpectrumTopAndZoom)
{
    // 100 bins: the bin of 0.003 Hz is 1, the search starts at bin 2.
    std::vector<double> psd(100, 1.0);
    // The two lowest bins hold by far the largest values; if the search took in either, the first
    // top below would not be 3500.
    psd[0] = 1e9;
    psd[1] = 1e8;
    psd[40] = 3456.7;
    // The top is rounded up to two leading digits: 3456.7 goes to 3500, and 123 further down goes
    // to 130.
    EXPECT_EQ(AutoPsdTop(psd), 3500);
    EXPECT_EQ(AutoPsdTop(psd) / 5, 700);
    psd[40] = 123;
    EXPECT_EQ(AutoPsdTop(psd), 130);
    psd[40] = 99.9;
    // The fraction is cut before the rounding, and a two-digit number is already round, so 99.9
    // gives 99 and not 100.
    EXPECT_EQ(AutoPsdTop(psd), 99);
    psd[40] = 3; // a small spectrum keeps the top at 10
    EXPECT_EQ(AutoPsdTop(psd), 10);
    psd[40] = 1e300; // beyond 32 bits: the largest top
    // A double this large does not fit a 32-bit integer, so it has to be limited before the
    // conversion, whose result would otherwise be undefined.
    EXPECT_EQ(AutoPsdTop(psd), PsdTopMaximum);
    // 500 bins: the bin of 0.003 Hz is 3, so bin 3 is left out and bin 4 counts.
    std::vector<double> longer(500, 0.0);
    longer[3] = 5000;
    longer[4] = 2000;
    EXPECT_EQ(AutoPsdTop(longer), 2000);
    // Under three bins: what exists.
    EXPECT_EQ(AutoPsdTop({}), 10);
    EXPECT_EQ(AutoPsdTop({777}), 780);
    // With two bins the last one alone decides: 777 rounds up to 780 and the 5000 in bin 0 is left
    // out.
    EXPECT_EQ(AutoPsdTop({5000, 777}), 780);

    // A zoom moves the top by one unit of its second digit: 100 at 3500, 10 at 130, 1 at 99. An
    // exact power of ten uses the unit of its own size, so 1000 goes to 900 or 1100. Zooming in
    // stops at 10 and zooming out at PsdTopMaximum, which also keeps the sum from overflowing.
    const struct
    {
        int32_t top, in, out;
    } zooms[]
        = {{3500, 3400, 3600},  {1000, 900, 1100}, {100, 90, 110},
           {9900, 9800, 10000}, {10, 10, 11},      {11, 10, 12},
           {99, 98, 100},       {130, 120, 140},   {PsdTopMaximum, 2000000000, PsdTopMaximum}};
    for (const auto &z : zooms) {
        EXPECT_EQ(ZoomPsdIn(z.top), z.in) << z.top;
        EXPECT_EQ(ZoomPsdOut(z.top), z.out) << z.top;
    }
    EXPECT_EQ(RoundPsdTop(3456), 3500);
    // Rounding up may carry into a new digit, as 9901 does on its way to 10000.
    EXPECT_EQ(RoundPsdTop(9901), 10000);
    EXPECT_EQ(RoundPsdTop(0), 10);
}

TEST(HrvResult, ValueTextsFollowTheLocale)
{
    // A default-constructed QLocale is the current default, kept here to be put back for the tests
    // that follow. The checks in between are EXPECT, which go on after a failure, so the restoring
    // line is still reached.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(HrvValueText(0), QStringLiteral("0,000"));
    // Three decimals, rounded, with the locale's decimal sign but no grouping sign, though this
    // locale would group thousands.
    EXPECT_EQ(HrvValueText(12345.6789), QStringLiteral("12345,679"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(HrvValueText(12345.6789), QStringLiteral("12345.679"));
    QLocale::setDefault(before);

    HrvResult r;
    r.LF = 5;
    // HF has not been set yet, so there is no ratio to show and the text is a dash.
    EXPECT_EQ(LfHfText(r), QStringLiteral("-"));
    r.HF = 2;
    r.LFHFRatio = 2.5;
    EXPECT_EQ(LfHfText(r), HrvValueText(2.5));
    // 72000 samples at 1200 per second are 60 s, so 1 minute. The 1199 samples added next fall one
    // short of a second and are dropped; 125 s leave 5 s after two minutes.
    EXPECT_EQ(AnalysedTime(72000, 1200).minutes, 1);
    EXPECT_EQ(AnalysedTime(72000 + 1199, 1200).seconds, 0);
    EXPECT_EQ(AnalysedTime(1200 * 125, 1200).seconds, 5);
}

TEST(HrvResult, SavedFileGoldenBytesAndComment)
{
    const HrvWorkspace &ws = workspaceOf({100, 1060, 2030, 2990}, {0, 2, 1});
    // The count comes first, then a position and a flag for each interval, then the last peak
    // alone, since no interval starts there. Three intervals thus make 1 + 2 x 3 + 1 = 8 lines.
    EXPECT_EQ(FormatSavedAnalysis(ws), crlf("3\n100\n0\n1060\n2\n2030\n1\n2990\n"))
        << testsupport::hexDiff(crlf("3\n100\n0\n1060\n2\n2030\n1\n2990\n"),
                                FormatSavedAnalysis(ws));

    // The seven lines include an empty one, one with leading spaces, one that is just a digit and
    // one with a letter outside ASCII; each must come back unchanged and in its place.
    const QStringList seven = {QStringLiteral("Ritmo sinusal"),
                               QStringLiteral("sem pausas"),
                               QString(),
                               QStringLiteral("Variabilidade reduzida \u00e0 noite"),
                               QStringLiteral("  recuo"),
                               QStringLiteral("6"),
                               QStringLiteral("fim.")};
    // The accented letter is the single byte E0, as in Latin-1, not the two bytes of UTF-8. The
    // space after the escape ends it; a hexadecimal digit there would be read as part of it.
    const QByteArray golden = QByteArrayLiteral(
        "Ritmo sinusal\r\r\nsem pausas\r\r\n\r\r\nVariabilidade reduzida \xe0 noite\r\r\n"
        "  recuo\r\r\n6\r\r\nfim.\r\r\n");
    EXPECT_EQ(FormatComment(seven), golden) << testsupport::hexDiff(golden, FormatComment(seven));
    EXPECT_EQ(FormatComment({}), QByteArray());

    // The same comment read from CR CR LF, CR LF and LF ends, and without the last line end.
    const QString text = seven.join(u'\n');
    EXPECT_EQ(ParseComment(golden), text);
    EXPECT_EQ(ParseComment(QByteArray(golden).replace("\r\r\n", "\r\n")), text);
    EXPECT_EQ(ParseComment(QByteArray(golden).replace("\r\r\n", "\n")), text);
    EXPECT_EQ(ParseComment(QByteArray(golden).replace("\r\r\n", "\n").chopped(1)), text);
    EXPECT_EQ(CommentLines(text), seven);
    // A line end at the close of the text does not open an eighth, empty line.
    EXPECT_EQ(CommentLines(text + u'\n'), seven);
    EXPECT_EQ(CommentLines(QString()), QStringList());
    // Eight lines read as seven; more than 499 characters as 499.
    EXPECT_EQ(ParseComment(golden + "oitava\r\r\n"), text);
    EXPECT_EQ(CommentLines(text + QStringLiteral("\noitava")), seven);
    const QString longLine = ParseComment(QByteArray(2000, 'x') + "\r\r\n");
    EXPECT_EQ(longLine.size(), CommentMaxChars);
}

TEST(HrvResult, SavedFileReaderRefusesWhatNoStationWrites)
{
    QString error;
    // What stations write, with any white space between the numbers.
    const auto three = ParseSavedAnalysis(crlf("3\n100\n0\n1060\n2\n2030\n1\n2990\n"), &error);
    ASSERT_TRUE(three) << error.toStdString();
    EXPECT_EQ(three->peaks, (std::vector<int32_t> {100, 1060, 2030, 2990}));
    EXPECT_EQ(three->flags, (std::vector<uint8_t> {0, 2, 1}));
    // Leading white space, a tab between numbers and a missing last line end are all accepted.
    EXPECT_TRUE(ParseSavedAnalysis(" 3 100 0\t1060 2 2030 1 2990", &error));
    // No intervals still means one peak, so the second number is required even when the count is
    // 0.
    const auto none = ParseSavedAnalysis("0\r\n0\r\n", &error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->flags.empty());
    // 23999 intervals need 24000 peaks; 90 samples apart, the last lies at 23999 x 90 = 2159910,
    // inside the 2160000 samples of 30 minutes.
    QByteArray largest = "23999\r\n";
    for (int i = 0; i < 23999; ++i)
        largest += QByteArray::number(i * 90) + "\r\n0\r\n";
    largest += "2159910\r\n";
    ASSERT_TRUE(ParseSavedAnalysis(largest, &error)) << error.toStdString();

    // The positions still rise and stay below 2160000, so the count of 24000 is what must be
    // refused.
    QByteArray tooMany = "24000\r\n";
    for (int i = 0; i < 24000; ++i)
        tooMany += QByteArray::number(i * 90) + "\r\n0\r\n";
    tooMany += "2159999\r\n";
    // The NUL case passes its length of 15 explicitly, because a QByteArray made from a plain C
    // string would end before the NUL and hold acceptable text.
    const struct
    {
        const char *what;
        QByteArray bytes;
    } bad[] = {
        {"empty", ""},
        {"blank", " \r\n"},
        {"n too big", tooMany},
        {"n negative", "-1\r\n5\r\n"},
        {"position negative", "1\r\n-5\r\n0\r\n10\r\n"},
        {"falling positions", "2\r\n100\r\n0\r\n50\r\n0\r\n900\r\n"},
        {"equal positions", "1\r\n100\r\n0\r\n100\r\n"},
        {"position beyond 30 minutes", "1\r\n100\r\n0\r\n2160000\r\n"},
        {"flag 7", "1\r\n100\r\n7\r\n900\r\n"},
        {"flag 3", "1\r\n100\r\n3\r\n900\r\n"},
        {"garbage", "1\r\n100\r\nx\r\n900\r\n"},
        {"a sign", "1\r\n+100\r\n0\r\n900\r\n"},
        {"digits then letters", "1\r\n100abc\r\n0\r\n900\r\n"},
        {"a NUL", QByteArray("1\r\n100\r\n0\r\n900\0", 15)},
        {"a fraction", "1\r\n100.5\r\n0\r\n900\r\n"},
        {"an overflow", "1\r\n99999999999999999999999\r\n0\r\n900\r\n"},
        {"numbers missing", "3\r\n100\r\n0\r\n"},
        {"numbers left over", "1\r\n100\r\n0\r\n900\r\n5\r\n"},
        {"a huge file", QByteArray(SavedAnalysisMaxBytes + 1, ' ')},
    };
    for (const auto &c : bad) {
        // Cleared for each case, so that a message left by the case before can't pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(ParseSavedAnalysis(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(HrvResult, SaveReopenAndWriteFailures)
{
    testsupport::TempRoot root;
    const QString folder = root.file(QStringLiteral("EXAME"));
    ASSERT_TRUE(QDir().mkpath(folder));

    // 20 intervals, two of them excluded.
    std::vector<int32_t> peaks;
    std::vector<uint8_t> flags;
    // The added 0, 7 or 14 samples make the intervals differ: they run 967, 967, 946 and repeat,
    // so values loaded into the wrong place show up.
    for (int i = 0; i <= 20; ++i)
        peaks.push_back(500 + i * 960 + (i % 3) * 7);
    for (int i = 0; i < 20; ++i)
        flags.push_back(i == 4 || i == 9 ? 1 : 0);
    HrvWorkspace &ws = workspaceOf(peaks, flags);
    const QStringList comment = {QStringLiteral("linha um"), QStringLiteral("linha dois")};
    QString error;
    ASSERT_TRUE(SaveAnalysisFiles(folder, comment, ws, &error)) << error.toStdString();

    const std::optional<QString> path = FindSavedAnalysis(folder);
    ASSERT_TRUE(path);
    const auto saved = ReadSavedAnalysis(*path, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    workspaceOf({0, 1}, {0}); // something else in between
    LoadSavedAnalysis(ws, *saved);
    EXPECT_EQ(ws.IntervalCount, 20);
    EXPECT_EQ(ws.RPeakCount, 21);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ws.RPeaks[i], peaks[std::size_t(i)]);
        EXPECT_EQ(ws.IntervalFlags[i], flags[std::size_t(i)]);
        // The file holds positions and flags but no lengths, so loading has to work out the
        // samples and milliseconds again from neighbouring peaks.
        EXPECT_EQ(ws.IntervalSamples[i], peaks[std::size_t(i + 1)] - peaks[std::size_t(i)]);
        EXPECT_DOUBLE_EQ(ws.IntervalMs[i], ws.IntervalSamples[i] * HrvMsPerSample);
    }
    EXPECT_EQ(ws.RPeaks[20], peaks[20]);
    EXPECT_EQ(ReadCommentFile(folder), comment.join(u'\n'));

    // A failure at either file keeps both old files.
    const QByteArray oldSaved = testsupport::readFile(*path);
    const QByteArray oldComment = testsupport::readFile(QDir(folder).filePath(CommentFileName));
    for (int failingOpen : {1, 2}) {
        SCOPED_TRACE(failingOpen);
        int opens = 0;
        // The hook returns false to make a step fail. The || counts a step only when it is an
        // Open, so the other steps pass and just the chosen file fails.
        platform::fs::setWriteFaultHook([&](platform::fs::WriteStep step) {
            return step != platform::fs::WriteStep::Open || ++opens != failingOpen;
        });
        workspaceOf({0, 960, 1920}, {0, 0});
        error.clear();
        EXPECT_FALSE(SaveAnalysisFiles(folder, {QStringLiteral("novo")}, ws, &error));
        // The hook holds a reference to opens, which ends with this pass of the loop, so it is
        // taken out before then.
        platform::fs::setWriteFaultHook(nullptr);
        // The file named in the message shows the order of writing: the comment is opened first,
        // the selection second.
        EXPECT_TRUE(error.contains(failingOpen == 1 ? CommentFileName : SavedAnalysisFileName))
            << error.toStdString();
        EXPECT_EQ(testsupport::readFile(*path), oldSaved);
        EXPECT_EQ(testsupport::readFile(QDir(folder).filePath(CommentFileName)), oldComment);
        // Still two files, so a failed save leaves no temporary file in the exam folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    }
    // A first save that fails at the second file leaves no comment behind.
    const QString fresh = root.file(QStringLiteral("NOVO"));
    ASSERT_TRUE(QDir().mkpath(fresh));
    int opens = 0;
    platform::fs::setWriteFaultHook([&](platform::fs::WriteStep step) {
        return step != platform::fs::WriteStep::Open || ++opens != 2;
    });
    EXPECT_FALSE(SaveAnalysisFiles(fresh, {QStringLiteral("novo")}, ws, &error));
    platform::fs::setWriteFaultHook(nullptr);
    EXPECT_TRUE(QDir(fresh).entryList(QDir::Files).isEmpty());

    // A missing exam folder is said, never made.
    const QString missing = root.file(QStringLiteral("FALTA"));
    error.clear();
    EXPECT_FALSE(SaveAnalysisFiles(missing, comment, ws, &error));
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
    EXPECT_FALSE(QDir(missing).exists());

    // A hostile file on disk is refused without being read whole.
    ASSERT_TRUE(testsupport::writeFile(*path, QByteArray(8 << 20, '1')));
    EXPECT_FALSE(ReadSavedAnalysis(*path, &error));
    EXPECT_TRUE(error.contains(*path));
    EXPECT_EQ(platform::fs::lastFailure().kind, platform::FailureKind::TooLarge);
    // One that does not parse is damaged, and so is its failure, whatever the parser says.
    ASSERT_TRUE(testsupport::writeFile(*path, QByteArray("12\r\nx\r\n")));
    // The failure of the oversized file is still recorded at this point; without clearing it, the
    // next check could be looking at an old entry.
    platform::fs::clearLastFailure();
    EXPECT_FALSE(ReadSavedAnalysis(*path, &error));
    EXPECT_EQ(platform::fs::lastFailure().kind, platform::FailureKind::Damaged);
    EXPECT_EQ(platform::fs::lastFailure().file, *path);
    // One that cannot be opened tells why.
    ASSERT_TRUE(QFile::remove(*path));
    platform::fs::clearLastFailure();
    EXPECT_FALSE(ReadSavedAnalysis(*path, &error));
    EXPECT_EQ(platform::fs::lastFailure().kind, platform::FailureKind::NotFound);
}
