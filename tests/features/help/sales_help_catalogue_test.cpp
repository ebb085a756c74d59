/*
 * Checks the step lists behind the sale, invoice confirmation, history details and return tours
 * without opening a window. The first test calls the list builders with different arguments and
 * compares the ids of every result, in order, with a table. The second looks up single steps by id
 * and compares their titles, targets, sections, bodies and actions. The lookup hands back
 * references into a list, so the list has to live at least as long as the step taken from it.
 */
#include "features/history/history_help_steps.h"
#include "features/pos/pos_help_steps.h"

#include <gtest/gtest.h>

namespace {

// Keeps the order and any repeats, because the callers compare the result with an ordered list and
// count the repeats in it.
QStringList salesStepIds(const QList<PageHelpStep>& steps) {
    QStringList ids;
    for (const PageHelpStep& step : steps) ids.append(step.id);
    return ids;
}

// Returns a reference into the given list, so a test that keeps the step also keeps the list in a
// local, while a step of a temporary list is read within the same statement. An unknown id is
// recorded as a failure, and the test carries on with an empty step.
const PageHelpStep& salesStep(const QList<PageHelpStep>& steps, const char* id) {
    for (const PageHelpStep& step : steps)
        if (step.id == QLatin1String(id)) return step;
    // Static, so that the returned reference stays valid after the function has returned.
    static const PageHelpStep none;
    ADD_FAILURE() << "no step " << id;
    return none;
}

// Every tour opens with its untargeted intro; every other step is titled,
// explained and points at a control.
void expectSalesTourShape(const QList<PageHelpStep>& steps) {
    // A failed ASSERT leaves only this helper, before first() is called on an empty list; the
    // calling test goes on to its own id comparison.
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.first().id, QStringLiteral("intro"));
    EXPECT_TRUE(steps.first().targetKey.isEmpty());
    for (const PageHelpStep& step : steps.mid(1)) {
        EXPECT_FALSE(step.targetKey.isEmpty()) << step.id.toStdString();
        EXPECT_FALSE(step.title.isEmpty()) << step.id.toStdString();
        EXPECT_FALSE(step.body.isEmpty()) << step.id.toStdString();
    }
    // removeDuplicates returns how many entries it took out, so 0 means the ids are unique; intro,
    // cash, cash would give 1.
    EXPECT_EQ(salesStepIds(steps).removeDuplicates(), 0);
}

// One row of the table below. The steps are built together with the row, so a builder that throws
// fails the test before the loop has named a row.
struct SalesCatalogueCase {
    const char* name;
    QList<PageHelpStep> steps;
    QStringList ids;
};

} // namespace

TEST(SalesHelpCatalogueTest, EachSheetsTourHasItsStepsInOrderForItsArguments) {
    // The rows pin what each argument changes. For goods, true puts pricing before price, giving 7
    // ids instead of 6, while for pos the same flag adds nothing. In the details list, return mode
    // inserts five steps after items, from selection to confirmSelection, and drops return, so
    // SALE goes from 13 ids to 17. EXPENSE keeps its expenseReturn step in both modes and goes
    // from 13 to 18.
    const QList<SalesCatalogueCase> cases{
        {"goods with the price choice",
         saleSheetHelpSteps(QStringLiteral("goods"), true),
         {"intro", "balance", "pricing", "price", "cost", "quantity", "submit"}},
        {"goods without it",
         saleSheetHelpSteps(QStringLiteral("goods"), false),
         {"intro", "balance", "price", "cost", "quantity", "submit"}},
        {"pos ignores the price choice",
         saleSheetHelpSteps(QStringLiteral("pos"), true),
         {"intro", "balance", "cash", "amount", "submit"}},
        {"wallets",
         saleSheetHelpSteps(QStringLiteral("wallets"), false),
         {"intro", "balance", "limits", "deposit", "withdraw", "cash", "amount", "submit"}},
        {"confirm with a drawer",
         confirmSheetHelpSteps(true),
         {"intro", "name", "tabs", "partial", "mobile", "note", "paid", "debt", "full", "given", "change", "print",
          "drawer", "total", "submit"}},
        {"confirm without one",
         confirmSheetHelpSteps(false),
         {"intro", "name", "tabs", "partial", "mobile", "note", "paid", "debt", "full", "given", "change", "print",
          "total", "submit"}},
        {"sale details",
         historyDetailsHelpSteps(false, QStringLiteral("SALE")),
         {"intro", "identity", "actor", "customer", "phone", "note", "items", "money", "amount", "device", "audit",
          "print", "return"}},
        {"purchase details",
         historyDetailsHelpSteps(false, QStringLiteral("PURCHASE")),
         {"intro", "identity", "actor", "customer", "phone", "note", "items", "money", "amount", "device", "audit",
          "print", "return"}},
        {"expense details",
         historyDetailsHelpSteps(false, QStringLiteral("EXPENSE")),
         {"intro", "identity", "actor", "customer", "phone", "note", "items", "money", "amount", "device", "audit",
          "print", "expenseReturn"}},
        {"transaction details",
         historyDetailsHelpSteps(false, QStringLiteral("TRANSACTION")),
         {"intro", "identity", "actor", "customer", "phone", "note", "items", "money", "amount", "device", "audit",
          "print"}},
        {"sale in return mode",
         historyDetailsHelpSteps(true, QStringLiteral("SALE")),
         {"intro", "identity", "actor", "customer", "phone", "note", "items", "selection", "quantity", "price",
          "cancel", "confirmSelection", "money", "amount", "device", "audit", "print"}},
        {"expense in return mode",
         historyDetailsHelpSteps(true, QStringLiteral("EXPENSE")),
         {"intro", "identity", "actor", "customer", "phone", "note", "items", "selection", "quantity", "price",
          "cancel", "confirmSelection", "money", "amount", "device", "audit", "print", "expenseReturn"}},
        {"sale return",
         historyReturnHelpSteps(false),
         {"intro", "items", "condition", "method", "customer", "total", "save"}},
        {"purchase return", historyReturnHelpSteps(true), {"intro", "items", "method", "total", "save"}},
    };
    for (const SalesCatalogueCase& item : cases) {
        SCOPED_TRACE(item.name);
        expectSalesTourShape(item.steps);
        // List equality compares length and order as well, so an added, dropped or moved step
        // fails here.
        EXPECT_EQ(salesStepIds(item.steps), item.ids);
    }
}

TEST(SalesHelpCatalogueTest, TitlesTargetsSectionsAndActionsAreTheSheetsOwn) {
    const QList<PageHelpStep> pos = saleSheetHelpSteps(QStringLiteral("pos"), false);
    EXPECT_EQ(salesStep(pos, "amount").title, QStringLiteral("الرصيد المرسل"));
    EXPECT_EQ(salesStep(pos, "cash").targetKey, QStringLiteral("sale.cash"));
    const QList<PageHelpStep> wallets = saleSheetHelpSteps(QStringLiteral("wallets"), true);
    EXPECT_EQ(salesStep(wallets, "amount").title, QStringLiteral("قيمة الرصيد"));
    // The two wallet steps show one control and differ in their section.
    EXPECT_EQ(salesStep(wallets, "deposit").targetKey, QStringLiteral("sale.walletAction"));
    EXPECT_EQ(salesStep(wallets, "withdraw").targetKey, QStringLiteral("sale.walletAction"));
    EXPECT_EQ(salesStep(wallets, "deposit").section, QStringLiteral("إيداع كاش"));
    EXPECT_EQ(salesStep(wallets, "withdraw").section, QStringLiteral("سحب كاش"));
    EXPECT_EQ(saleSheetHelpSteps(QStringLiteral("goods"), true).first().title,
              QStringLiteral("تفاصيل الإضافة إلى السلة"));

    const QList<PageHelpStep> confirm = confirmSheetHelpSteps(true);
    EXPECT_EQ(confirm.first().title, QStringLiteral("مراجعة الفاتورة والسداد"));
    // These three loops cover the 14 steps after the intro: 5 under partial payment, 3 under full
    // payment and 6 with no section.
    for (const char* id : {"partial", "mobile", "note", "paid", "debt"})
        EXPECT_EQ(salesStep(confirm, id).section, QStringLiteral("دفع جزئي")) << id;
    for (const char* id : {"full", "given", "change"})
        EXPECT_EQ(salesStep(confirm, id).section, QStringLiteral("دفع كلي")) << id;
    for (const char* id : {"name", "tabs", "print", "drawer", "total", "submit"})
        EXPECT_TRUE(salesStep(confirm, id).section.isEmpty()) << id;
    EXPECT_EQ(salesStep(confirm, "debt").title, QStringLiteral("المتبقي: دين"));
    // Targets follow from the ids here, so paid must point at confirm.paid.
    for (const PageHelpStep& step : confirm.mid(1)) EXPECT_EQ(step.targetKey, QStringLiteral("confirm.") + step.id);

    const QList<PageHelpStep> details = historyDetailsHelpSteps(false, QStringLiteral("SALE"));
    EXPECT_EQ(details.first().title, QStringLiteral("تفاصيل العملية"));
    EXPECT_EQ(historyDetailsHelpSteps(true, QStringLiteral("SALE")).first().title,
              QStringLiteral("اختيار بنود المرتجع"));
    // Not all details targets follow from the ids: customer points at party, and expenseReturn
    // further down points at history.detail.return.
    EXPECT_EQ(salesStep(details, "customer").targetKey, QStringLiteral("history.detail.party"));
    EXPECT_EQ(salesStep(details, "phone").body, QStringLiteral("هذا رقم الهاتف المسجل مع العملية، عند توفره."));
    EXPECT_EQ(salesStep(details, "note").body, QStringLiteral("تظهر هنا الملاحظات المسجلة للعملية، إذا وجدت."));
    const PageHelpStep& ret = salesStep(details, "return");
    // Stops the test before actions[0] is read from an empty list, which is also what the lookup's
    // empty step holds.
    ASSERT_EQ(ret.actions.size(), 1);
    EXPECT_EQ(ret.actions[0].id, QStringLiteral("returnSelection"));
    EXPECT_EQ(ret.actions[0].label, QStringLiteral("اشرح اختيار أصناف المرتجع"));
    // PURCHASE in return mode has no row in the table above, so its steps are looked up here.
    const QList<PageHelpStep> selecting = historyDetailsHelpSteps(true, QStringLiteral("PURCHASE"));
    EXPECT_EQ(salesStep(selecting, "cancel").body, QStringLiteral("يعيدك إلى عرض تفاصيل الفاتورة دون حفظ مرتجع."));
    const PageHelpStep& confirmSelection = salesStep(selecting, "confirmSelection");
    EXPECT_EQ(confirmSelection.targetKey, QStringLiteral("history.return.confirm"));
    ASSERT_EQ(confirmSelection.actions.size(), 1);
    EXPECT_EQ(confirmSelection.actions[0].id, QStringLiteral("returnConfirm"));
    EXPECT_EQ(confirmSelection.actions[0].label, QStringLiteral("اشرح تأكيد المرتجع"));
    EXPECT_EQ(salesStep(historyDetailsHelpSteps(false, QStringLiteral("EXPENSE")), "expenseReturn").targetKey,
              QStringLiteral("history.detail.return"));

    // The flag selects the purchase wording, where the sum may be taken off the supplier's
    // account; with false it may be added to the customer's account.
    EXPECT_EQ(salesStep(historyReturnHelpSteps(true), "method").body,
              QStringLiteral("اختر إرجاع المبلغ نقدًا أو خصمه من حساب المورد، وفق طريقة تسوية مرتجع الشراء."));
    EXPECT_EQ(salesStep(historyReturnHelpSteps(false), "method").body,
              QStringLiteral("اختر إرجاع المبلغ نقدًا أو إضافته إلى حساب العميل، وفق اتفاق التسوية."));
    for (const PageHelpStep& step : historyReturnHelpSteps(false).mid(1))
        EXPECT_EQ(step.targetKey, QStringLiteral("history.refund.") + step.id);
}
