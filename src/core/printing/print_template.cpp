/*
 * Defines what a template of each print kind holds, reads and writes it as JSON, checks it and
 * rearranges its blocks. The field list is the shared state: blocks and table columns live in it
 * together, and its order is the print order. Printed rows are not stored but worked out by rows()
 * from neighbouring blocks with the same row key. Moves copy those rows, change the copy and write
 * it back through rebuildFromRows, which sets the keys anew. Most methods identify a block by its
 * address, so the block passed in must be an element of this template's own list.
 */
#include "printing/print_template.h"

#include "errors/tavlem_error.h"

#include <QHash>
#include <QJsonArray>
#include <cmath>

namespace {

struct BlockSpec {
    const char* id;
    const char* label; // nullptr: the kind's details title
};

// What a kind holds of a block: its size (0 = the kind's base size) and flags.
struct BlockCell {
    double size = 0;
    bool bold = false;
    bool hidden = false;
};

// This is the text size of blocks and columns that name none of their own.
double baseSize(PrintKind kind) {
    if (PrintKindInfo::isLabel(kind)) return 6;
    if (PrintKindInfo::isReport(kind)) return 9;
    return 7;
}

// The block list of a kind in print order.
QList<PrintField> defaultBlocks(PrintKind kind) {
    using K = PrintKind;
    // Ids must not repeat within a kind, because lookups and fromJson go by id. phone and note are
    // added in several places below, but under conditions that exclude each other.
    const double base = baseSize(kind);
    const bool receipt = PrintKindInfo::isReceipt(kind);
    const bool label = PrintKindInfo::isLabel(kind);
    const bool report = PrintKindInfo::isReport(kind);
    QList<PrintField> out;
    // A size of 0 stands for the base size: on an invoice "number" gets 7, while "shop" asks for
    // 10. The last flag says hidden, so it is turned round for PrintField, which takes visible.
    auto add = [&](const QString& id, const QString& text, double size, bool bold = false, bool hidden = false) {
        out.append(PrintField(id, text, size > 0 ? size : base, bold, !hidden));
    };
    // Hidden blocks stay in the list, so a user can switch them on later; a block that is not
    // added at all cannot be brought in by a stored template.
    add("logo", "شعار المحل", 0, false, label);
    add("shop", "اسم المحل", receipt ? 10 : label ? 5.5 : 16, true);
    add("header", "النص العلوي", 0);
    if (!label) add("title", "عنوان المستند", receipt ? 9 : 13, true);
    if (kind != K::barcode) add("number", "رقم المستند / بيانات الاختيار", 0);
    if (kind != K::barcode) add("date", "التاريخ والوقت", 0);
    if (kind == K::maintenanceReceipt) add("printed", "تاريخ الطباعة", 0);
    if (receipt || kind == K::maintenanceLabel || kind == K::customerStatement)
        add("customer", "اسم العميل / المورد", 0);
    if (receipt || kind == K::customerStatement) add("phone", "رقم الهاتف", 0);
    if (kind == K::maintenanceLabel) add("phone", "رقم الهاتف", 0, false, true);
    if (kind == K::maintenanceReceipt || kind == K::maintenanceLabel) {
        const bool hideExtra = kind == K::maintenanceLabel;
        add("device", "نوع الجهاز", 0);
        add("problem", "العطل", 0);
        add("delivery", "موعد التسليم", 0, false, hideExtra);
        add("note", "الملاحظات", 0, false, hideExtra);
    }
    if (kind == K::barcode) {
        add("product", "اسم المنتج", 6.5);
        add("price", "السعر", 6.5, true);
        add("barcode", "رسم الباركود", 0);
        add("barcodeText", "رقم الباركود", 5);
    }
    if (kind == K::invoice || report) add("items", PrintKindInfo::detailsTitle(kind), 0);
    if (kind == K::maintenanceReceipt) add("amounts", PrintKindInfo::detailsTitle(kind), 0);
    if (kind == K::invoice) add("note", "الملاحظات", 0);
    add("footer", "النص السفلي", 0);
    return out;
}

// The keys become field ids with "col." in front. Kinds with no case here have no configurable
// columns.
QList<QPair<QString, QString>> defaultColumns(PrintKind kind) {
    using K = PrintKind;
    switch (kind) {
    case K::customerStatement:
        return {{"date", "التاريخ والوقت"},
                {"reason", "السبب"},
                {"received", "أخذت منه"},
                {"given", "أعطيت له"},
                {"balance", "الرصيد"}};
    case K::accountsSummary:
        return {{"name", "العميل"},       {"phone", "الهاتف"},   {"count", "الحركات"},
                {"received", "أخذت منه"}, {"given", "أعطيت له"}, {"balance", "الرصيد"}};
    case K::inventory:
        return {{"name", "الاسم"},
                {"category", "القسم / التصنيف"},
                {"barcode", "الباركود"},
                {"qty", "الكمية"},
                {"buy", "سعر الشراء"},
                {"sell", "سعر البيع"},
                {"buyTotal", "إجمالي الشراء"},
                {"sellTotal", "إجمالي البيع"},
                {"balance", "الرصيد"},
                {"dailyLimit", "الحد اليومي"},
                {"dailyUsage", "استخدام يومي"},
                {"dailyRemaining", "المتبقي اليومي"},
                {"monthlyLimit", "الحد الشهري"},
                {"monthlyUsage", "استخدام شهري"},
                {"monthlyRemaining", "المتبقي الشهري"}};
    case K::maintenanceReport:
        return {{"number", "تسلسل"},  {"name", "اسم العميل"}, {"phone", "الهاتف"}, {"device", "الجهاز"},
                {"problem", "العطل"}, {"total", "الإجمالي"},  {"status", "الحالة"}};
    case K::shortages:
        return {{"name", "الصنف"}, {"qty", "العدد المطلوب"}};
    default:
        return {};
    }
}

// These hold free text and get 2.5 times the width of the others. In shortages, name takes 2.5 of
// 3.5 parts, about 71 percent.
bool isWideColumn(const QString& key) {
    return key == QLatin1String("name") || key == QLatin1String("reason") || key == QLatin1String("problem");
}

double readClamped(const QJsonObject& json, const char* key, double fallback, double lo, double hi) {
    return readPrintNumber(json.value(QLatin1String(key)), fallback, lo, hi);
}

} // namespace

// Starts from the paper of the kind's class, then adds the blocks and after them the columns.
// fromJson also begins here, so these values remain wherever a stored template is silent.
PrintTemplate PrintTemplate::defaults(PrintKind kind) {
    using K = PrintKind;
    PrintTemplate t(kind);
    if (PrintKindInfo::isReceipt(kind)) {
        t.width = 58;
        // Height 0 means a roll without a fixed page height; validate leaves out its height check
        // for it.
        t.height = 0;
        t.left = t.right = t.top = t.bottom = 3;
        t.pageNumbers = false;
        t.borders = true;
    } else if (PrintKindInfo::isLabel(kind)) {
        t.width = 38;
        t.height = 25;
        t.left = t.right = t.top = t.bottom = 1;
        t.pageNumbers = false;
        t.borders = kind == K::maintenanceLabel;
    } else {
        const bool landscape = kind == K::inventory || kind == K::maintenanceReport;
        t.width = landscape ? 297 : 210;
        // Wide tables get A4 on its side, 297 x 210, the others 210 x 297.
        t.height = t.width == 297 ? 210 : 297;
        t.left = t.right = t.top = t.bottom = 10;
        t.pageNumbers = true;
        t.borders = true;
    }
    t.fields = defaultBlocks(kind);
    for (const auto& [key, label] : defaultColumns(kind))
        t.fields.append(
            PrintField(QStringLiteral("col.") + key, label, baseSize(kind), false, true, isWideColumn(key) ? 2.5 : 1));
    return t;
}

// Overlays a stored template on the defaults. Wrong types fall back and numbers out of range are
// clamped, so this does not fail; whether the margins leave enough room is for validate to tell.
PrintTemplate PrintTemplate::fromJson(PrintKind kind, const QJsonObject& json) {
    PrintTemplate t = defaults(kind);
    // Receipts may go down to 0 because that selects the roll; other kinds need a real page.
    const double minHeight = PrintKindInfo::isReceipt(kind) ? 0 : 15;
    t.width = readClamped(json, "width", t.width, 20, 420);
    t.height = readClamped(json, "height", t.height, minHeight, 1200);
    // From here on the numbers fall back to fixed values, while width and height above fall back
    // to those of the kind.
    t.left = readClamped(json, "left", 3, 0, 40);
    t.right = readClamped(json, "right", 3, 0, 40);
    t.top = readClamped(json, "top", 3, 0, 40);
    t.bottom = readClamped(json, "bottom", 3, 0, 40);
    t.scale = readClamped(json, "scale", 100, 50, 150);
    // The infinite range means the offsets are not clamped; values that are not finite still
    // become 0.
    const double inf = std::numeric_limits<double>::infinity();
    t.offsetX = readClamped(json, "offsetX", 0, -inf, inf);
    t.offsetY = readClamped(json, "offsetY", 0, -inf, inf);
    t.logoWidth = readClamped(json, "logoWidth", 18, 4, 80);
    t.logoHeight = readClamped(json, "logoHeight", 18, 4, 80);
    t.barcodeHeight = readClamped(json, "barcodeHeight", 9, 3, 40);
    t.barcodeWidth = readClamped(json, "barcodeWidth", 90, 30, 100);
    // Clamped first and then rounded, so the result is a whole number from 0 to 3: 1.6 gives 2 and
    // 7 gives 3.
    t.rotation = int(std::lround(readClamped(json, "rotation", 0, 0, 3)));
    auto readFlag = [&](const char* key, bool& target) {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isBool()) target = v.toBool();
    };
    readFlag("borders", t.borders);
    readFlag("striped", t.striped);
    readFlag("pageNumbers", t.pageNumbers);
    if (json.value(QStringLiteral("header")).isString()) t.header = json.value(QStringLiteral("header")).toString();
    if (json.value(QStringLiteral("footer")).isString()) t.footer = json.value(QStringLiteral("footer")).toString();

    const QJsonValue storedFields = json.value(QStringLiteral("fields"));
    // Without a stored list the default blocks keep their order and style.
    if (!storedFields.isArray()) return t;

    // Stored entries may only re-order and re-style the kind's own blocks.
    QList<PrintField> defaultsLeft = t.fields;
    // A field is removed as it is handed out, so a repeated id finds nothing the second time and
    // cannot put a block in twice.
    auto take = [&](const QString& id) -> std::optional<PrintField> {
        for (qsizetype i = 0; i < defaultsLeft.size(); ++i)
            if (defaultsLeft[i].id == id) return defaultsLeft.takeAt(i);
        return std::nullopt;
    };
    QList<PrintField> ordered;
    for (const QJsonValue& value : storedFields.toArray()) {
        if (!value.isObject()) continue;
        const QJsonObject entry = value.toObject();
        QString id = entry.value(QStringLiteral("id")).toString();
        // Stored column entries are passed over, so the columns keep the order and style of the
        // defaults.
        if (id.startsWith(QStringLiteral("col."))) continue;
        // The three separate amounts map to the one amounts block. The first of them sets its
        // place, and the other two then find it already taken.
        if (kind == PrintKind::maintenanceReceipt &&
            (id == QLatin1String("total") || id == QLatin1String("paid") || id == QLatin1String("debt")))
            id = QStringLiteral("amounts");
        std::optional<PrintField> field = take(id);
        // Ids this kind does not have, and repeated ones, are dropped here.
        if (!field) continue;
        // A fixed block takes its place from the stored list but keeps its default style and
        // visibility.
        if (!isFixedBlock(*field)) field->restore(entry);
        ordered.append(*field);
    }
    // Blocks the stored list does not mention, such as ones added to the defaults later, follow
    // the stored ones. The columns come last, as in the defaults.
    for (const PrintField& f : defaultsLeft)
        if (!f.isColumn()) ordered.append(f);
    for (const PrintField& f : defaultsLeft)
        if (f.isColumn()) ordered.append(f);
    t.fields = ordered;
    return t;
}

// Writes the whole field list in its current order, which is how fromJson recovers the order of
// the blocks. Labels are not written; they come from the defaults again.
QJsonObject PrintTemplate::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("width"), width);
    o.insert(QStringLiteral("height"), height);
    o.insert(QStringLiteral("left"), left);
    o.insert(QStringLiteral("right"), right);
    o.insert(QStringLiteral("top"), top);
    o.insert(QStringLiteral("bottom"), bottom);
    o.insert(QStringLiteral("scale"), scale);
    o.insert(QStringLiteral("offsetX"), offsetX);
    o.insert(QStringLiteral("offsetY"), offsetY);
    o.insert(QStringLiteral("logoWidth"), logoWidth);
    o.insert(QStringLiteral("logoHeight"), logoHeight);
    o.insert(QStringLiteral("barcodeHeight"), barcodeHeight);
    o.insert(QStringLiteral("barcodeWidth"), barcodeWidth);
    o.insert(QStringLiteral("rotation"), rotation);
    o.insert(QStringLiteral("borders"), borders);
    o.insert(QStringLiteral("striped"), striped);
    o.insert(QStringLiteral("pageNumbers"), pageNumbers);
    o.insert(QStringLiteral("header"), header);
    o.insert(QStringLiteral("footer"), footer);
    QJsonArray list;
    for (const PrintField& f : fields) list.append(f.toJson());
    o.insert(QStringLiteral("fields"), list);
    return o;
}

// Returns the message for the first rule broken, or an empty text when the template can be used.
QString PrintTemplate::validate() const {
    // A width of 20 with margins of 5 and 5 leaves exactly 10 and is refused.
    if (width - left - right <= 10) return QStringLiteral("الهوامش لا تترك عرضًا كافيًا للطباعة");
    if (height > 0 && height - top - bottom <= 8) return QStringLiteral("الهوامش لا تترك ارتفاعًا كافيًا للطباعة");
    // fromJson already lets no such offset through; this covers a template filled in another way.
    if (!std::isfinite(offsetX) || !std::isfinite(offsetY)) return QStringLiteral("أدخل إزاحة رقمية صالحة");
    bool anyBlock = false;
    for (const PrintField* f : blocks()) {
        // These three do not count as content, so a template showing nothing else is refused.
        if (f->id == QLatin1String("header") || f->id == QLatin1String("footer") || f->id == QLatin1String("logo"))
            continue;
        if (f->visible) anyBlock = true;
    }
    if (!anyBlock) return QStringLiteral("أظهر عنصرًا واحدًا على الأقل");
    const QList<const PrintField*> cols = columns();
    const PrintField* items = findField(QStringLiteral("items"));
    // The columns matter just when the items block is shown. An invoice has the block but no
    // columns, so it passes.
    if (!cols.isEmpty() && items && items->visible &&
        std::none_of(cols.begin(), cols.end(), [](const PrintField* c) { return c->visible; }))
        return QStringLiteral("أظهر عمودًا واحدًا على الأقل في الجدول");
    return {};
}

// The pointers lead into the field list itself, so edits through them change the template. They go
// stale once the list is rebuilt or resized.
QList<PrintField*> PrintTemplate::blocks() {
    QList<PrintField*> out;
    for (PrintField& f : fields)
        if (!f.isColumn()) out.append(&f);
    return out;
}

QList<const PrintField*> PrintTemplate::blocks() const {
    QList<const PrintField*> out;
    for (const PrintField& f : fields)
        if (!f.isColumn()) out.append(&f);
    return out;
}

QList<const PrintField*> PrintTemplate::columns() const {
    QList<const PrintField*> out;
    for (const PrintField& f : fields)
        if (f.isColumn()) out.append(&f);
    return out;
}

// Walks the blocks in order and either adds one to the last row or starts a new row. Hidden blocks
// are included, so callers that print have to look at visible themselves.
QList<QList<const PrintField*>> PrintTemplate::rows() const {
    QList<QList<const PrintField*>> out;
    for (const PrintField* f : blocks()) {
        // Only neighbours join: keys x, x, y, x give three rows, since the last x no longer
        // touches the first two. A standalone block stays alone even if it carries a key.
        const bool joins = !isStandalone(*f) && f->row && !out.isEmpty() && !isStandalone(*out.last().last()) &&
                           out.last().last()->row == f->row;
        if (joins)
            out.last().append(f);
        else
            out.append({f});
    }
    return out;
}

QList<QList<PrintField*>> PrintTemplate::rows() {
    QList<QList<PrintField*>> out;
    for (const auto& row : std::as_const(*this).rows()) {
        QList<PrintField*> r;
        for (const PrintField* f : row) r.append(const_cast<PrintField*>(f));
        out.append(r);
    }
    return out;
}

// Searches blocks and columns alike; a column needs its full id, such as "col.name". An unknown id
// gives nullptr.
const PrintField* PrintTemplate::findField(const QString& id) const {
    for (const PrintField& f : fields)
        if (f.id == id) return &f;
    return nullptr;
}

// For ids that must exist: a missing one throws, where findField would return nullptr.
const PrintField& PrintTemplate::field(const QString& id) const {
    if (const PrintField* f = findField(id)) return *f;
    throw StateError(QStringLiteral("No print field %1").arg(id));
}

PrintField& PrintTemplate::field(const QString& id) { return const_cast<PrintField&>(std::as_const(*this).field(id)); }

// The details table and the amounts can be moved but not restyled from stored data, and they share
// a row with nothing.
bool PrintTemplate::isFixedBlock(const PrintField& f) {
    return f.id == QLatin1String("items") || f.id == QLatin1String("amounts");
}

bool PrintTemplate::isStandalone(const PrintField& f) { return isFixedBlock(f) || f.id == QLatin1String("barcode"); }

// Compares addresses, not ids, so a copy of a field is not found and gives -1.
int PrintTemplate::rowIndexOf(const QList<QList<const PrintField*>>& list, const PrintField& f) const {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].contains(&f)) return int(i);
    return -1;
}

// d is the direction, negative for up and positive for down.
bool PrintTemplate::canMoveBlock(const PrintField& f, int d) const {
    const auto list = rows();
    const int index = rowIndexOf(list, f);
    if (index < 0) return false;
    // A block in a shared row can always move, even at the top or bottom, because its move is to
    // leave that row.
    if (list[index].size() > 1) return true;
    return index + d >= 0 && index + d < list.size();
}

// Replaces the field list with the given rows followed by the current columns. Earlier pointers
// and references into the list must not be used afterwards.
void PrintTemplate::rebuildFromRows(const QList<QList<PrintField>>& list) {
    QList<PrintField> next;
    for (const QList<PrintField>& row : list) {
        for (PrintField f : row) {
            // A shared row takes the id of its first block as key. Ids are unique, so two adjacent
            // rows cannot end up with the same key and melt together.
            if (row.size() > 1)
                f.row = row.first().id;
            else
                f.row.reset();
            next.append(f);
        }
    }
    // The columns are not part of the rows, so they have to be carried over before the list is
    // replaced.
    for (const PrintField& f : fields)
        if (f.isColumn()) next.append(f);
    fields = next;
}

// Makes one of three changes: a block in a shared row splits off, a lone block merges into the
// target row, or the two rows trade places when either is standalone. Nothing happens when the
// move is not possible. The reference f should not be used after the call.
void PrintTemplate::moveBlock(const PrintField& f, int d) {
    if (!canMoveBlock(f, d)) return;
    const auto pointerRows = std::as_const(*this).rows();
    const int index = rowIndexOf(pointerRows, f);
    QList<QList<PrintField>> list;
    int inRow = -1;
    // The rows are copied by value because the rebuild replaces the list the pointers lead into.
    // The place of f in its row is noted on the way, as the copies have other addresses.
    for (const auto& row : pointerRows) {
        QList<PrintField> copyRow;
        for (const PrintField* p : row) {
            if (p == &f) inRow = int(copyRow.size());
            copyRow.append(*p);
        }
        list.append(copyRow);
    }
    // From the rows [A, B], [C], moving A down gives [B], [A], [C], and moving it up gives [A],
    // [B], [C].
    if (list[index].size() > 1) {
        const PrintField moved = list[index].takeAt(inRow);
        list.insert(d < 0 ? index : index + 1, {moved});
    } else {
        // canMoveBlock has already made sure that this index exists.
        const int target = index + d;
        const bool standalone =
            isStandalone(list[index].first()) ||
            std::any_of(list[target].begin(), list[target].end(), [](const PrintField& p) { return isStandalone(p); });
        if (standalone) {
            list.swapItemsAt(index, target);
        } else {
            // Going up the block joins at the end of the row, going down at its front, so a move
            // by one step keeps the reading order. From [A], [B, C], moving A down gives [A, B,
            // C].
            const PrintField moved = list[index].first();
            if (d < 0)
                list[target].append(moved);
            else
                list[target].prepend(moved);
            // The old row goes last; removed earlier, it would shift the target index of a
            // downward move.
            list.removeAt(index);
        }
    }
    rebuildFromRows(list);
}

// Names what moveBlock would do: split, merge or trade places. The conditions mirror the ones
// there and have to change with them.
QString PrintTemplate::blockMoveLabel(const PrintField& f, int d) const {
    const QString word = d < 0 ? QStringLiteral("أعلى") : QStringLiteral("أسفل");
    const auto list = rows();
    const int index = rowIndexOf(list, f);
    if (index >= 0 && list[index].size() > 1) return QStringLiteral("فصل إلى صف ") + word;
    const int target = index + d;
    // Past the first or last row there is nothing to merge with, so the plain move label is used.
    if (index >= 0 && !isStandalone(f) && target >= 0 && target < list.size() &&
        std::none_of(list[target].begin(), list[target].end(), [](const PrintField* p) { return isStandalone(*p); }))
        return d < 0 ? QStringLiteral("دمج مع الصف الأعلى") : QStringLiteral("دمج مع الصف الأسفل");
    return QStringLiteral("نقل ل") + word;
}

void PrintTemplate::swapInRow(const PrintField& a, const PrintField& b) {
    if (&a == &b) return;
    const auto list = std::as_const(*this).rows();
    // Blocks in different rows, and columns, which are in no row, are left as they are.
    const bool together = std::any_of(list.begin(), list.end(), [&](const QList<const PrintField*>& row) {
        return row.contains(&a) && row.contains(&b);
    });
    if (!together) return;
    qsizetype ia = -1, ib = -1;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (&fields[i] == &a) ia = i;
        if (&fields[i] == &b) ib = i;
    }
    // The two change places in the list and exchange their fixed places; row keys stay.
    PrintField first = fields[ia];
    PrintField second = fields[ib];
    // Fixed places belong to the slot, not to the block. With A at 10 mm and B at 40 mm, the swap
    // puts B first at 10 mm and A second at 40 mm. Working on copies matters because the first
    // assignment overwrites one of the two.
    std::swap(first.positionMm, second.positionMm);
    fields[ia] = second;
    fields[ib] = first;
}
