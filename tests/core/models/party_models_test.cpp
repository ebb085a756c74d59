/*
 * Checks how transactions, wallets, POS machines and customers pass to and from their map form.
 * TransactionModel is taken both ways: a map with mixed key styles is read, written out and read
 * again, and the two models must agree. The other three are only written, which fixes their keys,
 * defaults and nulls. Time is the delicate part, because a transaction is held in local time but
 * written in UTC, so that test sets the zone first.
 */
#include "../utils/local_zone.h"
#include "errors/tavlem_error.h"
#include "models/customer_model.h"
#include "models/pos_machine_model.h"
#include "models/transaction_model.h"
#include "models/wallet_model.h"

#include <gtest/gtest.h>

namespace {

// Arabic text written as UTF-8 and read as Windows-1252: "آجل" garbled.
QString garbledDeferred() { return QString::fromUtf16(u"\u00D8\u00A2\u00D8\u00AC\u00D9\u201E"); }

} // namespace

TEST(TransactionModel, FromMapRepairsAndFallsBack) {
    // Must come before fromMap: the expected 12:00 is 09:00 UTC moved by three hours, and would
    // differ in another zone.
    ScopedTimeZone zone(kPlusThree);
    const TransactionModel t = TransactionModel::fromMap({{"transaction_type", garbledDeferred()},
                                                          {"name", "  "},
                                                          {"amount", 150},
                                                          {"debt_type", "عليه"},
                                                          {"created_at", "2026-02-01T09:00:00Z"},
                                                          {"is_archived", 1},
                                                          {"invoice_id", "inv"}},
                                                         "fallback");
    // The map has no id, so the second argument is used; further down, the id 7 in the map wins
    // over "x" and becomes text.
    EXPECT_EQ(t.id, "fallback");
    EXPECT_EQ(t.type, QStringLiteral("آجل"));
    EXPECT_FALSE(t.name);
    EXPECT_DOUBLE_EQ(t.amount, 150);
    EXPECT_EQ(t.debtType, QStringLiteral("عليه"));
    ASSERT_TRUE(t.timestamp);
    EXPECT_EQ(t.timestamp->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(t.timestamp->time(), QTime(12, 0));
    EXPECT_TRUE(t.isArchived);
    EXPECT_EQ(t.invoiceId, QString("inv"));

    const QVariantMap map = t.toMap();
    // The time was read from created_at but is written under timestamp, back in UTC and with
    // milliseconds.
    EXPECT_EQ(map["timestamp"].toString(), "2026-02-01T09:00:00.000Z");
    const TransactionModel back = TransactionModel::fromMap(map, "");
    // The empty argument shows that the id travels inside the map, unlike the wallet's documentId.
    EXPECT_EQ(back.id, "fallback");
    EXPECT_EQ(back.type, t.type);
    EXPECT_EQ(back.timestamp, t.timestamp);
    EXPECT_EQ(back.isArchived, true);
    EXPECT_EQ(back.invoiceId, t.invoiceId);

    EXPECT_TRUE(TransactionModel::fromMap({{"isArchived", "true"}}, "").isArchived);
    EXPECT_FALSE(TransactionModel::fromMap({{"isArchived", "yes"}}, "").isArchived);
    EXPECT_EQ(TransactionModel::fromMap({{"id", 7}}, "x").id, "7");
    // Amounts are read strictly here: the text "10" throws instead of being converted.
    EXPECT_THROW(TransactionModel::fromMap({{"amount", "10"}}, ""), InvalidArgumentError);
}

TEST(PartyModels, MapForms) {
    WalletModel wallet;
    wallet.documentId = "w1";
    wallet.name = "فودافون";
    const QVariantMap w = wallet.toMap();
    // These limits were not set above, so they are the defaults of a new WalletModel.
    EXPECT_DOUBLE_EQ(w["maxDailyLimit"].toDouble(), 60000);
    EXPECT_DOUBLE_EQ(w["maxMonthlyLimit"].toDouble(), 200000);
    EXPECT_TRUE(w["lastUpdateDay"].isNull());
    EXPECT_TRUE(w["lastUpdateMonth"].isNull());
    EXPECT_FALSE(w.contains("documentId"));

    const POSMachineModel machine{"m1", "shop", "فوري", 12.5};
    // Comparing whole maps also proves that "m1" is left out and that no other key is written.
    EXPECT_EQ(machine.toMap(), (QVariantMap{{"userId", "shop"}, {"name", "فوري"}, {"balance", 12.5}}));

    CustomerModel customer{"c1", "shop", "علي", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_TRUE(customer.toMap()["createdAt"].isNull());
    customer.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(customer.toMap()["createdAt"].toString(), "2026-01-02T03:04:05.000Z");
    // A local time is written as it stands, without a Z and without conversion, so this check
    // needs no fixed zone.
    customer.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    EXPECT_EQ(customer.toMap()["createdAt"].toString(), "2026-01-02T03:04:05.000");
}
