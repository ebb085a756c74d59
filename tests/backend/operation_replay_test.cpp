// Each step of a repair's life, a debt entry, a warehouse move and an installment
// payment, sent ten times at once under one operation id and once more after:
// every call answers as applied and the server holds what one run leaves.
#include "backend_test_client.h"

#include "support/backend_stand_in.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using OperationReplayTest = BackendStandInTest;

// The cases run in the order listed, on one shop, and the expected texts include what earlier
// cases left behind. Adding, dropping or moving a case means working out the later ones again.
TEST_F(OperationReplayTest, AnOperationSentManyTimesAtOnceAppliesOnceAndEveryCallAnswersAsApplied) {
    ShopUser owner(backend);
    const QString shop = owner.shopId;
    // Three parts in stock at a purchase price of 7 are just enough for the three part cases: the
    // job's parts total goes 7, 14, 21 while the stock goes 2, 1, 0. A part applied twice would
    // show in both figures.
    backend.sql(
        QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, count, price_sell, price_buy) "
                       "VALUES ('part', $1, 'part', 'شاشة', 3, 180, 7), ('box', $1, 'box', 'علبة', 10, 5, 2)"),
        {shop});
    backend.sql(QStringLiteral("INSERT INTO v2_warehouses (id, shop_id, name) VALUES ('store', $1, 'المخزن')"), {shop});
    // One unpaid installment of 50 with no payment history yet. The last case pays 30 of it, so a
    // payment applied twice would show as 60 paid or as a second history entry.
    backend.sql(QStringLiteral("INSERT INTO v2_installments (id, shop_id, payments) VALUES ('plan', $1, "
                               "'[{\"number\": 1, \"amount\": 50, \"paid_amount\": 0, \"is_paid\": false}]'::jsonb)"),
                {shop});
    // Taking the job in books the deposit of 100 and the delivery books the remaining 400, which
    // gives the 500 in 2 rows expected below.
    const QJsonObject job{{"serial_number", 7}, {"customer_name", "منى"}, {"device_model", "A52"},
                          {"total_price", 500}, {"deposit", 100},         {"status", "REPAIRING"}};
    // With a total of 0 the deposit of 50 is the only money in this job: 50 goes in when it is
    // taken in and comes out again when it is deleted.
    const QJsonObject second{{"serial_number", 8}, {"customer_name", "علي"}, {"device_model", "S9"},
                             {"total_price", 0},   {"deposit", 50},          {"status", "REPAIRING"}};
    // The number of rows stands beside the balance because extra rows that cancel each other out
    // would leave the sum right. The coalesce turns the null sum of a shop without rows into 0.
    const QString drawer = QStringLiteral(
        "(SELECT coalesce(sum(CASE type WHEN 'IN' THEN amount ELSE -amount END), 0) || ' in ' || count(*) || ' rows' "
        "FROM v2_treasuries WHERE shop_id = $1 AND NOT is_deleted)");
    // Finds its rows by fixed ids and has no $1, which books() has to allow for.
    const QString jobParts = QStringLiteral(
        "(SELECT jsonb_array_length(used_parts) || ' parts of ' || total_parts_wholesale_price || ', stock ' || "
        "(SELECT count FROM v2_products WHERE id = 'part') FROM v2_maintenance_jobs WHERE id = 'job-1')");
    struct Case {
        const char* name;
        const char* procedure;
        QJsonObject args;
        QString books; // an expression of what the run leaves ($1: the shop)
        std::string expected;
    };
    // Every part needs an operation id of its own. With a repeated one, the second part would be
    // taken for a replay of the first and not be added.
    const auto part = [](const char* operation) {
        return QJsonObject{{"p_maintenance_doc_id", "job-1"},
                           {"p_product_id", "part"},
                           {"p_operation_id", operation},
                           {"p_device_id", "d"}};
    };
    // The drawer through the cases: 100 in, 400 in, 500 out when the archived job is removed, 50
    // in, 50 out, then 120 out for the debt, which ends at -120 in 6 rows. The removal also puts
    // the three parts back, so the stock returns to 3.
    const QList<Case> cases{
        {"a job taken in with a deposit",
         "v2_upsert_maintenance",
         {{"p_doc_id", "job-1"}, {"p_operation_id", "up-1"}, {"p_device_id", "d"}, {"p_job", job}},
         drawer,
         "100 in 1 rows"},
        {"a part", "v2_add_maintenance_part", part("part-1"), jobParts, "1 parts of 7, stock 2"},
        {"a second part", "v2_add_maintenance_part", part("part-2"), jobParts, "2 parts of 14, stock 1"},
        {"the last part in stock", "v2_add_maintenance_part", part("part-3"), jobParts, "3 parts of 21, stock 0"},
        {"the delivery",
         "v2_deliver_maintenance",
         {{"p_doc_id", "job-1"}, {"p_operation_id", "deliver-1"}, {"p_device_id", "d"}, {"p_job", job}},
         drawer,
         "500 in 2 rows"},
        {"the delivered job removed from the archive",
         "v2_change_maintenance_archive",
         {{"p_doc_id", "job-1"},
          {"p_action", "delete"},
          {"p_operation_id", "archive-1"},
          {"p_device_id", "d"},
          {"p_job", QJsonObject{{"adjust_drawer_and_stock", true}}}},
         drawer + QStringLiteral(" || ', stock ' || (SELECT count FROM v2_products WHERE id = 'part') || ', ' || "
                                 "(SELECT count(*) FROM v2_audit_logs WHERE shop_id = $1) || ' audit'"),
         "0 in 3 rows, stock 3, 1 audit"},
        {"a second job taken in",
         "v2_upsert_maintenance",
         {{"p_doc_id", "job-2"}, {"p_operation_id", "up-2"}, {"p_device_id", "d"}, {"p_job", second}},
         drawer,
         "50 in 4 rows"},
        {"the second job deleted",
         "v2_delete_maintenance",
         {{"p_doc_id", "job-2"}, {"p_operation_id", "rm-2"}, {"p_device_id", "d"}, {"p_job", second}},
         drawer,
         "0 in 5 rows"},
        {"a debt entry",
         "v2_create_customer_transaction",
         {{"p_doc_id", "5f0c1a52-8a44-4a59-9d3e-0d8f3b1c2a10"},
          {"p_operation_id", "debt-1"},
          {"p_device_id", "d"},
          {"p_is_update", false},
          {"p_invoice_number", QJsonValue::Null},
          {"p_transaction",
           QJsonObject{{"person_name", "سعيد"}, {"amount", 120}, {"debt_type", "له"}, {"transaction_type", "CASH"}}},
          {"p_invoice", QJsonObject{{"total_amount", 120}, {"customer_name", "سعيد"}}},
          {"p_treasury", QJsonObject{{"title", "دين"}, {"amount", 120}, {"type", "OUT"}}}},
         drawer + QStringLiteral(" || ', ' || (SELECT count(*) FROM v2_transactions WHERE shop_id = $1) || ' entry'"),
         "-120 in 6 rows, 1 entry"},
        {"a warehouse move",
         "v2_transfer_main_to_warehouse",
         {{"p_product_id", "box"},
          {"p_warehouse_id", "store"},
          {"p_quantity", 4},
          {"p_operation_id", "move-1"},
          {"p_device_id", "d"}},
         QStringLiteral("(SELECT count FROM v2_products WHERE id = 'box') || ' left, ' || "
                        "(SELECT quantity FROM v2_warehouse_product_stocks WHERE product_id = 'box') || ' stored'"),
         "6 left, 4 stored"},
        {"an installment payment",
         "v2_record_installment_payment",
         {{"p_installment_id", "plan"},
          {"p_number", 1},
          {"p_amount", 30},
          {"p_paid_at", "2025-04-01T10:00:00.000"},
          {"p_operation_id", "pay-1"}},
         QStringLiteral("(SELECT (payments->0->>'paid_amount') || ' paid in ' || "
                        "jsonb_array_length(payments->0->'payment_history') FROM v2_installments WHERE id = 'plan')"),
         "30 paid in 1"},
    };
    // The shop is bound only when the expression mentions $1, since PostgreSQL refuses a parameter
    // that the statement does not have. The select has one expression and no FROM of its own, so
    // there is one row with one value to take.
    const auto books = [&](const Case& c) {
        return backend
            .sql(QStringLiteral("SELECT ") + c.books,
                 c.books.contains(QLatin1String("$1")) ? QList<QVariant>{shop} : QList<QVariant>{})
            .value(0)
            .first()
            .toString()
            .toStdString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shop id is known at run time and is added here. The body is then the same for all
        // eleven calls, operation id included, which is what makes ten of them replays.
        QJsonObject args = c.args;
        args.insert("p_shop_id", shop);
        const QString path = QStringLiteral("/rest/v1/rpc/") + QLatin1String(c.procedure);
        // A call that finds its operation already applied must still answer below 300; an error
        // would tell the device that a move already booked had failed.
        for (const int status : owner.client.postAtOnce(path, jsonText(args), 10)) EXPECT_LT(status, 300);
        // The books are read between the two rounds as well as after them, so a failure shows
        // whether the calls made at once or the later replay applied the operation again.
        EXPECT_EQ(books(c), c.expected);
        EXPECT_LT(owner.client.post(path, jsonText(args)).status, 300);
        EXPECT_EQ(books(c), c.expected) << "a later replay";
    }
}

} // namespace
