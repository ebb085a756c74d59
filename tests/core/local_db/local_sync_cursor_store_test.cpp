/*
 * Checks that a sync cursor is stored trimmed, in one row per shop and table that later saves
 * update, and that local rows are looked up per shop. Both tests go through the store's single
 * instance and read or write the same local database directly to see what it did.
 */
#include "local_db/local_sync_cursor_store.h"
#include "errors/tavlem_error.h"
#include "local_db/tavlem_local_database.h"
#include "support/temp_app_dir.h"

class LocalSyncCursorStoreTest : public TempAppDirTest {};

TEST_F(LocalSyncCursorStoreTest, CursorsRoundTripPerShopAndTarget) {
    auto& store = LocalSyncCursorStore::instance();
    EXPECT_TRUE(store.getCursor("s1", "transactions").isNull());

    store.saveCursor("  2025-01-01T00:00:00.000Z  ", "s1", "transactions");
    EXPECT_EQ(store.getCursor("s1", "transactions"), "2025-01-01T00:00:00.000Z");
    EXPECT_TRUE(store.getCursor("s2", "transactions").isNull());

    auto& db = TavlemLocalDatabase::instance().database();
    // Marks the stored row, so a save that stamped created_at afresh would show up below.
    db.execute("UPDATE local_table_sync_state SET created_at = 'first'");
    store.saveCursor("2025-02-01T00:00:00.000Z", "s1", "transactions");
    // A blank cursor is ignored: the February value has to survive it.
    store.saveCursor("   ", "s1", "transactions");
    const DbRows rows = db.select("SELECT * FROM local_table_sync_state");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["created_at"].toString(), "first");
    EXPECT_EQ(rows[0]["last_cursor"].toString(), "2025-02-01T00:00:00.000Z");
    EXPECT_TRUE(rows[0]["last_success_at"].toString().endsWith('Z'));
}

TEST_F(LocalSyncCursorStoreTest, HasLocalRowsCountsDeletedRowsOfTheShopOnly) {
    auto& store = LocalSyncCursorStore::instance();
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    EXPECT_FALSE(store.hasLocalRows("s1", "v2_customers"));
    db.execute("INSERT INTO v2_customers (id, shop_id, name, is_deleted) VALUES ('c1', 's1', 'n', 1)");
    EXPECT_TRUE(store.hasLocalRows("s1", "v2_customers"));
    EXPECT_FALSE(store.hasLocalRows("s2", "v2_customers"));
    // An unknown table raises an error instead of reading as no rows.
    EXPECT_THROW(store.hasLocalRows("s1", "no_such\" table"), DatabaseError);
}
