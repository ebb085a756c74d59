/*
 * Queues catalog changes on the device, uploads them in a flush and compares the server's rows
 * with what merging should leave, for categories in the local database as well. A test seeds the
 * rows that the change has to meet, queues its operations in the order they depend on one another,
 * and reads an operation's outcome by the id it was queued under. Names decide the merging of
 * categories and customers, while products are sent to a server that lacks some of their columns.
 */
#include "outbox_upload_fixture.h"

#include "local_db/tavlem_local_database.h"

using OutboxCatalogUploadTest = OutboxUploadTest;

TEST_F(OutboxCatalogUploadTest, ALocalCategoryMergesIntoTheServersCategoryOfTheSameName) {
    struct Case {
        const char* name;
        bool serverRowDeleted;
    };
    for (const Case& c : {Case{"active server category", false}, Case{"deleted server category", true}}) {
        SCOPED_TRACE(c.name);
        // Both rounds run in the same shop, so each takes a new name; otherwise the second would
        // also match the category left by the first.
        const QString name = QStringLiteral("إكسسوارات %1").arg(newId().left(6));
        const QString serverId = newId();
        server("INSERT INTO v2_categories (id, shop_id, firebase_doc_id, name, is_deleted) VALUES ($1, $2, $1, $3, $4)",
               {serverId, shopId, name, c.serverRowDeleted});
        const QString localId = newId();
        TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
        // The device's own row, under an id the server has never seen. The upload has to move it
        // to the server's id, which the two local counts below check from both sides.
        db.execute("INSERT INTO v2_categories (id, shop_id, firebase_doc_id, name) VALUES (?, ?, ?, ?)",
                   {localId, shopId, localId, name});
        queue("upsert_category", "v2_categories", newId(),
              {{"docId", localId}, {"category", QVariantMap{{"name", name}, {"documentId", localId}}}});
        const QString audit = newId();
        // Queued while the category still has its local id. The entry has to arrive with the
        // server's id instead, or it would point to a category that the server does not hold.
        queue("upsert_audit_log", "v2_audit_logs", newId(),
              {{"docId", audit},
               {"audit", QVariantMap{{"entity", "v2_categories"}, {"entity_id", localId}, {"action", "create"}}}});
        flush();

        // The count takes in deleted rows too, so a new active row made beside the deleted one
        // would also fail here.
        EXPECT_EQ(serverValue("SELECT count(*) FROM v2_categories WHERE shop_id = $1 AND name = $2", {shopId, name}),
                  "1");
        // In the second round this row started out deleted, so false means that the upload brought
        // it back.
        EXPECT_EQ(serverValue("SELECT is_deleted FROM v2_categories WHERE id = $1", {serverId}), "f");
        EXPECT_EQ(
            db.selectOne("SELECT count(*) AS n FROM v2_categories WHERE id = ?", {serverId}).value("n").toLongLong(),
            1);
        EXPECT_EQ(
            db.selectOne("SELECT count(*) AS n FROM v2_categories WHERE id = ?", {localId}).value("n").toLongLong(), 0);
        EXPECT_EQ(serverValue("SELECT entity_id FROM v2_audit_logs WHERE id = $1", {audit}), serverId);
    }
}

TEST_F(OutboxCatalogUploadTest, CustomersConvergeOnOneServerRowByName) {
    const QString existing = newId();
    server(
        "INSERT INTO v2_customers (id, shop_id, firebase_doc_id, name, phone, address) "
        "VALUES ($1, $2, $1, 'منى', '0100', 'القاهرة')",
        {existing, shopId});
    // The new document id matches nothing; the name does, once its spaces are trimmed. The empty
    // phone must not wipe 0100 and the address that was not sent must stay, while the note, new to
    // the server's row, is written.
    queue("upsert_customer", "v2_customers", newId(),
          {{"docId", newId()}, {"customer", QVariantMap{{"name", " منى "}, {"phone", ""}, {"note", "جديد"}}}});
    const QString other = newId();
    queue("upsert_customer", "v2_customers", newId(),
          {{"docId", other}, {"customer", QVariantMap{{"name", "سعيد"}, {"phone", "0111"}}}});
    flush();

    const auto rows =
        server("SELECT id, name, phone, address, note FROM v2_customers WHERE shop_id = $1 ORDER BY name", {shopId});
    ASSERT_EQ(rows.size(), 2);
    // Ordered by name, سعيد comes before منى, so the first row is the customer just created and
    // keeps the id sent by the device.
    EXPECT_EQ(rows[0].value("id").toString(), other);
    EXPECT_EQ(rows[1].value("id").toString(), existing);
    EXPECT_EQ(rows[1].value("phone").toString(), "0100");
    EXPECT_EQ(rows[1].value("address").toString(), QStringLiteral("القاهرة"));
    EXPECT_EQ(rows[1].value("note").toString(), QStringLiteral("جديد"));

    // A permanent deletion hides the row with a new change time, so that devices
    // reading by cursor learn of it; an old upload cannot bring it back.
    const QString before = serverValue("SELECT server_updated_at FROM v2_customers WHERE id = $1", {other});
    const QString remove = newId();
    queue("delete_customer", "v2_customers", remove, {{"docId", other}});
    flush();
    EXPECT_EQ(status(remove), "applied");
    EXPECT_EQ(serverValue("SELECT is_deleted FROM v2_customers WHERE id = $1", {other}), "t");
    EXPECT_NE(serverValue("SELECT server_updated_at FROM v2_customers WHERE id = $1", {other}), before);
    // The hidden row carries the operation id of the deletion, not that of the upload that created
    // it.
    EXPECT_EQ(serverValue("SELECT operation_id FROM v2_customers WHERE id = $1", {other}), remove);
    const QString stale = newId();
    queue("upsert_customer", "v2_customers", stale, {{"docId", other}, {"customer", QVariantMap{{"name", "سعيد 2"}}}});
    flush();
    // The old upload has to end as failed. Applied would tell the device that its change had
    // reached the server when the row is still hidden.
    EXPECT_EQ(status(stale), "failed");
    EXPECT_EQ(serverValue("SELECT is_deleted FROM v2_customers WHERE id = $1", {other}), "t");
}

// A server from before product classifications and groups takes products
// without those columns, both as new rows and as shared-product updates.
TEST_F(OutboxCatalogUploadTest, AServerWithoutClassificationsTakesProductsWithoutThem) {
    // Renaming the columns would leave this function in place, so it is dropped separately;
    // otherwise the server would still offer a procedure that goes with the newer columns.
    server("DROP FUNCTION v2_upsert_product_resolving_barcode");
    server("ALTER TABLE v2_products RENAME COLUMN classification_name TO classification_name_gone");
    server("ALTER TABLE v2_products RENAME COLUMN group_name TO group_name_gone");
    const QString product = newId();
    // The device still sends the classification and the group. They have to be left out on the
    // way, not cause the whole product to be refused.
    queue("upsert_product", "v2_products", newId(),
          {{"docId", product},
           {"product", QVariantMap{{"name", "شاحن"},
                                   {"categoryName", "إكسسوارات"},
                                   {"classificationName", "أصلي"},
                                   {"groupName", "سريع"},
                                   {"priceSell", 150},
                                   {"count", 4}}}});
    // Queued before the insert has been sent, so the single flush must apply the two in order: the
    // update needs a row to change.
    const QString update = newId();
    queue("update_shared_product", "v2_products", update,
          {{"docId", product},
           {"product", QVariantMap{{"name", "شاحن سريع"},
                                   {"categoryName", "إكسسوارات"},
                                   {"classificationName", "أصلي"},
                                   {"priceSell", 175}}}});
    flush();

    EXPECT_EQ(status(update), "applied");
    const auto rows = server("SELECT name, price_sell, count FROM v2_products WHERE id = $1", {product});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("name").toString(), QStringLiteral("شاحن سريع"));
    EXPECT_EQ(rows[0].value("price_sell").toDouble(), 175);
    // The update carries no count, so the 4 from the insert must still be there.
    EXPECT_EQ(rows[0].value("count").toDouble(), 4);
}
