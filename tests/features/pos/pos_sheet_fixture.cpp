/*
 * Prepares a test shop in the local stores and in process-wide singletons, then offers helpers to
 * seed rows and drive a sheet. SetUp saves the shop id and full permissions and registers the
 * repositories before the window is built, and TearDown undoes the window first. The ids the
 * seeding helpers return let a test refer to the rows they stored.
 */
#include "pos_sheet_fixture.h"

#include "local_db/local_category_store.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/local_wallet_store.h"
#include "services/permission_access.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/front_notice.h"
#include "ui/widgets/top_bar_notice.h"

#include <QTest>

void PosSheetFixture::SetUp() {
    TempAppDirTest::SetUp();
    SupabaseSessionService::instance().setSavedShopId(kShop);
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    // Each refusal message is appended to m_denials, so a test can count refusals as well as read
    // them.
    PermissionAccess::setDenialNoticeSink([this](const QString& message) { m_denials << message; });
    m_registry.registerLocalEntries(m_drain, m_cashDrawer, m_pullers);
    m_ui = std::make_unique<ThemedWindow>();
}

void PosSheetFixture::TearDown() {
    // The widgets have to be gone before the base tears down the environment they run on.
    m_ui.reset();
    SupabaseSessionService::instance().clearSavedShopId();
    TempAppDirTest::TearDown();
}

// Replaces the whole permission set, so a second call does not add to the first. The map gets an
// entry for each listed action and none for the others: one name gives a map of one entry.
void PosSheetFixture::grantOnly(const QStringList& actions) {
    UserPermissions::Grants grants;
    for (const QString& action : actions) grants.insert(action, true);
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
}

QString PosSheetFixture::newId() { return LocalOutboxService::instance().generateUuidV4(); }

QString PosSheetFixture::addProduct(const QString& name, const QString& category, double sell, double buy,
                                    std::optional<double> wholesale) {
    ProductModel product;
    product.name = name;
    product.categoryName = category;
    product.priceSell = sell;
    product.priceBuy = buy;
    product.priceWholesale = wholesale;
    // Products seeded here share this stock count; it is not a parameter.
    product.count = 7;
    return LocalProductStore::instance().upsertLocal(kShop, kDevice, newId(), newId(), product).id;
}

void PosSheetFixture::addCategory(const QString& name) {
    CategoryModel category;
    category.name = name;
    // The argument order differs from store to store and the ids are all QString, so a swapped
    // pair would still compile.
    LocalCategoryStore::instance().upsertLocal(category, kDevice, newId(), newId(), kShop);
}

QString PosSheetFixture::addMachine(const QString& name, double balance) {
    POSMachineModel machine;
    // The same id goes into the model, the store call and the return value; they must stay equal
    // for the caller to find the row.
    machine.documentId = newId();
    machine.name = name;
    machine.balance = balance;
    LocalMachineStore::instance().upsertLocal(kDevice, machine.documentId, machine, newId(), kShop);
    return machine.documentId;
}

QString PosSheetFixture::addWallet(const WalletModel& wallet) {
    const QString id = newId();
    LocalWalletStore::instance().upsertLocal(kDevice, id, newId(), kShop, wallet);
    return id;
}

bool PosSheetFixture::sheetClosed() {
    return waitUntil([&] { return !m_ui->host->findChild<TavlemBottomSheet*>(); });
}

void PosSheetFixture::press(QWidget* widget, Qt::Key key) {
    widget->setFocus(Qt::TabFocusReason);
    QTest::keyClick(widget, key);
}

QString PosSheetFixture::noticeText() {
    // With no notice showing this gives an empty string, so a text comparison fails instead of
    // dereferencing null.
    auto notice = frontNotice().current();
    return notice ? notice->message : QString();
}
