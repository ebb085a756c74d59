#include "row_json.h"

#include <QStringList>
#include <cstring>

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

void appendQuoted(JsonBuffer& out, QByteArrayView text) {
    out.put('"');
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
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
        const qsizetype sign = std::max(text.lastIndexOf('+'), text.lastIndexOf('-'));
        // An offset of whole hours ("+00", "-03") gets its minutes.
        if (sign > space && text.size() - sign == 3) out.put(":00", 3);
    }
    if (bc) out.put(" BC", 3);
    out.put('"');
}

void appendValue(JsonBuffer& out, unsigned type, QByteArrayView text) {
    switch (type) {
    case kBool:
        out.put(text == "t" ? QByteArrayView("true") : QByteArrayView("false"));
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
        if (text == "NaN" || text.endsWith("Infinity"))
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

void appendObject(JsonBuffer& out, const PgResult& result, const Columns& columns, int row) {
    out.put('{');
    for (int c = 0; c < columns.keys.size(); ++c) {
        if (c > 0) out.put(',');
        out.put(columns.keys[c]);
        if (result.isNull(row, c))
            out.put("null", 4);
        else
            appendValue(out, columns.types[c], QByteArrayView(result.data(row, c), result.length(row, c)));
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
    qsizetype estimate = 2;
    for (int r = 0; r < result.rowCount(); ++r)
        for (int c = 0; c < columns.keys.size(); ++c) estimate += result.length(r, c) + columns.keys[c].size() + 8;
    JsonBuffer out(estimate);
    out.put('[');
    for (int r = 0; r < result.rowCount(); ++r) {
        // json_agg's separator between elements.
        if (r > 0) out.put(", \n ", 4);
        appendObject(out, result, columns, r);
    }
    out.put(']');
    return out.take();
}

QByteArray RowJson::object(const PgResult& result, int row) {
    const Columns columns(result);
    JsonBuffer out(256);
    appendObject(out, result, columns, row);
    return out.take();
}
