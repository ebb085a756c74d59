/*
 * Sets up the sales screen for tests on a local database, with a stored session and a backend
 * address that answers nothing. SetUp connects the shared services to the fixture's user and shop,
 * openScreen then builds the window and waits for loading to end, and TearDown removes the window
 * before the shared state. The shared services are singletons that outlive a single test, so each
 * test has to set them again. The remaining functions store products, build cart lines, read
 * notices and imitate clicks and typing.
 */
#include "home_pos_fixture.h"

#include "local_db/local_invoice_store.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/audit_log_service.h"
#include "services/permission_access.h"
#include "services/printer_service.h"
#include "services/shop_context.h"
#include "services/supabase_session_service.h"
#include "support/front_notice.h"
#include "support/screenshots.h"
#include "support/stored_product.h"
#include "ui/theme/tavlem_theme.h"

#include "../../ui/themed_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>

void HomePosTest::SetUp() {
    TempAppDirTest::SetUp();
    TavlemTheme::installLight(*qApp);
    TavlemLocalDatabase::instance().open();
    SupabaseSessionService::instance().setSavedShopId(kShop);
    ShopContext::instance().setPermissions(UserPermissions::fullAccess());
    // The user id is read from the fixture on each call, so a test that changes m_userId changes
    // the user seen from then on.
    LocalOutboxService::instance().setSignedInUserIdProvider([this] { return QVariant(m_userId); });
    AuditLogService::instance().setActorResolver([this](QString) -> QCoro::Task<AuditActor> {
        const QString user = m_userId;
        co_return AuditActor{user, std::nullopt, QStringLiteral("سارة"), std::nullopt, QStringLiteral("owner")};
    });
    // Denials go to the front notice, so noticeText reads them like other messages.
    PermissionAccess::setDenialNoticeSink([](const QString& message) { frontNotice().showError(message); });
    m_invoicePrinter.setInvoiceReader([this](const QString& invoiceId) {
        return LocalInvoiceStore::instance().getInvoiceById(invoiceId, m_shopId, m_userId);
    });
    // Initializes the backend client, and so comes before the local entries are registered.
    restoreSession(kUser);
    m_registry.registerLocalEntries(m_drain, m_cashDrawer, m_pullers);
}

void HomePosTest::TearDown() {
    m_window.reset();
    // Lets pending events run after the window is gone and before the notice and the saved shop
    // are cleared.
    processEvents();
    frontNotice().hide();
    SupabaseSessionService::instance().clearSavedShopId();
    TempAppDirTest::TearDown();
}

void HomePosTest::restoreSession(const QString& userId) {
    AuthSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    // An expiry one day ahead keeps the stored session valid for the length of a test.
    session.expiresAt = QDateTime::currentDateTimeUtc().addDays(1);
    session.user.id = userId;
    QFile file(BackendAuth::sessionFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(session.toJson()).toJson());
    // Closing flushes the session to disk before the client is initialized below.
    file.close();
    BackendConfig config;
    // Nothing listens there: the screen must not need the network.
    config.url = QStringLiteral("http://127.0.0.1:9");
    config.publishableKey = QStringLiteral("key");
    BackendClient::initialize(config);
}

HomePosScreen* HomePosTest::openScreen(QSize size) {
    m_window = std::make_unique<QMainWindow>();
    // The services are published on the window before the screen is created inside it.
    m_services.publishOn(m_window.get());
    m_screen = new HomePosScreen(m_registry.homePosDependencies(posRoot()));
    // The window takes ownership of its central widget, so m_screen is a plain pointer that is
    // valid only as long as m_window.
    m_window->setCentralWidget(new TopBarNoticeHost(m_screen));
    m_window->resize(size);
    m_window->show();
    m_window->activateWindow();
    // EXPECT is used because ASSERT cannot appear in a function that returns a value; a failed
    // wait is reported and the screen is returned all the same.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    EXPECT_TRUE(waitUntil([this] { return !m_screen->isLoading(); }));
    return m_screen;
}

ProductModel HomePosTest::storedProduct(const QString& name, double price, double count, const QString& barcode,
                                        const QString& category) {
    // Note the different argument order: here the category follows the name, ahead of the price
    // and count.
    return storeLocalProduct(m_shopId, name, category, price, count, barcode);
}

QString HomePosTest::noticeText() {
    const auto notice = frontNotice().current();
    return notice ? notice->message : QString();
}

void HomePosTest::screenshot(const QString& name) {
    // Pending events are handled first so that the picture shows the latest state of the window.
    processEvents();
    saveScreenshot(m_window.get(), name);
}

ProductModel HomePosScreenTest::cartProduct(const std::optional<QString>& id, const QString& name, double price) {
    ProductModel product;
    // An empty id gives a product that has no document id.
    product.documentId = id;
    product.userId = QStringLiteral("user-1");
    product.name = name;
    product.categoryName = QStringLiteral("goods");
    // The purchase price is half the sale price, so 100 is bought at 50; a price of zero or less
    // gives a purchase price of 0.
    product.priceBuy = price > 0 ? price / 2 : 0;
    product.priceSell = price;
    return product;
}

void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    // Selecting everything makes the typed text replace the old content instead of being added to
    // it.
    field->selectAll();
    typeText(field, text);
    // Waits until the field holds exactly the text, so a field that alters or refuses part of the
    // input fails here and prints what it holds.
    EXPECT_TRUE(waitUntil([&] { return field->text() == text; })) << field->text().toStdString();
}
