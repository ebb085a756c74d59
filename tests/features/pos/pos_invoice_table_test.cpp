/*
 * Tests the invoice table of the sales page over a real cart controller, in a window of its own.
 * Lines enter through the controller, the table shows them, and what is typed or clicked in the
 * table is checked in the controller's state. Confirming doesn't run a sale here: the table only
 * calls the callback it was given, which the fixture counts. The permissions decide which cells
 * are editors, so they are set before the lines they should affect are added.
 */
#include "features/pos/pos_invoice_table.h"
#include "../../ui/themed_window.h"
#include "app/application_services.h"
#include "app/repository_registry.h"
#include "features/pos/invoice_number_field.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_raised_button.h"
#include "services/cash_drawer_service.h"
#include "services/permission_access.h"
#include "services/shop_context.h"
#include "support/no_printers_drawer_channel.h"
#include "support/temp_app_dir.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "ui/help/guided_target_registry.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The name doubles as the document id, so products with different names are different items, and a
// test can tell lines apart by name.
ProductModel product(const QString& name, const QString& category, double buy, double sell) {
    ProductModel p;
    p.documentId = name;
    p.name = name;
    p.categoryName = category;
    p.priceBuy = buy;
    p.priceSell = sell;
    return p;
}

// The table in a themed window over a real cart controller.
class PosInvoiceTableTest : public TempAppDirTest {
protected:
    // The registry entries come before the table, because pos() takes the controller for it from
    // the registry.
    void SetUp() override {
        TempAppDirTest::SetUp();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        m_registry.registerLocalEntries(m_drain, m_cashDrawer, m_pullers);
        m_ui = std::make_unique<ThemedWindow>();
        m_table = new PosInvoiceTable(
            &pos(), [this] { ++m_checkouts; }, m_ui->page);
        // The cast relies on the page having a vertical layout. Adding the table there makes the
        // page its parent, so the page deletes it, and the stretch of 1 gives it the free height.
        static_cast<QVBoxLayout*>(m_ui->page->layout())->insertWidget(1, m_table, 1);
        m_ui->window.resize(900, 700);
        processEvents();
    }
    // The window and the table in it go first, while the controller they use and the application
    // folder still exist.
    void TearDown() override {
        m_ui.reset();
        TempAppDirTest::TearDown();
    }
    PosController& pos() { return m_registry.get<PosController>(); }
    // The cost is set to half the price, so the goods lines here are sold above cost.
    void addGoods(const QString& name, double price, double quantity = 1) {
        pos().addResolvedItem(QStringLiteral("بيع_بضاعة"), product(name, QStringLiteral("goods"), price / 2, price),
                              quantity);
    }
    // Focuses the editor (pausing the scanner for it) and types `keys` into it.
    InvoiceNumberField* typeInto(int row, const QString& field, const QString& keys, bool replace = true) {
        // Returns null when the row has no editor for `field`. With `replace` false, the keys are
        // added to the text that is there.
        InvoiceNumberField* editor = m_table->editor(row, field);
        EXPECT_TRUE(editor);
        if (!editor) return nullptr;
        editor->setFocus();
        // The typing waits for the focus, as the scanner is paused only while the editor has it.
        EXPECT_TRUE(waitUntil([editor] { return editor->hasFocus(); }));
        if (replace) editor->selectAll();
        typeText(editor, keys);
        return editor;
    }
    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The order of these members matters: the drain is built from m_pullers and the drawer service
    // from its channel, so both sources are declared first. The registry comes after the services
    // registered in it and is destroyed before them.
    MirrorPullers m_pullers;
    OutboxSyncService m_drain{OutboxUploaders::all(m_pullers.products), applicationDrainSources()};
    NoPrintersDrawerChannel m_drawerChannel;
    CashDrawerService m_cashDrawer{m_drawerChannel};
    RepositoryRegistry m_registry;
    std::unique_ptr<ThemedWindow> m_ui;
    // Owned by the page in m_ui; not valid after TearDown has reset that.
    PosInvoiceTable* m_table = nullptr;
    // Counts the calls of the checkout callback given to the table.
    int m_checkouts = 0;
};

TEST_F(PosInvoiceTableTest, EmptyCartShowsTheHintAndPlaceholdersWithNothingToConfirm) {
    EXPECT_TRUE(m_table->emptyHint()->isVisible());
    EXPECT_GE(m_table->shownRowCount(), 1);
    EXPECT_FALSE(m_table->confirmButton()->isEnabled());
    EXPECT_FALSE(m_table->clearButton()->isEnabled());
    EXPECT_FALSE(m_table->undoButton()->isVisible());
    // U+2066 and U+2069 are invisible marks that isolate the amount's direction within Arabic
    // text. They are taken out so the visible characters can be compared.
    EXPECT_EQ(m_table->totalLabel()->text().remove(QChar(0x2066)).remove(QChar(0x2069)), QStringLiteral("0.00 ج.م"));
}

TEST_F(PosInvoiceTableTest, ArabicDigitsAndSeparatorSetTheQuantityAndBadTextIsRefused) {
    addGoods(QStringLiteral("شاي"), 10);
    // The Arabic digits and decimal separator are turned into 3.5 as they are typed, and the total
    // becomes 3.5 × 10 = 35.
    InvoiceNumberField* quantity = typeInto(0, QStringLiteral("quantity"), QStringLiteral("٣٫٥"));
    EXPECT_EQ(quantity->text(), QStringLiteral("3.5"));
    EXPECT_DOUBLE_EQ(pos().state().items[0].quantity, 3.5);
    EXPECT_EQ(m_table->totalLabel()->text().remove(QChar(0x2066)).remove(QChar(0x2069)), QStringLiteral("35.00 ج.م"));

    // Typed after 3.5, the first 5 gives 3.55; the second 5, the point, the 1 and the minus leave
    // the text unchanged.
    typeText(quantity, QStringLiteral("55.1-")); // a third decimal, a second point and a sign are refused
    EXPECT_EQ(quantity->text(), QStringLiteral("3.55"));
    EXPECT_DOUBLE_EQ(pos().state().items[0].quantity, 3.55);
}

// The line starts with a quantity of 2. A quantity of 0 is not taken: the line keeps 2, the note
// shows and confirming is blocked. A price of 0 is a valid value and is taken at once.
TEST_F(PosInvoiceTableTest, InvalidTextBlocksConfirmUntilTheEditorIsLeft) {
    addGoods(QStringLiteral("شاي"), 10, 2);
    const struct {
        const char* field;
        const char* keys;
        bool committed; // the line takes the typed value
        double value;
    } cases[] = {
        {"quantity", "0", false, 2},
        {"price", "0", true, 0},
    };
    for (const auto& c : cases) {
        InvoiceNumberField* editor = typeInto(0, QString::fromLatin1(c.field), QString::fromLatin1(c.keys));
        const CartItemModel line = pos().state().items[0];
        EXPECT_DOUBLE_EQ(
            QString::fromLatin1(c.field) == QLatin1String("quantity") ? line.quantity : line.product.priceSell, c.value)
            << c.field;
        EXPECT_EQ(m_table->invalidNote()->isVisible(), !c.committed) << c.field;
        EXPECT_EQ(m_table->confirmButton()->isEnabled(), c.committed) << c.field;
        // Leaving the editor drops the refused text: the field shows 2 again, the note goes and
        // the cart can be confirmed. The accepted price stays 0.
        editor->clearFocus();
        EXPECT_FALSE(m_table->invalidNote()->isVisible()) << c.field;
        EXPECT_TRUE(m_table->confirmButton()->isEnabled()) << c.field;
        EXPECT_EQ(editor->text(), InvoiceNumberField::format(c.value)) << c.field;
    }

    // Escape puts back the price the line had when the editor was entered.
    InvoiceNumberField* price = typeInto(0, QStringLiteral("price"), QStringLiteral("12"));
    EXPECT_DOUBLE_EQ(pos().state().items[0].product.priceSell, 12);
    QTest::keyClick(price, Qt::Key_Escape);
    // 0 and not 10, because the second case above left the line with a price of 0 before this
    // editor was entered.
    EXPECT_DOUBLE_EQ(pos().state().items[0].product.priceSell, 0);
    EXPECT_FALSE(price->hasFocus());
}

TEST_F(PosInvoiceTableTest, RemoveClearAndUndoThroughTheTableButtons) {
    addGoods(QStringLiteral("شاي"), 10, 2);
    addGoods(QStringLiteral("قهوة"), 25, 1);
    click(m_table->removeButton(0));
    ASSERT_EQ(pos().state().items.size(), 1);
    EXPECT_EQ(pos().state().items[0].product.name, QStringLiteral("قهوة"));
    ASSERT_TRUE(m_table->undoButton()->isVisible());
    click(m_table->undoButton());
    ASSERT_EQ(pos().state().items.size(), 2);
    // The line returns to its old place in front of قهوة and is not added at the end; its quantity
    // of 2 comes back too.
    EXPECT_EQ(pos().state().items[0].product.name, QStringLiteral("شاي"));
    EXPECT_EQ(m_table->editor(0, QStringLiteral("quantity"))->text(), QStringLiteral("2"));
    EXPECT_FALSE(m_table->undoButton()->isVisible());

    click(m_table->clearButton());
    EXPECT_TRUE(pos().state().items.isEmpty());
    // Clearing can be undone like a single removal, so the button returns although the first undo
    // was used up.
    EXPECT_TRUE(m_table->undoButton()->isVisible());
    addGoods(QStringLiteral("سكر"), 5);
    EXPECT_FALSE(m_table->undoButton()->isVisible()) << "adding a line drops the undo";

    // سكر is the only line left, and it is enough to enable the button; one click must mean one
    // checkout.
    click(m_table->confirmButton());
    EXPECT_EQ(m_checkouts, 1);
}

TEST_F(PosInvoiceTableTest, RowsShowEachKindOfLine) {
    // The lines are added in the order wallet, expense, goods, so they become rows 0, 1 and 2. The
    // negative prices are what make the amounts -105.00 and -30.00 appear.
    pos().addResolvedItem(QStringLiteral("سحب_كاش"),
                          product(QStringLiteral("فودافون كاش"), QStringLiteral("wallets"), -100, -105), 100);
    pos().addResolvedItem(QStringLiteral("مصروف_خصم"),
                          product(QStringLiteral("مصروف"), QStringLiteral("goods"), 0, -30), 1);
    addGoods(QStringLiteral("شاي"), 10);
    processEvents();
    // Takes only visible labels, so text left in a hidden one can't satisfy the check. It tests
    // that the texts are shown, not in which row or column.
    auto texts = [this] {
        QStringList all;
        for (auto* label : m_table->findChildren<QLabel*>())
            if (label->isVisible()) all << label->text();
        return all;
    };
    const QStringList shown = texts();
    for (const char* expected : {"سحب كاش", "الرصيد", "النقدي", "100.00", "105.00", "-105.00", "مصروف / خصم", "-30.00"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(m_table->editor(0, QStringLiteral("quantity"))) << "wallet lines have no editors";
    EXPECT_FALSE(m_table->editor(1, QStringLiteral("price"))) << "expense lines have no editors";
    EXPECT_TRUE(m_table->editor(2, QStringLiteral("price")));

    // Only sale.create is granted, so the right to edit prices is missing. The line added after
    // this becomes row 3: its quantity can still be edited, its price can't.
    UserPermissions::Grants grants{{QStringLiteral("sale.create"), true}};
    ShopContext::instance().setPermissions(UserPermissions(true, true, true, true, true, true, grants, false));
    addGoods(QStringLiteral("قهوة"), 25);
    EXPECT_TRUE(m_table->editor(3, QStringLiteral("quantity")));
    EXPECT_FALSE(m_table->editor(3, QStringLiteral("price"))) << "without the price right the price is text";
}

} // namespace

TEST_F(PosInvoiceTableTest, TheCoachSeesTheCartReadyOnlyWhileItHasLines) {
    // Asks the window's target registry whether the coach's target is mounted now; it is called
    // anew at each step.
    const auto ready = [this] { return m_ui->services.targets.mounted(QStringLiteral("coach.home.cartReady")); };
    EXPECT_FALSE(ready());
    addGoods(QStringLiteral("شاي"), 10);
    EXPECT_TRUE(waitUntil(ready));
    addGoods(QStringLiteral("قهوة"), 25);
    // Two lines minus one leaves the cart filled, so the target must stay or come back.
    click(m_table->removeButton(0));
    EXPECT_TRUE(waitUntil(ready)) << "one line is left";
    click(m_table->clearButton());
    // Gives the table the chance to withdraw the target before its absence is checked.
    processEvents();
    EXPECT_FALSE(ready());
}
