/*
 * Gives the history tests a real window with a keyboard host, a way to store invoices, and helpers
 * that act through key events. SetUp builds the window, openHistory puts the page in it and waits
 * for the first load, and only then can keys be sent. activate rests on navigateTo, which reads
 * the host's selection and calls press until the target is selected. The window owns the page and
 * the host, so both go when it is reset.
 */
#include "features/history/history_fixture.h"

#include "app/feature_dependencies.h"
#include "local_db/local_db_change_bus.h"
#include "local_db/tavlem_local_database.h"
#include "services/shop_context.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QTest>

void HistoryPageTest::SetUp() {
    HomePosTest::SetUp();
    window = std::make_unique<QWidget>();
    window->setLayoutDirection(Qt::RightToLeft);
    window->resize(1280, 800);
    m_services.publishOn(window.get());
    new QHBoxLayout(window.get());
    host = new KeyboardNavigationHost(window.get());
}

void HistoryPageTest::TearDown() {
    // The window goes before the base class tears down, so the page and its sheets never outlive
    // what the base set up.
    window.reset();
    processEvents();
    HomePosTest::TearDown();
}

HistoryScreen* HistoryPageTest::openHistory(HistoryInvoiceSource source) {
    // A source without a read function means the caller gave none, and the real store is used.
    page = new HistoryScreen(source.read ? source : HistoryScreen::storeSource(), returns,
                             historyServices(m_invoicePrinter, m_auditLog), window.get());
    window->layout()->addWidget(page);
    window->show();
    window->activateWindow();
    // Key events need an active window, and the page must be done loading before a test looks for
    // rows.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    processEvents();
    return page;
}

// The map keys become column names and the values are bound as arguments. Both come out of the map
// in sorted key order, so each mark meets its own column.
void HistoryPageTest::storeInvoice(const QVariantMap& invoice, const QVariantList& lines) {
    TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
    QVariantMap row = invoice;
    row.insert(QStringLiteral("shop_id"), kShop);
    const auto insert = [&db](const QString& table, const QVariantMap& values) {
        QStringList marks;
        QVariantList args;
        for (const QVariant& value : values) {
            marks << QStringLiteral("?");
            args << value;
        }
        db.execute(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, values.keys().join(','), marks.join(',')),
            args);
    };
    insert(QStringLiteral("v2_invoices"), row);
    int index = 0;
    for (const QVariant& value : lines) {
        QVariantMap line = value.toMap();
        line.insert(QStringLiteral("shop_id"), kShop);
        line.insert(QStringLiteral("invoice_id"), row.value(QStringLiteral("id")));
        // A line without an id gets one from its invoice and position, such as p1_line_0.
        if (!line.contains(QStringLiteral("id")))
            line.insert(QStringLiteral("id"),
                        row.value(QStringLiteral("id")).toString() + QStringLiteral("_line_") + QString::number(index));
        ++index;
        insert(QStringLiteral("v2_invoice_items"), line);
    }
    // Told only once the lines are in too, so a reload never reads half an invoice.
    LocalDbChangeBus::instance().notify(QStringLiteral("v2_invoices"));
}

// Replaces the whole permission object, so grants from an earlier call do not linger.
void HistoryPageTest::grantOnly(const QStringList& actions) {
    UserPermissions::Grants grants;
    for (const QString& action : actions) grants.insert(action, true);
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
}

void HistoryPageTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // An open modal takes the keys in place of the main window. The window handle exists only
    // after the window has been shown.
    QWidget* modal = QApplication::activeModalWidget();
    QTest::keyClick((modal ? modal : window.get())->windowHandle(), key, modifiers);
    processEvents();
}

void HistoryPageTest::typeKeys(const QString& text) {
    QWidget* modal = QApplication::activeModalWidget();
    // The characters go as event text with no key code, so digits and Arabic letters take the same
    // way.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, (modal ? modal : window.get())->windowHandle(), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    processEvents();
}

// Walks by geometry, one key at a time, and gives up after 80 steps. It returns false if the
// target was deleted on the way.
bool HistoryPageTest::navigateTo(QWidget* target) {
    const QPointer<QWidget> alive(target); // a silent reload may replace the page's rows during the walk
    for (int i = 0; i < 80 && alive && host->selected() != target; ++i) {
        QWidget* from = host->selected();
        if (!from) {
            press(Qt::Key_Down);
            continue;
        }
        const QPoint d = target->mapToGlobal(target->rect().center()) - from->mapToGlobal(from->rect().center());
        const int fromTop = from->mapToGlobal(QPoint(0, 0)).y();
        const int targetTop = target->mapToGlobal(QPoint(0, 0)).y();
        // Two widgets share a row when their vertical spans overlap: 100-140 and 130-170 do,
        // 100-140 and 140-180 do not.
        const bool sameRow = fromTop < targetTop + target->height() && targetTop < fromTop + from->height();
        const Qt::Key vertical = d.y() > 0 ? Qt::Key_Down : Qt::Key_Up;
        const Qt::Key horizontal = d.x() > 0 ? Qt::Key_Right : Qt::Key_Left;
        press(sameRow ? horizontal : vertical);
        // When the first key moved nothing, the other axis is tried, if there is any distance on
        // it. The key press ran events, so the target may be gone by now.
        if (alive && host->selected() == from && (sameRow ? d.y() : d.x()) != 0) press(sameRow ? vertical : horizontal);
    }
    return alive && host->selected() == target;
}

void HistoryPageTest::activate(QWidget* target) {
    ASSERT_TRUE(target);
    // Taken before the walk, since the target may be deleted during it and the failure text still
    // needs the name.
    const QString name = target->objectName();
    // A failed assert leaves only this function and the test goes on, so callers check the outcome
    // themselves.
    ASSERT_TRUE(navigateTo(target)) << name.toStdString() << " selected: "
                                    << (host->selected() ? host->selected()->objectName().toStdString() + " " +
                                                               host->selected()->metaObject()->className()
                                                         : std::string("none"));
    press(Qt::Key_Return);
}

int HistoryPageTest::openSheets() const {
    int open = 0;
    // A closed sheet may still be a child of the window for a while, so only visible ones count.
    for (TavlemBottomSheet* sheet : window->findChildren<TavlemBottomSheet*>())
        if (sheet->isVisible()) ++open;
    return open;
}
