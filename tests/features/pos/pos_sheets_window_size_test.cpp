// The sales screen's sheets at the smallest supported window and at the
// default one: every field keeps its natural height, lies in the visible part
// of the sheet (scrolling there when it has the focus), and the action button
// stays on screen.
#include "home_pos_fixture.h"

#include "../../ui/themed_window.h"
#include "features/pos/add_extra_sheet.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/pos_controller.h"
#include "features/pos/sale_action_sheet.h"
#include "local_db/local_machine_store.h"
#include "local_db/local_wallet_store.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_eye_button.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <gtest/gtest.h>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>

namespace {

// Where `widget` lies in the sheet, clipped by the panel and by every scrolling view around it.
QRect visiblePart(const TavlemBottomSheet* sheet, const QWidget* widget) {
    // The panel's geometry is used directly as sheet coordinates, which holds while the panel is a
    // direct child of the sheet.
    QRect visible = sheet->panel()->geometry().intersected(sheet->rect());
    // Climbs from the parent, so a widget that scrolls its own text is not clipped by its own
    // viewport. Only a widget that is the viewport of its parent view clips: a panel at 100..700
    // with a viewport at 160..600 leaves 160..600 visible.
    for (const QWidget* w = widget->parentWidget(); w && w != sheet; w = w->parentWidget())
        if (auto* view = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()); view && view->viewport() == w)
            visible &= QRect(w->mapTo(sheet, QPoint(0, 0)), w->size());
    return visible;
}

// The height a layout gives `widget` when it has room.
int naturalHeight(const QWidget* widget) {
    // The size hint is held between the widget's own limits: a hint of 30 with a minimum of 48
    // gives 48. The minimum must not exceed the maximum, as std::clamp requires.
    return std::clamp(widget->sizeHint().height(), widget->minimumHeight(), widget->maximumHeight());
}

// isVisible stays true for a widget scrolled out of sight, hence the rectangle test. The whole
// widget must fit: one at 590..630 fails in a view ending at 600.
bool wholeInSheet(const TavlemBottomSheet* sheet, const QWidget* widget) {
    const QRect at(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
    return widget->isVisible() && visiblePart(sheet, widget).contains(at);
}

// Each test runs once per window size. The size goes to openScreen, and sizeName puts it into
// screenshot names and failure traces so the runs can be told apart.
class PosSheetsWindowSizeTest : public HomePosTest, public ::testing::WithParamInterface<QSize> {
protected:
    QString sizeName() const { return QStringLiteral("%1x%2").arg(GetParam().width()).arg(GetParam().height()); }
    // Returns the sheet frame rather than its content, because the panel and the coordinates used
    // by the checks belong to the frame.
    TavlemBottomSheet* openSheet() { return waitForChild<TavlemBottomSheet>(); }

    // Each input has its natural height and, once focused as a cashier would, shows whole.
    void expectInputsWhole(TavlemBottomSheet* sheet, const QList<QWidget*>& inputs, const char* what) {
        for (QWidget* input : inputs) {
            SCOPED_TRACE(std::string(what) + " " + input->metaObject()->className() + " " +
                         input->objectName().toStdString() + " at " + sizeName().toStdString());
            // A fatal failure here leaves only this helper; the calling test goes on with its next
            // line.
            ASSERT_TRUE(input->isVisible());
            // A lower bound only: a stretched input passes, a squeezed one fails.
            EXPECT_GE(input->height(), naturalHeight(input));
            // Focus by Tab lets the sheet scroll the input into view, and the events must run
            // before positions are read. An input that takes no Tab focus is measured where the
            // previous one left the scrolling, so the order of the list matters.
            if (input->focusPolicy() & Qt::TabFocus) {
                input->setFocus(Qt::TabFocusReason);
                processEvents();
            }
            const QRect at(input->mapTo(sheet, QPoint(0, 0)), input->size());
            const QRect visible = visiblePart(sheet, input);
            EXPECT_TRUE(wholeInSheet(sheet, input)) << "shown at " << at.top() << ".." << at.bottom()
                                                    << ", visible from " << visible.top() << ".." << visible.bottom();
        }
    }
    // Unlike the inputs, the action gets no focus first, so it must be in sight without any
    // scrolling on its behalf.
    void expectActionShown(TavlemBottomSheet* sheet, QWidget* action, const char* what) {
        SCOPED_TRACE(std::string(what) + " at " + sizeName().toStdString());
        EXPECT_TRUE(wholeInSheet(sheet, action));
        EXPECT_GE(action->height(), naturalHeight(action));
    }
};

TEST_P(PosSheetsWindowSizeTest, ConfirmSheetOnThePartialTabWithLongTexts) {
    HomePosScreen* screen = openScreen(GetParam());
    const ProductModel tea = storedProduct(QStringLiteral("شاي"), 35);
    m_registry.get<PosController>().addResolvedItem(QStringLiteral("بيع_بضاعة"), tea, 2);
    // Started without waiting for its end, because the checkout has to stay open while the sheet
    // is measured.
    startRoadForTest(screen->checkout());
    auto* confirm = waitForChild<ConfirmInvoiceSheet>();
    ASSERT_TRUE(confirm);
    TavlemBottomSheet* sheet = openSheet();
    // Clicks the middle of the tab as laid out on screen, so a tab that cannot be reached by mouse
    // fails the assertion below.
    QTest::mouseClick(confirm->tabs(), Qt::LeftButton, {},
                      confirm->tabs()->tabRect(ConfirmInvoiceSheet::Partial).center());
    ASSERT_EQ(confirm->tabs()->currentIndex(), ConfirmInvoiceSheet::Partial);
    typeText(confirm->nameField(), QStringLiteral("عبد الرحمن محمد عبد العزيز السيد الشرقاوي وأولاده للتجارة"));
    typeText(confirm->noteField(), QStringLiteral("يسدد الباقي أول الشهر القادم مع فاتورة المحل الأخرى كاملة"));
    // Lets the layout settle after the long texts, before the picture and the measurements.
    processEvents();
    screenshot(QStringLiteral("confirm_partial_") + sizeName());

    expectInputsWhole(sheet,
                      {confirm->nameField(), confirm->tabs(), confirm->mobileField(), confirm->noteField(),
                       confirm->paidField(), confirm->debtBox()},
                      "confirm");
    expectActionShown(sheet, confirm->submitButton(), "confirm submit");
    int titles = 0;
    // Each visible label with this text adds one, so a title drawn by both the frame and the
    // content would count two.
    for (QLabel* label : sheet->findChildren<QLabel*>())
        titles += label->isVisible() && label->text() == QStringLiteral("تأكيد نهائي للفاتورة");
    EXPECT_EQ(titles, 1) << "the title is shown once";
}

TEST_P(PosSheetsWindowSizeTest, SaleActionSheetWithItsPurchaseCostShown) {
    HomePosScreen* screen = openScreen(GetParam());
    // The long name puts pressure on the sheet's width and height at both window sizes.
    const ProductModel tea = storedProduct(QStringLiteral("شاي العروسة ٤٠ فتلة عبوة عائلية كبيرة مع هدية"), 35);
    startRoadForTest(screen->openActionForSuggestion(SuggestionItem{
        QStringLiteral("goods"),
        *tea.documentId,
        tea.name,
        {{QStringLiteral("priceSell"), 35}, {QStringLiteral("priceBuy"), 17.5}, {QStringLiteral("count"), 10}}}));
    auto* action = waitForChild<SaleActionSheet>();
    ASSERT_TRUE(action);
    TavlemBottomSheet* sheet = openSheet();
    // Press and release are sent apart: the press alone must reveal the cost, and the button stays
    // down while the cost row and the add button are measured.
    QTest::mousePress(action->purchaseCostEye(), Qt::LeftButton);
    ASSERT_TRUE(action->purchaseCostShown());
    processEvents();
    screenshot(QStringLiteral("sale_action_cost_") + sizeName());

    expectActionShown(sheet, action->purchaseCostLabel(), "cost row");
    expectActionShown(sheet, action->submitButton(), "add button");
    QTest::mouseRelease(action->purchaseCostEye(), Qt::LeftButton);
    expectInputsWhole(sheet, {action->priceField(), action->quantityField()}, "sale action");
}

TEST_P(PosSheetsWindowSizeTest, AddExtraSheet) {
    HomePosScreen* screen = openScreen(GetParam());
    startRoadForTest(screen->openAddExtra());
    auto* extra = waitForChild<AddExtraSheet>();
    ASSERT_TRUE(extra);
    TavlemBottomSheet* sheet = openSheet();
    processEvents();
    screenshot(QStringLiteral("add_extra_") + sizeName());
    expectInputsWhole(sheet, {extra->nameField(), extra->amountField()}, "add extra");
    // Checked after the fields had the focus, so the button must still be whole wherever that left
    // the sheet.
    expectActionShown(sheet, extra->confirmButton(), "add extra confirm");
}

TEST_P(PosSheetsWindowSizeTest, CashAuditSheetWithSixMachinesAndSixWallets) {
    // Rows are stored before the screen opens. Machine balances run from 100 to 600 and wallet
    // balances from 50 to 300, so each row can be told apart in the screenshot.
    for (int i = 1; i <= 6; ++i) {
        POSMachineModel machine;
        machine.name = QStringLiteral("ماكينة %1").arg(i);
        machine.balance = 100 * i;
        LocalMachineStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("m%1").arg(i), machine,
                                                  QStringLiteral("op-0"), m_shopId);
        WalletModel wallet;
        wallet.name = QStringLiteral("محفظة %1").arg(i);
        wallet.currentBalance = 50 * i;
        LocalWalletStore::instance().upsertLocal(QStringLiteral("dev-0"), QStringLiteral("w%1").arg(i),
                                                 QStringLiteral("op-0"), m_shopId, wallet);
    }
    HomePosScreen* screen = openScreen(GetParam());
    startRoadForTest(screen->showCashAuditSheet());
    QWidget* audit = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Cleared on each poll so that a pointer from an earlier pass cannot outlive its widget;
        // hidden sheets of the same name are skipped.
        audit = nullptr;
        for (auto* shown : m_window->findChildren<QWidget*>(QStringLiteral("cashAuditSheet")))
            if (shown->isVisible()) audit = shown;
        // Thirteen is one more than the twelve seeded machines and wallets, so changing the seed
        // count means changing this number.
        return audit && audit->findChildren<QLineEdit*>(QStringLiteral("auditPart")).size() == 13;
    }));
    TavlemBottomSheet* sheet = openSheet();
    processEvents();
    screenshot(QStringLiteral("cash_audit_") + sizeName());

    // Measured before any input gets the focus, so the save button has to show in the sheet's
    // opening position.
    expectActionShown(sheet, m_window->findChild<QWidget*>(QStringLiteral("auditSave")), "audit save");
    // Collected one by one because a list of QLineEdit pointers does not convert to a list of
    // QWidget pointers; the note is another class and is looked up separately.
    QList<QWidget*> inputs;
    for (QLineEdit* part : audit->findChildren<QLineEdit*>(QStringLiteral("auditPart"))) inputs << part;
    inputs << audit->findChild<QPlainTextEdit*>(QStringLiteral("auditNote"));
    expectInputsWhole(sheet, inputs, "audit");
}

// The suffix becomes part of the test name, as in 1024x700. GoogleTest allows only letters, digits
// and underscores there, and each suffix must be unique.
INSTANTIATE_TEST_SUITE_P(WindowSizes, PosSheetsWindowSizeTest, ::testing::Values(QSize(1024, 700), QSize(1280, 800)),
                         [](const auto& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

} // namespace
