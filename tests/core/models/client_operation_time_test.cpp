/*
 * Pins how ClientOperationTime::prepare stamps an operation payload with its event time, and what
 * contextDetails lifts out of a payload. prepare picks one time from several sources, writes it to
 * client_event_time in UTC with a version and zone offset, and rewrites local times nested in the
 * payload. Both tests of prepare hold a ScopedTimeZone three hours ahead of UTC, which has to be
 * in place before prepare runs, because times without a zone are read in the process's zone.
 */
#include "models/client_operation_time.h"

#include "core/utils/local_zone.h"
#include "utils/time_text.h"

#include <gtest/gtest.h>

namespace {

// The optional is dereferenced unchecked, so pass only literals that TimeText::parse accepts.
QDateTime utc(const char* text) { return *TimeText::parse(QString::fromLatin1(text)); }

} // namespace

// The order is client_event_time in the payload, then the eventTime argument, then a time inside
// the payload for certain actions, then the fallback. An unparsable explicit time ("soon") is
// passed over, but an empty transaction timestamp ends the payload search: the invoice time beside
// it is not tried and the fallback wins.
TEST(ClientOperationTime, EventTimeSourcesInOrder) {
    ScopedTimeZone zone(kPlusThree);
    // Each source has a date of its own, so the expected string shows which one won: 1 March is
    // the argument, 2 March the fallback.
    const QDateTime event = utc("2026-03-01T10:00:00Z");
    const QDateTime fallback = utc("2026-03-02T10:00:00Z");
    // Has no zone, so it counts as local time: 12:00 at three hours ahead becomes 09:00Z.
    const QVariantMap invoiceAtNoon{{"timestamp", "2026-05-10T12:00:00.000"}};
    const struct {
        const char* name;
        QVariantMap payload;
        QString action;
        std::optional<QDateTime> eventTime;
        QString expected;
    } cases[] = {
        {"explicit wins",
         {{"client_event_time", "2026-01-01T05:00:00+02:00"}, {"happened_at", "2026-04-01T00:00:00Z"}},
         "create_sale_invoice",
         event,
         "2026-01-01T03:00:00.000Z"},
        {"payload time ignored for upserts",
         {{"happened_at", "2026-04-01T00:00:00Z"}},
         "upsert_product",
         std::nullopt,
         "2026-03-02T10:00:00.000Z"},
        {"event time before payload",
         {{"happened_at", "2026-04-01T00:00:00Z"}},
         "create_expense_invoice",
         event,
         "2026-03-01T10:00:00.000Z"},
        {"local invoice time to UTC",
         {{"invoice", invoiceAtNoon}},
         "create_sale_invoice",
         std::nullopt,
         "2026-05-10T09:00:00.000Z"},
        {"treasury uses created_at",
         {{"created_at", "2026-06-01T00:30:00Z"}},
         "upsert_treasury",
         std::nullopt,
         "2026-06-01T00:30:00.000Z"},
        {"empty transaction time stops the search",
         {{"transaction", QVariantMap{{"timestamp", ""}}}, {"invoice", invoiceAtNoon}},
         "create_transaction",
         std::nullopt,
         "2026-03-02T10:00:00.000Z"},
        {"unparsable explicit time falls through",
         {{"client_event_time", "soon"}},
         "x",
         event,
         "2026-03-01T10:00:00.000Z"},
    };
    for (const auto& c : cases) {
        const QVariantMap out = ClientOperationTime::prepare(c.payload, c.action, fallback, c.eventTime);
        EXPECT_EQ(out.value("client_event_time").toString(), c.expected) << c.name;
        EXPECT_EQ(out.value("client_time_version").toInt(), 1) << c.name;
        // The offset describes the device's zone, not the chosen time: it stays 180 even where the
        // explicit time carries +02:00.
        EXPECT_EQ(out.value("client_timezone_offset_minutes").toInt(), 180) << c.name;
    }
}

// A value is rewritten only if its key is a time key and it holds both date and time. The
// date-only updated_at and the full time under note each fail one of these conditions and stay as
// they are.
TEST(ClientOperationTime, NormalisesOnlyTimeKeysHoldingFullTimes) {
    ScopedTimeZone zone(kPlusThree);
    const QVariantMap payload{
        {"created_at", "2026-05-10T12:00:00"},
        {"updated_at", "2026-05-10"},
        {"note", "2026-05-10T12:00:00"},
        {"client_timezone_offset_minutes", 0},
        {"invoice", QVariantMap{{"timestamp", "2026-05-10 12:00:00.250"}, {"total", 5}}},
        {"items",
         QVariantList{QVariantMap{{"createdAt", "2026-05-10T12:00:00+03:00"}}, QString("2026-05-10T12:00:00")}},
    };
    const QVariantMap out =
        ClientOperationTime::prepare(payload, "upsert_product", std::nullopt, utc("2026-05-10T09:00:00Z"));
    EXPECT_EQ(out["created_at"].toString(), "2026-05-10T09:00:00.000Z");
    EXPECT_EQ(out["updated_at"].toString(), "2026-05-10");
    EXPECT_EQ(out["note"].toString(), "2026-05-10T12:00:00");
    // An offset already in the payload is kept, even 0, instead of being replaced by the zone's
    // 180.
    EXPECT_EQ(out["client_timezone_offset_minutes"].toInt(), 0);
    // Nested maps are reached too; a space in place of the T is accepted and the milliseconds
    // survive.
    EXPECT_EQ(out["invoice"].toMap()["timestamp"].toString(), "2026-05-10T09:00:00.250Z");
    EXPECT_EQ(out["invoice"].toMap()["total"].toInt(), 5);
    const QVariantList items = out["items"].toList();
    EXPECT_EQ(items[0].toMap()["createdAt"].toString(), "2026-05-10T09:00:00.000Z");
    // A bare string in a list has no key to mark it as a time, so it stays local.
    EXPECT_EQ(items[1].toString(), "2026-05-10T12:00:00");
}

TEST(ClientOperationTime, ContextDetailsTakeFirstPresentAndDropBlanks) {
    const QVariantMap payload{
        {"invoice_number", ""},
        {"invoice", QVariantMap{{"invoiceId", "S-9"}, {"customerName", "أحمد"}, {"paymentMethod", "cash"}}},
        {"transaction", QVariantMap{{"invoiceId", "inv-1"}}},
        {"job_id", "job-7"},
        {"note", "   "},
        {"title", "مصروف"},
        {"transfer_id", 42},
    };
    // The transaction's invoiceId "inv-1" is taken before the invoice's "S-9", job_id comes out as
    // entity_id, and the blank invoice_number and note vanish. Comparing whole maps also catches
    // extra keys, and 42 has to stay a number.
    const QVariantMap expected{
        {"invoice_id", "inv-1"},    {"entity_id", "job-7"}, {"person", "أحمد"},
        {"payment_method", "cash"}, {"title", "مصروف"},     {"transfer_id", 42},
    };
    EXPECT_EQ(ClientOperationTime::contextDetails(payload), expected);
}
