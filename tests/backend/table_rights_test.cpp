// Every table's client writes, by every kind of caller: a write goes through exactly
// where the caller's rights allow it, and a refused write leaves the rows as they were.
#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <libpq-fe.h>
#include <QJsonObject>

namespace {

// One table: how a row of the shop is made (SQL), a new row and a change as a client
// sends them, and which callers may insert, update and delete: O the owner, M a
// manager, C a cashier holding only "sale.create", N a member without rights, B a
// member who may only edit machines' and wallets' balances. The
// owner of another shop may never write. In the texts {shop}, {owner} and {id} stand
// for the shop, its owner's user id and the row's id.
struct TableRights {
    // Goes into the REST path of each request and into the FROM clause of rowsOf() as it stands,
    // so it must be a plain table name that needs no quoting.
    const char* table;
    // Run through RightsDatabase before each update and each delete, but not before an insert. It
    // must leave a row that `target` finds, and {id} must fill any unique column, since the same
    // table is seeded again for the next caller.
    const char* seed;
    // The JSON body of the POST. Its row must fall inside `scope`, otherwise an accepted insert
    // would leave the fingerprint as it was and fail the test.
    const char* insert;
    // The JSON body of the PATCH. Where some caller may update, it has to differ from the seeded
    // values, because an accepted change is proved by a different fingerprint: a machine is seeded
    // with balance 100 and patched to 0.
    const char* change;
    // Each list is searched for the caller's letter, so the order of the letters is free and an
    // empty text means that all six callers are refused. 'S' stands in none of the lists.
    const char* inserters;
    const char* updaters;
    const char* deleters;
    // Tables whose seed sets no id name the row by another key, such as product_key or source_id.
    // The settings of the printers are found by the shop alone.
    const char* target = "id=eq.{id}";        // how a change or removal names the row
    // A condition of "true" takes in the whole table, for rows that belong to no shop. v2_shops
    // goes by owner instead, so that a newly made shop of the same owner counts as a change.
    const char* scope = "shop_id = '{shop}'"; // the rows a refusal must leave as they were
};

// The fields are filled by position, and the last two may be left out. Some seeds have a reason
// for their form: the one of v2_shops copies the members of the first shop, so the manager and the
// others hold the same roles in the new one; v2_shop_settings conflicts on shop_id, so its seed
// moves the existing row to the new id; v2_movement_journal_epoch makes no row at all and aims at
// id 1.
const QList<TableRights> kTables{
    {"v2_shops",
     "WITH s AS (INSERT INTO v2_shops (id, owner_id) VALUES ('{id}', '{owner}') RETURNING id) "
     "INSERT INTO v2_shop_members (shop_id, user_id, role, p_home, permissions) "
     "SELECT s.id, m.user_id, m.role, m.p_home, m.permissions FROM s, v2_shop_members m WHERE m.shop_id = '{shop}'",
     R"({"id":"{id}","owner_id":"{owner}"})", R"({"shop_name":"x"})", "O", "OM", "O", "id=eq.{id}",
     "owner_id = '{owner}'"},
    {"v2_shop_members",
     "INSERT INTO v2_shop_members (id, shop_id, email) VALUES ('{id}', '{shop}', '{id}@example.com')",
     R"({"id":"{id}","shop_id":"{shop}","email":"{id}@example.com","role":"cashier"})", R"({"display_name":"x"})", "O",
     "O", "O"},
    {"v2_shared_device_accounts",
     "INSERT INTO v2_shared_device_accounts (id, shop_id, display_name, username, username_normalized, password_salt, "
     "password_hash) VALUES ('{id}', '{shop}', 'd', '{id}', '{id}', '', '')",
     R"({"id":"{id}","shop_id":"{shop}","display_name":"d","username":"{id}","username_normalized":"{id}",)"
     R"("password_salt":"s","password_hash":"h"})",
     R"({"display_name":"x"})", "O", "O", "O"},
    {"v2_devices", "INSERT INTO v2_devices (id, shop_id, device_id) VALUES ('{id}', '{shop}', '{id}')",
     R"({"id":"{id}","shop_id":"{shop}","device_id":"{id}"})", R"({"device_name":"x"})", "OMCNB", "OMCNB", "OM"},
    {"v2_shop_settings",
     "INSERT INTO v2_shop_settings (id, shop_id) VALUES ('{id}', '{shop}') ON CONFLICT (shop_id) DO UPDATE SET id = EXCLUDED.id",
     R"({"id":"{id}","shop_id":"{shop}"})", R"({"settings":{"x":1}})", "", "", ""},
    {"v2_app_updates", "INSERT INTO v2_app_updates (id) VALUES ('{id}')", R"({"id":"{id}"})", R"({"title":"x"})", "",
     "", "", "id=eq.{id}", "true"},
    {"v2_categories", "INSERT INTO v2_categories (id, shop_id, name) VALUES ('{id}', '{shop}', '{id}')",
     R"({"id":"{id}","shop_id":"{shop}","name":"{id}"})", R"({"name":"x{id}"})", "OM", "OM", "OM"},
    {"v2_products", "INSERT INTO v2_products (id, shop_id, name) VALUES ('{id}', '{shop}', 'p')",
     R"({"id":"{id}","shop_id":"{shop}","name":"p"})", R"({"name":"x"})", "OM", "OM", "OM"},
    {"v2_customers", "INSERT INTO v2_customers (id, shop_id, name) VALUES ('{id}', '{shop}', 'c')",
     R"({"id":"{id}","shop_id":"{shop}","name":"c"})", R"({"name":"x"})", "OM", "OM", "OM"},
    {"v2_transactions",
     "INSERT INTO v2_transactions (id, shop_id, amount, debt_type) VALUES ('{id}', '{shop}', 10, 'له')",
     R"({"id":"{id}","shop_id":"{shop}","amount":5000,"debt_type":"له","person_name":"x"})", R"({"amount":0})", "",
     "OM", "OM"},
    {"v2_installments", "INSERT INTO v2_installments (id, shop_id) VALUES ('{id}', '{shop}')",
     R"({"id":"{id}","shop_id":"{shop}","customer_name":"x"})", R"({"notes":"x"})", "OM", "OM", "OM"},
    {"v2_machines", "INSERT INTO v2_machines (id, shop_id, name, balance) VALUES ('{id}', '{shop}', 'm', 100)",
     R"({"id":"{id}","shop_id":"{shop}","name":"m","balance":5000})", R"({"balance":0})", "OM", "OMB", ""},
    {"v2_wallets", "INSERT INTO v2_wallets (id, shop_id, name, current_balance) VALUES ('{id}', '{shop}', 'w', 100)",
     R"({"id":"{id}","shop_id":"{shop}","name":"w","current_balance":5000})", R"({"current_balance":0})", "OM", "OMB",
     ""},
    {"v2_treasuries", "INSERT INTO v2_treasuries (id, shop_id, type, amount) VALUES ('{id}', '{shop}', 'IN', 10)",
     R"({"id":"{id}","shop_id":"{shop}","type":"OUT","amount":5000})", R"({"amount":0})", "", "", ""},
    {"v2_treasury_links",
     "INSERT INTO v2_treasury_links (id, shop_id, treasury_id, source_type, source_name) "
     "VALUES ('{id}', '{shop}', 't', 'category', '{id}')",
     R"({"id":"{id}","shop_id":"{shop}","treasury_id":"t","source_type":"category","source_name":"{id}"})",
     R"({"treasury_id":"x"})", "OM", "OM", ""},
    {"v2_cash_audits", "INSERT INTO v2_cash_audits (id, shop_id) VALUES ('{id}', '{shop}')",
     R"({"id":"{id}","shop_id":"{shop}"})", R"({"note":"x"})", "OM", "OM", "OM"},
    {"v2_invoices",
     "INSERT INTO v2_invoices (id, shop_id, invoice_type, total_amount, paid_amount) VALUES ('{id}', '{shop}', 'SALE', 10, 10)",
     R"({"id":"{id}","shop_id":"{shop}","invoice_type":"SALE","total_amount":5000,"paid_amount":5000})",
     R"({"note":"x"})", "", "", ""},
    // A new line would join a cash sale, which only its booking writes; a removal takes a line of a cash audit
    // (whose upload writes its lines anew).
    {"v2_invoice_items",
     "WITH audit AS (INSERT INTO v2_invoices (id, shop_id, invoice_type) VALUES ('{id}-audit', '{shop}', 'CASH_AUDIT') "
     "RETURNING id) INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name) SELECT '{id}', '{shop}', id, 'l' FROM audit",
     R"({"id":"{id}","shop_id":"{shop}","invoice_id":"{shop}-sale","product_name":"l"})", R"({"quantity":9})", "", "",
     "OM"},
    {"v2_maintenance_jobs", "INSERT INTO v2_maintenance_jobs (id, shop_id) VALUES ('{id}', '{shop}')",
     R"({"id":"{id}","shop_id":"{shop}"})", R"({"serial_number":"9"})", "", "", ""},
    {"v2_warehouses", "INSERT INTO v2_warehouses (id, shop_id, name) VALUES ('{id}', '{shop}', '{id}')",
     R"({"id":"{id}","shop_id":"{shop}","name":"{id}"})", R"({"name":"x{id}"})", "OM", "", ""},
    {"v2_warehouse_categories",
     "INSERT INTO v2_warehouse_categories (id, shop_id, warehouse_id, name) VALUES ('{id}', '{shop}', 'w', '{id}')",
     R"({"id":"{id}","shop_id":"{shop}","warehouse_id":"w","name":"{id}"})", R"({"name":"x{id}"})", "OM", "", ""},
    {"v2_warehouse_product_stocks",
     "INSERT INTO v2_warehouse_product_stocks (id, shop_id, warehouse_id, product_id, quantity) VALUES ('{id}', '{shop}', 'w', '{id}', 5)",
     R"({"id":"{id}","shop_id":"{shop}","warehouse_id":"w","product_id":"{id}","quantity":5000})", R"({"quantity":0})",
     "", "", ""},
    {"v2_warehouse_product_counts",
     "INSERT INTO v2_warehouse_product_counts (id, shop_id, warehouse_id, product_id) VALUES ('{id}', '{shop}', 'w', '{id}')",
     R"({"id":"{id}","shop_id":"{shop}","warehouse_id":"w","product_id":"{id}","count":9})", R"({"count":9})", "", "",
     ""},
    {"v2_stock_movements",
     "INSERT INTO v2_stock_movements (id, shop_id, movement_type, quantity) VALUES ('{id}', '{shop}', 'add', 1)",
     R"({"id":"{id}","shop_id":"{shop}","movement_type":"add","quantity":9})", R"({"quantity":9})", "", "", ""},
    {"v2_audit_logs",
     "INSERT INTO v2_audit_logs (id, shop_id, entity, entity_id, action) VALUES ('{id}', '{shop}', 'e', 'e', 'a')",
     R"({"id":"{id}","shop_id":"{shop}","entity":"e","entity_id":"e","action":"a"})", R"({"summary":"x"})", "OMCNB", "",
     ""},
    {"v2_operations",
     "INSERT INTO v2_operations (id, shop_id, operation_id, device_id, entity, action) VALUES ('{id}', '{shop}', '{id}', 'd', 'e', 'a')",
     R"({"id":"{id}","shop_id":"{shop}","operation_id":"{id}","device_id":"d","entity":"e","action":"a"})",
     R"({"status":"x"})", "OMCNB", "", ""},
    {"v2_sync_conflicts",
     "INSERT INTO v2_sync_conflicts (id, shop_id, entity, entity_id, operation_id, device_id) "
     "VALUES ('{id}', '{shop}', 'e', 'e', 'o', 'd')",
     R"({"id":"{id}","shop_id":"{shop}","entity":"e","entity_id":"e","operation_id":"o","device_id":"d"})",
     R"({"status":"x"})", "OMCNB", "", ""},
    {"v2_movement_operation_context",
     "INSERT INTO v2_movement_operation_context (id, shop_id, operation_id) VALUES ('{id}', '{shop}', '{id}')",
     R"({"id":"{id}","shop_id":"{shop}","operation_id":"{id}"})", R"({"action":"x"})", "", "", ""},
    {"v2_statistics_product_settings",
     "INSERT INTO v2_statistics_product_settings (shop_id, product_key) VALUES ('{shop}', '{id}')",
     R"({"shop_id":"{shop}","product_key":"{id}"})", R"({"reorder_level":9})", "", "", "", "product_key=eq.{id}"},
    {"v2_movement_journal",
     "INSERT INTO v2_movement_journal (shop_id, source_table, source_id, account_key, account_kind, unit, delta, action) "
     "VALUES ('{shop}', 'v2_treasuries', '{id}', 'drawer', 'drawer', 'u', 1, 'insert')",
     R"({"shop_id":"{shop}","source_table":"v2_treasuries","source_id":"{id}","account_key":"drawer",)"
     R"("account_kind":"drawer","unit":"u","delta":5000,"action":"insert"})",
     R"({"delta":0})", "", "", "", "source_id=eq.{id}"},
    {"v2_movement_journal_epoch", "SELECT 1", R"({"id":2})", R"({"started_at":"2000-01-01T00:00:00Z"})", "", "", "",
     "id=eq.1", "true"},
    {"v2_print_devices", "INSERT INTO v2_print_devices (shop_id, device_id, token_hash) VALUES ('{shop}', '{id}', 'x')",
     R"({"shop_id":"{shop}","device_id":"{id}","token_hash":"y"})", R"({"name":"x"})", "", "", "", "device_id=eq.{id}"},
    {"v2_print_settings", "INSERT INTO v2_print_settings (shop_id) VALUES ('{shop}') ON CONFLICT DO NOTHING",
     R"({"shop_id":"{shop}"})", R"({"label_device_id":"x"})", "", "", "", "shop_id=eq.{shop}"},
    {"v2_print_jobs",
     "INSERT INTO v2_print_jobs (shop_id, id, resource, kind, payload, sender_user_id) "
     "VALUES ('{shop}', '{id}', 'drawer', 'drawer', '{}', 'u')",
     R"({"shop_id":"{shop}","id":"{id}","resource":"drawer","kind":"drawer","payload":{},"sender_user_id":"u"})",
     R"({"status":"done"})", "", "", ""},
};

// Ties a letter of the rights lists to the client that sends the requests. The pointer is borrowed
// from a user or member declared earlier in the test, which must outlive the list.
struct Caller {
    char code; // as in TableRights; 'S' for the owner of another shop
    const char* name;
    BackendTestClient* client;
};

// One connection kept open for the hundreds of seeds and fingerprints of the test.
class RightsDatabase {
public:
    // PQconnectdb returns an object even when the connection fails, so such a failure shows up at
    // the first value() call, as a statement without a good result.
    explicit RightsDatabase(const QByteArray& conninfo) : m_conn(PQconnectdb(conninfo.constData())) {}
    ~RightsDatabase() { PQfinish(m_conn); }
    // The first value of the statement's first row; fails the test on an SQL error.
    QString value(const QString& statement) const {
        // No transaction is opened around the statement, so a seed is committed when this returns
        // and the request that follows over HTTP can see it.
        PGresult* result = PQexec(m_conn, statement.toUtf8().constData());
        // Both statuses are needed: a SELECT reports tuples, an INSERT without RETURNING only a
        // completed command.
        const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK || PQresultStatus(result) == PGRES_COMMAND_OK;
        EXPECT_TRUE(ok) << statement.toStdString() << ": " << PQresultErrorMessage(result);
        // Copied into a QString before PQclear, because PQgetvalue points into the result's own
        // memory. A statement without rows gives a null string, which is what most seeds return.
        const QString first = ok && PQntuples(result) > 0 ? QString::fromUtf8(PQgetvalue(result, 0, 0)) : QString();
        PQclear(result);
        return first;
    }

private:
    PGconn* m_conn;
};

// Holds the ids that fill the placeholders. Both must be set before the first call of filled() or
// rowsOf(), or the texts would name a shop with an empty id.
class TableRightsTest : public BackendStandInTest {
protected:
    // A fingerprint of the rows a write may touch.
    QString rowsOf(const RightsDatabase& db, const TableRights& t) const {
        // Each row becomes its full JSON text, so a change in any column shows. The texts are
        // sorted because SQL promises no row order, and two equal states must give equal hashes.
        // string_agg over no rows is NULL, which coalesce turns into the hash of an empty text.
        // The id is passed empty since no scope contains {id}.
        return db.value(
            QStringLiteral("SELECT md5(coalesce(string_agg(to_jsonb(t)::text, '|' ORDER BY to_jsonb(t)::text), '')) "
                           "FROM %1 t WHERE %2")
                .arg(t.table, filled(t.scope, {})));
    }
    // Takes the text by value because QString::replace edits in place. Only the three exact
    // placeholders are touched, so the braces of JSON bodies and the '{}' payload of a print job
    // pass through.
    QString filled(QString text, const QString& id) const {
        return text.replace("{shop}", shopId).replace("{owner}", ownerId).replace("{id}", id);
    }

    QString shopId;
    QString ownerId;
};

// Tries 34 tables with three commands and six callers, 612 attempts in all. Each attempt is judged
// twice, by the status of the answer and by comparing rowsOf() before and after, so a refusal that
// still wrote and a success that wrote nothing both fail.
TEST_F(TableRightsTest, EveryTableTakesFromEachCallerExactlyTheWritesItsRightsAllow) {
    ShopUser owner(backend), stranger(backend);
    InvitedMember manager(backend, owner, {{"role", "manager"}});
    // Builds cashiers that differ in nothing but their allowed actions, so a difference between
    // their results comes from the action and not from the role or the page right.
    const auto member = [&](const QJsonObject& actions) {
        return QJsonObject{
            {"role", "cashier"}, {"p_home", true}, {"permissions", QJsonObject{{"version", 2}, {"actions", actions}}}};
    };
    InvitedMember cashier(backend, owner, member({{"sale.create", true}}));
    InvitedMember bare(backend, owner, member({}));
    // Balances are edited from the statistics page.
    InvitedMember balances(
        backend, owner,
        {{"role", "cashier"},
         {"p_stats", true},
         {"permissions", QJsonObject{{"version", 2}, {"actions", QJsonObject{{"resources.balance.edit", true}}}}}});
    // Must precede everything below that fills placeholders, including the sale whose id is made
    // as shop id plus "-sale", the same id that the v2_invoice_items insert names.
    shopId = owner.shopId;
    ownerId = owner.userId;
    // Seeds and fingerprints take this direct connection instead of a caller's client, so what
    // they write and see does not depend on the rights of the caller being tried.
    const RightsDatabase db(backend.databaseConninfo());
    // The cash sale a new line joins.
    backend.sql("INSERT INTO v2_invoices (id, shop_id, invoice_type) VALUES ($1 || '-sale', $1, 'SALE')", {shopId});

    // The letters must match those used in kTables. A letter missing there is expected to be
    // refused, which is how the owner of the other shop is tested against every table.
    const QList<Caller> callers{{'O', "owner", &owner.client},
                                {'M', "manager", &manager.client},
                                {'C', "cashier", &cashier.client},
                                {'N', "member without rights", &bare.client},
                                {'B', "member who may only edit balances", &balances.client},
                                {'S', "another shop's owner", &stranger.client}};
    // Counts on through all tables and is never reset, so that no two attempts share an id. The
    // first table uses r1 to r6 for its inserts, r7 to r12 for updates and r13 to r18 for deletes;
    // the second starts at r19.
    int attempt = 0;
    for (const TableRights& t : kTables) {
        for (const char* command : {"insert", "update", "delete"}) {
            // The command is wrapped in a QByteArray to compare its text; comparing two const
            // char* with == would compare addresses.
            const QString allowed = QString::fromLatin1(command == QByteArray("insert")   ? t.inserters
                                                        : command == QByteArray("update") ? t.updaters
                                                                                          : t.deleters);
            for (const Caller& caller : callers) {
                SCOPED_TRACE(QStringLiteral("%1 %2 by the %3").arg(command, t.table, caller.name).toStdString());
                const QString id = QStringLiteral("r%1-%2").arg(++attempt).arg(shopId.left(8));
                BackendResponse answer;
                const QString target = QStringLiteral("/rest/v1/%1?%2").arg(t.table, filled(t.target, id));
                if (command == QByteArray("insert")) {
                    // No seed here, as the posted row itself is the change. The fingerprint is
                    // taken afresh for each caller, since rows accepted from earlier callers stay
                    // in the table.
                    const QString before = rowsOf(db, t);
                    answer = caller.client->post(QStringLiteral("/rest/v1/") + t.table, filled(t.insert, id).toUtf8());
                    const bool written = rowsOf(db, t) != before;
                    if (allowed.contains(caller.code)) {
                        EXPECT_EQ(answer.status, 201) << answer.body.constData();
                        EXPECT_TRUE(written);
                    } else {
                        // An insert has no existing row that could be filtered out of sight, so a
                        // refusal has to be an explicit 403, stricter than for the other two
                        // commands below.
                        EXPECT_EQ(answer.status, 403) << answer.body.constData();
                        EXPECT_FALSE(written);
                    }
                    continue;
                }
                // Every caller gets a row of its own, because an allowed delete by the caller
                // before would have left nothing to aim at. The seed must come before the
                // fingerprint, or the seeding itself would count as a write.
                db.value(filled(t.seed, id));
                const QString before = rowsOf(db, t);
                answer = command == QByteArray("update")
                             ? caller.client->request("PATCH", target, filled(t.change, id).toUtf8())
                             : caller.client->request("DELETE", target);
                const bool written = rowsOf(db, t) != before;
                if (allowed.contains(caller.code)) {
                    // A 204 also answers a request that matched no row, so only the changed
                    // fingerprint proves that the update or delete took effect.
                    EXPECT_EQ(answer.status, 204) << answer.body.constData();
                    EXPECT_TRUE(written);
                } else {
                    EXPECT_TRUE(answer.status == 403 ||
                                (answer.status == 204 && answer.header("Content-Range") == "*/0"))
                        << answer.status << " " << answer.body.constData();
                    EXPECT_FALSE(written);
                }
            }
        }
    }
}

} // namespace
