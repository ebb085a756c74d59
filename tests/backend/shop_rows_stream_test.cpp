/*
 * Checks that a live list of a shop's installments follows inserts, updates and deletes in the
 * database, stays sorted newest first and holds no other shop's rows. Two streams run side by side
 * for a user who works in both shops. Emissions records each list a stream sends, and the test
 * changes rows through SQL and waits until the latest list reads as expected.
 */
#include "client_stand_in.h"
#include "services/supabase_realtime_service.h"
#include "services/supabase_session_service.h"

#include "support/await_task.h"

#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;

// Every list a stream emitted, and a wait for the one a test expects.
class Emissions : public QObject {
public:
    // Connect right after creating the stream, since lists sent before this point are not
    // recorded. Passing this as the context ends the connection when either object is destroyed.
    explicit Emissions(ShopRowsStream* stream) {
        connect(stream, &ShopRowsStream::rowsChanged, this,
                [this](const QList<QVariantMap>& rows) { m_lists.append(rows); });
    }
    // Ids and customer names of the latest list, e.g. "a2:سعيد,a1:هدى".
    QString latest() const {
        // The marker tells a stream that has sent nothing apart from one that sent an empty list,
        // which reads as an empty string.
        if (m_lists.isEmpty()) return u"<none>"_s;
        QStringList parts;
        for (const QVariantMap& row : m_lists.last())
            parts.append(row.value(u"id"_s).toString() + u':' + row.value(u"customer_name"_s).toString());
        return parts.join(u',');
    }
    // Intermediate lists may differ; the wait succeeds as soon as the latest one matches and gives
    // up after 10 seconds.
    bool waitFor(const QString& expected) {
        return waitUntil([&] { return latest() == expected; }, 10000);
    }
    // Whether any list ever held a row whose shop is not `shopId`.
    bool sawOtherShopThan(const QString& shopId) const {
        // Searches the whole history, so a foreign row that appeared briefly and vanished again is
        // still found.
        for (const auto& list : m_lists)
            for (const QVariantMap& row : list)
                if (row.value(u"shop_id"_s).toString() != shopId) return true;
        return false;
    }

private:
    QList<QList<QVariantMap>> m_lists;
};

using ShopRowsStreamTest = ClientStandInTest;

TEST_F(ShopRowsStreamTest, EachStreamFollowsItsOwnShopsInstallmentsNewestFirst) {
    const QString shopA = awaitTask(SupabaseSessionService::instance().getSavedShopId());
    ASSERT_FALSE(shopA.isEmpty());
    const QString userId = client().auth().currentUser()->id;
    // The same user also works in shop B, so only the stream's own filter keeps B's rows out of A's list.
    backend.sql(u"INSERT INTO v2_shops (id, owner_id, shop_name) VALUES ('shop-b', gen_random_uuid()::text, 'ب')"_s);
    backend.sql(
        u"INSERT INTO v2_shop_members (shop_id, user_id, is_active, role) VALUES ('shop-b', $1, true, 'manager')"_s,
        {userId});
    // The age is subtracted from the database clock, so creation order can differ from insertion
    // order.
    const auto insert = [this](const QString& id, const QString& shop, const QString& name, const QString& age) {
        backend.sql(
            u"INSERT INTO v2_installments (id, shop_id, customer_name, created_at) VALUES ($1, $2, $3, now() - $4::interval)"_s,
            {id, shop, name, age});
    };
    insert(u"a1"_s, shopA, u"هدى"_s, u"2 days"_s);
    insert(u"b1"_s, u"shop-b"_s, u"كريم"_s, u"1 day"_s);

    SupabaseRealtimeService service;
    std::unique_ptr<ShopRowsStream> streamA(service.watchShopRows(shopA));
    std::unique_ptr<ShopRowsStream> streamB(service.watchShopRows(u"shop-b"_s));
    Emissions a(streamA.get());
    Emissions b(streamB.get());
    // Waiting for the first list here means the later rows must arrive as live changes.
    ASSERT_TRUE(a.waitFor(u"a1:هدى"_s)) << a.latest().toStdString();
    ASSERT_TRUE(b.waitFor(u"b1:كريم"_s)) << b.latest().toStdString();

    insert(u"a2"_s, shopA, u"سعيد"_s, u"1 hour"_s);
    // Inserted last but 30 days old, so a0 must land at the end, after a2 (1 hour) and a1 (2
    // days).
    insert(u"a0"_s, shopA, u"قديم"_s, u"30 days"_s);
    EXPECT_TRUE(a.waitFor(u"a2:سعيد,a1:هدى,a0:قديم"_s)) << a.latest().toStdString();
    insert(u"b2"_s, u"shop-b"_s, u"ليلى"_s, u"1 minute"_s);
    EXPECT_TRUE(b.waitFor(u"b2:ليلى,b1:كريم"_s)) << b.latest().toStdString();

    backend.sql(u"UPDATE v2_installments SET customer_name = 'هدى علي' WHERE id = 'a1'"_s);
    EXPECT_TRUE(a.waitFor(u"a2:سعيد,a1:هدى علي,a0:قديم"_s)) << a.latest().toStdString();
    backend.sql(u"UPDATE v2_installments SET customer_name = 'كريم سامي' WHERE id = 'b1'"_s);
    EXPECT_TRUE(b.waitFor(u"b2:ليلى,b1:كريم سامي"_s)) << b.latest().toStdString();

    // One statement deletes a row in each shop, and each stream must drop its own.
    backend.sql(u"DELETE FROM v2_installments WHERE id IN ('a2', 'b2')"_s);
    EXPECT_TRUE(a.waitFor(u"a1:هدى علي,a0:قديم"_s)) << a.latest().toStdString();
    EXPECT_TRUE(b.waitFor(u"b1:كريم سامي"_s)) << b.latest().toStdString();

    EXPECT_FALSE(a.sawOtherShopThan(shopA));
    EXPECT_FALSE(b.sawOtherShopThan(u"shop-b"_s));

    // An ended stream leaves its channel.
    const qsizetype channels = client().realtime().channels().size();
    streamB.reset();
    EXPECT_EQ(client().realtime().channels().size(), channels - 1);
}

} // namespace
