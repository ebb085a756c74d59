// Numbers a cashier types by hand are never taken for a keyboard-wedge scan:
// every field of the sales screen where amounts are typed suspends the
// scanner while it has the focus, and the search field does not.
#include "home_pos_fixture.h"

#include "features/pos/add_extra_sheet.h"
#include "features/pos/confirm_invoice_sheet.h"
#include "features/pos/invoice_number_field.h"
#include "features/pos/pos_controller.h"
#include "features/pos/pos_invoice_table.h"
#include "features/pos/pos_search_row.h"
#include "features/pos/sale_action_sheet.h"
#include "services/barcode_scanner.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

namespace {

// Four digits and a terminator as real key presses, as fast as a scanner sends them.
void typeDigitsThen(QWidget* field, int terminator) {
    // The keys spell 1250, the number the tests expect either as an amount or as a code. No delay
    // is given between them, so the speed alone would make them look like a scan.
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_5, Qt::Key_0}) QTest::keyClick(field, Qt::Key(key));
    QTest::keyClick(field, Qt::Key(terminator));
}

class ManualEntryTest : public HomePosTest {
protected:
    PosController& pos() { return m_registry.get<PosController>(); }
    // Events are processed first, so a code still on its way is counted too. The spy is not
    // cleared between calls: one unwanted scan would make later checks for an empty list fail as
    // well.
    QStringList codes() {
        processEvents();
        QStringList out;
        for (const auto& args : m_codes) out << args.at(0).toString();
        return out;
    }
    // Connected when the fixture is constructed, before SetUp and before a page is opened, so it
    // misses no code sent during the test.
    QSignalSpy m_codes{&BarcodeScanner::instance(), &BarcodeScanner::codeScanned};
};

TEST_F(ManualEntryTest, PriceTypedIntoTheInvoiceTableIsAPriceAndTheSameKeysInTheSearchAreACode) {
    HomePosScreen* screen = openScreen();
    pos().addResolvedItem(QStringLiteral("بيع_بضاعة"), storedProduct(QStringLiteral("شاي"), 35), 1);
    QPointer<InvoiceNumberField> price;
    // Asks again on each try, since the row's editor is built some time after the line is added.
    ASSERT_TRUE(waitUntil([&] { return (price = screen->invoiceTable()->editor(0, QStringLiteral("price"))); }));
    price->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([price] { return price->hasFocus(); }));
    // With the old 35 selected, the digits replace it; otherwise they would be added to it and the
    // price would not be 1250.
    price->selectAll();
    typeDigitsThen(price, Qt::Key_Tab);
    EXPECT_TRUE(codes().isEmpty());
    EXPECT_DOUBLE_EQ(pos().state().items.first().product.priceSell, 1250);
    ASSERT_TRUE(price) << "the editor stays while the table lays itself out again";
    EXPECT_FALSE(price->hasFocus()) << "the Tab moved on";
    // The notice says that no product has this barcode. Its absence shows that the page didn't
    // treat the price as a code either.
    EXPECT_NE(noticeText(), QStringLiteral("لم يتم العثور على منتج بهذا الباركود"));

    // The same keys now go to the search field and must be read as a scan. The stored product was
    // given no such barcode, so the notice appears.
    screen->searchField()->setFocus();
    typeDigitsThen(screen->searchField(), Qt::Key_Return);
    // Exactly one code: this also confirms that the price typed before added none.
    EXPECT_EQ(codes(), QStringList{QStringLiteral("1250")});
    EXPECT_TRUE(waitUntil([] { return noticeText() == QStringLiteral("لم يتم العثور على منتج بهذا الباركود"); }));
}

TEST_F(ManualEntryTest, AmountFieldsOfTheSheetsNeverTurnIntoScans) {
    HomePosScreen* screen = openScreen();
    const ProductModel tea = storedProduct(QStringLiteral("شاي"), 35);
    const SuggestionItem teaItem{
        QStringLiteral("goods"), *tea.documentId, tea.name, {{QStringLiteral("priceSell"), 35}}};
    // Puts a line in the cart, so that checkout has something to confirm in the two payment cases.
    pos().addResolvedItem(QStringLiteral("بيع_بضاعة"), tea, 1);
    // `open` starts a sheet and `fields` waits for it and returns its amount fields. An empty list
    // means that the sheet didn't appear, and the loop below stops on it.
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<QList<QWidget*>()> fields;
    };
    const Case cases[] = {
        {"sale action", [&] { startRoadForTest(screen->openActionForSuggestion(teaItem)); },
         [this] {
             auto* sheet = waitForChild<SaleActionSheet>();
             return sheet ? QList<QWidget*>{sheet->priceField(), sheet->quantityField()} : QList<QWidget*>{};
         }},
        {"add extra", [&] { startRoadForTest(screen->openAddExtra()); },
         [this] {
             auto* sheet = waitForChild<AddExtraSheet>();
             return sheet ? QList<QWidget*>{sheet->amountField()} : QList<QWidget*>{};
         }},
        {"confirm, full payment", [&] { startRoadForTest(screen->checkout()); },
         [this] {
             auto* sheet = waitForChild<ConfirmInvoiceSheet>();
             return sheet ? QList<QWidget*>{sheet->givenField()} : QList<QWidget*>{};
         }},
        {"confirm, partial payment", [&] { startRoadForTest(screen->checkout()); },
         [this] {
             auto* sheet = waitForChild<ConfirmInvoiceSheet>();
             if (!sheet) return QList<QWidget*>{};
             // The tab is switched before the fields are returned, because a field on a hidden tab
             // can't take the focus.
             sheet->tabs()->setCurrentIndex(ConfirmInvoiceSheet::Partial);
             return QList<QWidget*>{sheet->paidField(), sheet->mobileField()};
         }},
        {"cash audit", [&] { startRoadForTest(screen->showCashAuditSheet()); },
         [this] {
             QList<QWidget*> parts;
             // The list is filled inside the condition. That gives no duplicates, because the
             // first try that finds a part also ends the wait.
             waitUntil([&] {
                 for (auto* part : m_window->findChildren<QLineEdit*>(QStringLiteral("auditPart")))
                     if (part->isVisible()) parts << part;
                 return !parts.isEmpty();
             });
             return parts;
         }},
    };
    for (const Case& c : cases) {
        c.open();
        const QList<QWidget*> fields = c.fields();
        ASSERT_FALSE(fields.isEmpty()) << c.name;
        for (QWidget* field : fields) {
            auto* edit = qobject_cast<QLineEdit*>(field);
            ASSERT_TRUE(edit) << c.name;
            edit->setFocus(Qt::MouseFocusReason);
            // Clears the way for an exact check: the text must be 1250 whatever amount the field
            // held when it opened.
            edit->selectAll();
            typeDigitsThen(edit, Qt::Key_Tab);
            EXPECT_TRUE(codes().isEmpty()) << c.name << " " << edit->accessibleName().toStdString();
            EXPECT_EQ(edit->text(), QStringLiteral("1250")) << c.name;
        }
        // The sheet must be gone before the next case. Two cases in a row open the same type of
        // sheet, and the second could otherwise pick up the first one's.
        visibleChild<TavlemBottomSheet>()->requestDismiss();
        ASSERT_TRUE(waitUntil([this] { return !visibleChild<TavlemBottomSheet>(); })) << c.name;
    }
}

} // namespace
