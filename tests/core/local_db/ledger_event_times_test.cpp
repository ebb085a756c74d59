/*
 * Checks how ledger rows get the time of the event that caused them. LedgerEventTimes::apply()
 * takes Sources, made of audit rows, movement contexts and outbox rows in that order, matches them
 * to rows by operation or entity id, and writes times and a movement_context into the tables
 * passed by pointer. LedgerJournalTimes::apply() does the like for journal rows. The tests build
 * rows as plain maps, without a database, and the last one measures the result against the full
 * preparation of the same payload.
 */
#include "local_db/ledger_event_times.h"

#include "core/utils/local_zone.h"
#include "ledger/ledger_journal_times.h"
#include "models/client_operation_time.h"
#include "models/movement_event_time.h"
#include "utils/time_text.h"

#include <gtest/gtest.h>

namespace {

// entityId and id may stay empty where a row is matched by operation alone. The search for an
// invoice's creation needs entityId.
QVariantMap ledgerAudit(const char* operation, const char* at, const char* action, const char* entityId = "",
                        const char* id = "") {
    return {{"id", id},         {"operation_id", operation}, {"happened_at", at},
            {"action", action}, {"entity", "v2_invoices"},   {"entity_id", entityId}};
}

// created_at is earlier than any event time used in these tests, so it would stand out if it were
// taken for one. The payload is a map here; the last test replaces it with JSON text.
QVariantMap ledgerOutbox(const char* operation, const char* action, const QVariantMap& payload) {
    return {{"operation_id", operation},
            {"entity", "v2_invoices"},
            {"action", action},
            {"payload", payload},
            {"created_at", "2024-01-01T00:00:00Z"}};
}

} // namespace

// The order of trust is context, then outbox, then audit, and an audit time counts only if it
// names its zone. Without one, 2024-05-01T10:00:00 could be several moments, so the row stays as
// it was.
TEST(LedgerEventTimesTest, OneOperationTakesTheContextElseTheOutboxElseAZonedAuditTime) {
    const QVariantMap stamped{{"client_event_time", "2024-05-02T10:00:00Z"}};
    // The expected texts also fix the format. A context time, or an audit time used alone, is kept
    // as written, offset included. A time that passes through an outbox event is normalised, so
    // 10:00:00Z becomes 10:00:00.000Z.
    const struct {
        const char* name;
        LedgerEventTimes::Sources sources;
        QVariant happenedAt; // null: the row is left unchanged
    } cases[] = {
        {"nothing about the operation", {}, QVariant()},
        {"audit in local time without a zone",
         {{ledgerAudit("op", "2024-05-01T10:00:00", "create_sale_invoice")}, {}, {}},
         QVariant()},
        {"audit ending in Z",
         {{ledgerAudit("op", "2024-05-01T10:00:00Z", "create_sale_invoice")}, {}, {}},
         "2024-05-01T10:00:00Z"},
        {"audit with an offset",
         {{ledgerAudit("op", "2024-05-01T12:00:00+02:00", "create_sale_invoice")}, {}, {}},
         "2024-05-01T12:00:00+02:00"},
        {"outbox without its own time takes the audit time",
         {{ledgerAudit("op", "2024-05-01T10:00:00Z", "create_sale_invoice")},
          {},
          {ledgerOutbox("op", "create_sale_invoice", {})}},
         "2024-05-01T10:00:00.000Z"},
        {"outbox beats audit",
         {{ledgerAudit("op", "2024-05-01T10:00:00Z", "create_sale_invoice")},
          {},
          {ledgerOutbox("op", "create_sale_invoice", stamped)}},
         "2024-05-02T10:00:00.000Z"},
        {"context beats outbox",
         {{},
          {{{"operation_id", "op"}, {"action", "create_sale_invoice"}, {"happened_at", "2024-05-03T10:00:00Z"}}},
          {ledgerOutbox("op", "create_sale_invoice", stamped)}},
         "2024-05-03T10:00:00Z"},
        {"an outbox row of the audit table is no event",
         {{}, {}, {[&] {
              // The copied row has a valid time of its own, so its entity alone keeps it from
              // counting as an event.
              QVariantMap row = ledgerOutbox("op", "create_sale_invoice", stamped);
              row.insert("entity", "v2_audit_logs");
              return row;
          }()}},
         QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The operation id has spaces around it while the sources hold plain op, so matching must
        // trim it. The stored time is no date at all, which makes an untouched row easy to
        // recognise.
        DbRows invoices{{{"id", "inv"}, {"invoice_type", "SALE"}, {"operation_id", " op "}, {"happened_at", "stored"}}};
        LedgerEventTimes::apply(c.sources, {{"v2_invoices", &invoices}});
        if (c.happenedAt.isNull()) {
            // The whole map is compared, so an added movement_event_at or movement_context would
            // fail the case too.
            EXPECT_EQ(
                invoices[0],
                (QVariantMap{
                    {"id", "inv"}, {"invoice_type", "SALE"}, {"operation_id", " op "}, {"happened_at", "stored"}}));
            continue;
        }
        EXPECT_EQ(invoices[0].value("happened_at"), c.happenedAt);
        EXPECT_EQ(invoices[0].value("movement_event_at"), c.happenedAt);
        EXPECT_EQ(invoices[0].value("movement_context").toMap().value("action").toString(),
                  QStringLiteral("create_sale_invoice"));
    }
}

// The first invoice carries the operation of a later edit. Its creation audits are found by entity
// id, which may equal its id (inv-1, 1 May) or its firebase_doc_id (doc-1, 1 April), and the
// earliest wins.
TEST(LedgerEventTimesTest, AnInvoiceTakesItsEarliestCreationEventAndOtherTablesOnlyCreationTimes) {
    const QVariantMap edit = ledgerOutbox("op-edit", "hide_invoice", {{"client_event_time", "2024-06-01T00:00:00Z"}});
    // The outbox gives op-create a time of 08:00 on 1 May, earlier than its own audit but still
    // later than the 1 April audit of op-early.
    const LedgerEventTimes::Sources sources{
        {ledgerAudit("op-create", "2024-05-01T09:00:00Z", "create_sale_invoice", "inv-1", "a1"),
         ledgerAudit("op-early", "2024-04-01T09:00:00Z", "create_sale_invoice", "doc-1", "a0"),
         ledgerAudit("op-edit", "2024-06-01T00:00:00Z", "hide_invoice", "inv-1", "a2")},
        {},
        {edit, ledgerOutbox("op-create", "create_sale_invoice", {{"client_event_time", "2024-05-01T08:00:00Z"}}),
         ledgerOutbox("op-upd", "update_transaction", {{"client_event_time", "2024-07-01T00:00:00Z"}})}};
    DbRows invoices{
        {{"id", "inv-1"}, {"firebase_doc_id", "doc-1"}, {"invoice_type", "SALE"}, {"operation_id", "op-edit"}},
        {{"id", "inv-2"}, {"invoice_type", "SALE"}, {"operation_id", "op-edit"}, {"happened_at", "kept"}}};
    // Both of these rows belong to the same update operation, so any difference in the outcome
    // comes from their table.
    DbRows transactions{{{"id", "t"}, {"operation_id", "op-upd"}, {"happened_at", "kept"}}};
    DbRows drawer{{{"id", "d"}, {"operation_id", "op-upd"}, {"happened_at", "replaced"}}};
    LedgerEventTimes::apply(
        sources, {{"v2_invoices", &invoices}, {"v2_transactions", &transactions}, {"v2_treasuries", &drawer}});

    // The earliest creation audit (found by document id) has no indexed event of its own but is zoned: its index entry.
    EXPECT_EQ(invoices[0].value("happened_at").toString(), QStringLiteral("2024-04-01T09:00:00Z"));
    // A later edit without a creation audit gives no event at all.
    EXPECT_FALSE(invoices[1].contains("movement_context"));
    EXPECT_EQ(invoices[1].value("happened_at").toString(), QStringLiteral("kept"));
    // The transaction learns when the update happened but keeps its own happened_at, since an
    // update did not create it. The treasury row has its happened_at replaced by the same event.
    EXPECT_EQ(transactions[0].value("movement_event_at").toString(), QStringLiteral("2024-07-01T00:00:00.000Z"));
    EXPECT_EQ(transactions[0].value("happened_at").toString(), QStringLiteral("kept"));
    EXPECT_EQ(drawer[0].value("happened_at").toString(), QStringLiteral("2024-07-01T00:00:00.000Z"));
}

// A journal row's own time is replaced by the event time unless it has a client time, is a
// checkpoint or records an update. The checkpoint flag counts both as the number 1 and as the text
// true.
TEST(LedgerEventTimesTest, JournalRowsKeepClientAndCheckpointTimesAndCarryTheEventInTheirAfterRow) {
    const LedgerEventTimes::Sources sources{
        {}, {}, {ledgerOutbox("op-sale", "create_sale_invoice", {{"client_event_time", "2024-05-01T10:00:00Z"}})}};
    const QString event = QStringLiteral("2024-05-01T10:00:00.000Z");
    const struct {
        const char* name;
        QVariantMap row;
        QString happenedAt;
    } cases[] = {
        {"client time wins", {{"action", "insert"}, {"client_happened_at", "client"}}, "client"},
        {"checkpoint keeps its time", {{"action", "insert"}, {"is_checkpoint", 1}}, "own"},
        {"checkpoint flag as text", {{"action", "insert"}, {"is_checkpoint", "true"}}, "own"},
        {"an update of a created row keeps its time", {{"action", "update"}}, "own"},
        {"any other action takes the event time", {{"action", "insert"}}, event},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row has no after_row, only a before_row in JSON text. The result must decode that
        // text and use it as the base of after_row, which is why the id x is looked for there.
        QVariantMap row{{"operation_id", "op-sale"}, {"happened_at", "own"}, {"before_row", R"({"id":"x"})"}};
        row.insert(c.row);
        DbRows journal{row};
        LedgerJournalTimes::apply(sources, journal, {});
        EXPECT_EQ(journal[0].value("happened_at").toString(), c.happenedAt);
        const QVariantMap after = journal[0].value("after_row").toMap();
        EXPECT_EQ(after.value("id").toString(), QStringLiteral("x"));
        // The context carries the event time in every case, even where the row's own happened_at
        // stays client or own.
        EXPECT_EQ(after.value("movement_context").toMap().value("happened_at").toString(), event);
    }
}

// The outbox keeps payloads as JSON text, long ones with their lines: the
// event time and details must be those of the whole payload as the upload
// prepares it, however little of it the projection decodes.
TEST(LedgerEventTimesTest, AStoredOutboxPayloadGivesTheTimeAndDetailsOfTheWholePreparedPayload) {
    // Some payload times have no zone, such as 2024-05-01T09:00:00, so their meaning depends on
    // the local one. The test sets the zone instead of taking the machine's.
    ScopedTimeZone zone(kPlusThree);
    // No expected values are listed, because the full preparation supplies them. The broken
    // payloads matter as much as the good ones: the unclosed text shows S-1 before it ends, yet a
    // reader of selected keys must not report it if decoding the whole text gives nothing.
    const struct {
        const char* name;
        const char* action;
        // Held as UTF-8 bytes and converted when the row is built. One literal is split after \x01
        // because a hex escape takes all the hex digits that follow, so \x01b would become a
        // single character.
        const char* payload;
    } cases[] = {
        {"own stamp, details among lines and other keys", "create_sale_invoice",
         R"({"client_event_time":"2024-05-01T10:00:00+02:00","invoice_number":"S-1","total":30,)"
         R"("items":[{"product_id":"p1","created_at":"2024-05-01T10:00:00"}],"payment_method":null,"payType":"cash",)"
         R"("invoice":{"customer_name":"أحمد","timestamp":"2024-05-01T09:00:00"},"note":{"created_at":"2024-05-01T12:00:00"},)"
         R"("transfer_id":7,"client_timezone_offset_minutes":120})"},
        {"time of the invoice it creates, normalised", "create_sale_invoice",
         R"({"invoice":{"timestamp":"2024-05-01T09:00:00","supplierName":"مورد"},"job":{"customerName":"x"},"happened_at":"2024-06-01T00:00:00Z"})"},
        {"an edit keeps its payload's times out", "hide_invoice",
         R"({"happened_at":"2024-06-01T00:00:00Z","docId":"inv-1","title":" ","linked_operation_id":"op-0"})"},
        {"not an object", "create_sale_invoice", R"(["S-1"])"},
        {"the keys only nested, in lines", "create_sale_invoice",
         R"({"items":[{"client_event_time":"2024-05-01T10:00:00Z","invoice_number":"S-9","note":"x"}],"total":1.5})"},
        {"no key of the event at all", "create_sale_invoice", R"({"items":[],"total":-0.25,"paid":true,"x":null})"},
        {"a repeated key: the last stays", "create_sale_invoice",
         R"({"invoice_number":"S-1","client_event_time":"2024-05-01T10:00:00Z","invoice_number":"S-2",)"
         R"("client_event_time":"2024-05-03T10:00:00Z"})"},
        {"keys and values with escapes", "create_sale_invoice",
         R"({"client\u005fevent_time":"2024-05-01T10:00:00Z","note\"":"n","note":"a\"b\\c\u00e9\/","x\\":1,)"
         R"("title":"\ud83d\ude00 \t"})"},
        {"spaces around everything", "create_sale_invoice",
         " \r\n{ \"invoice_number\" : \"S-1\" ,\t\"items\" : [ 1 , { \"a\" : [ ] } ] , \"note\" : 5 } \n"},
        {"whole numbers, fractions and exponents", "create_sale_invoice",
         R"({"transfer_id":12345678901234567890,"note":0.1,"title":-7,"items":[1.5e3]})"},
        {"an exponent past a double in the lines", "create_sale_invoice",
         R"({"invoice_number":"S-1","items":[{"quantity":1e400}]})"},
        {"a fault in the lines", "create_sale_invoice", R"({"invoice_number":"S-1","items":[01]})"},
        {"text after the object", "create_sale_invoice", R"({"invoice_number":"S-1"} x)"},
        {"what Qt reads beyond strict JSON", "create_sale_invoice",
         "\xef\xbb\xbf{\"invoice_number\":\"S-1\",\"items\":[1.],\"note\":\"a\x01"
         "b\"}"},
        {"a lone surrogate escape", "create_sale_invoice", R"({"invoice_number":"\ud800","items":["\udc00"]})"},
        {"unclosed", "create_sale_invoice", R"({"invoice_number":"S-1","items":[)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap outbox = ledgerOutbox("op", c.action, {});
        outbox.insert("payload", QString::fromUtf8(c.payload));
        // The row has no time of its own and no audit or context is given, so whatever it receives
        // comes from the outbox payload.
        DbRows transactions{{{"id", "tx"}, {"operation_id", "op"}}};
        LedgerEventTimes::apply({{}, {}, {outbox}}, {{"v2_transactions", &transactions}});

        // The reference path decodes the entire payload and prepares it with the same action and
        // creation time. A change to the preparation thus moves the expectation along with it.
        const QVariantMap prepared =
            ClientOperationTime::prepare(MovementEventTime::ledgerMap(outbox.value("payload")), c.action,
                                         TimeText::parse(outbox.value("created_at").toString()));
        const QVariantMap context = transactions[0].value("movement_context").toMap();
        // If no context was written, toMap() gives an empty map and the left side is an invalid
        // value. That passes only when the prepared payload has no event time either.
        EXPECT_EQ(context.value("happened_at"), prepared.value("client_event_time"));
        EXPECT_EQ(context.value("details").toMap(), ClientOperationTime::contextDetails(prepared));
    }
}
