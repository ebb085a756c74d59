/*
 * Drives the inventory page through key events sent to a real window, so tests reach it the way a
 * keyboard user does. openPage builds the window, the page stack and the keyboard host. navigateTo
 * reads the host's selection and steers it with press, and activate and fill build on that. Keys
 * go to the active modal if there is one. The page and host pointers belong to the current window,
 * so openPage has to run before the key helpers and again after a change of permissions.
 */
#include "inventory_keys_fixture.h"

#include "app/feature_dependencies.h"
#include "features/inventory/inventory_products_controller.h"
#include "local_db/local_category_store.h"
#include "local_db/local_outbox_service.h"
#include "models/permission_catalog.h"
#include "repositories/category_repository.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/purchase_repository.h"
#include "repositories/resource_repository.h"
#include "repositories/warehouse_repository.h"
#include "services/shop_context.h"
#include "support/front_notice.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_page_stack.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTest>

// The trailing [^s] keeps the "/Type /Pages" tree node out of the count. Latin-1 gives one
// character per byte, so binary streams in the PDF convert without error.
bool InventoryRecordingPrinter::printWithDialog(const QString& name, QSizeF, const QByteArray& pdf) {
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    jobs.append({name, static_cast<int>(QString::fromLatin1(pdf).count(page))});
    return true;
}

void InventoryKeysTest::SetUp() {
    HomePosTest::SetUp();
    TavlemTheme::installLight(*qApp);
    frontNotice().setDurationScale(100);
}

// The window goes before the base fixture is torn down, and its pending events are drained in
// between. The notice is shared by the whole process, so its scale returns to 1 here.
void InventoryKeysTest::TearDown() {
    window.reset();
    processEvents();
    frontNotice().hide();
    frontNotice().setDurationScale(1);
    HomePosTest::TearDown();
}

void InventoryKeysTest::openPage(int width, int height) {
    window = std::make_unique<QWidget>();
    window->setLayoutDirection(Qt::RightToLeft);
    window->resize(width, height);
    m_services.publishOn(window.get());
    auto* views = new QStackedLayout(window.get());
    inventory = new InventoryScreen(m_registry.inventoryDependencies(printRouter), inventoryShop());
    views->addWidget(new TavlemPageStack(inventory, window.get()));
    host = new KeyboardNavigationHost(window.get());
    window->show();
    window->activateWindow();
    // ASSERT leaves openPage alone; the calling test carries on after a failure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    processEvents();
}

void InventoryKeysTest::grantAllBut(const QStringList& refused) {
    // A composite right is refused with every action that grants it.
    const QHash<QString, QStringList> composites{
        {QStringLiteral("data.cost.view"),
         {QStringLiteral("home.cost.view"), QStringLiteral("inventory.cost.view"),
          QStringLiteral("maintenance.cost.view"), QStringLiteral("statistics.inventory"),
          QStringLiteral("statistics.profit")}},
        {QStringLiteral("data.balances.view"),
         {QStringLiteral("home.balances.view"), QStringLiteral("statistics.balances")}}};
    QStringList refusedActions = refused;
    // A key that is no composite yields an empty list and adds nothing. Refusing
    // "data.balances.view" also refuses "home.balances.view" and "statistics.balances".
    for (const QString& key : refused) refusedActions << composites.value(key);
    UserPermissions::Grants grants;
    for (const PermissionPage& page : PermissionCatalog::pages())
        for (const PermissionAction& action : page.actions)
            if (!refusedActions.contains(action.key)) grants.insert(action.key, true);
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
}

QWidget* InventoryKeysTest::routeRoot() const {
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : window.get();
}

void InventoryKeysTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(routeRoot()->windowHandle(), key, modifiers);
    processEvents();
}

void InventoryKeysTest::typeKeys(const QString& text) {
    // Arabic letters have no key code of their own in Qt, so each character travels as the text of
    // an unknown key.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, routeRoot()->windowHandle(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    processEvents();
}

// Gives up after 80 rounds, so an unreachable target returns false instead of hanging the test.
bool InventoryKeysTest::navigateTo(QWidget* target) {
    for (int i = 0; i < 80 && host->selected() != target; ++i) {
        QWidget* from = host->selected();
        if (!from) {
            press(Qt::Key_Down);
            continue;
        }
        const QPoint d = target->mapToGlobal(target->rect().center()) - from->mapToGlobal(from->rect().center());
        const Qt::Key vertical = d.y() > 0 ? Qt::Key_Down : Qt::Key_Up;
        const Qt::Key horizontal = d.x() > 0 ? Qt::Key_Right : Qt::Key_Left;
        const int fromTop = from->mapToGlobal(QPoint(0, 0)).y();
        const int targetTop = target->mapToGlobal(QPoint(0, 0)).y();
        // Two widgets share a row when their vertical spans overlap. Spans 100 to 140 and 120 to
        // 180 do, so the move is sideways although the centres differ in height.
        const bool sameRow = fromTop < targetTop + target->height() && targetTop < fromTop + from->height();
        press(sameRow ? horizontal : vertical);
        // A press that left the selection where it was is followed by one along the other axis,
        // provided the target is off centre there.
        if (host->selected() == from && (sameRow ? d.y() : d.x()) != 0) press(sameRow ? vertical : horizontal);
    }
    return host->selected() == target;
}

void InventoryKeysTest::activate(QWidget* target, Qt::KeyboardModifiers modifiers) {
    ASSERT_TRUE(target);
    ASSERT_TRUE(navigateTo(target)) << target->objectName().toStdString();
    press(Qt::Key_Return, modifiers);
}

void InventoryKeysTest::fill(QWidget* field, const QString& text) {
    ASSERT_TRUE(field);
    ASSERT_TRUE(navigateTo(field)) << field->objectName().toStdString();
    typeKeys(QStringLiteral("x")); // starts editing
    // The selection takes in the old text and whatever the "x" left, so the first typed character
    // replaces both.
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    typeKeys(text);
    press(Qt::Key_Return);
}

QString InventoryKeysTest::notice() {
    const auto current = frontNotice().current();
    return current ? current->message : QString();
}

QPushButton* InventoryKeysTest::buttonIn(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if ((b->text() == text || b->accessibleName() == text) && b->isVisible()) return b;
    return nullptr;
}

QStringList InventoryKeysTest::shownTexts(QWidget* root) {
    QStringList texts;
    // isVisibleTo judges the labels relative to root, so they count even when root itself is not
    // on screen.
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
    return texts;
}

QWidget* InventoryKeysTest::topPage() const { return TavlemPageStack::of(inventory)->top(); }

QString InventoryKeysTest::category(const QString& name) {
    const QString id = LocalOutboxService::instance().generateUuidV4();
    LocalCategoryStore::instance().upsertLocal(CategoryModel{id, name}, QStringLiteral("dev-0"), id,
                                               QStringLiteral("op-0"), kShop);
    return id;
}
