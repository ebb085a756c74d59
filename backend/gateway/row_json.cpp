#include "row_json.h"

#include <QStringList>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Type identifiers of the built-in types whose JSON form is not a quoted string.
enum : unsigned {
    kBool = 16,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kOid = 26,
    kJson = 114,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
    kJsonb = 3802,
};

// Appends through a raw pointer: the array grows in steps, not per character.
class JsonBuffer {
public:
    explicit JsonBuffer(qsizetype capacity) { grow(std::max<qsizetype>(capacity, 64)); }

    void put(char c) {
        room(1);
        m_data[m_size++] = c;
    }
    void put(const char* text, qsizetype size) {
        room(size);
        std::memcpy(m_data + m_size, text, size_t(size));
        m_size += size;
    }
    void put(QByteArrayView text) { put(text.data(), text.size()); }
    QByteArray take() {
        m_out.truncate(m_size);
        return std::move(m_out);
    }

private:
    void room(qsizetype size) {
        if (m_size + size > m_out.size()) grow(std::max(m_out.size() * 2, m_size + size));
    }
    void grow(qsizetype capacity) {
        m_out.resize(capacity);
        m_data = m_out.data();
    }

    QByteArray m_out;
    char* m_data = nullptr;
    qsizetype m_size = 0;
};

// Whether any of the eight bytes of a word is a control character, a quote or a
// backslash: the bytes JSON escapes. A byte's high bit marks it in each test.
bool needsEscape(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto hasZero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t below0x20 = (word - 0x20 * ones) & ~word & highs;
    return below0x20 | hasZero(word ^ ('"' * ones)) | hasZero(word ^ ('\\' * ones));
}

void appendQuoted(JsonBuffer& out, QByteArrayView text) {
    out.put('"');
    qsizetype plainFrom = 0;
    qsizetype i = 0;
    // Most values hold nothing to escape: they are passed over a word at a time.
    for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        if (needsEscape(word)) break;
    }
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.put(text.data() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"':
            out.put("\\\"", 2);
            break;
        case '\\':
            out.put("\\\\", 2);
            break;
        case '\b':
            out.put("\\b", 2);
            break;
        case '\f':
            out.put("\\f", 2);
            break;
        case '\n':
            out.put("\\n", 2);
            break;
        case '\r':
            out.put("\\r", 2);
            break;
        case '\t':
            out.put("\\t", 2);
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.put(escaped, 6);
        }
        }
    }
    out.put(text.data() + plainFrom, text.size() - plainFrom);
    out.put('"');
}

// ISO text ("2026-12-14 16:22:26.5+00") in the XSD form JSON uses
// ("2026-12-14T16:22:26.5+00:00"); " BC" and the infinities stay as they are.
void appendXsdDateTime(JsonBuffer& out, QByteArrayView text) {
    const bool bc = text.endsWith(" BC");
    if (bc) text.chop(3);
    out.put('"');
    const qsizetype space = text.indexOf(' ');
    if (space < 0) {
        out.put(text);
    } else {
        out.put(text.first(space));
        out.put('T');
        out.put(text.sliced(space + 1));
        // An offset of whole hours ("+00", "-03") gets its minutes: its sign is the
        // third character from the end, after the space, and no later one is a sign.
        const auto isSign = [](char c) { return c == '+' || c == '-'; };
        const qsizetype sign = text.size() - 3;
        if (sign > space && isSign(text[sign]) && !isSign(text[sign + 1]) && !isSign(text[sign + 2])) out.put(":00", 3);
    }
    if (bc) out.put(" BC", 3);
    out.put('"');
}

void appendValue(JsonBuffer& out, unsigned type, QByteArrayView text) {
    switch (type) {
    case kBool:
        out.put(text.front() == 't' ? QByteArrayView("true") : QByteArrayView("false"));
        return;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
    case kJson:
    case kJsonb:
        out.put(text);
        return;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        // Not-a-number and the infinities are no JSON numbers: PostgreSQL quotes them.
        // Every other value ends in a digit.
        if (text.back() == 'N' || text.back() == 'y')
            appendQuoted(out, text);
        else
            out.put(text);
        return;
    case kDate:
    case kTimestamp:
    case kTimestampTz:
        appendXsdDateTime(out, text);
        return;
    default:
        appendQuoted(out, text);
    }
}

// Each column's key as written before its values ("name":) and its type.
struct Columns {
    QList<QByteArray> keys;
    QList<unsigned> types;

    explicit Columns(const PgResult& result) {
        for (int c = 0; c < result.columnCount(); ++c) {
            JsonBuffer key(32);
            appendQuoted(key, result.columnName(c));
            key.put(':');
            keys.append(key.take());
            types.append(result.columnType(c));
        }
    }
};

// `lengths` holds the row's value lengths, read once for the whole page.
void appendObject(JsonBuffer& out, const PgResult& result, const Columns& columns, int row, const int* lengths) {
    out.put('{');
    for (int c = 0; c < columns.keys.size(); ++c) {
        if (c > 0) out.put(',');
        out.put(columns.keys[c]);
        // Only an empty text can be NULL: libpq gives NULL as "".
        const int length = lengths[c];
        if (length == 0 && result.isNull(row, c))
            out.put("null", 4);
        else
            appendValue(out, columns.types[c], QByteArrayView(result.data(row, c), length));
    }
    out.put('}');
}

} // namespace

bool RowJson::handles(const QString& formatType) {
    static const QStringList exact{"boolean",
                                   "smallint",
                                   "integer",
                                   "bigint",
                                   "oid",
                                   "real",
                                   "double precision",
                                   "json",
                                   "jsonb",
                                   "text",
                                   "uuid",
                                   "date",
                                   "timestamp with time zone",
                                   "timestamp without time zone",
                                   "numeric",
                                   "character varying",
                                   "character"};
    const qsizetype paren = formatType.indexOf('(');
    const QString base = paren < 0 ? formatType : formatType.left(paren);
    return !formatType.endsWith("[]") && exact.contains(base);
}

QByteArray RowJson::array(const PgResult& result) {
    if (result.rowCount() == 0) return "[]";
    const Columns columns(result);
    const qsizetype width = columns.keys.size();
    std::vector<int> lengths(size_t(result.rowCount() * width));
    qsizetype estimate = 2;
    for (int r = 0; r < result.rowCount(); ++r)
        for (int c = 0; c < width; ++c) {
            const int length = result.length(r, c);
            lengths[size_t(r * width + c)] = length;
            estimate += length + columns.keys[c].size() + 8;
        }
    JsonBuffer out(estimate);
    out.put('[');
    for (int r = 0; r < result.rowCount(); ++r) {
        // json_agg's separator between elements.
        if (r > 0) out.put(", \n ", 4);
        appendObject(out, result, columns, r, lengths.data() + r * width);
    }
    out.put(']');
    return out.take();
}

QByteArray RowJson::object(const PgResult& result, int row) {
    const Columns columns(result);
    std::vector<int> lengths;
    for (int c = 0; c < columns.keys.size(); ++c) lengths.push_back(result.length(row, c));
    JsonBuffer out(256);
    appendObject(out, result, columns, row, lengths.data());
    return out.take();
}
