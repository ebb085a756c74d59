/*
 * Checks how a cash audit turns counted amounts into totals, a note, an invoice and an outbox
 * payload. Tests build a CashAuditRecord from a drawer count, a list of machines and a list of
 * wallets, with the counted parts given as typed text. The note carries the full breakdown as JSON
 * after a marker, so the tests compare it whole or parse it back. The payload is built from the
 * invoice that the same record made.
 */
#include "models/cash_audit_record.h"
#include "errors/tavlem_error.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <limits>

namespace {

// The drawer's first two fields stay empty: its JSON entry has no id or name, unlike those of
// machines and wallets.
CashAuditCount drawer(double system, QStringList parts) { return {{}, {}, system, std::move(parts)}; }

// Skips any user text and the marker itself, so the note must contain the marker and end with the
// JSON.
QJsonObject detailsOf(const QString& note) {
    const int at = note.indexOf(CashAuditRecord::kDetailsMarker);
    return QJsonDocument::fromJson(note.mid(at + CashAuditRecord::kDetailsMarker.size()).toUtf8()).object();
}

} // namespace

TEST(CashAuditRecordTest, DrawerShortOfFiftyMakesTheAuditInvoice) {
    // Blank and zero parts are dropped: 400 + 50 = 450 counted, and 450 - 500 = -50.
    const CashAuditRecord record(drawer(500, {"400", "", "50", "0"}), {}, {});
    const QDateTime savedAt(QDate(2026, 12, 14), QTime(15, 0), Qt::LocalTime);
    const InvoiceModel invoice = record.invoice("A-7", "shop-1", "   ", savedAt);
    EXPECT_EQ(invoice.id, "A-7");
    EXPECT_EQ(invoice.invoiceType, "CASH_AUDIT");
    EXPECT_EQ(invoice.customerName, QStringLiteral("تقرير جرد"));
    // The total holds the signed difference, paid the counted sum and debt the expected sum.
    EXPECT_DOUBLE_EQ(invoice.totalAmount, -50);
    EXPECT_DOUBLE_EQ(invoice.paidAmount, 450);
    EXPECT_DOUBLE_EQ(invoice.debtAmount, 500);
    EXPECT_FALSE(invoice.partialPayment);
    ASSERT_EQ(invoice.items.size(), 1);
    EXPECT_DOUBLE_EQ(invoice.items[0].product.priceSell, -50);
    EXPECT_EQ(invoice.items[0].product.categoryName, QStringLiteral("جرد"));
    // A note of spaces is no note: the marker comes first, with no line break before it.
    EXPECT_EQ(*invoice.note,
              "__CASH_AUDIT_DETAILS__{\"cashier\":{\"system\":500,\"actual\":450,\"difference\":-50,"
              "\"parts\":[400,50]},\"machines\":[],\"wallets\":[]}");

    const QVariantMap payload = record.outboxPayload(invoice, "doc-1");
    EXPECT_EQ(payload["invoice_number"], "A-7");
    EXPECT_EQ(payload["invoice_doc_id"], "doc-1");
    const QVariantMap item = payload["items"].toList().value(0).toMap();
    EXPECT_EQ(item["subtotal"].toDouble(), -50);
    EXPECT_EQ(item["product_name"], QStringLiteral("تقرير جرد الدرج والمكن والمحافظ"));
    EXPECT_EQ(payload["invoice"].toMap()["invoice_type"], "CASH_AUDIT");
}

TEST(CashAuditRecordTest, MachinesAndWalletsCountInOrderWithTheUserNoteFirst) {
    // Arabic digits and a decimal comma are accepted, so m2 counts 50 + 2.5 = 52.5. Actual is 100
    // + 0 + 52.5 + 990 = 1142.5.
    const CashAuditRecord record(drawer(100, {"100"}),
                                 {{"m1", "فوري", 300, {"", "0"}}, {"m2", "أمان", 50, {"٥٠", "2,5"}}},
                                 {{"w1", "فودافون كاش", 1000, {"990"}}});
    EXPECT_DOUBLE_EQ(record.expectedTotal(), 1450);
    EXPECT_DOUBLE_EQ(record.actualTotal(), 1142.5);
    EXPECT_DOUBLE_EQ(record.finalDifference(), -307.5);
    // Outer spaces are trimmed, while the inner line break stays.
    const QString note = record.note("  عد مساءً\nمع المدير ");
    EXPECT_TRUE(note.startsWith(QStringLiteral("عد مساءً\nمع المدير\n__CASH_AUDIT_DETAILS__")));
    const QJsonObject details = detailsOf(note);
    const auto machines = details["machines"].toArray();
    ASSERT_EQ(machines.size(), 2);
    // A machine with nothing counted is still listed, with actual 0 and no parts.
    EXPECT_EQ(machines[0].toObject()["actual"].toDouble(), 0);
    EXPECT_TRUE(machines[0].toObject()["parts"].toArray().isEmpty());
    EXPECT_EQ(machines[1].toObject()["name"].toString(), QStringLiteral("أمان"));
    EXPECT_EQ(machines[1].toObject()["difference"].toDouble(), 2.5);
    EXPECT_EQ(details["wallets"].toArray()[0].toObject()["id"].toString(), "w1");
}

TEST(CashAuditRecordTest, AnAmountTooLargeForANumberIsRefused) {
    // JSON has no infinity; the part is valid, so the system amount alone causes the refusal.
    const CashAuditRecord record(drawer(std::numeric_limits<double>::infinity(), {"1"}), {}, {});
    EXPECT_THROW(record.detailsDocument(), InvalidArgumentError);
}
