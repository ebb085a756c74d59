/*
 * Stores a set of invoices that refer to one another, reads them back by several routes and holds
 * the resulting records against each other. The in-place read through the screen's store source is
 * the reference; the others start from whole rows as maps, from those maps sent through JSON, and
 * from a background read split into small parts. Records are flattened to lists of text, so a
 * failed comparison shows the differing value. The rows must be stored before the first read, and
 * the checks at the end pin down concrete values, since routes that agree could still agree on a
 * wrong record.
 */
#include "features/history/history_fixture.h"

#include "features/history/history_records.h"
#include "local_db/local_report_store.h"
#include "local_db/tavlem_local_database.h"
#include "support/await_task.h"

#include <QJsonDocument>

namespace {
// Keys left out of the list stay absent from the map and are not stored as nulls, which is how the
// cases express missing values. A key given twice keeps its last value.
QVariantMap row(std::initializer_list<std::pair<const char*, QVariant>> values) {
    QVariantMap map;
    for (const auto& [key, value] : values) map.insert(QLatin1String(key), value);
    return map;
}

// Seventeen significant digits tell any two different doubles apart: 0.1 prints as
// 0.10000000000000001. The default of six digits would let amounts that differ further down
// compare as equal.
QString number(double value) { return QString::number(value, 'g', 17); }

// Every field of a record and of its lines, one "name=value" each: a
// difference names the field it is in.
QStringList fields(const InvoiceLite& r) {
    // The audit details are compared as compact JSON. A QVariantMap keeps its keys sorted, so
    // equal maps print the same text whichever route filled them, and a whole number prints alike
    // whether it is held as an integer or a double.
    QStringList out{
        "id=" + r.id,
        "firebaseDocId=" + r.firebaseDocId,
        "invoiceNumber=" + r.invoiceNumber,
        "shopId=" + r.shopId,
        "invoiceType=" + r.invoiceType,
        "customerName=" + r.customerName,
        "supplierName=" + r.supplierName,
        "customerPhone=" + r.customerPhone,
        "note=" + r.note,
        "kindLabel=" + r.kindLabel,
        "totalAmount=" + number(r.totalAmount),
        "paidAmount=" + number(r.paidAmount),
        "debtAmount=" + number(r.debtAmount),
        "hasReturn=" + QString::number(r.hasReturn),
        "auditDetails=" + QString::fromUtf8(QJsonDocument::fromVariant(r.auditDetails).toJson(QJsonDocument::Compact)),
        "cashier=" + QStringList{number(r.cashierSystem), number(r.cashierActual), number(r.cashierDifference)}.join(
                         QLatin1Char('/')),
        "audit=" + QStringList{number(r.auditSystemTotal), number(r.auditActualTotal), number(r.auditDifference)}.join(
                       QLatin1Char('/')),
        "device=" + QStringList{r.deviceModel, r.devicePassword, r.fault}.join(QLatin1Char('/')),
        "eventTime=" + (r.eventTime ? r.eventTime->toString(Qt::ISODateWithMs) : QStringLiteral("none")),
        "itemNames=" + r.itemNames.join(QLatin1Char('|')),
    };
    // Lines are appended in record order, so a changed order fails as well. All values go into one
    // arg() call, which fills the places in a single pass: a "%3" inside an item name stays plain
    // text.
    for (const InvoiceItemLite& item : r.items)
        out << QStringLiteral(
                   "line %1: %2 product=%3 category=%4 qty=%5 unit=%6 subtotal=%7 returned=%8 buy=%9 "
                   "status=%10 tier=%11 action=%12")
                   .arg(item.itemId, item.name, item.productId, item.categoryName, number(item.quantity),
                        number(item.unitPrice), number(item.subtotal), number(item.returnedQty), number(item.buyPrice),
                        item.status.value_or(QStringLiteral("none")), item.pricingTier.value_or(QStringLiteral("none")),
                        item.actionType);
    return out;
}

// The whole rows' read (returns among them applied) as the server would send
// them: through JSON, the lines under "items".
InvoiceLite throughJson(QVariantMap invoice) {
    // The map came in by value, so taking the lines out leaves the caller's copy whole.
    invoice.insert(QStringLiteral("items"), invoice.take(QStringLiteral("v2_invoice_items")));
    // Going through text leaves just the types JSON has, so any type that came from the database
    // and that JSON lacks is gone before the record is read.
    const QByteArray json = QJsonDocument::fromVariant(invoice).toJson();
    return InvoiceLite::fromSupabase(QJsonDocument::fromJson(json).toVariant().toMap());
}
} // namespace

// The whole history is read in place, row by row, into its records; the same
// records come from the whole rows read as maps and from the server's JSON of
// them, field by field, whatever returns, deletions and missing values they hold.
TEST_F(HistoryPageTest, TheWholeHistoryReadInPlaceIsTheRecordsOfItsRowsAsMapsAndAsJson) {
    // The two lines add up to the first sale's total: 3 x 10 = 30 and 2 x 5 = 10 make 40. Neither
    // has an id, so cases that need a line matched by its row id add one.
    const QVariantMap sellA{{"product_name", "A"}, {"product_id", "p-a"}, {"quantity", 3},
                            {"price_sell", 10},    {"subtotal", 30},      {"created_at", "2025-03-01T10:00:00"}};
    const QVariantMap sellB{{"product_name", "B"}, {"product_id", "p-b"}, {"quantity", 2},
                            {"price_sell", 5},     {"subtotal", 10},      {"created_at", "2025-03-01T10:00:01"}};
    // Takes the base line by value, so a key replaced for one case does not leak into the next.
    const auto with = [](QVariantMap line, std::initializer_list<std::pair<const char*, QVariant>> more) {
        for (const auto& [key, value] : more) line.insert(QLatin1String(key), value);
        return line;
    };
    // The cases depend on each other: a return finds its sale through the id or the number quoted
    // in its note. Changing a quantity, id or number here therefore also changes the expected
    // values at the end of the test.
    const struct {
        const char* what;
        QVariantMap invoice;
        QVariantList lines;
    } cases[] = {
        {"a sale returned in part, one line named by its row id",
         row({{"id", "sale-part"},
              {"invoice_number", "S-1"},
              {"total_amount", 40},
              {"happened_at", "2025-03-01T10:00:00"}}),
         {with(sellA, {{"id", "sale-part-a"}}), with(sellB, {{"id", "sale-part-b"}})}},
        {"its return",
         row({{"id", "ret-part"},
              {"invoice_type", "RETURN_SALE"},
              {"note", "__RETURN_OF__:sale-part"},
              {"happened_at", "2025-03-02T09:00:00"}}),
         {with(sellA, {{"quantity", 1}, {"original_item_id", "sale-part-a"}})}},
        {"a sale returned whole by two returns, lines matched by product",
         row({{"id", "sale-whole"}, {"invoice_number", "S-2"}, {"happened_at", "2025-03-03T10:00:00"}}),
         {sellA, sellB}},
        {"its first return",
         row({{"id", "ret-whole-1"},
              {"invoice_type", "RETURN_SALE"},
              {"note", QStringLiteral("مرتجع __RETURN_OF__:sale-whole")},
              {"happened_at", "2025-03-04T09:00:00"}}),
         {with(sellA, {{"quantity", 2}}), sellB}},
        {"its second return",
         row({{"id", "ret-whole-2"},
              {"invoice_type", "RETURN_SALE"},
              {"note", "__RETURN_OF__:sale-whole"},
              {"happened_at", "2025-03-05T09:00:00"}}),
         {with(sellA, {{"quantity", 1}})}},
        {"a sale with a deleted line and a line without a name",
         row({{"id", "sale-deleted-line"}, {"happened_at", "2025-03-06T10:00:00"}}),
         {sellA, with(sellB, {{"is_deleted", 1}}), with(sellB, {{"product_name", " "}})}},
        {"a deleted sale",
         row({{"id", "sale-gone"}, {"is_deleted", 1}, {"happened_at", "2025-03-06T11:00:00"}}),
         {sellA}},
        {"a deleted return takes nothing back",
         row({{"id", "ret-gone"},
              {"invoice_type", "RETURN_SALE"},
              {"note", "__RETURN_OF__:sale-deleted-line"},
              {"is_deleted", 1}}),
         {sellA}},
        {"a debt",
         row({{"id", "sale-debt"},
              {"customer_name", QStringLiteral(" سعيد ")},
              {"customer_phone", "0100"},
              {"total_amount", 100},
              {"paid_amount", 40},
              {"debt_amount", 60},
              {"has_return", 1},
              {"happened_at", "2025-03-07T10:00:00+03:00"}}),
         {with(sellA, {{"pricing_tier", "wholesale"}, {"action_type", "SALE"}})}},
        {"missing values: no number, no note, no lines, no event time",
         row({{"id", "bare"}, {"created_at", "2025-03-08T10:00:00"}, {"updated_at", "2025-03-09T10:00:00"}}),
         {}},
        {"a purchase returned by its reference only",
         row({{"id", "buy-1"},
              {"invoice_type", "PURCHASE"},
              {"invoice_number", "P-9"},
              {"supplier_name", "مورد"},
              {"happened_at", "2025-03-09T10:00:00"}}),
         {with(sellA, {{"price_buy", 7}, {"category_name", QStringLiteral("إكسسوارات")}})}},
        {"its return",
         row({{"id", "ret-buy"},
              {"invoice_type", "RETURN_PURCHASE"},
              {"note", QStringLiteral("مرتجع #P-9")},
              {"happened_at", "2025-03-10T10:00:00"}}),
         {with(sellA, {{"quantity", 3}, {"price_buy", 7}})}},
        {"a money transaction and a wallet line",
         row({{"id", "move-1"},
              {"invoice_type", "TRANSACTION"},
              {"total_amount", -50},
              {"happened_at", "2025-03-11T10:00:00Z"}}),
         {row({{"product_name", "wallet__cash"}, {"category_name", "wallets"}, {"quantity", 50}})}},
        {"a cash audit with its details",
         row({{"id", "audit-1"},
              {"invoice_type", "CASH_AUDIT"},
              {"total_amount", -10},
              {"paid_amount", 90},
              {"debt_amount", 100},
              {"happened_at", "2025-03-12T10:00:00"},
              {"note", QStringLiteral("جرد __CASH_AUDIT_DETAILS__{\"cashier\":{\"system\":100,\"actual\":90,"
                                      "\"difference\":-10}}")}}),
         {}},
        {"another shop's return takes nothing back",
         row({{"id", "ret-other"},
              {"shop_id", "shop-2"},
              {"invoice_type", "RETURN_SALE"},
              {"note", "__RETURN_OF__:sale-whole"}}),
         {}},
    };
    for (const auto& c : cases) {
        // The case is const and the shop has to come out of the map before the invoice is stored,
        // hence the copy.
        QVariantMap invoice = c.invoice;
        const QString shop = invoice.take(QStringLiteral("shop_id")).toString();
        storeInvoice(invoice, c.lines);
        // Just the return belonging to shop-2 gets here. Its shop is written straight into its row
        // after storing, so the row exists and quotes sale-whole but lies outside the shop being
        // read.
        if (!shop.isEmpty())
            TavlemLocalDatabase::instance().openedDatabase().execute(
                QStringLiteral("UPDATE v2_invoices SET shop_id = ? WHERE id = ?"), {shop, invoice.value("id")});
    }

    // This read and the ones compared with it in full all get std::nullopt for the same option, so
    // a difference between them can't come from different settings.
    const HistoryRecords::RecordList inPlace = awaitTask(HistoryScreen::storeSource().read(kShop, std::nullopt));
    const QList<QVariantMap> maps = LocalReportStore::instance().fetchInvoicesWithItems(kShop);
    const HistoryRecords::RecordList asMaps = HistoryRecords::read(maps, std::nullopt);
    // The loop below indexes both lists by the same position, so a differing count has to stop the
    // test here.
    ASSERT_EQ(inPlace.size(), asMaps.size());
    HistoryRecords::RecordReader json(std::nullopt);
    for (const QVariantMap& map : maps) json.add(throughJson(map));
    const HistoryRecords::RecordList asJson = json.take();
    for (qsizetype i = 0; i < inPlace.size(); ++i) {
        SCOPED_TRACE(inPlace.at(i).id.toStdString());
        EXPECT_EQ(fields(inPlace.at(i)), fields(asMaps.at(i)));
        EXPECT_EQ(fields(inPlace.at(i)), fields(asJson.at(i)));
        // The texts show where a difference is; this also asks the record type's own equality.
        EXPECT_TRUE(inPlace.at(i) == asMaps.at(i));
    }
    // Read in parts of two invoices at once, as a long history is, the records are the same, in the same order.
    HistoryRecords::RecordParts parts(std::nullopt);
    // The outer lambda makes a new part and returns the two callbacks that fill it, one for
    // invoice rows and one for line rows. They capture the part by reference, so the object inside
    // parts must stay where it is while further parts are added and until the read has ended.
    const HistoryRowsReaders byParts{[&parts] {
                                         HistoryRecords::RecordReader& part = parts.add();
                                         return HistoryRowsReader{[&part](const HistoryRow& row) { part.invoice(row); },
                                                                  [&part](const HistoryRow& row) { part.line(row); }};
                                     },
                                     2};
    // The read has to be over before take() is called, because its callbacks write into parts.
    awaitTask(LocalReportStore::instance().fetchHistoryInBackground(kShop, {}, byParts));
    const HistoryRecords::RecordList inParts = parts.take();
    ASSERT_EQ(inParts.size(), inPlace.size());
    for (qsizetype i = 0; i < inPlace.size(); ++i) EXPECT_EQ(fields(inParts.at(i)), fields(inPlace.at(i)));

    // The first rows read apart are the whole history's first rows.
    const HistoryRecords::RecordList newest = awaitTask(HistoryScreen::storeSource().newest(kShop, 6));
    // Comparing the lists whole checks the count and the order along with the records.
    EXPECT_EQ(newest, inPlace.mid(0, 6));

    // The cases are what they claim.
    const auto find = [&inPlace](const QString& id) {
        // Copies the record out, or gives an empty one when the id is missing. A missing record
        // therefore shows as an empty id, while asking it for its first line would be out of
        // range.
        for (const InvoiceLite& record : inPlace)
            if (record.id == id) return record;
        return InvoiceLite();
    };
    // The return names line sale-part-a and takes back 1 of its 3, so the other line stays at 0.
    EXPECT_EQ(find("sale-part").items.at(0).returnedQty, 1);
    EXPECT_EQ(find("sale-part").items.at(1).returnedQty, 0);
    // Line A is returned as 2 + 1 = 3 and line B as 2 at once, which covers both quantities sold.
    EXPECT_TRUE(find("sale-whole").isFullyReturned());
    // Three lines were stored; the deleted one and the one named by a single space are dropped.
    EXPECT_EQ(find("sale-deleted-line").items.size(), 1);
    // The one return that quotes this sale is itself deleted, so it must not set the flag.
    EXPECT_FALSE(find("sale-deleted-line").hasReturn);
    // No return row quotes this sale: the flag comes from the stored has_return alone.
    EXPECT_TRUE(find("sale-debt").hasReturn);
    // The return's note has no id marker, just "#P-9", so it is matched by the purchase's number.
    EXPECT_EQ(find("buy-1").items.at(0).returnedQty, 3);
    // A purchase line is priced at price_buy, 7, although the line also carries a price_sell of
    // 10.
    EXPECT_EQ(find("buy-1").items.at(0).unitPrice, 7);
    EXPECT_EQ(find("audit-1").cashierActual, 90);
    // The total of -50 is negative, which selects this label.
    EXPECT_EQ(find("move-1").kindLabel, QStringLiteral("أعطيت له"));
    // A deleted sale yields no record, so the lookup hands back the empty one.
    EXPECT_TRUE(find("sale-gone").id.isEmpty());
}
