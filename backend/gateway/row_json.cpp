#include "row_json.h"

#include <QStringList>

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

void appendQuoted(QByteArray &out, const char *text, qsizetype size)
{
    out += '"';
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(escaped, 6);
        }
        }
    }
    out.append(text + plainFrom, size - plainFrom);
    out += '"';
}

// ISO text ("2026-12-14 16:22:26.5+00") to the XSD form JSON uses
// ("2026-12-14T16:22:26.5+00:00"); " BC" and the infinities stay as they are.
QByteArray xsdDateTime(QByteArray text)
{
    const bool bc = text.endsWith(" BC");
    if (bc)
        text.chop(3);
    const qsizetype space = text.indexOf(' ');
    if (space >= 0) {
        text[space] = 'T';
        const qsizetype sign = std::max(text.lastIndexOf('+'), text.lastIndexOf('-'));
        // An offset of whole hours ("+00", "-03") gets its minutes.
        if (sign > space && text.size() - sign == 3)
            text += ":00";
    }
    if (bc)
        text += " BC";
    return text;
}

void appendValue(QByteArray &out, unsigned type, QByteArrayView text)
{
    switch (type) {
    case kBool:
        out += text == "t" ? "true" : "false";
        return;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
    case kJson:
    case kJsonb:
        out += text;
        return;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        // Not-a-number and the infinities are no JSON numbers: PostgreSQL quotes them.
        if (text == "NaN" || text.endsWith("Infinity"))
            appendQuoted(out, text.data(), text.size());
        else
            out += text;
        return;
    case kDate:
    case kTimestamp:
    case kTimestampTz: {
        const QByteArray xsd = xsdDateTime(text.toByteArray());
        appendQuoted(out, xsd.constData(), xsd.size());
        return;
    }
    default:
        appendQuoted(out, text.data(), text.size());
    }
}

// Each column's key as written before its values ("name":) and its type.
struct Columns {
    QList<QByteArray> keys;
    QList<unsigned> types;

    explicit Columns(const PgResult &result)
    {
        for (int c = 0; c < result.columnCount(); ++c) {
            const QByteArray name = result.columnName(c);
            QByteArray key;
            appendQuoted(key, name.constData(), name.size());
            keys.append(key + ':');
            types.append(result.columnType(c));
        }
    }
};

void appendObject(QByteArray &out, const PgResult &result, const Columns &columns, int row)
{
    out += '{';
    for (int c = 0; c < columns.keys.size(); ++c) {
        if (c > 0)
            out += ',';
        out += columns.keys[c];
        if (result.isNull(row, c))
            out += "null";
        else
            appendValue(out, columns.types[c], QByteArrayView(result.data(row, c), result.length(row, c)));
    }
    out += '}';
}

} // namespace

bool RowJson::handles(const QString &formatType)
{
    static const QStringList exact{"boolean", "smallint", "integer", "bigint", "oid", "real", "double precision",
                                   "json", "jsonb", "text", "uuid", "date", "timestamp with time zone",
                                   "timestamp without time zone", "numeric", "character varying", "character"};
    const qsizetype paren = formatType.indexOf('(');
    const QString base = paren < 0 ? formatType : formatType.left(paren);
    return !formatType.endsWith("[]") && exact.contains(base);
}

QByteArray RowJson::array(const PgResult &result)
{
    if (result.rowCount() == 0)
        return "[]";
    const Columns columns(result);
    qsizetype estimate = 2;
    for (int r = 0; r < result.rowCount(); ++r)
        for (int c = 0; c < columns.keys.size(); ++c)
            estimate += result.length(r, c) + columns.keys[c].size() + 8;
    QByteArray out;
    out.reserve(estimate);
    out += '[';
    for (int r = 0; r < result.rowCount(); ++r) {
        // json_agg's separator between elements.
        if (r > 0)
            out += ", \n ";
        appendObject(out, result, columns, r);
    }
    out += ']';
    return out;
}

QByteArray RowJson::object(const PgResult &result, int row)
{
    QByteArray out;
    appendObject(out, result, Columns(result), row);
    return out;
}
