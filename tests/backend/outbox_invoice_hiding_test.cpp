#include "outbox_upload_fixture.h"

#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_local_database.h"

using OutboxInvoiceHidingTest = OutboxUploadTest;

TEST_F(OutboxInvoiceHidingTest, HidingFindsTheInvoiceByIdOrByItsDocumentId) {
    struct Case {
        const char* name;
        bool uuidDocument;
    };
    for (const Case& c : {Case{"document id is the server id", true}, Case{"older document id", false}}) {
        SCOPED_TRACE(c.name);
        // In the newer form one uuid serves as both row id and document id. The older form, S-OLD-
        // plus eight characters, differs from the row id, so the hide can match it only through
        // firebase_doc_id.
        const QString doc = c.uuidDocument ? newId() : QStringLiteral("S-OLD-%1").arg(newId().left(8));
        const QString id = c.uuidDocument ? doc : newId();
        server("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_number) VALUES ($1, $2, $3, 'S-9')",
               {id, shopId, doc});
        const QString op = newId();
        queue(QStringLiteral("hide_invoice"), QStringLiteral("v2_invoices"), op, {{"docId", doc}});
        flush();
        EXPECT_EQ(status(op), "applied");
        EXPECT_EQ(serverValue("SELECT is_deleted FROM v2_invoices WHERE id = $1", {id}), "t");
    }
}

TEST_F(OutboxInvoiceHidingTest, HidingWaitsForTheSaleThatCreatesTheInvoice) {
    const QString product = seedProduct("P", 5);
    const QString doc = newId();
    const QString sale = newId();
    queue(QStringLiteral("create_sale_invoice"), QStringLiteral("v2_invoices"), sale,
          salePayload(doc, "S-4", {{product, 1, 10}}, 10));
    // The sale's first try fails and waits for its retry time.
    backend.armFault({{"mode", "status_500"}, {"path", "/rest/v1/rpc/v2_book_plans"}, {"times", 1}});
    flush();
    ASSERT_EQ(status(sale), "failed");

    const QString hide = newId();
    queue(QStringLiteral("hide_invoice"), QStringLiteral("v2_invoices"), hide, {{"docId", doc}});
    // The sale is not due again yet, so this drain tries the hide while the server has no such
    // invoice. It must end as failed, not applied, or the invoice would appear unhidden later.
    flush();
    EXPECT_EQ(status(hide), "failed");
    EXPECT_EQ(LocalOutboxService::instance().getOperationState(hide, shopId)->lastError.value_or(QString()),
              "Invoice creation must reach the server before its hide operation.");

    // The clock moved a day ahead makes both failed rows due, so the sale can create the invoice
    // that the hide then finds.
    drainAll();
    EXPECT_EQ(status(sale), "applied");
    EXPECT_EQ(status(hide), "applied");
    EXPECT_EQ(serverValue("SELECT is_deleted FROM v2_invoices WHERE id = $1", {doc}), "t");
}

TEST_F(OutboxInvoiceHidingTest, CashAuditReplayKeepsOneHeaderAndOneSetOfLines) {
    const QString doc = newId();
    const QString op = newId();
    // The payload has no items. The one line read back below comes from the upload itself and
    // takes the total, 975 - 1000 = -25, as its subtotal.
    const QVariantMap payload{{"invoice", QVariantMap{{"invoice_type", "CASH_AUDIT"},
                                                      {"total_amount", -25},
                                                      {"paid_amount", 975},
                                                      {"debt_amount", 1000},
                                                      {"timestamp", "2026-03-01T10:00:00.000Z"}}},
                              {"invoice_doc_id", doc},
                              {"invoice_number", "A-1"}};
    // The line insert is committed but its answer is lost, so the operation is sent again and must
    // not add a second header or line.
    backend.armFault({{"mode", "drop_after_commit"}, {"path", "/rest/v1/v2_invoice_items"}, {"times", 1}});
    queue(QStringLiteral("create_cash_audit_invoice"), QStringLiteral("v2_invoices"), op, payload);
    drainAll();

    EXPECT_EQ(status(op), "applied");
    EXPECT_EQ(serverValue("SELECT count(*) FROM v2_invoices WHERE shop_id = $1", {shopId}), "1");
    const auto lines =
        server("SELECT product_name, price_sell, subtotal FROM v2_invoice_items WHERE invoice_id = $1", {doc});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].value("product_name").toString(), QStringLiteral("تقرير جرد الدرج والمكن والمحافظ"));
    EXPECT_EQ(lines[0].value("subtotal").toString(), "-25");
}
