#include "local_db/local_business_event_times.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"

#include <QSet>

namespace {

const QString kEventShop = QStringLiteral("shop-ev");

struct EventAudit {
    const char* id;
    const char* shop;
    const char* entity;
    const char* entityId;
    QVariant operation;
    const char* at;
    const char* action = "create_sale_invoice";
};

void insertEventAudit(const EventAudit& a) {
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral("INSERT INTO v2_audit_logs (id, shop_id, entity, entity_id, action, operation_id, happened_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {a.id, a.shop, a.entity, a.entityId, a.action, a.operation, a.at});
}

// The audit rows every read below meets: keys and times with blanks, odd
// times, another shop, another entity, an absent operation.
const QList<EventAudit> kEventAudits = {
    {"a1", "shop-ev", "v2_invoices", "inv-a", "op-a", "2024-05-10T10:00:00Z"},
    {"a2", "shop-ev", "v2_invoices", "inv-b", "op-b", " 2024-05-11T10:00:00Z"},
    {"a3", "shop-ev", "v2_invoices", "inv-c", "op-c", "2024-05-31T23:00:00Z\t"},
    {"a4", "shop-ev", "v2_invoices", "inv-d", "op-d", "yesterday"},
    {"a5", "shop-ev", "v2_invoices", "inv-e", "op-e", "2024-07-01T00:00:00Z"},
    {"a6", "shop-ev", "v2_invoices", "inv-f", "op-a", "2024-07-02T00:00:00Z"},
    {"a7", "shop-ev", "v2_invoices", " inv-g ", " op-b\t", "2024-07-03T00:00:00Z"},
    {"a8", "shop-other", "v2_invoices", "inv-h", "op-h", "2024-05-12T00:00:00Z"},
    {"a9", "shop-ev", "v2_transactions", "tx-i", "op-i", "2024-05-13T00:00:00Z"},
    {"a10", "shop-ev", "invoices", "\ninv-j", "op-j", "2024-05-14T00:00:00Z"},
    {"a11", "shop-ev", "v2_invoices", "inv-k", QVariant(), "2024-05-15T00:00:00Z"},
    {"a12", "shop-ev", "v2_invoices", "inv-l", "op-l", "2024-04-20T00:00:00Z"},
    {"a13", "shop-ev", "v2_invoices", "inv-m", "op-m", "2024-06-01"},
    {"a14", "shop-ev", "v2_invoices", "inv-n", "   ", "2024-05-16T00:00:00Z"},
    // Stored, it sorts before every date (an open start holds it); trimmed, it lies after June.
    {"a15", "shop-ev", "v2_invoices", "inv-o", "op-o", " 2024-07-10T00:00:00Z"},
};

// An operation the device queued, uploaded or not: `payload` is its stored text.
struct EventOutbox {
    const char* id;
    const char* shop;
    const char* operation;
    const char* payload;
};

void insertEventOutbox(const EventOutbox& o) {
    TavlemLocalDatabase::instance().openedDatabase().execute(
        QStringLiteral(
            "INSERT INTO local_outbox_operations (id, shop_id, device_id, operation_id, entity, action, "
            "payload, status) VALUES (?, ?, 'device', ?, 'v2_invoices', 'create_sale_invoice', ?, 'applied')"),
        {o.id, o.shop, o.operation, o.payload});
}

// The outbox rows every read below meets: event times in and out of May,
// times that cannot be compared, payloads that are not JSON, keys with blanks.
const QList<EventOutbox> kEventOutbox = {
    {"o1", "shop-ev", "op-q1", R"({"client_event_time": "2024-05-20T10:00:00Z"})"},
    {"o2", "shop-ev", "op-q2", R"({"client_event_time": "2024-08-01T10:00:00Z"})"},
    {"o3", "shop-ev", " op-q3\t", R"({"client_event_time": "2024-05-21T10:00:00Z"})"},
    {"o4", "shop-ev", "op-q4", R"({"client_event_time": " 2024-08-01T10:00:00Z"})"},
    {"o5", "shop-ev", "op-q5", R"({"client_event_time": 20240801})"},
    {"o6", "shop-ev", "op-q6", R"({"invoice": {"timestamp": "2024-08-01T10:00:00Z"}})"},
    {"o7", "shop-ev", "op-q7", "not json"},
    {"o8", "shop-other", "op-q8", R"({"client_event_time": "2024-05-20T10:00:00Z"})"},
};

// The plain form of the same question: every audit row tested in full.
QSet<QString> referenceNearby(const QString& sql, const QVariant& from, const QVariant& to) {
    QSet<QString> out;
    for (const DbRow& row : TavlemLocalDatabase::instance().openedDatabase().select(sql, {kEventShop, from, to}))
        out.insert(row.first().toString());
    return out;
}

class LocalBusinessEventTimesTest : public TempAppDirTest {};

} // namespace

TEST_F(LocalBusinessEventTimesTest, EventsNearFindTheSameOperationsAndInvoicesAsATestOfEveryRow) {
    for (const EventAudit& a : kEventAudits) insertEventAudit(a);
    for (const EventOutbox& o : kEventOutbox) insertEventOutbox(o);
    const QString trimOp = QStringLiteral("TRIM(operation_id, ' ' || char(9, 10, 11, 12, 13))");
    const QString near =
        LocalBusinessEventTimes::mayFallWithin(QStringLiteral("TRIM(happened_at, ' ' || char(9, 10, 11, 12, 13))"));
    const QString outboxNear = LocalBusinessEventTimes::mayFallWithin(
        QStringLiteral("(CASE WHEN json_valid(payload) THEN json_extract(payload, '$.client_event_time') END)"));
    const QString operations = QStringLiteral(
                                   "SELECT %1 FROM v2_audit_logs WHERE shop_id = ?1 AND %2 "
                                   "UNION ALL SELECT %1 FROM local_outbox_operations WHERE shop_id = ?1 AND %3")
                                   .arg(trimOp, near, outboxNear);
    const QString invoices =
        QStringLiteral(
            "WITH ops(op) AS (%1) SELECT TRIM(entity_id, ' ' || char(9, 10, 11, 12, 13)) FROM v2_audit_logs "
            "WHERE shop_id = ?1 AND entity IN ('v2_invoices', 'invoices') AND (%2 OR %3 IN (SELECT op FROM ops))")
            .arg(operations, near, trimOp);
    const struct {
        QVariant from;
        QVariant to;
    } bounds[] = {{"2024-05-01", "2024-06-01"},
                  {QVariant(), "2024-06-01"},
                  {"2024-05-01", QVariant()},
                  {QVariant(), QVariant()},
                  {"2024-07-02", "2024-07-03"}};
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    for (const auto& b : bounds) {
        SCOPED_TRACE((b.from.toString() + QStringLiteral("..") + b.to.toString()).toStdString());
        const auto nearby = LocalBusinessEventTimes::eventsNear(db, kEventShop, b.from, b.to);
        EXPECT_EQ(QSet<QString>(nearby.operationIds.begin(), nearby.operationIds.end()),
                  referenceNearby(operations, b.from, b.to));
        EXPECT_EQ(QSet<QString>(nearby.invoiceKeys.begin(), nearby.invoiceKeys.end()),
                  referenceNearby(invoices, b.from, b.to));
    }
    // The May window in plain words: the blank-carrying and odd times count,
    // and so do invoices of an operation seen in May, under blanks too.
    const auto may =
        LocalBusinessEventTimes::eventsNear(db, kEventShop, QStringLiteral("2024-05-01"), QStringLiteral("2024-06-01"));
    EXPECT_EQ(QSet<QString>(may.invoiceKeys.begin(), may.invoiceKeys.end()),
              (QSet<QString>{"inv-a", "inv-b", "inv-c", "inv-d", "inv-f", "inv-g", "inv-j", "inv-k", "inv-n"}));
    // The queued operations of May, and those whose time cannot be compared.
    const QSet<QString> mayOperations(may.operationIds.begin(), may.operationIds.end());
    for (const char* operation : {"op-q1", "op-q3", "op-q4", "op-q5", "op-q6", "op-q7"})
        EXPECT_TRUE(mayOperations.contains(QString::fromLatin1(operation))) << operation;
    EXPECT_FALSE(mayOperations.contains(QStringLiteral("op-q2")));
    EXPECT_FALSE(mayOperations.contains(QStringLiteral("op-q8")));
}

TEST_F(LocalBusinessEventTimesTest, InvoicesTakeTheirAuditTimesAlsoUnderKeysWithBlanks) {
    for (const EventAudit& a : kEventAudits) insertEventAudit(a);
    insertEventAudit({"b1", "shop-ev", "v2_invoices", "doc-p", "op-p", "2024-03-01T08:00:00Z"});
    insertEventAudit({"b2", "shop-ev", "v2_stock_movements", "mv-q", "\top-q ", "2024-03-02T08:00:00Z"});
    for (const EventOutbox& o : kEventOutbox) insertEventOutbox(o);
    const struct {
        const char* id;
        const char* document;
        const char* operation;
        const char* expected; // movement_event_at; empty: none
    } cases[] = {
        {"inv-a", "", "", "2024-05-10T10:00:00Z"},
        // Found under its blank-carrying id; its operation's first audit row gives the time.
        {"inv-g", "", "", "2024-05-11T10:00:00Z"},
        {"inv-j", "", "", "2024-05-14T00:00:00Z"},
        {"x-p", "doc-p", "", "2024-03-01T08:00:00Z"},
        {"x-q", "", "op-q", "2024-03-02T08:00:00Z"},
        {"inv-h", "", "", ""},
        {"x-none", "", "op-none", ""},
        // The queued operation's own time, found under its stored key with blanks too.
        {"x-q1", "", "op-q1", "2024-05-20T10:00:00.000Z"},
        {"x-q3", "", "op-q3", "2024-05-21T10:00:00.000Z"},
        {"x-q8", "", "op-q8", ""},
    };
    DbRows invoices;
    for (const auto& c : cases)
        invoices << DbRow{{"id", c.id},
                          {"firebase_doc_id", c.document},
                          {"operation_id", c.operation},
                          {"invoice_type", "SALE"},
                          {"happened_at", "2024-01-01T00:00:00"}};
    LocalBusinessEventTimes::projectInvoices(TavlemLocalDatabase::instance().openedDatabase(), invoices, kEventShop);
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(invoices[i].value(QStringLiteral("movement_event_at")).toString(),
                  QString::fromLatin1(cases[i].expected));
    }
}

// A long history projects its parts apart: each invoice takes the same time
// alone as among others, also where its operation is named by another
// invoice's audit rows (op-a, op-b) or its key only by its own.
TEST_F(LocalBusinessEventTimesTest, EachInvoiceTakesTheSameTimeAloneAsAmongOthers) {
    for (const EventAudit& a : kEventAudits) insertEventAudit(a);
    for (const EventOutbox& o : kEventOutbox) insertEventOutbox(o);
    DbRows invoices;
    for (const auto& [id, operation] :
         std::initializer_list<std::pair<const char*, const char*>>{{"inv-a", ""},
                                                                    {"inv-f", ""},
                                                                    {"inv-b", ""},
                                                                    {"x-g", "op-b"},
                                                                    {"x-q1", "op-q1"},
                                                                    {"inv-d", ""},
                                                                    {"x-none", "op-none"}})
        invoices << DbRow{{"id", id},
                          {"firebase_doc_id", ""},
                          {"operation_id", operation},
                          {"invoice_type", "SALE"},
                          {"happened_at", "2024-01-01T00:00:00"}};
    DbRows together = invoices;
    TavlemDatabaseExecutor& database = TavlemLocalDatabase::instance().openedDatabase();
    LocalBusinessEventTimes::projectInvoices(database, together, kEventShop);
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        DbRows alone{invoices.at(i)};
        LocalBusinessEventTimes::projectInvoices(database, alone, kEventShop);
        EXPECT_EQ(alone.first(), together.at(i)) << invoices.at(i).value("id").toString().toStdString();
    }
    // The cases are what they claim: times were projected.
    EXPECT_EQ(together.at(0).value("movement_event_at").toString(), QStringLiteral("2024-05-10T10:00:00Z"));
    EXPECT_TRUE(together.at(1).contains("movement_context"));
    EXPECT_TRUE(together.at(3).contains("movement_context"));
}
