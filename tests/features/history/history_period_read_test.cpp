#include "features/history/history_fixture.h"

#include "features/history/history_records.h"
#include "local_db/tavlem_local_database.h"
#include "support/await_task.h"

namespace {
QString daysBackAt(int daysAgo, const QString& time = QStringLiteral("10:00:00")) {
    return QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate) + QStringLiteral("T") + time;
}

QVariantMap periodInvoice(const QString& id, const QString& type, const QString& at,
                          std::initializer_list<std::pair<const char*, QVariant>> more = {}) {
    QVariantMap row{{"id", id}, {"invoice_type", type}, {"total_amount", 100}, {"created_at", at}, {"updated_at", at}};
    for (const auto& [key, value] : more) row.insert(QLatin1String(key), value);
    return row;
}

QVariantMap periodLine(const QString& name, double quantity, const QVariant& productId = {}) {
    return {{"product_name", name},      {"quantity", quantity},    {"price_sell", 10},
            {"subtotal", quantity * 10}, {"product_id", productId}, {"category_name", QStringLiteral("إكسسوارات")}};
}

// What the page shows of a record and its lines, returns included.
QString shownRecord(const InvoiceLite& record) {
    QStringList lines;
    for (const InvoiceItemLite& item : record.items)
        lines << QStringLiteral("%1 %2/%3").arg(item.name).arg(item.quantity).arg(item.returnedQty);
    return QStringLiteral("%1 %2 %3 return:%4 full:%5 [%6]")
        .arg(record.id, record.eventTime ? record.eventTime->toString(Qt::ISODate) : QStringLiteral("-"),
             HistoryRecords::typeLabel(record))
        .arg(record.hasReturn)
        .arg(record.isFullyReturned())
        .arg(lines.join(QStringLiteral(", ")));
}
} // namespace

// A period, or the newest invoices, is read from those invoices only; what it
// shows must be what the whole history shows of them, returns falling on other
// days (and outside the newest) included.
TEST_F(HistoryPageTest, APartialReadShowsWhatTheWholeHistoryShowsOfItsInvoices) {
    // Returned on another day than sold, by the marker, twice in part.
    storeInvoice(periodInvoice("sale-old", "SALE", daysBackAt(3)),
                 {periodLine("A", 3, "p-a"), periodLine("B", 1, "p-b"), periodLine(QStringLiteral("بلا رقم"), 2)});
    storeInvoice(periodInvoice("ret-1", "RETURN_SALE", daysBackAt(0), {{"note", "__RETURN_OF__:sale-old"}}),
                 {periodLine("A", 1, "p-a"), periodLine(QStringLiteral("بلا رقم"), 2)});
    storeInvoice(periodInvoice("ret-2", "RETURN_SALE", daysBackAt(1), {{"note", "__RETURN_OF__:sale-old"}}),
                 {periodLine("A", 1, "p-a")});
    // A deleted return and another shop's return take nothing back.
    storeInvoice(periodInvoice("ret-gone", "RETURN_SALE", daysBackAt(0),
                               {{"note", "__RETURN_OF__:sale-old"}, {"is_deleted", 1}}),
                 {periodLine("B", 1, "p-b")});
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("INSERT INTO v2_invoices (id, shop_id, invoice_type, note, created_at) VALUES "
                       "('ret-other', 'shop-2', 'RETURN_SALE', '__RETURN_OF__:sale-old', ?)"),
        {daysBackAt(0)});
    TavlemLocalDatabase::instance().openedDatabase().execute(QStringLiteral(
        "INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_id, product_name, quantity) VALUES "
        "('ret-other-1', 'shop-2', 'ret-other', 'p-b', 'B', 1)"));
    // A reference alone: unique over the shop, and one that only today's sales leave unambiguous.
    storeInvoice(periodInvoice("sale-77", "SALE", daysBackAt(1, "23:59:59"), {{"invoice_number", "S-77"}}),
                 {periodLine("C", 2, "p-c")});
    storeInvoice(
        periodInvoice("ret-77", "RETURN_SALE", daysBackAt(0, "00:00:00"), {{"note", QStringLiteral("مرتجع #S-77")}}),
        {periodLine("C", 2, "p-c")});
    storeInvoice(periodInvoice("sale-12", "SALE", daysBackAt(0, "09:00:00"), {{"invoice_number", "S-12"}}),
                 {periodLine("D", 1, "p-d")});
    storeInvoice(periodInvoice("sale-112", "SALE", daysBackAt(40), {{"invoice_number", "S-112"}}),
                 {periodLine("D", 1, "p-d")});
    storeInvoice(
        periodInvoice("ret-12", "RETURN_SALE", daysBackAt(0, "11:00:00"), {{"note", QStringLiteral("مرتجع #12")}}),
        {periodLine("D", 1, "p-d")});
    // A purchase returned the next week, a time in UTC, and an undated row.
    storeInvoice(periodInvoice("buy-1", "PURCHASE", daysBackAt(9), {{"invoice_number", "P-9"}}),
                 {periodLine("E", 4, "p-e")});
    storeInvoice(periodInvoice("ret-buy", "RETURN_PURCHASE", daysBackAt(2), {{"note", "__RETURN_OF__:buy-1"}}),
                 {periodLine("E", 4, "p-e")});
    storeInvoice(periodInvoice("sale-utc", "SALE", daysBackAt(0, "22:30:00Z")), {periodLine("F", 1, "p-f")});
    storeInvoice(QVariantMap{{"id", "undated"}, {"invoice_type", "SALE"}}, {periodLine("G", 1)});
    // A device with a wrong clock: the return is dated weeks before the sale it takes back.
    storeInvoice(periodInvoice("sale-skew", "SALE", daysBackAt(0, "08:00:00")), {periodLine("H", 5, "p-h")});
    storeInvoice(periodInvoice("ret-skew", "RETURN_SALE", daysBackAt(60), {{"note", "__RETURN_OF__:sale-skew"}}),
                 {periodLine("H", 2, "p-h")});
    // A return named by a marker among blanks, and one naming another return (it takes nothing back).
    storeInvoice(periodInvoice("ret-blank", "RETURN_SALE", daysBackAt(0, "12:00:00"),
                               {{"note", " __RETURN_OF:x __RETURN_OF__:  sale-utc \n"}}),
                 {periodLine("F", 1, "p-f")});
    storeInvoice(
        periodInvoice("ret-of-ret", "RETURN_SALE", daysBackAt(0, "12:30:00"), {{"note", "__RETURN_OF__:ret-1"}}),
        {periodLine("A", 1, "p-a")});

    const HistoryInvoiceSource source = HistoryScreen::storeSource();
    const HistoryRecords::RecordList whole = awaitTask(source.read(kShop, std::nullopt));
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    const struct {
        const char* name;
        HistoryRange range;
    } periods[] = {{"today", HistoryPeriods::today(now)},
                   {"yesterday", HistoryPeriods::yesterday(now)},
                   {"week", HistoryPeriods::thisWeek(now)},
                   {"month", HistoryPeriods::thisMonth(now)},
                   {"sale-old's day", HistoryRange::days(today.addDays(-3), today.addDays(-3))},
                   {"purchase's day", HistoryRange::days(today.addDays(-9), today.addDays(-9))},
                   {"two weeks", HistoryRange::days(today.addDays(-14), today)},
                   {"nothing", HistoryRange::days(today.addDays(-30), today.addDays(-30))}};
    for (const auto& period : periods) {
        QStringList expected, shown;
        for (const InvoiceLite& record : whole)
            if (record.eventTime && period.range.contains(*record.eventTime)) expected << shownRecord(record);
        for (const InvoiceLite& record : awaitTask(source.read(kShop, period.range))) shown << shownRecord(record);
        EXPECT_EQ(shown, expected) << period.name;
    }
    // The newest invoices read on their own are the first rows of the whole history.
    QStringList wholeShown;
    for (const InvoiceLite& record : whole) wholeShown << shownRecord(record);
    for (const qsizetype count : {1, 4, 6, 9, 30}) {
        QStringList shown;
        for (const InvoiceLite& record : awaitTask(source.newest(kShop, count))) shown << shownRecord(record);
        EXPECT_EQ(shown, wholeShown.mid(0, count)) << count;
    }
    // The cases above are what they claim: returns from other days and the ambiguous reference.
    const auto find = [&wholeShown](const QString& id) {
        for (const QString& line : wholeShown)
            if (line.startsWith(id + QLatin1Char(' '))) return line;
        return QString();
    };
    EXPECT_TRUE(find("sale-old").endsWith(QStringLiteral("[A 3/2, B 1/0, بلا رقم 2/2]")))
        << find("sale-old").toStdString();
    EXPECT_TRUE(find("sale-77").endsWith("[C 2/2]"));
    EXPECT_TRUE(find("sale-12").endsWith("[D 1/0]"));
    EXPECT_TRUE(find("sale-utc").endsWith("[F 1/1]"));
    EXPECT_TRUE(find("sale-skew").endsWith("[H 5/2]"));
    EXPECT_TRUE(find("ret-1").endsWith(QStringLiteral("[A 1/0, بلا رقم 2/0]")));
    EXPECT_TRUE(find("buy-1").endsWith("[E 4/4]"));
}
