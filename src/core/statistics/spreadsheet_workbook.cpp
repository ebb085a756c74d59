#include "statistics/spreadsheet_workbook.h"

#include "errors/tavlem_error.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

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

// A write position at the end of a byte buffer. Pieces are copied straight in;
// the buffer grows only when a piece does not fit, and is cut to what was
// written when the writer goes (its capacity is kept for the next piece).
class ByteWriter {
public:
    explicit ByteWriter(QByteArray& bytes) : bytes_(bytes), size_(bytes.size()), data_(bytes.data()) {}
    ~ByteWriter() { bytes_.resize(size_); }
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    qsizetype size() const { return size_; }
    // Room for `n` more bytes at the returned position; advance() then counts those written.
    char* room(qsizetype n) {
        if (bytes_.size() - size_ < n) {
            bytes_.resize(std::max(bytes_.size() * 2, size_ + n + 4096));
            data_ = bytes_.data();
        }
        return data_ + size_;
    }
    void advance(qsizetype n) { size_ += n; }
    void truncate(qsizetype size) { size_ = size; }
    void append(const char* bytes, qsizetype n) {
        std::memcpy(room(n), bytes, size_t(n));
        size_ += n;
    }
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    template <std::size_t N>
    void append(const char (&literal)[N]) {
        append(literal, qsizetype(N - 1));
    }
    const char* written(qsizetype from) const { return data_ + from; }

private:
    QByteArray& bytes_;
    qsizetype size_;
    char* data_;
};

// Appends the number's shortest round-trip text.
template <typename Number>
void appendChars(ByteWriter& xml, Number value) {
    char* const out = xml.room(32);
    xml.advance(std::to_chars(out, out + 32, value).ptr - out);
}

// Appends the shortest round-trip text with a decimal point; exponent form for
// very large or very small magnitudes ("1e+21", "1e-7").
void appendReal(ByteWriter& xml, double value) {
    const double magnitude = std::abs(value);
    if (magnitude >= 1e21 || (magnitude != 0 && magnitude < 1e-6)) {
        const QByteArray text = QByteArray::number(value, 'e', QLocale::FloatingPointShortest);
        const qsizetype e = text.indexOf('e');
        qsizetype digit = e + 2; // past the exponent's sign
        while (digit < text.size() - 1 && text[digit] == '0') ++digit;
        xml.append(text.constData(), e + 2);
        xml.append(text.constData() + digit, text.size() - digit);
        return;
    }
    // Below 2^53 std::to_chars writes Qt's shortest digits, far faster; above it, it would write every
    // digit of a whole number where Qt writes the shortest ones and then zeros.
    const qsizetype start = xml.size();
    if (magnitude < 0x1p53) {
        char* const out = xml.room(64);
        const double number = value == 0 ? 0.0 : value; // negative zero is written "0.0", as Qt writes it
        xml.advance(std::to_chars(out, out + 64, number, std::chars_format::fixed).ptr - out);
    } else {
        xml.append(QByteArray::number(value, 'f', QLocale::FloatingPointShortest));
    }
    if (!std::memchr(xml.written(start), '.', size_t(xml.size() - start))) xml.append(".0");
}

QString cellText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (realType(value)) return QString::number(value.toDouble()); // NaN and infinities
    return value.toString();
}

// Appends UTF-8 bytes as escape() would write their text. The characters it
// drops or replaces are ASCII, and an ASCII byte never occurs inside a longer
// UTF-8 sequence, so the bytes are escaped directly.
void appendEscapedUtf8(ByteWriter& xml, const QByteArray& utf8) {
    qsizetype plain = 0; // start of the run not yet appended
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const char* replacement = nullptr;
        switch (c) {
        case '&':
            replacement = "&amp;";
            break;
        case '<':
            replacement = "&lt;";
            break;
        case '>':
            replacement = "&gt;";
            break;
        case '"':
            replacement = "&quot;";
            break;
        case '\t':
        case '\n':
        case '\r':
            continue;
        default:
            if (static_cast<unsigned char>(c) >= 0x20) continue;
            replacement = ""; // other control characters are not allowed in XML
        }
        xml.append(utf8.constData() + plain, i - plain);
        xml.append(replacement, qsizetype(std::strlen(replacement)));
        plain = i + 1;
    }
    xml.append(utf8.constData() + plain, utf8.size() - plain);
}

// Appends the text as escape() writes it, in UTF-8, encoding straight into the
// sheet's buffer: a cell's text is never copied on its own. A lone surrogate
// goes the long way, so it is replaced exactly as QString::toUtf8 does.
void appendEscaped(ByteWriter& xml, const QString& text) {
    const qsizetype start = xml.size();
    char* const first = xml.room(text.size() * 6); // "&quot;" is the longest a UTF-16 unit can grow
    char* out = first;
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = in + text.size();
    auto put = [&out](const char* s, int n) { std::memcpy(out, s, size_t(n)), out += n; };
    for (; in < end; ++in) {
        const char16_t c = *in;
        if (c < 0x80) {
            switch (c) {
            case u'&':
                put("&amp;", 5);
                break;
            case u'<':
                put("&lt;", 4);
                break;
            case u'>':
                put("&gt;", 4);
                break;
            case u'"':
                put("&quot;", 6);
                break;
            default:
                if (c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') *out++ = char(c);
            }
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && in + 1 < end && QChar::isLowSurrogate(in[1])) {
            const char32_t u = QChar::surrogateToUcs4(c, in[1]);
            ++in;
            *out++ = char(0xF0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3F));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            xml.truncate(start);
            appendEscapedUtf8(xml, text.toUtf8());
            return;
        }
    }
    xml.advance(out - first);
}

// Appends a value cell's number as numberText() writes it; false for values written as text.
bool appendNumber(ByteWriter& xml, const QVariant& value) {
    if (integerType(value)) {
        if (value.typeId() == QMetaType::ULongLong)
            appendChars(xml, value.toULongLong());
        else
            appendChars(xml, value.toLongLong());
        return true;
    }
    if (!realType(value)) return false;
    const double number = value.toDouble();
    if (!std::isfinite(number)) return false;
    appendReal(xml, number);
    return true;
}

// Writes the cells of one row into the sheet's XML, each named by its column
// and the row's number; the first row is the styled header.
class RowXml final : public WorkbookCells {
public:
    RowXml(ByteWriter& xml, qsizetype row, QList<QByteArray>& columns)
        : xml_(xml), header_(row == 0), columns_(columns) {
        digits_ = std::to_chars(number_, number_ + sizeof number_, row + 1).ptr - number_;
        xml_.append("<row r=\"");
        xml_.append(number_, digits_);
        xml_.append("\">");
    }
    void end() { xml_.append("</row>"); }

    void text(const QString& text) override {
        openCell();
        if (header_)
            xml_.append("\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">");
        else
            xml_.append("\" t=\"inlineStr\" s=\"0\"><is><t xml:space=\"preserve\">");
        appendEscaped(xml_, text);
        xml_.append("</t></is></c>");
    }
    void number(double value) override {
        if (!std::isfinite(value)) return text(QString::number(value));
        openNumber();
        appendReal(xml_, value);
        xml_.append("</v></c>");
    }
    void integer(qint64 value) override {
        openNumber();
        appendChars(xml_, value);
        xml_.append("</v></c>");
    }
    void value(const QVariant& value) {
        const qsizetype at = xml_.size();
        openNumber();
        if (appendNumber(xml_, value)) {
            xml_.append("</v></c>");
            return;
        }
        xml_.truncate(at); // written as text, in the same cell
        --column_;
        // Most cells hold a string: it is read in place rather than copied out of the variant.
        if (value.typeId() == QMetaType::QString)
            text(*static_cast<const QString*>(value.constData()));
        else
            text(cellText(value));
    }

private:
    void openCell() {
        while (columns_.size() <= column_)
            columns_.append(SpreadsheetWorkbook::columnName(int(columns_.size()) + 1).toLatin1());
        xml_.append("<c r=\"");
        xml_.append(columns_[column_++]);
        xml_.append(number_, digits_);
    }
    void openNumber() {
        openCell();
        xml_.append("\" s=\"2\"><v>");
    }

    ByteWriter& xml_;
    const bool header_;
    QList<QByteArray>& columns_; // the letters of the columns named so far
    qsizetype column_ = 0;
    char number_[24];
    qsizetype digits_ = 0;
};

// Writes one sheet's XML piece by piece: a sheet of a hundred thousand rows is
// packed through one small buffer instead of a copy of its whole text.
class WorksheetWriter {
public:
    explicit WorksheetWriter(const WorkbookSheet& sheet) : sheet_(sheet) {}

    // Appends at least `want` bytes, or the rest of the sheet; false once the
    // sheet's end has been written.
    bool next(QByteArray& bytes, qsizetype want) {
        ByteWriter xml(bytes);
        if (row_ < 0) {
            xml.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"");
            xml.append(kMainNs);
            xml.append(
                "\"><sheetViews><sheetView workbookViewId=\"0\" rightToLeft=\"1\">"
                "<pane ySplit=\"1\" topLeftCell=\"A2\" state=\"frozen\" activePane=\"bottomLeft\"/></sheetView></sheetViews>"
                "<cols><col min=\"1\" max=\"16\" width=\"24\" customWidth=\"1\"/></cols><sheetData>");
            row_ = 0;
        }
        const qsizetype held = sheet_.rows.size();
        const qsizetype total = held + (sheet_.rowAt || sheet_.cellsAt ? sheet_.moreRows : 0);
        const qsizetype end = xml.size() + want;
        for (; row_ < total && xml.size() < end; ++row_) {
            RowXml cells(xml, row_, columns_);
            if (row_ < held)
                appendValues(cells, sheet_.rows[row_]);
            else if (sheet_.cellsAt)
                sheet_.cellsAt(row_ - held, cells);
            else
                appendValues(cells, sheet_.rowAt(row_ - held));
            cells.end();
        }
        if (row_ < total) return true;
        if (!finished_) xml.append("</sheetData></worksheet>");
        finished_ = true;
        return false;
    }

private:
    static void appendValues(RowXml& cells, const QVariantList& row) {
        for (const QVariant& value : row) cells.value(value);
    }

    const WorkbookSheet& sheet_;
    qsizetype row_ = -1; // the head is not written yet
    bool finished_ = false;
    QList<QByteArray> columns_;
};

QByteArray worksheet(const WorkbookSheet& sheet) {
    WorksheetWriter writer(sheet);
    QByteArray xml;
    while (writer.next(xml, std::numeric_limits<qsizetype>::max() / 2)) {}
    return xml;
}

// Writes a sheet's XML on a worker thread into a few reused pieces while the
// calling thread deflates the pieces already written, so packing a long sheet
// takes about as long as deflating it rather than writing and deflating in turn.
// Its rows are made on the worker, one at a time, while the caller waits in
// the packer.
class WorksheetPieces {
public:
    explicit WorksheetPieces(const WorkbookSheet& sheet) : writer_(sheet), spare_(kPieces) {
        worker_ = std::thread([this] { write(); });
    }
    ~WorksheetPieces() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    WorksheetPieces(const WorksheetPieces&) = delete;
    WorksheetPieces& operator=(const WorksheetPieces&) = delete;

    // The next piece of the sheet's text, lent until the next call; empty at
    // the sheet's end. Throws what the writer threw.
    const QByteArray& next() {
        std::unique_lock lock(mutex_);
        if (lent_) spare_.push_back(std::move(reading_));
        lent_ = false;
        reading_.clear();
        changed_.notify_all();
        changed_.wait(lock, [this] { return !written_.empty() || done_; });
        if (written_.empty()) {
            if (failure_) std::rethrow_exception(failure_);
            return reading_;
        }
        reading_ = std::move(written_.front());
        written_.pop_front();
        lent_ = true;
        return reading_;
    }

private:
    static constexpr qsizetype kPiece = 256 * 1024;
    static constexpr int kPieces = 3; // one written, one deflated, one waiting between them

    void write() {
        try {
            for (bool more = true; more;) {
                QByteArray piece;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [this] { return stopping_ || !spare_.empty(); });
                    if (stopping_) break;
                    piece = std::move(spare_.back());
                    spare_.pop_back();
                }
                piece.resize(0); // keeps its capacity
                more = writer_.next(piece, kPiece);
                const std::lock_guard lock(mutex_);
                written_.push_back(std::move(piece));
                changed_.notify_all();
            }
        } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }

    WorksheetWriter writer_; // used by the worker only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> written_;
    std::vector<QByteArray> spare_;
    QByteArray reading_;
    bool lent_ = false;
    bool done_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};

// A libzip source that deflates a sheet while a worker writes it. libzip is C:
// nothing may be thrown through it.
class WorksheetSource {
public:
    explicit WorksheetSource(const WorkbookSheet& sheet) : sheet_(sheet) { zip_error_init(&error_); }
    ~WorksheetSource() { zip_error_fini(&error_); }

    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* source = static_cast<WorksheetSource*>(self);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            return source->open();
        case ZIP_SOURCE_CLOSE:
            source->pieces_.reset();
            return 0;
        case ZIP_SOURCE_READ:
            return source->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_STAT: // the size is known only once written
            zip_stat_init(static_cast<zip_stat_t*>(data));
            return sizeof(zip_stat_t);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source->error_, data, length);
        case ZIP_SOURCE_FREE:
            delete source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&source->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    zip_int64_t open() {
        try {
            pieces_.emplace(sheet_);
            piece_ = nullptr;
            offset_ = 0;
            return 0;
        } catch (...) {
            zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
            return -1;
        }
    }

    zip_int64_t read(char* data, zip_uint64_t length) {
        try {
            if (!piece_ || (offset_ == piece_->size() && !piece_->isEmpty())) {
                piece_ = &pieces_->next();
                offset_ = 0;
            }
            const qsizetype n = qsizetype(std::min(length, zip_uint64_t(piece_->size() - offset_)));
            std::memcpy(data, piece_->constData() + offset_, size_t(n));
            offset_ += n;
            return n;
        } catch (...) {
            zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
            return -1;
        }
    }

    const WorkbookSheet& sheet_;
    std::optional<WorksheetPieces> pieces_; // while libzip has the source open
    const QByteArray* piece_ = nullptr;     // lent by pieces_; empty once the sheet has ended
    qsizetype offset_ = 0;
    zip_error_t error_;
};

QByteArray contentTypes(int sheets) {
    QByteArray xml =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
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
    QByteArray text;
    bool number = false;
    {
        ByteWriter xml(text); // cuts the text to what was written as it goes
        number = appendNumber(xml, value);
    }
    if (!number) return std::nullopt;
    return QString::fromLatin1(text);
}

QString SpreadsheetWorkbook::escape(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') continue;
        switch (c) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

namespace {

// One part of the package: its bytes, or a sheet written while it is packed.
struct PackagePart {
    QString name;
    QByteArray bytes;
    const WorkbookSheet* sheet = nullptr;
};

QList<PackagePart> fixedParts(const QList<WorkbookSheet>& sheets) {
    const int count = int(sheets.size());
    return {{QStringLiteral("[Content_Types].xml"), contentTypes(count)},
            {QStringLiteral("_rels/.rels"), packageRels()},
            {QStringLiteral("xl/workbook.xml"), workbook(sheets)},
            {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels(count)},
            {QStringLiteral("xl/styles.xml"), styles()}};
}

QString sheetPartName(int k) { return QStringLiteral("xl/worksheets/sheet%1.xml").arg(k); }

QByteArray pack(const QList<PackagePart>& parts) {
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
    const auto fail = [&] {
        zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
        zip_discard(archive);
        zip_source_free(buffer);
        zipFailed(&error);
    };
    for (const PackagePart& p : parts) {
        zip_source_t* part = nullptr;
        if (p.sheet) {
            auto* sheet = new WorksheetSource(*p.sheet);
            part = zip_source_function(archive, &WorksheetSource::callback, sheet);
            if (!part) delete sheet;
        } else {
            part = zip_source_buffer(archive, p.bytes.constData(), zip_uint64_t(p.bytes.size()), 0);
        }
        const zip_int64_t index =
            part ? zip_file_add(archive, p.name.toUtf8().constData(), part, ZIP_FL_ENC_UTF_8) : -1;
        if (part && index < 0) zip_source_free(part); // once added, the archive owns it
        // The fastest deflate level: sheets of a hundred thousand rows pack in a fraction of the default's time,
        // and repetitive XML still shrinks to a few percent of its size.
        if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) < 0) fail();
    }
    // The parts' bytes and sheets are read here, while they are still alive.
    if (zip_close(archive) < 0) fail();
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

} // namespace

QList<QPair<QString, QByteArray>> SpreadsheetWorkbook::parts(const QList<WorkbookSheet>& sheets) {
    QList<QPair<QString, QByteArray>> parts;
    for (int k = 1; k <= sheets.size(); ++k) parts.append({sheetPartName(k), worksheet(sheets[k - 1])});
    for (const PackagePart& p : fixedParts(sheets)) parts.append({p.name, p.bytes});
    return parts;
}

QByteArray SpreadsheetWorkbook::build(const QList<WorkbookSheet>& sheets) {
    QList<PackagePart> package;
    for (int k = 1; k <= sheets.size(); ++k) package.append({sheetPartName(k), {}, &sheets[k - 1]});
    return pack(package + fixedParts(sheets));
}
