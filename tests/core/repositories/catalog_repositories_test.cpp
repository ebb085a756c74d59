/*
 * Drives the product, category and customer repositories of one shop and checks each write in the
 * local tables, in the queue of uploads and in the error it ends with. Writes go through the
 * repositories; the stores are used directly only to prepare a row or to read one back. Rights are
 * part of the input: a test narrows them before a call and restores full access when a refusal
 * must come from the data. Rows build up within a test, so the order of its steps matters.
 */
#include "core/pos/sale_road_fixture.h"

#include "errors/product_barcode_conflict_exception.h"
#include "local_db/local_customer_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "repositories/category_repository.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "services/permission_denied.h"
#include "services/shop_context.h"

namespace {
// Every product starts in the category Phones, which the rename test below depends on. An empty
// barcode leaves the field at its default instead of assigning an empty text.
ProductModel product(const QString& name, const QString& barcode = {}, double count = 0) {
    ProductModel p;
    p.name = name;
    p.categoryName = QStringLiteral("Phones");
    p.priceSell = 10;
    p.count = count;
    if (!barcode.isEmpty()) p.barcode = barcode;
    return p;
}

QString newId() { return LocalOutboxService::instance().generateUuidV4(); }
} // namespace

class CatalogRepositoriesTest : public SaleRoadTest {
protected:
    ProductRepository& products() { return registry().get<ProductRepository>(); }
    // Returns the id the product was stored under. It can differ from the id passed in, as when a
    // new product revives a deleted one.
    QString save(const QString& id, const ProductModel& p) { return awaitTask(products().upsertProduct(id, p)); }
};

TEST_F(CatalogRepositoriesTest, BarcodesStayUniquePerShop) {
    const QString first = save(newId(), product(QStringLiteral("A"), QStringLiteral("  AB-1 ")));
    // Barcodes are compared without surrounding spaces and without regard to case, so "  AB-1 "
    // and "ab-1" are the same code.
    EXPECT_THROW(save(newId(), product(QStringLiteral("B"), QStringLiteral("ab-1"))), ProductBarcodeConflictException);
    EXPECT_EQ(rows(QStringLiteral("SELECT 1 FROM v2_products")).size(), 1);
    EXPECT_EQ(outbox(QStringLiteral("upsert_product")).size(), 1);

    // A new product meeting a deleted product's barcode revives that product under its own id.
    awaitTask(products().deleteProduct(first));
    // The same code is accepted now only because its owner was deleted first; while the owner was
    // live it ended in a conflict. The id offered here is dropped in favour of the old one.
    const QString revived = save(newId(), product(QStringLiteral("A2"), QStringLiteral("AB-1")));
    EXPECT_EQ(revived, first);
    const DbRows queued = outbox(QStringLiteral("upsert_product"));
    // The first save and the revival. The refused save in between queued nothing.
    ASSERT_EQ(queued.size(), 2);
    EXPECT_TRUE(payloadOf(queued.last()).value(QStringLiteral("restored")).toBool());
    // The audit row may be written after the save has returned, so it is waited for and not read
    // once.
    ASSERT_TRUE(waitUntil([&] {
        return !rows(QStringLiteral("SELECT 1 FROM v2_audit_logs WHERE action = 'restore_product'")).isEmpty();
    }));
    // The revived record takes the new product's data, so the old name A is gone.
    EXPECT_EQ(LocalProductStore::instance().fetchProducts(kShop).value(0).name, QStringLiteral("A2"));
}

TEST_F(CatalogRepositoriesTest, EditsNeedTheRightsOfWhatChanges) {
    const QString id = save(newId(), product(QStringLiteral("A"), QStringLiteral("111"), 5));
    const QString hidden = newId();
    // Written through the store, which bypasses the repository and its checks, under an id the
    // repository has not handed out.
    LocalProductStore::instance().upsertLocal(kShop, QStringLiteral("dev-0"), QStringLiteral("op-0"), hidden,
                                              product(QStringLiteral("Stored"), {}, 0), false);
    struct Case {
        const char* name;
        QStringList grants;
        QString id;
        ProductModel product;
        QString denied; // empty: allowed
    };
    // Each variant differs from the stored product (name A, barcode 111, count 5) only in the
    // fields its name mentions, so a refusal can be traced to one change.
    ProductModel renamed = product(QStringLiteral("A-new"), QStringLiteral("111"), 5);
    ProductModel recounted = product(QStringLiteral("A"), QStringLiteral("111"), 9);
    ProductModel rebarcoded = product(QStringLiteral("A"), QStringLiteral("222"), 5);
    ProductModel renamedAndRebarcoded = product(QStringLiteral("A-x"), QStringLiteral("333"), 5);
    ProductModel badWholesale = product(QStringLiteral("A"), QStringLiteral("111"), 5);
    badWholesale.priceWholesale = -1;
    // The order matters, because an allowed case changes the stored product. After "barcode only"
    // the stored barcode is 222, so a rename case that still sends 111 would, if placed later,
    // change two fields instead of one.
    const QList<Case> cases{
        {"new product with stock",
         {QStringLiteral("product.create")},
         newId(),
         product(QStringLiteral("N"), {}, 3),
         QStringLiteral("inventory.count")},
        {"new product without stock", {QStringLiteral("product.create")}, newId(), product(QStringLiteral("N2")), {}},
        {"rename", {QStringLiteral("product.create")}, id, renamed, QStringLiteral("product.update")},
        {"count", {QStringLiteral("product.update")}, id, recounted, QStringLiteral("inventory.count")},
        {"barcode only", {QStringLiteral("barcode.print")}, id, rebarcoded, {}},
        {"barcode and name",
         {QStringLiteral("barcode.print")},
         id,
         renamedAndRebarcoded,
         QStringLiteral("product.update")},
        // A stored product the catalogue does not show is still an existing record.
        {"hidden product",
         {QStringLiteral("product.create")},
         hidden,
         product(QStringLiteral("Shown")),
         QStringLiteral("product.update")},
    };
    for (const Case& c : cases) {
        grantOnly(c.grants);
        if (c.denied.isEmpty()) {
            EXPECT_NO_THROW(save(c.id, c.product)) << c.name;
            continue;
        }
        try {
            save(c.id, c.product);
            ADD_FAILURE() << c.name << " was allowed";
        } catch (const PermissionDenied& e) {
            // The error must name the right that is missing. With a check for a refusal alone, a
            // case refused for the wrong reason would still pass.
            EXPECT_EQ(e.actionKey(), c.denied) << c.name;
        }
    }
    // With full access no right is missing, so what refuses this save is the wholesale price of
    // -1.
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    EXPECT_THROW(save(id, badWholesale), InvalidArgumentError);
}

TEST_F(CatalogRepositoriesTest, AFailedQueueLeavesNoLocalWrite) {
    // Makes every insert into the upload queue fail. The local row and its upload must stand or
    // fall together, so each of the three repositories has to undo its own row as well.
    db().execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON local_outbox_operations "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_ANY_THROW(save(newId(), product(QStringLiteral("A"))));
    EXPECT_ANY_THROW(awaitTask(
        registry().get<CategoryRepository>().upsertCategory({std::nullopt, QStringLiteral("Cables")}, newId(), kShop)));
    EXPECT_ANY_THROW(
        awaitTask(registry().get<CustomerRepository>().upsertCustomer({{}, {}, QStringLiteral("منى")}, QString())));
    // The audit log is included: a write that was undone must not leave a record saying it
    // happened.
    for (const QString table : {"v2_products", "v2_categories", "v2_customers", "v2_audit_logs"})
        EXPECT_TRUE(rows(QStringLiteral("SELECT 1 FROM ") + table).isEmpty()) << table.toStdString();
}

TEST_F(CatalogRepositoriesTest, CategoryRenameCarriesOverToItsProducts) {
    auto& categories = registry().get<CategoryRepository>();
    const QString id = newId();
    awaitTask(categories.upsertCategory({std::nullopt, QStringLiteral("Phones")}, id, kShop));
    save(newId(), product(QStringLiteral("A")));
    ProductModel other = product(QStringLiteral("B"));
    // Differs from Phones in case and by a trailing space. This spelling is what keeps product B
    // out of the rename checked below.
    other.categoryName = QStringLiteral("phones ");
    save(newId(), other);

    // The blank name is refused once trimmed. "PHONES " is refused because category names, like
    // barcodes, are compared without case and outer spaces, so it collides with Phones.
    const QList<std::pair<QString, QString>> refused{
        {QStringLiteral("   "), QStringLiteral("اسم القسم مطلوب")},
        {QStringLiteral("PHONES "),
         QStringLiteral("يوجد قسم بهذا الاسم بالفعل. افتح القسم الموجود أو اختر اسمًا مختلفًا.")},
    };
    for (const auto& [name, message] : refused) {
        try {
            awaitTask(categories.upsertCategory({std::nullopt, name}, newId(), kShop));
            ADD_FAILURE() << name.toStdString();
        } catch (const TavlemError& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    grantOnly({QStringLiteral("category.create")});
    // An id that is already stored makes this an edit, so the right to create categories is not
    // enough.
    EXPECT_THROW(awaitTask(categories.upsertCategory({id, QStringLiteral("Mobiles")}, id, kShop)), PermissionDenied);
    grantOnly({QStringLiteral("category.update")});
    awaitTask(categories.upsertCategory({id, QStringLiteral("Mobiles")}, id, kShop));
    // Ordering by name puts A first and B second, which the two indexes below rely on.
    const DbRows names = rows(QStringLiteral("SELECT name, category_name FROM v2_products ORDER BY name"));
    EXPECT_EQ(names[0].value("category_name").toString(), QStringLiteral("Mobiles"));
    EXPECT_NE(names[1].value("category_name").toString(), QStringLiteral("Mobiles"));

    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    try {
        // Product A now belongs to Mobiles, so the category is still in use. Full access was
        // restored just before, which leaves its contents as the reason for the refusal.
        awaitTask(categories.deleteCategory(id));
        ADD_FAILURE() << "a category with products was deleted";
    } catch (const TavlemError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("لا يمكن حذف القسم لأنه يحتوي على منتجات. انقل أو احذف المنتجات أولاً."));
    }
}

TEST_F(CatalogRepositoriesTest, CustomersJoinTheAccountOfTheSameName) {
    auto& customers = registry().get<CustomerRepository>();
    CustomerModel first{{}, {}, QStringLiteral("Mona Ali"), QStringLiteral("0100"), QStringLiteral("Cairo")};
    // The empty id means the caller knows of no stored account; the repository looks for one by
    // name.
    awaitTask(customers.upsertCustomer(first, QString()));
    const QList<CustomerModel> saved = LocalCustomerStore::instance().fetchCustomers(kShop);
    ASSERT_EQ(saved.size(), 1);

    // The same name joins that account; blank values keep the stored ones.
    grantOnly({QStringLiteral("customer.create")});
    CustomerModel again{
        {}, {}, QStringLiteral("  mona ali "), QStringLiteral("  "), std::nullopt, QStringLiteral("VIP")};
    // The name matches Mona Ali despite case and spaces, so this is an edit of her account and the
    // right to create customers does not cover it.
    EXPECT_THROW(awaitTask(customers.upsertCustomer(again, QString())), PermissionDenied);
    grantOnly({QStringLiteral("customer.update")});
    awaitTask(customers.upsertCustomer(again, QString()));
    const QList<CustomerModel> after = LocalCustomerStore::instance().fetchCustomers(kShop);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].id, saved[0].id);
    // The phone was sent as blanks and the address not at all, and both keep their old values.
    // Only the note, which was given, changes.
    EXPECT_EQ(after[0].phone, QStringLiteral("0100"));
    EXPECT_EQ(after[0].address, QStringLiteral("Cairo"));
    EXPECT_EQ(after[0].note, QStringLiteral("VIP"));
    const DbRows queued = outbox(QStringLiteral("upsert_customer"));
    ASSERT_EQ(queued.size(), 2);
    // The upload names the account that was joined, not a new id, and carries the allowRecreate
    // flag.
    EXPECT_TRUE(payloadOf(queued.last()).value(QStringLiteral("allowRecreate")).toBool());
    EXPECT_EQ(payloadOf(queued.last()).value(QStringLiteral("docId")).toString(), saved[0].id);
}
