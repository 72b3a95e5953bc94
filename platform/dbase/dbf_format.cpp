/*
 * Converts between the raw bytes of table and memo files and typed values. parseHeader walks the
 * column descriptors and gives each column an offset and width, which locate the bytes that the
 * field readers further down take as a bare pointer, with no terminator to rely on. buildHeader
 * lays out the same structure from a schema, so the two must stay in step. Structural faults throw
 * DbaseError, while an unreadable field value comes back as nullopt or -1 and a number that does
 * not fit as false.
 */
#include "platform/dbase/dbf_format.h"

#include "platform/bytes/cp1252.h"
#include "platform/bytes/le.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::dbase {

DbaseError::DbaseError(const QString &message, DbaseErrorKind kind, const QString &file)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_kind(kind)
    , m_file(file)
{ }

bool HeaderInfo::hasMemo() const
{
    for (const FieldInfo &f : fields) {
        if (f.type == FieldType::Memo)
            return true;
    }
    return false;
}

namespace format {

namespace {

FieldType typeOf(char c)
{
    switch (c) {
    case 'C':
        return FieldType::Character;
    case 'N':
        return FieldType::Numeric;
    case 'D':
        return FieldType::Date;
    case 'M':
        return FieldType::Memo;
    case 'L':
        return FieldType::Logical;
    case 'F':
        return FieldType::Float;
    default:
        return FieldType::Other;
    }
}

char charOf(FieldType t)
{
    switch (t) {
    case FieldType::Character:
        return 'C';
    case FieldType::Numeric:
        return 'N';
    case FieldType::Date:
        return 'D';
    case FieldType::Memo:
        return 'M';
    case FieldType::Logical:
        return 'L';
    case FieldType::Float:
        return 'F';
    case FieldType::Other:
        break;
    }
    return 'C';
}

// Each byte goes to Unicode, is capitalised and comes back, so 0xE9 (é) becomes 0xC9 (É). A byte
// keeps its own value when the capital is longer than one character, as with ß giving SS, or has
// no Windows-1252 byte.
std::array<unsigned char, 256> makeFoldTable()
{
    std::array<unsigned char, 256> t {};
    for (int b = 0; b < 256; ++b) {
        t[b] = static_cast<unsigned char>(b);
        const char ch = char(b);
        const QString s = platform::bytes::fromCp1252(std::string_view(&ch, 1));
        const QString up = s.toUpper();
        if (up.size() == 1) {
            const int u = platform::bytes::cp1252Byte(up.at(0).unicode());
            if (u >= 0)
                t[b] = static_cast<unsigned char>(u);
        }
    }
    t[0] = ' ';
    return t;
}

} // namespace

const unsigned char *foldTable()
{
    // Built once, on the first call; the language makes that initialisation thread-safe, and the
    // pointer stays valid until program exit.
    static const std::array<unsigned char, 256> table = makeFoldTable();
    return table.data();
}

unsigned char foldByte(unsigned char b)
{
    return foldTable()[b];
}

// Later reads depend on the order of the checks: the fixed part must be present before its numbers
// are read, and the header length proved before the descriptor walk and the division at the end.
HeaderInfo parseHeader(const char *data, std::size_t size, uint64_t fileSize,
                       const QString &fileName)
{
    auto fail = [&](const QString &why) {
        throw DbaseError(fileName + QStringLiteral(": ") + why, DbaseErrorKind::Damaged, fileName);
    };
    if (size < std::size_t(FixedHeaderSize) || fileSize < uint64_t(FixedHeaderSize))
        fail(QStringLiteral("file too short for a table header"));
    HeaderInfo h;
    h.version = uint8_t(data[0]);
    if (h.version != VersionNoMemo && h.version != VersionDbase3Memo
        && h.version != VersionDbase4Memo)
        fail(QStringLiteral("not a dBASE III or IV table (version byte 0x%1)")
                 .arg(h.version, 2, 16, QLatin1Char('0')));
    h.recordCount = bytes::getLe32(data + 4);
    h.headerLength = bytes::getLe16(data + 8);
    h.recordLength = bytes::getLe16(data + 10);
    h.changeCounter = bytes::getLe32(data + 16);
    h.changedRecord = bytes::getLe32(data + 20);
    if (h.headerLength < uint32_t(FixedHeaderSize + DescriptorSize + 1))
        fail(QStringLiteral("bad header length %1").arg(h.headerLength));
    // This also keeps the subtraction of headerLength from fileSize below from wrapping around.
    if (h.headerLength > fileSize)
        fail(QStringLiteral("header length %1 beyond the end of the file (%2 bytes)")
                 .arg(h.headerLength)
                 .arg(fileSize));
    if (size < h.headerLength)
        fail(QStringLiteral("header cut short"));

    int offset = 1;
    std::size_t pos = FixedHeaderSize;
    bool terminated = false;
    while (pos < h.headerLength) {
        if (data[pos] == 0x0D) {
            terminated = true;
            break;
        }
        if (pos + DescriptorSize > h.headerLength)
            break;
        const char *d = data + pos;
        FieldInfo f;
        const std::size_t nameLen = strnlen(d, 11);
        f.diskName = QString::fromLatin1(d, qsizetype(nameLen)).trimmed();
        f.name = f.diskName;
        f.typeChar = d[11];
        f.type = typeOf(f.typeChar);
        // Through uint8_t because plain char may be signed: a width of 200 would otherwise turn
        // negative and spoil the offsets.
        f.width = uint8_t(d[16]);
        f.decimals = uint8_t(d[17]);
        f.offset = offset;
        if (f.diskName.isEmpty())
            fail(QStringLiteral("column %1 has no name").arg(h.fields.size() + 1));
        if (f.width == 0)
            fail(QStringLiteral("column %1 has width 0").arg(f.diskName));
        // parseDateKey reads eight bytes without being told a width, so no other width may get
        // past here.
        if (f.type == FieldType::Date && f.width != 8)
            fail(QStringLiteral("date column %1 has width %2").arg(f.diskName).arg(f.width));
        if (f.type == FieldType::Memo && f.width != 10)
            fail(QStringLiteral("memo column %1 has width %2").arg(f.diskName).arg(f.width));
        if (f.type == FieldType::Numeric && f.decimals >= f.width)
            f.decimals = 0;
        offset += f.width;
        h.fields.push_back(f);
        pos += DescriptorSize;
    }
    // A header that fills its length without the 0x0D terminator is accepted (some writers
    // omit it); one that stops mid-descriptor is not.
    // After the terminator dBASE III PLUS may leave one filler byte; nothing more belongs there.
    if ((!terminated && pos != h.headerLength)
        || (terminated && h.headerLength != pos + 1 && h.headerLength != pos + 2))
        fail(QStringLiteral("bad header length %1 for its column descriptors").arg(h.headerLength));
    if (h.fields.empty())
        fail(QStringLiteral("table has no columns"));
    // offset has grown from 1 by each width, so it now equals the record size: columns of 10 and 5
    // bytes need 16. The match also proves that recordLength is not zero before it divides below.
    if (uint32_t(offset) != h.recordLength)
        fail(QStringLiteral("record length %1 does not match the columns (%2)")
                 .arg(h.recordLength)
                 .arg(offset));
    // Whole records only: a 200-byte file with a 97-byte header and 16-byte records has room for
    // 103 / 16 = 6. A smaller record count is accepted.
    const uint64_t room = (fileSize - h.headerLength) / h.recordLength;
    if (uint64_t(h.recordCount) > room)
        fail(QStringLiteral("record count %1 beyond the end of the file (room for %2)")
                 .arg(h.recordCount)
                 .arg(room));
    return h;
}

// The year takes one byte, so 2024 is stored as 124 and years outside 1900 to 2155 are clamped. An
// invalid QDate reports 0 for its parts and gives three zero bytes.
void putUpdateDate(char *p, const QDate &date)
{
    p[0] = char(std::clamp(date.year() - 1900, 0, 255));
    p[1] = char(date.month());
    p[2] = char(date.day());
}

QByteArray buildHeader(const TableSchema &schema, const QDate &lastUpdate)
{
    const QStringList names = diskFieldNames(schema.fields);
    const int n = int(schema.fields.size());
    const int headerLength = FixedHeaderSize + DescriptorSize * n + 1;
    int recordLength = 1;
    for (const FieldDef &f : schema.fields)
        recordLength += f.width;
    if (n == 0 || headerLength > 0xFFFF || recordLength > 0xFFFF)
        throw DbaseError(schema.fileName + QStringLiteral(": bad column definitions"));

    QByteArray h(headerLength, '\0');
    char *p = h.data();
    p[0] = char(schema.hasMemo() ? VersionDbase4Memo : VersionNoMemo);
    putUpdateDate(p + 1, lastUpdate);
    bytes::putLe32(p + 4, 0);
    bytes::putLe16(p + 8, uint16_t(headerLength));
    bytes::putLe16(p + 10, uint16_t(recordLength));
    p[29] = char(LanguageDriverCp1252);
    for (int i = 0; i < n; ++i) {
        const FieldDef &f = schema.fields.at(i);
        char *d = p + FixedHeaderSize + DescriptorSize * i;
        const QByteArray name = names.at(i).toLatin1();
        // At most 10 of the 11 name bytes are filled, so the last stays NUL and ends the name.
        std::memcpy(d, name.constData(), std::size_t(std::min<qsizetype>(name.size(), 10)));
        d[11] = charOf(f.type);
        d[16] = char(f.width);
        d[17] = char(f.decimals);
    }
    p[headerLength - 1] = 0x0D;
    return h;
}

QByteArray buildDbase4MemoHeader(const QString &dbfBaseName)
{
    QByteArray h(MemoBlockSize, '\0');
    bytes::putLe32(h.data(), 1);
    QByteArray name = dbfBaseName.toUpper().toLatin1().left(8);
    // The fixed-size copy below needs eight bytes: a name like customers was cut to CUSTOMER
    // above, and ABC gets five blanks here.
    name = name.leftJustified(8, ' ');
    std::memcpy(h.data() + 8, name.constData(), 8);
    bytes::putLe16(h.data() + 20, uint16_t(MemoBlockSize));
    return h;
}

namespace {

// True when each of the eight bytes is a blank or a NUL (b | 0x20 is 0x20 for those two only).
bool allBlank8(const char *p)
{
    // memcpy because a field may start at any address; byte order does not matter, as the bytes of
    // the mask are all alike.
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return (w | 0x2020202020202020ULL) == 0x2020202020202020ULL;
}

} // namespace

std::string_view trimmedView(const char *p, int width)
{
    // Filters test every row: skip blank padding eight bytes at a time.
    int n = width;
    // For AB in a blank-padded 20-byte field, n goes from 20 to 12 to 4 here, and the byte loop
    // takes it from 4 to 2.
    while (n >= 8 && allBlank8(p + n - 8))
        n -= 8;
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0'))
        --n;
    return std::string_view(p, std::size_t(n));
}

bool isBlank(const char *p, int width)
{
    return trimmedView(p, width).empty();
}

std::optional<int64_t> parseNumber(const char *p, int width)
{
    int i = 0;
    while (i < width && (p[i] == ' ' || p[i] == '\0'))
        ++i;
    if (i == width)
        return std::nullopt;
    bool negative = false;
    if (p[i] == '-' || p[i] == '+') {
        negative = p[i] == '-';
        ++i;
    }
    int64_t v = 0;
    int digits = 0;
    for (; i < width && p[i] >= '0' && p[i] <= '9'; ++i) {
        // Stops before v * 10 + 9 could overflow, so the largest result is 9223372036854775799,
        // slightly below INT64_MAX.
        if (v > (INT64_MAX - 9) / 10)
            return std::nullopt;
        v = v * 10 + (p[i] - '0');
        ++digits;
    }
    // Fraction digits are counted but not used, so .5 is a valid 0 and -12.70 gives -12, cut
    // towards zero.
    if (i < width && p[i] == '.') {
        ++i;
        for (; i < width && p[i] >= '0' && p[i] <= '9'; ++i)
            ++digits;
    }
    for (; i < width; ++i) {
        if (p[i] != ' ' && p[i] != '\0')
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return negative ? -v : v;
}

std::optional<int> parseDateKey(const char *p)
{
    int v = 0;
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return std::nullopt;
        v = v * 10 + (p[i] - '0');
    }
    // 20240229 splits into 2024, 2 and 29 and passes; 20230229 fails because that day does not
    // exist. Keys of this form sort in date order, which the filter's comparisons use.
    const int y = v / 10000, m = (v / 100) % 100, d = v % 100;
    if (!QDate::isValid(y, m, d))
        return std::nullopt;
    return v;
}

int64_t parseMemoBlock(const char *p, int width)
{
    const std::string_view t = trimmedView(p, width);
    int64_t v = 0;
    bool any = false;
    for (char c : t) {
        // Blanks are skipped only ahead of the first digit; one between digits falls through to
        // the test below and gives -1.
        if (c == ' ' && !any)
            continue;
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
        any = true;
        // Tested after each digit, so v cannot overflow however wide the field is; the limit is
        // the largest unsigned 32-bit number.
        if (v > 0xFFFFFFFFll)
            return -1;
    }
    return v;
}

bool putNumber(char *p, int width, int decimals, int64_t value)
{
    QByteArray text = QByteArray::number(qlonglong(value));
    if (decimals > 0)
        text += '.' + QByteArray(decimals, '0');
    // Checked before p is touched, so a refused value leaves the old field contents in place. 42
    // with two decimals becomes 42.00, which fits width 5 but not 4.
    if (text.size() > width)
        return false;
    std::memset(p, ' ', std::size_t(width));
    std::memcpy(p + width - text.size(), text.constData(), std::size_t(text.size()));
    return true;
}

} // namespace format
} // namespace platform::dbase
