#include "statistics/spreadsheet_workbook.h"

#include "errors/tavlem_error.h"

#include <zip.h>

#include <cmath>

namespace {

const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelsNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kOfficeRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

bool integerType(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool realType(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// Shortest round-trip text with a decimal point; exponent form for very large
// or very small magnitudes ("1e+21", "1e-7").
QString realText(double value) {
    const double magnitude = std::abs(value);
    if (magnitude >= 1e21 || (magnitude != 0 && magnitude < 1e-6)) {
        QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
        const int e = text.indexOf(QLatin1Char('e'));
        QString exponent = text.mid(e + 2);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0'))) exponent.remove(0, 1);
        return text.left(e + 2) + exponent;
    }
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

QString cellText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (realType(value)) return QString::number(value.toDouble());  // NaN and infinities
    return value.toString();
}

// Appends the text as escape() writes it, in UTF-8. The characters it drops or
// replaces are ASCII, and an ASCII byte never occurs inside a longer UTF-8
// sequence, so the bytes are escaped directly.
void appendEscaped(QByteArray& xml, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    qsizetype plain = 0;  // start of the run not yet appended
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const char* replacement = nullptr;
        switch (c) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"': replacement = "&quot;"; break;
        case '\t':
        case '\n':
        case '\r': continue;
        default:
            if (static_cast<unsigned char>(c) >= 0x20) continue;
            replacement = "";  // other control characters are not allowed in XML
        }
        xml.append(utf8.constData() + plain, i - plain);
        xml.append(replacement);
        plain = i + 1;
    }
    if (plain == 0) xml.append(utf8);
    else xml.append(utf8.constData() + plain, utf8.size() - plain);
}

QByteArray worksheet(const WorkbookSheet& sheet) {
    QByteArray xml;
    xml.reserve(256 + sheet.rows.size() * 1024);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"";
    xml += kMainNs;
    xml += "\"><sheetViews><sheetView workbookViewId=\"0\" rightToLeft=\"1\">"
           "<pane ySplit=\"1\" topLeftCell=\"A2\" state=\"frozen\" activePane=\"bottomLeft\"/></sheetView></sheetViews>"
           "<cols><col min=\"1\" max=\"16\" width=\"24\" customWidth=\"1\"/></cols><sheetData>";
    QList<QByteArray> columns;
    for (int r = 0; r < sheet.rows.size(); ++r) {
        const QByteArray rowNumber = QByteArray::number(r + 1);
        const QVariantList& row = sheet.rows[r];
        xml += "<row r=\"";
        xml += rowNumber;
        xml += "\">";
        for (int c = 0; c < row.size(); ++c) {
            while (columns.size() <= c) columns.append(SpreadsheetWorkbook::columnName(int(columns.size()) + 1).toLatin1());
            xml += "<c r=\"";
            xml += columns[c];
            xml += rowNumber;
            if (const auto number = SpreadsheetWorkbook::numberText(row[c])) {
                xml += "\" s=\"2\"><v>";
                xml += number->toLatin1();
                xml += "</v></c>";
            } else {
                xml += r == 0 ? "\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">"
                              : "\" t=\"inlineStr\" s=\"0\"><is><t xml:space=\"preserve\">";
                appendEscaped(xml, cellText(row[c]));
                xml += "</t></is></c>";
            }
        }
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    return xml;
}

QByteArray contentTypes(int sheets) {
    QByteArray xml = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/xl/workbook.xml\" "
                     "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                     "<Override PartName=\"/xl/styles.xml\" "
                     "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    for (int k = 1; k <= sheets; ++k)
        xml += "<Override PartName=\"/xl/worksheets/sheet" + QByteArray::number(k) +
               ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    return xml + "</Types>";
}

QByteArray packageRels() {
    return QByteArray("<?xml version=\"1.0\"?><Relationships xmlns=\"") + kRelsNs +
           "\"><Relationship Id=\"rId1\" Type=\"" + kOfficeRel +
           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
}

QByteArray workbook(const QList<WorkbookSheet>& sheets) {
    QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + kMainNs +
                     "\" xmlns:r=\"" + kOfficeRel + "\"><sheets>";
    for (int k = 1; k <= sheets.size(); ++k)
        xml += "<sheet name=\"" + SpreadsheetWorkbook::escape(sheets[k - 1].name).toUtf8() + "\" sheetId=\"" +
               QByteArray::number(k) + "\" r:id=\"rId" + QByteArray::number(k) + "\"/>";
    return xml + "</sheets></workbook>";
}

QByteArray workbookRels(int sheets) {
    QByteArray xml = QByteArray("<?xml version=\"1.0\"?><Relationships xmlns=\"") + kRelsNs + "\">";
    for (int k = 1; k <= sheets; ++k)
        xml += "<Relationship Id=\"rId" + QByteArray::number(k) + "\" Type=\"" + kOfficeRel +
               "/worksheet\" Target=\"worksheets/sheet" + QByteArray::number(k) + ".xml\"/>";
    xml += "<Relationship Id=\"rId" + QByteArray::number(sheets + 1) + "\" Type=\"" + kOfficeRel +
           "/styles\" Target=\"styles.xml\"/>";
    return xml + "</Relationships>";
}

QByteArray styles() {
    return QByteArray("<?xml version=\"1.0\"?><styleSheet xmlns=\"") + kMainNs +
           "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Arial\"/></font>"
           "<font><b/><color rgb=\"FFFFFFFF\"/><name val=\"Arial\"/></font></fonts>"
           "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill>"
           "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF0D47A1\"/><bgColor indexed=\"64\"/></patternFill></fill>"
           "</fills><borders count=\"1\"><border/></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"4\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
}

[[noreturn]] void zipFailed(zip_error_t* error) {
    const QString message = QString::fromUtf8(zip_error_strerror(error));
    zip_error_fini(error);
    throw TavlemError(QStringLiteral("تعذر إنشاء ملف Excel: ") + message);
}

} // namespace

QString SpreadsheetWorkbook::columnName(int n) {
    QString letters;
    while (n > 0) {
        const int digit = (n - 1) % 26;
        letters.prepend(QChar(u'A' + digit));
        n = (n - 1) / 26;
    }
    return letters;
}

std::optional<QString> SpreadsheetWorkbook::numberText(const QVariant& value) {
    if (integerType(value)) return value.toString();
    if (realType(value)) {
        const double number = value.toDouble();
        if (std::isfinite(number)) return realText(number);
    }
    return std::nullopt;
}

QString SpreadsheetWorkbook::escape(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') continue;
        switch (c) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        default: out += ch;
        }
    }
    return out;
}

QList<QPair<QString, QByteArray>> SpreadsheetWorkbook::parts(const QList<WorkbookSheet>& sheets) {
    QList<QPair<QString, QByteArray>> parts;
    for (int k = 1; k <= sheets.size(); ++k)
        parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(k), worksheet(sheets[k - 1])});
    const int count = int(sheets.size());
    parts.append({QStringLiteral("[Content_Types].xml"), contentTypes(count)});
    parts.append({QStringLiteral("_rels/.rels"), packageRels()});
    parts.append({QStringLiteral("xl/workbook.xml"), workbook(sheets)});
    parts.append({QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels(count)});
    parts.append({QStringLiteral("xl/styles.xml"), styles()});
    return parts;
}

QByteArray SpreadsheetWorkbook::zip(const QList<QPair<QString, QByteArray>>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) zipFailed(&error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        zipFailed(&error);
    }
    for (const auto& [name, data] : parts) {
        zip_source_t* part = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = part ? zip_file_add(archive, name.toUtf8().constData(), part, ZIP_FL_ENC_UTF_8) : -1;
        // The fastest deflate level: sheets of a hundred thousand rows pack in a fraction of the default's time,
        // and repetitive XML still shrinks to a few percent of its size.
        if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) < 0) {
            if (part && index < 0) zip_source_free(part);  // once added, the archive owns it
            zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
            zip_discard(archive);
            zip_source_free(buffer);
            zipFailed(&error);
        }
    }
    if (zip_close(archive) < 0) {
        zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
        zip_discard(archive);
        zip_source_free(buffer);
        zipFailed(&error);
    }
    QByteArray bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        bytes.resize(qsizetype(size));
        const zip_int64_t read = zip_source_read(buffer, bytes.data(), zip_uint64_t(size));
        zip_source_close(buffer);
        if (read != size) bytes.clear();
    }
    zip_source_free(buffer);
    if (bytes.isEmpty()) {
        zip_error_set(&error, ZIP_ER_READ, 0);
        zipFailed(&error);
    }
    return bytes;
}

QByteArray SpreadsheetWorkbook::build(const QList<WorkbookSheet>& sheets) { return zip(parts(sheets)); }
