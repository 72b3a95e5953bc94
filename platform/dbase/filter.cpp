/*
 * Compiles a filter text into a tree of conditions and tests raw table records against it.
 * Filter::compile runs the Parser, which looks up the columns and converts each literal once into
 * the form its column compares in. Filter::matches then walks the finished tree for a record,
 * decoding just the fields it reaches and leaving the tree unchanged. Faults in the text throw
 * DbaseError while compiling; a number or date that cannot be read from a record throws nothing
 * and counts as null.
 */
#include "platform/dbase/filter.h"

#include "platform/bytes/cp1252.h"

#include <QDate>

#include <cstring>

namespace platform::dbase {

// And and Or nodes use only kind and their two children, which they own; a Compare node has no
// children and uses the rest.
struct Filter::Node
{
    enum class Kind { And, Or, Compare } kind = Kind::Compare;
    std::unique_ptr<Node> left, right;

    enum class Op { Eq, Ne, Ge, Le } op = Op::Eq;
    enum class Value { Null, Text, Number } value = Value::Null;
    FieldInfo field;
    QByteArray text; // character columns: literal bytes, trailing blanks trimmed
    // Both forms are kept because matches() learns only at each call whether case counts.
    QByteArray folded; // the same, folded
    bool prefix = false;
    int64_t number = 0; // numeric columns; date columns as yyyymmdd
};

namespace {

enum class Tok { End, LParen, RParen, Op, String, Number, Ident };

struct Token
{
    Tok kind = Tok::End;
    QString text;
    bool prefix = false; // String: a single trailing *
    int pos = 0;
};

// Recursive descent with one token of lookahead: m_tok is the token not yet consumed, and each
// parse method leaves it on the first token past its own part. The table is held by reference and
// must outlive the parser.
class Parser
{
public:
    Parser(const QString &text, const Table &table)
        : m_text(text)
        , m_table(table)
    {
        advance();
    }

    std::unique_ptr<Filter::Node> parseAll()
    {
        auto node = parseOr(0);
        if (m_tok.kind != Tok::End)
            fail(QStringLiteral("unexpected \"%1\"").arg(m_tok.text));
        return node;
    }

private:
    // Positions count from 0 inside the parser and from 1 in the message; without pos, the current
    // token's position is reported.
    [[noreturn]] void fail(const QString &why, int pos = -1) const
    {
        throw DbaseError(QStringLiteral("Filter error: %1 at position %2 of \"%3\"")
                             .arg(why)
                             .arg((pos < 0 ? m_tok.pos : pos) + 1)
                             .arg(m_text));
    }

    void advance()
    {
        const int n = int(m_text.size());
        while (m_i < n && m_text.at(m_i).isSpace())
            ++m_i;
        m_tok = Token();
        m_tok.pos = m_i;
        if (m_i >= n)
            return;
        const QChar c = m_text.at(m_i);
        if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            m_tok.kind = c == QLatin1Char('(') ? Tok::LParen : Tok::RParen;
            m_tok.text = c;
            ++m_i;
            return;
        }
        if (c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>')) {
            QString op = c;
            ++m_i;
            // Only < and > may take a second character. A lone < or a pair such as >> is refused
            // below, while == comes out as two = tokens and fails in parseFactor, which expects a
            // value there.
            if (m_i < n
                && (m_text.at(m_i) == QLatin1Char('=') || m_text.at(m_i) == QLatin1Char('>'))
                && c != QLatin1Char('='))
                op += m_text.at(m_i++);
            if (op != QLatin1String("=") && op != QLatin1String("<>") && op != QLatin1String(">=")
                && op != QLatin1String("<="))
                fail(QStringLiteral("unknown operator \"%1\"").arg(op), m_tok.pos);
            m_tok.kind = Tok::Op;
            m_tok.text = op;
            return;
        }
        if (c == QLatin1Char('\'')) {
            ++m_i;
            QString raw;
            bool closed = false;
            while (m_i < n) {
                const QChar ch = m_text.at(m_i);
                if (ch == QLatin1Char('\'')) {
                    if (m_i + 1 < n && m_text.at(m_i + 1) == QLatin1Char('\'')) {
                        raw += ch;
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    closed = true;
                    break;
                }
                raw += ch;
                ++m_i;
            }
            if (!closed)
                fail(QStringLiteral("text literal not closed"), m_tok.pos);
            // ** is one asterisk; a single * at the end is the prefix wildcard.
            QString value;
            // Runs after doubled quotes are undone. 'A*' gives A as a prefix, 'A**' gives A* as
            // whole text, 'A***' gives A* as a prefix, and the asterisk in 'A*B' stays an ordinary
            // character.
            for (int k = 0; k < raw.size(); ++k) {
                if (raw.at(k) == QLatin1Char('*')) {
                    if (k + 1 < raw.size() && raw.at(k + 1) == QLatin1Char('*')) {
                        value += QLatin1Char('*');
                        ++k;
                        continue;
                    }
                    if (k + 1 == raw.size()) {
                        m_tok.prefix = true;
                        continue;
                    }
                }
                value += raw.at(k);
            }
            m_tok.kind = Tok::String;
            m_tok.text = value;
            return;
        }
        // Integers only: in 1.5 the token ends after the 1, and the next advance() refuses the
        // point as an unexpected character.
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+')) {
            int j = m_i + 1;
            while (j < n && m_text.at(j).isDigit())
                ++j;
            m_tok.kind = Tok::Number;
            m_tok.text = m_text.mid(m_i, j - m_i);
            if (m_tok.text.size() == 1 && !c.isDigit())
                fail(QStringLiteral("sign without digits"), m_tok.pos);
            m_i = j;
            return;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            int j = m_i + 1;
            while (j < n && (m_text.at(j).isLetterOrNumber() || m_text.at(j) == QLatin1Char('_')))
                ++j;
            m_tok.kind = Tok::Ident;
            m_tok.text = m_text.mid(m_i, j - m_i);
            m_i = j;
            return;
        }
        fail(QStringLiteral("unexpected character \"%1\"").arg(c), m_i);
    }

    bool isKeyword(const char *word) const
    {
        return m_tok.kind == Tok::Ident
            && m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // Taking each operand from parseAnd makes AND bind tighter: in x OR y AND z, the pair y AND z
    // becomes the right child. The loop hangs the tree so far on the left, so a chain of ORs
    // groups from left to right.
    std::unique_ptr<Filter::Node> parseOr(int depth)
    {
        auto left = parseAnd(depth);
        while (isKeyword("OR")) {
            advance();
            auto node = std::make_unique<Filter::Node>();
            node->kind = Filter::Node::Kind::Or;
            node->left = std::move(left);
            node->right = parseAnd(depth);
            left = std::move(node);
        }
        return left;
    }

    std::unique_ptr<Filter::Node> parseAnd(int depth)
    {
        auto left = parseFactor(depth);
        while (isKeyword("AND")) {
            advance();
            auto node = std::make_unique<Filter::Node>();
            node->kind = Filter::Node::Kind::And;
            node->left = std::move(left);
            node->right = parseFactor(depth);
            left = std::move(node);
        }
        return left;
    }

    std::unique_ptr<Filter::Node> parseFactor(int depth)
    {
        if (m_tok.kind == Tok::LParen) {
            // depth counts the parentheses already open, so 64 levels pass and the 65th fails.
            // This bounds the recursion through parseOr.
            if (depth >= 64)
                fail(QStringLiteral("parentheses nested too deep"));
            advance();
            auto inner = parseOr(depth + 1);
            if (m_tok.kind != Tok::RParen)
                fail(QStringLiteral("\")\" expected"));
            advance();
            return inner;
        }
        // Keywords arrive as Ident tokens and must be refused by name, so a column called AND, OR
        // or NULL cannot be filtered.
        if (m_tok.kind != Tok::Ident || isKeyword("AND") || isKeyword("OR") || isKeyword("NULL"))
            fail(QStringLiteral("column name expected"));
        const int fieldPos = m_tok.pos;
        const int fieldNo = m_table.fieldIndex(m_tok.text);
        if (fieldNo < 0)
            fail(QStringLiteral("unknown column \"%1\"").arg(m_tok.text), fieldPos);
        auto node = std::make_unique<Filter::Node>();
        // Copied into the node, so matching needs the record alone and not the table.
        node->field = m_table.field(fieldNo);
        if (node->field.type == FieldType::Memo)
            fail(QStringLiteral("memo column \"%1\" cannot be filtered").arg(m_tok.text), fieldPos);
        advance();
        if (m_tok.kind != Tok::Op)
            fail(QStringLiteral("operator expected"));
        if (m_tok.text == QLatin1String("="))
            node->op = Filter::Node::Op::Eq;
        else if (m_tok.text == QLatin1String("<>"))
            node->op = Filter::Node::Op::Ne;
        else if (m_tok.text == QLatin1String(">="))
            node->op = Filter::Node::Op::Ge;
        else
            node->op = Filter::Node::Op::Le;
        advance();
        const int valuePos = m_tok.pos;
        if (isKeyword("NULL")) {
            node->value = Filter::Node::Value::Null;
        } else if (m_tok.kind == Tok::String || m_tok.kind == Tok::Number) {
            setValue(*node, m_tok, valuePos);
        } else {
            fail(QStringLiteral("value expected"));
        }
        advance();
        return node;
    }

    // The column's type decides how the literal is read, not the token's kind: on a numeric column
    // 5 and '5' mean the same, and on a text column the number 12 is compared as the characters
    // 12.
    void setValue(Filter::Node &node, const Token &tok, int pos) const
    {
        const FieldInfo &f = node.field;
        node.prefix = tok.kind == Tok::String && tok.prefix;
        if (node.prefix && node.op != Filter::Node::Op::Eq && node.op != Filter::Node::Op::Ne)
            fail(QStringLiteral("a prefix match takes = or <>"), pos);
        switch (f.type) {
        case FieldType::Numeric:
        case FieldType::Float: {
            if (node.prefix)
                fail(QStringLiteral("a prefix match needs a text column"), pos);
            if (tok.text.trimmed().isEmpty()) {
                node.value = Filter::Node::Value::Null;
                return;
            }
            bool ok = false;
            node.number = tok.text.trimmed().toLongLong(&ok);
            if (!ok)
                fail(QStringLiteral("\"%1\" is not an integer").arg(tok.text), pos);
            node.value = Filter::Node::Value::Number;
            return;
        }
        case FieldType::Date: {
            if (node.prefix || tok.kind == Tok::Number)
                fail(QStringLiteral("a date column takes a 'dd/mm/yyyy' literal"), pos);
            if (tok.text.isEmpty()) {
                node.value = Filter::Node::Value::Null;
                return;
            }
            const auto d = parseDateText(tok.text);
            if (!d || !d->isValid())
                fail(QStringLiteral("\"%1\" is not a date (dd/mm/yyyy)").arg(tok.text), pos);
            // The same yyyymmdd form that parseDateKey returns: 31/12/2024 becomes 20241231, so
            // dates compare as plain integers.
            node.number = d->year() * 10000 + d->month() * 100 + d->day();
            node.value = Filter::Node::Value::Number;
            return;
        }
        default: {
            // The literal is cut to what the field can hold: on a 3-byte column 'ABCDE' compares
            // as ABC.
            QByteArray bytes = platform::bytes::toCp1252(tok.text).left(f.width);
            // Record values reach the comparison trimmed, so a whole literal must be trimmed too
            // or it could not be equal. In a prefix the trailing blanks count: 'AB *' finds AB C
            // but not AB alone.
            if (!node.prefix) {
                while (!bytes.isEmpty() && bytes.back() == ' ')
                    bytes.chop(1);
            }
            node.text = bytes;
            node.folded = bytes;
            for (char &c : node.folded)
                c = char(format::foldByte(static_cast<unsigned char>(c)));
            // A bare '*' leaves no bytes but stays a text match: any value starts with it, so =
            // passes every row and <> passes none.
            node.value = (bytes.isEmpty() && !node.prefix) ? Filter::Node::Value::Null
                                                           : Filter::Node::Value::Text;
            return;
        }
        }
    }

    QString m_text;
    const Table &m_table;
    int m_i = 0;
    Token m_tok;
};

// Null covers unreadable values as well as blank ones: a numeric field full of asterisks or the
// date 20230229 counts as null too.
bool isNullValue(const FieldInfo &f, const char *record)
{
    switch (f.type) {
    case FieldType::Numeric:
    case FieldType::Float:
        return !format::parseNumber(record + f.offset, f.width);
    case FieldType::Date:
        return !format::parseDateKey(record + f.offset);
    default:
        return format::isBlank(record + f.offset, f.width);
    }
}

// When fold is set, lit must already be folded, since only value goes through the table. Bytes
// compare unsigned, so accented letters sort after Z, and when one text is the start of the other
// the shorter one is the lesser.
int compareText(std::string_view value, const QByteArray &lit, bool fold)
{
    static const unsigned char *const table = format::foldTable();
    const std::size_t n = std::min<std::size_t>(value.size(), std::size_t(lit.size()));
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(value[i]);
        if (fold)
            a = table[a];
        const unsigned char b = static_cast<unsigned char>(lit[qsizetype(i)]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (value.size() == std::size_t(lit.size()))
        return 0;
    return value.size() < std::size_t(lit.size()) ? -1 : 1;
}

bool evaluate(const Filter::Node &node, const char *record, bool ci)
{
    using Kind = Filter::Node::Kind;
    using Op = Filter::Node::Op;
    using Value = Filter::Node::Value;
    // The right side is skipped once the left one decides the result.
    if (node.kind == Kind::And)
        return evaluate(*node.left, record, ci) && evaluate(*node.right, record, ci);
    if (node.kind == Kind::Or)
        return evaluate(*node.left, record, ci) || evaluate(*node.right, record, ci);

    const FieldInfo &f = node.field;
    if (node.value == Value::Null) {
        const bool null = isNullValue(f, record);
        if (node.op == Op::Eq)
            return null;
        if (node.op == Op::Ne)
            return !null;
        // Null has no order, so >= and <= against it pass no row, not even one whose field is
        // null.
        return false;
    }
    int cmp = 0;
    if (f.type == FieldType::Numeric || f.type == FieldType::Float || f.type == FieldType::Date) {
        std::optional<int64_t> v;
        if (f.type == FieldType::Date) {
            const auto d = format::parseDateKey(record + f.offset);
            if (d)
                v = *d;
        } else {
            v = format::parseNumber(record + f.offset, f.width);
        }
        // A blank or unreadable number or date differs from every literal: it passes <> and fails
        // the other three operators.
        if (!v)
            return node.op == Op::Ne;
        // Compared, not subtracted, because the difference of two 64-bit values could overflow.
        cmp = *v < node.number ? -1 : (*v > node.number ? 1 : 0);
    } else {
        const std::string_view value = format::trimmedView(record + f.offset, f.width);
        const QByteArray &lit = ci ? node.folded : node.text;
        if (node.prefix) {
            // Cutting value to the literal's length turns the equality test into a prefix test:
            // for 'AB*', ABCD is cut to AB and compares equal.
            const bool starts = value.size() >= std::size_t(lit.size())
                && compareText(value.substr(0, std::size_t(lit.size())), lit, ci) == 0;
            return node.op == Op::Eq ? starts : !starts;
        }
        cmp = compareText(value, lit, ci);
    }
    switch (node.op) {
    case Op::Eq:
        return cmp == 0;
    case Op::Ne:
        return cmp != 0;
    case Op::Ge:
        return cmp >= 0;
    case Op::Le:
        return cmp <= 0;
    }
    return false;
}

} // namespace

// Defined here, where Node is complete, because unique_ptr cannot delete an incomplete type and
// the header only declares Node.
Filter::Filter() = default;
Filter::~Filter() = default;

std::unique_ptr<Filter> Filter::compile(const QString &text, const Table &table)
{
    if (text.trimmed().isEmpty())
        return nullptr;
    Parser parser(text, table);
    std::unique_ptr<Filter> filter(new Filter());
    filter->m_root = parser.parseAll();
    return filter;
}

// record must start at its deletion flag and have the layout of the table given to compile, as the
// stored offsets count from there. m_root is set in every filter that compile returns, since
// parsing yields a node or throws.
bool Filter::matches(const char *record, bool caseInsensitive) const
{
    return evaluate(*m_root, record, caseInsensitive);
}

} // namespace platform::dbase
