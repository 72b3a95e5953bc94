/*
 * Checks the store's stretch files: their byte layout, the older kind's conversion, refusal of
 * damaged input, header-only access, file names and the claiming of new exam keys. Writing and
 * full reading work through process-wide state (ExamHeader, SampleRing, WriteIndex, StretchMagic,
 * Sensitivity, CursorPositions), so a test sets the globals it relies on before the call and
 * compares them afterwards. The helpers build a header, a ring of predictable samples and an
 * old-kind image; expected offsets are mostly written as plain numbers, so a change of layout
 * shows up here. The key claims use a temporary folder and the station name in ConfigRecord
 * instead.
 */
#include "store/stretch_file.h"

#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"
#include "platform/fs/fs.h"
#include "shell/config_record.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

using platform::bytes::fieldView;
using platform::bytes::getLe16;
using platform::bytes::getLe32;
using platform::bytes::putLe16;
using platform::bytes::putLe32;
using platform::bytes::setField;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Gives the fields known texts and fills Reserved947 and ReportExtra with non-zero bytes, so a
// whole-header memcmp also notices when bytes nobody interprets are dropped or cleared.
TExamHeader sampleHeader()
{
    TExamHeader h {};
    setField(h.PatientName, "MARIA SILVA");
    setField(h.ExamNumber, "123");
    setField(h.StretchTitle, "ECG 1");
    setField(h.GainText, " N ");
    h.CaptureNumber = 2;
    h.EventPosition = EventPositionNone;
    h.Reserved947 = 0x5A;
    std::memset(h.ReportExtra, 0xC3, sizeof h.ReportExtra);
    return h;
}

// Each sample encodes its place: channel 2, slot 5 with seed 0 holds 2005, so a rotated ring or
// swapped channels give wrong values. The largest value used, 7 + 12000 + 13439 = 25446, still
// fits int16_t.
void fillRing(int16_t seed)
{
    for (int c = 0; c < ChannelCount; ++c)
        for (int i = 0; i < RingLength; ++i)
            SampleRing[c][i] = int16_t(seed + c * 1000 + i);
}

// An old-kind file: tag, header, 12 x 2480 samples.
QByteArray oldKind(const TExamHeader &h, int16_t (*sample)(int lead, int k))
{
    // The samples end at 1816 + 12 * 2480 * 2 = 61336 bytes. The old kind has no status block
    // after them.
    QByteArray bytes(store::OldStretchFileSize, '\0');
    auto *p = reinterpret_cast<uint8_t *>(bytes.data());
    putLe32(p, StretchMagicOld);
    std::memcpy(p + 4, &h, ExamHeaderSize);
    // Leads are stored one after another, not interleaved: lead 1 starts 2480 * 2 = 4960 bytes
    // after lead 0. The cast to uint16_t keeps the bit pattern of negative samples.
    for (int lead = 0; lead < LeadCount; ++lead)
        for (int k = 0; k < store::OldSamplesPerLead; ++k)
            putLe16(p + store::StretchSamplesOffset + (lead * store::OldSamplesPerLead + k) * 2,
                    uint16_t(sample(lead, k)));
    return bytes;
}

class StretchTest : public ::testing::Test
{
protected:
    // The hook is not owned by the fixture, so one left set would go on failing writes in later
    // tests. TearDown also runs when an ASSERT ends a test early.
    void TearDown() override { platform::fs::setWriteFaultHook({}); }
    QString file(const char *name) const { return root.file(name); }
    testsupport::TempRoot root;
};

} // namespace

TEST_F(StretchTest, WritesOldestFirstFromTheWriteIndex)
{
    ExamHeader = sampleHeader();
    fillRing(0);
    // Slot 13000 is the next to be overwritten and so holds the oldest sample. The file must start
    // there, run to slot 13439 and go on from slot 0.
    WriteIndex = 13000;
    StretchMagic = StretchMagicOld;
    QString error;
    ASSERT_TRUE(store::writeStretchFile(file("a.TEP"), &error)) << error.toStdString();
    EXPECT_EQ(StretchMagic, StretchMagicCurrent);

    const QByteArray bytes = readFile(file("a.TEP"));
    // 4 tag bytes, 1812 header bytes and 13 channels of 13440 two-byte samples: 1816 + 13 * 26880
    // = 351256.
    ASSERT_EQ(bytes.size(), 351256);
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    EXPECT_EQ(getLe32(p), StretchMagicCurrent);
    EXPECT_EQ(std::memcmp(p + 4, &ExamHeader, ExamHeaderSize), 0);
    for (int c = 0; c < LeadCount; ++c) {
        const uint8_t *lead = p + 1816 + c * 26880;
        for (int j = 0; j < RingLength; ++j)
            ASSERT_EQ(int16_t(getLe16(lead + 2 * j)), SampleRing[c][(13000 + j) % RingLength])
                << "lead " << c << " sample " << j;
        // The wrap spelled out without the modulo: samples 0 to 439 come from slots 13000 to
        // 13439, and sample 440 from slot 0.
        EXPECT_EQ(int16_t(getLe16(lead)), SampleRing[c][13000]);
        EXPECT_EQ(int16_t(getLe16(lead + 2 * 439)), SampleRing[c][13439]);
        EXPECT_EQ(int16_t(getLe16(lead + 2 * 440)), SampleRing[c][0]);
    }
    // The status channel follows the twelve leads, at 1816 + 12 * 26880 = 324376, and is rotated
    // like them; its last sample is slot (13000 + 13439) % 13440 = 12999.
    const uint8_t *status = p + 324376;
    EXPECT_EQ(int16_t(getLe16(status)), SampleRing[StatusChannel][13000]);
    EXPECT_EQ(int16_t(getLe16(status + 2 * 440)), SampleRing[StatusChannel][0]);
    EXPECT_EQ(int16_t(getLe16(status + 2 * 13439)), SampleRing[StatusChannel][12999]);

    // Read back: the ring now holds the stretch oldest first from slot 0.
    const std::vector<int16_t> before(&SampleRing[0][0],
                                      &SampleRing[0][0] + ChannelCount * RingLength);
    const TExamHeader written = ExamHeader;
    // Blanked so that the match below can only come from the file. The ring needs no clearing: an
    // unread one would still be in its rotated order and fail the comparison.
    ExamHeader = TExamHeader {};
    store::StretchError why;
    QString message;
    ASSERT_TRUE(store::readStretchFile(file("a.TEP"), &why, &message)) << message.toStdString();
    // The gain text " N " has factor 2, yet the samples come back as written: the factor is not
    // applied to files of the current kind.
    for (int c = 0; c < ChannelCount; ++c)
        for (int j = 0; j < RingLength; ++j)
            ASSERT_EQ(SampleRing[c][j],
                      before[std::size_t(c * RingLength + (13000 + j) % RingLength)])
                << c << " " << j;
    EXPECT_EQ(std::memcmp(&ExamHeader, &written, ExamHeaderSize), 0);
    EXPECT_EQ(Sensitivity, 1);
}

// A write that fails midway must leave both the earlier file and StretchMagic alone; the tag in
// memory becomes the current one only when the write succeeds.
TEST_F(StretchTest, FailedWriteKeepsTheOldFile)
{
    ASSERT_TRUE(writeFile(file("a.TEP"), "old"));
    StretchMagic = StretchMagicOld;
    // Returning false fails a step, here only Sync, so the failure comes before the new content
    // has replaced the old file.
    platform::fs::setWriteFaultHook(
        [](platform::fs::WriteStep s) { return s != platform::fs::WriteStep::Sync; });
    QString error;
    EXPECT_FALSE(store::writeStretchFile(file("a.TEP"), &error));
    EXPECT_EQ(readFile(file("a.TEP")), "old");
    EXPECT_EQ(StretchMagic, StretchMagicOld);
}

// Reading an old file multiplies each sample by the gain factor, 4 for "N/2", and repeats it over
// four ring slots, so 2480 samples fill slots 0 to 9919. Cursor positions are multiplied by four
// as well.
TEST_F(StretchTest, OldKindAtHalfSensitivity)
{
    TExamHeader h = sampleHeader();
    setField(h.GainText, "N/2");
    std::memcpy(h.LegacyExamNumber, "12345Z", 6); // five characters and a stray byte 5
    std::memcpy(h.ExamNumber, "ABCDEFGHIJK", 11);
    const int32_t entries[6]
        = {int32_t(0x55550064), int32_t(0x555500C8), 0, int32_t(0x55550000), 5000,
           int32_t(0x555534F3)};
    for (int k = 0; k < 6; ++k)
        h.CursorPositions[k] = entries[k];
    const QByteArray bytes = oldKind(h, [](int lead, int k) -> int16_t {
        if (lead == 0 && k == 0)
            return 100;
        if (lead == 3 && k == 5)
            return 10000; // times 4 overflows: keeps the low 16 bits
        if (lead == 4 && k == 7)
            return -9000;
        return int16_t(lead + k);
    });
    ASSERT_TRUE(writeFile(file("old.TEP"), bytes));
    // Old files carry no status, so the reader has to clear this channel itself; the non-zero fill
    // makes a skipped clearing visible.
    for (int i = 0; i < RingLength; ++i)
        SampleRing[StatusChannel][i] = 0x3FF;
    Sensitivity = 1;

    store::StretchError why;
    QString message;
    ASSERT_TRUE(store::readStretchFile(file("old.TEP"), &why, &message)) << message.toStdString();
    EXPECT_EQ(StretchMagic, StretchMagicOld);
    EXPECT_EQ(Sensitivity, 0);
    // Sample k lands in slots 4k to 4k + 3. 10000 * 4 = 40000 wraps to 40000 - 65536 = -25536, and
    // -9000 * 4 = -36000 wraps to 29536; the values are not clamped.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(SampleRing[0][r], 400);
        EXPECT_EQ(SampleRing[3][20 + r], int16_t(-25536));
        EXPECT_EQ(SampleRing[4][28 + r], int16_t(29536));
    }
    EXPECT_EQ(SampleRing[11][4 * 2479 + 3], (11 + 2479) * 4);
    // 2480 * 4 = 9920 slots are filled; the remaining 3520 must be zero and not keep samples of
    // the stretch shown before.
    for (int c = 0; c < LeadCount; ++c)
        for (int i = 9920; i < RingLength; ++i)
            ASSERT_EQ(SampleRing[c][i], 0) << c << " " << i;
    for (int i = 0; i < RingLength; ++i)
        ASSERT_EQ(SampleRing[StatusChannel][i], 0) << i;
    // Five legacy characters replace "ABCDE". The text ends there although 'G' still stands at
    // index 6, so the 'F' between them must have been overwritten too.
    EXPECT_EQ(fieldView(ExamHeader.ExamNumber), "12345");
    EXPECT_EQ(ExamHeader.ExamNumber[6], 'G') << "the rest of the field is carried";
    EXPECT_EQ(ExamHeader.LegacyExamNumber[5], 'Z') << "byte 5 stays as stored";
    // Low halves 100 and 200 give 400 and 800. 5000 * 4 = 20000 and 13555 * 4 = 54220 lie past the
    // ring and become unset; the range test must precede narrowing, since 54220 does not fit
    // int16_t.
    const int16_t cursors[6] = {400, 800, CursorUnset, 0, CursorUnset, CursorUnset};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(CursorPositions[k], cursors[k]) << k;
}

// The gain text is compared over all four bytes, and anything but "N/2" and "2N " falls back to
// factor 2, sensitivity 1. A text without a terminator is a legal value, which is why the messages
// pass its length.
TEST(StretchRules, GainTextsAndCursorEntries)
{
    struct Gain
    {
        const char text[4];
        int factor;
        uint8_t sensitivity;
    };
    const Gain gains[]
        = {{"N/2", 4, 0}, {"2N ", 1, 2}, {" N ", 2, 1}, {"xyz", 2, 1}, {{'N', '/', '2', 'X'}, 2, 1},
           {"", 2, 1}};
    for (const Gain &g : gains) {
        TExamHeader h {};
        std::memcpy(h.GainText, g.text, 4);
        EXPECT_EQ(store::gainFactorFor(h), g.factor) << std::string(g.text, 4);
        EXPECT_EQ(store::sensitivityFor(h), g.sensitivity) << std::string(g.text, 4);
    }
    struct Cursor
    {
        uint32_t entry;
        bool old;
        int16_t index;
    };
    // An entry of 0 means unset, while 0x55550000 means slot 0; otherwise only the low 16 bits
    // count. The limits are tested on both sides: 13425 is kept and 13440 refused, and for old
    // files 3359 * 4 = 13436 is kept and 3360 * 4 = 13440 refused.
    const Cursor cursors[] = {
        {0, false, CursorUnset},          {0x55550000, false, 0},
        {0x55553471, false, 13425},       {0x55553480, false, CursorUnset},
        {0xFFFFFFFF, false, CursorUnset}, {0x00000064, true, 400},
        {0x55550D1F, true, 13436},        {0x55550D20, true, CursorUnset},
        {0x555534F3, true, CursorUnset},  {0x7FFF0001, false, 1},
    };
    for (const Cursor &c : cursors)
        EXPECT_EQ(store::cursorFromEntry(int32_t(c.entry), c.old), c.index)
            << std::hex << c.entry << " old " << c.old;
}

// The reader must check the whole file before it touches any global, so that a refused file leaves
// the stretch in memory intact.
TEST_F(StretchTest, RefusedFilesChangeNothing)
{
    QByteArray current = store::buildStretchImage(sampleHeader(), SampleRing, 0);
    QByteArray foreign = current;
    putLe32(foreign.data(), 0x12345678);
    const QByteArray old = oldKind(sampleHeader(), [](int, int) -> int16_t { return 1; });
    struct Case
    {
        const char *name;
        QByteArray bytes;
        store::StretchError error;
    };
    using E = store::StretchError;
    // Each cut falls just before or just after a boundary, so the error names the first block that
    // is incomplete. 1816 + 5 * 26880 + 1 ends one byte into the sixth lead. An old file cut at
    // its end reports samples, as it has no status.
    const Case cases[] = {
        {"empty", QByteArray(), E::ShortTag},
        {"3 bytes", current.left(3), E::ShortTag},
        {"foreign tag", foreign, E::ForeignTag},
        {"tag only", current.left(4), E::ShortHeader},
        {"one header byte short", current.left(1815), E::ShortHeader},
        {"header only", current.left(1816), E::ShortSamples},
        {"in lead 6", current.left(1816 + 5 * 26880 + 1), E::ShortSamples},
        {"last lead one byte short", current.left(324375), E::ShortSamples},
        {"no status", current.left(324376), E::ShortStatus},
        {"status one byte short", current.left(351255), E::ShortStatus},
        {"old, one byte short", old.left(old.size() - 1), E::ShortSamples},
        {"old, header only", old.left(1816), E::ShortSamples},
    };
    TExamHeader sentinel;
    std::memset(&sentinel, 0xEE, sizeof sentinel);
    for (const Case &c : cases) {
        ASSERT_TRUE(writeFile(file("bad.TEP"), c.bytes));
        // Everything is set again for each case, so a change made by one refused file cannot hide
        // behind the next. Slot 0 and the very last slot of the ring are probed.
        fillRing(7);
        ExamHeader = sentinel;
        StretchMagic = StretchMagicCurrent;
        Sensitivity = 2;
        CursorPositions[0] = 1234;
        store::StretchError why = E::None;
        QString message;
        EXPECT_FALSE(store::readStretchFile(file("bad.TEP"), &why, &message)) << c.name;
        EXPECT_EQ(why, c.error) << c.name;
        EXPECT_TRUE(message.contains("bad.TEP")) << c.name;
        EXPECT_EQ(std::memcmp(&ExamHeader, &sentinel, sizeof sentinel), 0) << c.name;
        EXPECT_EQ(SampleRing[0][0], 7) << c.name;
        EXPECT_EQ(SampleRing[StatusChannel][RingLength - 1], int16_t(7 + 12000 + 13439)) << c.name;
        EXPECT_EQ(StretchMagic, StretchMagicCurrent) << c.name;
        EXPECT_EQ(Sensitivity, 2) << c.name;
        EXPECT_EQ(CursorPositions[0], 1234) << c.name;
    }
    store::StretchError why = E::None;
    // The message pointer may be null; the error code is still delivered.
    EXPECT_FALSE(store::readStretchFile(file("missing.TEP"), &why, nullptr));
    EXPECT_EQ(why, E::CannotOpen);

    ASSERT_TRUE(writeFile(file("long.TEP"), current + "trailing"));
    EXPECT_TRUE(store::readStretchFile(file("long.TEP"), &why, nullptr)) << "extra bytes ignored";
}

// Header access works without the samples and without judging the tag, but the legacy exam number
// is taken over only under the old tag: the foreign file's header comes back byte for byte, with
// its own ExamNumber.
TEST_F(StretchTest, HeaderOnlyReadAndRewrite)
{
    TExamHeader h = sampleHeader();
    std::memcpy(h.LegacyExamNumber, "98765", 5);
    QByteArray foreign(1816, '\0');
    putLe32(foreign.data(), 0x0BADF00D);
    std::memcpy(foreign.data() + 4, &h, ExamHeaderSize);
    ASSERT_TRUE(writeFile(file("f.TEP"), foreign));
    TExamHeader got {};
    uint32_t magic = 0;
    QString message;
    ASSERT_TRUE(store::readStretchHeader(file("f.TEP"), got, &magic, &message));
    EXPECT_EQ(magic, 0x0BADF00Du) << "the tag is returned, not tested";
    EXPECT_EQ(std::memcmp(&got, &h, ExamHeaderSize), 0);

    ASSERT_TRUE(writeFile(file("o.TEP"), oldKind(h, [](int, int) -> int16_t { return 0; })));
    ASSERT_TRUE(store::readStretchHeader(file("o.TEP"), got, &magic, &message));
    EXPECT_EQ(magic, StretchMagicOld);
    EXPECT_EQ(fieldView(got.ExamNumber), "98765");

    // One byte short of 4 + 1812. The read must fail without writing into the caller's header.
    ASSERT_TRUE(writeFile(file("s.TEP"), foreign.left(1815)));
    TExamHeader untouched {};
    untouched.Reserved947 = 9;
    EXPECT_FALSE(store::readStretchHeader(file("s.TEP"), untouched, &magic, &message));
    EXPECT_EQ(untouched.Reserved947, 9);

    // The import marks a received stretch as reported: only the header bytes change.
    fillRing(3);
    const QByteArray image = store::buildStretchImage(h, SampleRing, 100);
    ASSERT_TRUE(writeFile(file("r.TEP"), image));
    h.ReportConcluded = 1;
    ASSERT_TRUE(store::rewriteStretchHeader(file("r.TEP"), h, &message)) << message.toStdString();
    const QByteArray after = readFile(file("r.TEP"));
    ASSERT_EQ(after.size(), image.size());
    EXPECT_EQ(after.left(4), image.left(4));
    EXPECT_EQ(after.mid(1816), image.mid(1816));
    // ReportConcluded is byte 1795 of the header, which itself starts after the 4-byte tag.
    EXPECT_EQ(uint8_t(after[4 + 1795]), 1);
    // A file too short to hold a header is refused and not extended; its bytes stay as they were.
    EXPECT_FALSE(store::rewriteStretchHeader(file("s.TEP"), h, &message));
    EXPECT_EQ(readFile(file("s.TEP")), foreign.left(1815));
}

// The name is the exam number padded to ten digits, the patient, the title and the capture number,
// joined by underscores. As these texts come from the header, they must not be able to add a path
// level.
TEST_F(StretchTest, FileNamesStayInsideTheExamFolder)
{
    TExamHeader h = sampleHeader();
    setField(h.IdExame, "130815093005LOCAL001");
    EXPECT_EQ(store::stretchFileName(h), "0000000123_MARIA SILVA_ECG 1_2.TEP");
    // This local shares its name with the namespace; store:: below still finds the namespace,
    // because lookup before :: ignores variables.
    const QString store = root.path();
    const auto path = store::stretchFilePath(store, h);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path,
              QDir(store).filePath("130815093005LOCAL001/0000000123_MARIA SILVA_ECG 1_2.TEP"));

    struct Case
    {
        const char *name, *title, *file;
    };
    // Slashes, backslashes and colons each become an underscore, so "C:\x" turns into "C__x". Dots
    // may stay, being only part of a longer name. The byte 0xC9 is read as Latin-1 and appears as
    // the letter U+00C9.
    const Case cases[] = {
        {"../../etc/x", "a/b", "0000000123_.._.._etc_x_a_b_2.TEP"},
        {"..", "..", "0000000123_.._.._2.TEP"},
        {"JOS\xc9", "C:\\x", "0000000123_JOS\xc3\x89_C__x_2.TEP"},
    };
    for (const Case &c : cases) {
        setField(h.PatientName, c.name);
        setField(h.StretchTitle, c.title);
        EXPECT_EQ(store::stretchFileName(h), QString::fromUtf8(c.file)) << c.name;
        const auto p = store::stretchFilePath(store, h);
        ASSERT_TRUE(p.has_value()) << c.name;
        EXPECT_EQ(QFileInfo(*p).absolutePath(), QDir(store).filePath("130815093005LOCAL001"));
    }
    setField(h.IdExame, "../x");
    EXPECT_FALSE(store::examFolderPath(store, h).has_value());
    // Padding to 20 characters with '-' makes this an ordinary folder name instead of the parent
    // folder, so it is accepted where "../x" is refused.
    setField(h.IdExame, "..");
    EXPECT_EQ(store::examFolderPath(store, h), QDir(store).filePath("..------------------"));
}

// Two stations of one acronym starting exams in the same second share one store: the key is
// claimed by the exam's folder, and the later claim takes the next free second.
TEST(NewExamKey, ClaimedInTheStoreTheNextFreeSecondWhenTaken)
{
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    // The guard puts the station's configuration back even when an ASSERT leaves the test early.
    const auto station = ConfigRecord;
    auto restore = qScopeGuard([&] { ConfigRecord = station; });
    setField(ConfigRecord.StationName, "LOCAL001", true);
    const QDateTime now(QDate(2024, 1, 2), QTime(10, 15, 59));
    const auto folderOf = [&](const QByteArray &id) {
        return store.filePath(QString::fromLatin1(id).leftJustified(20, u'-'));
    };

    struct Claim
    {
        const char *why;
        const char *takenBefore; // a folder another station's exam made, or none
        const char *key;
    };
    // The cases build on each other in one store: 10:15:59 is claimed first, then the search
    // carries into 10:16:00. With 10:16:01 taken by hand, the third claim tries four seconds and
    // gets 10:16:02.
    const Claim claims[] = {
        {"the first claim of the second", nullptr, "240102101559LOCAL001"},
        {"the same second again", nullptr, "240102101600LOCAL001"},
        {"across a held second", "240102101601LOCAL001", "240102101602LOCAL001"},
    };
    for (const Claim &c : claims) {
        SCOPED_TRACE(c.why);
        if (c.takenBefore) {
            ASSERT_TRUE(QDir().mkdir(folderOf(c.takenBefore)));
        }
        QString claimed;
        const QByteArray id = store::ClaimNewIdExame(store.path(), now, &claimed);
        EXPECT_EQ(id, QByteArray(c.key));
        EXPECT_EQ(claimed, folderOf(id));
        EXPECT_TRUE(QFileInfo(claimed).isDir());
    }
    // A file in the way counts as held too.
    ASSERT_TRUE(writeFile(folderOf("240102101603LOCAL001"), "not a folder"));
    EXPECT_EQ(store::ClaimNewIdExame(store.path(), now), QByteArray("240102101604LOCAL001"));

    // A store that cannot take a folder: the key of now, unclaimed.
    QString claimed = QStringLiteral("x");
    // The parent folder does not exist and must not be created. The key is still returned, and the
    // "x" put into claimed beforehand shows that it is cleared to say nothing was claimed.
    EXPECT_EQ(store::ClaimNewIdExame(store.filePath(QStringLiteral("away")), now, &claimed),
              QByteArray("240102101559LOCAL001"));
    EXPECT_TRUE(claimed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(store.filePath(QStringLiteral("away"))));
}
