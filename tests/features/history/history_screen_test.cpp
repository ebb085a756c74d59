/*
 * Drives the history page over stored invoices and checks its rows, search, suggestions, periods
 * and reloads, along with the period and record functions beneath it. Rows go into the database,
 * the page reads them through a HistoryInvoiceSource, and the tests look at the widgets that
 * result. Where the order of loads matters, the source's `read` is replaced by a coroutine that
 * waits on a QFuture, so the test decides when that read ends by finishing the matching QPromise.
 * Flags shared through shared_ptr tell the test how far a held read has come.
 */
#include "features/history/history_fixture.h"

#include "features/history/history_records.h"
#include "features/history/invoice_details_sheet.h"
#include "local_db/tavlem_local_database.h"
#include "operations/local_invoice_backend.h"
#include "services/shop_scope.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "support/screenshots.h"
#include "support/stored_product.h"
#include "support/training_records.h"
#include "training/coach_prompt.h"
#include "ui/help/guided_target_registry.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoroFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include "app/feature_dependencies.h"
#include "ui/widgets/tavlem_list_tile.h"

namespace {
// `at` serves as both creation and update time. The pairs in `more` are inserted last, so one that
// repeats a key set here replaces its value.
QVariantMap invoiceRow(const QString& id, const QString& type, double total, const QString& at,
                       std::initializer_list<std::pair<const char*, QVariant>> more = {}) {
    QVariantMap row{
        {"id", id}, {"invoice_type", type}, {"total_amount", total}, {"created_at", at}, {"updated_at", at}};
    for (const auto& [key, value] : more) row.insert(QLatin1String(key), value);
    return row;
}

// The buying price is half the selling price: 10 pieces at 90 give a subtotal of 900 and a
// price_buy of 45. An empty product id becomes a null value, not an empty text.
QVariantMap itemRow(const QString& name, double quantity, double price, const QString& productId = {}) {
    return {{"product_name", name},
            {"quantity", quantity},
            {"price_sell", price},
            {"price_buy", price / 2},
            {"subtotal", quantity * price},
            {"product_id", productId.isEmpty() ? QVariant() : QVariant(productId)},
            {"category_name", QStringLiteral("إكسسوارات")}};
}

// The store's read once `released` finishes.
QCoro::Task<HistoryRecords::RecordList> readWhenReleased(QFuture<void> released, HistoryInvoiceSource store,
                                                         QString shopId, std::optional<HistoryRange> range) {
    // The wait comes before the read, so the result holds the rows as they are after the release.
    // The parameters are taken by value because the coroutine goes on after its caller's arguments
    // are gone.
    co_await released;
    co_return co_await store.read(shopId, range);
}

// All of the history once `released` finishes; `done` is set when it is read.
QCoro::Task<HistoryRecords::RecordList> readWhenReleasedThenMark(QFuture<void> released, HistoryInvoiceSource store,
                                                                 QString shopId, std::shared_ptr<bool> done) {
    // std::nullopt sets no period, so this reads everything. The flag goes up before the records
    // are handed back, so a test that sees it must still let events run before it judges the page.
    HistoryRecords::RecordList records =
        co_await readWhenReleased(std::move(released), std::move(store), std::move(shopId), std::nullopt);
    *done = true;
    co_return records;
}

// The store's read, handed over once `released` finishes; `read` is set when it is read.
QCoro::Task<HistoryRecords::RecordList> readThenHold(QFuture<void> released, HistoryInvoiceSource store, QString shopId,
                                                     std::shared_ptr<bool> read) {
    // The reverse order of readWhenReleased: the rows are read at once and only their delivery
    // waits, so a change stored in between is missing from the result.
    HistoryRecords::RecordList records = co_await store.read(shopId, std::nullopt);
    *read = true;
    co_await released;
    co_return records;
}

// Counts back in whole calendar days and adds a fixed time without a zone: on 9 March 2025,
// dayAt(3) gives 2025-03-06T10:00:00. The day is therefore the same at whatever hour the test
// runs.
QString dayAt(int daysAgo, const QString& time = QStringLiteral("10:00:00")) {
    return QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate) + QStringLiteral("T") + time;
}
} // namespace

TEST(HistoryPeriodsTest, PeriodsCoverWholeDaysAndTheWeekRunsMondayToSunday) {
    // A Sunday, the last day of its week, so thisWeek must reach back to Monday the 3rd. One day
    // later is Monday the 10th, which opens the week of the 10th to the 16th.
    const QDateTime sunday(QDate(2025, 3, 9), QTime(0, 30), Qt::LocalTime);
    const struct {
        HistoryRange range;
        QDate first;
        QDate last;
    } cases[] = {{HistoryPeriods::today(sunday), QDate(2025, 3, 9), QDate(2025, 3, 9)},
                 {HistoryPeriods::yesterday(sunday), QDate(2025, 3, 8), QDate(2025, 3, 8)},
                 {HistoryPeriods::thisWeek(sunday), QDate(2025, 3, 3), QDate(2025, 3, 9)},
                 {HistoryPeriods::thisWeek(sunday.addDays(1)), QDate(2025, 3, 10), QDate(2025, 3, 16)},
                 {HistoryPeriods::thisMonth(sunday), QDate(2025, 3, 1), QDate(2025, 3, 31)}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.range.start, QDateTime(c.first, QTime(0, 0), Qt::LocalTime));
        // The end lies within the last day itself, not at the midnight that follows. The last
        // second of that day is inside the range and the next midnight is outside.
        EXPECT_EQ(c.range.end.date(), c.last);
        EXPECT_TRUE(c.range.contains(QDateTime(c.last, QTime(23, 59, 59), Qt::LocalTime)));
        EXPECT_FALSE(c.range.contains(QDateTime(c.last.addDays(1), QTime(0, 0), Qt::LocalTime)));
    }
    // Days and months are written without leading zeros, as in 1/3/2025.
    EXPECT_EQ(HistoryPeriods::customLabel(QDate(2025, 3, 1), QDate(2025, 3, 9)),
              QStringLiteral("الفترة المعروضة: 1/3/2025 → 9/3/2025"));
}

TEST(HistoryRecordsTest, OrderFilterAndSuggestions) {
    QList<QVariantMap> rows;
    rows << invoiceRow("b", "SALE", 1, "2025-03-05T10:00:00") << invoiceRow("c", "SALE", 1, "2025-03-05T10:00:00")
         << invoiceRow("a", "SALE", 1, "2025-03-06T00:00:00") << QVariantMap{{"id", "undated"}};
    const HistoryRecords::RecordList all = HistoryRecords::read(rows, std::nullopt);
    QStringList ids;
    for (const InvoiceLite& r : all) ids << r.id;
    // Newest first, with the undated row at the end. "b" and "c" share one time, and the greater
    // id comes first.
    EXPECT_EQ(ids, QStringList({"a", "c", "b", "undated"}));
    const HistoryRecords::RecordList day =
        HistoryRecords::read(rows, HistoryRange::days(QDate(2025, 3, 6), QDate(2025, 3, 6)));
    // "a" is dated exactly at midnight of the 6th, so the start of a range belongs to it. The rows
    // of the 5th and the undated one drop out.
    ASSERT_EQ(day.size(), 1);
    EXPECT_EQ(day.at(0).id, "a");

    QList<QVariantMap> many;
    // Twenty records share one invoice number but have twenty different customer names, which
    // gives both a repeated text and more texts than may be offered.
    for (int i = 0; i < 20; ++i)
        many << invoiceRow(
            QStringLiteral("id-%1").arg(i), "SALE", 1, "2025-03-05T10:00:00",
            {{"invoice_number", QStringLiteral("Ahmad")}, {"customer_name", QStringLiteral("Ahmad %1").arg(i)}});
    // The blanks around the query and its lower case do not stop it from matching. The result is
    // cut at kMaxSuggestions, and the number shared by all twenty records appears once.
    const QStringList offered = HistoryRecords::offered(
        HistoryRecords::suggestions(HistoryRecords::read(many, std::nullopt)), QStringLiteral(" ahmad "));
    ASSERT_EQ(offered.size(), HistoryRecords::kMaxSuggestions);
    EXPECT_EQ(offered.count(QStringLiteral("Ahmad")), 1);
}

TEST_F(HistoryPageTest, RowsReadTheirKindAndTheSearchFindsEveryOperationWithALine) {
    storeInvoice(invoiceRow("i1", "SALE", 50, dayAt(0), {{"invoice_number", "XYZ-7"}, {"customer_name", "Mona"}}),
                 {itemRow(QStringLiteral("شاحن سريع"), 1, 50)});
    storeInvoice(invoiceRow("A1B2C3D4E5", "SALE", 30, dayAt(1), {{"invoice_number", ""}}),
                 {itemRow(QStringLiteral("شاحن سريع"), 1, 30)});
    storeInvoice(invoiceRow("t1", "TRANSACTION", -40, dayAt(2), {{"customer_name", QStringLiteral("خالد")}}));
    storeInvoice(invoiceRow("p1", "PURCHASE", 900, dayAt(3), {{"invoice_number", "P-1"}}), {itemRow("x", 10, 90)});
    grantOnly({QStringLiteral("history.print")});
    openHistory();
    QStringList refs, labels, amounts;
    for (HistoryOperationRow* row : page->rows()) {
        refs << row->invoice().displayId();
        labels << row->typeText();
        amounts << row->amountText();
    }
    // An invoice with an empty number shows the last five characters of its id: A1B2C3D4E5 reads
    // 3D4E5. The shorter t1 is shown whole.
    EXPECT_EQ(refs, QStringList({"XYZ-7", "3D4E5", "t1", "P-1"}));
    // The transaction's negative total of -40 makes its label read as money given to the customer.
    EXPECT_EQ(labels, QStringList({QStringLiteral("بيع"), QStringLiteral("بيع"), QStringLiteral("معاملات: أعطيت له"),
                                   QStringLiteral("بضاعة")}));
    // With history.print as the only granted action, the purchase's 900 gives way to a word for
    // "withheld", while the sales and the transaction keep their amounts.
    EXPECT_EQ(amounts, QStringList({QStringLiteral("50.00 ج.م"), QStringLiteral("30.00 ج.م"),
                                    QStringLiteral("-40.00 ج.م"), QStringLiteral("محجوب")}));
    saveScreenshot(window.get(), QStringLiteral("history-page"));

    ASSERT_TRUE(navigateTo(page->searchField()));
    typeKeys(QStringLiteral("شاحن"));
    // Neither invoice has the word in its own columns; both are found through the name of their
    // line.
    EXPECT_EQ(page->rows().size(), 2);
    typeKeys(QStringLiteral(" سريع"));
    EXPECT_EQ(page->rows().size(), 2);
    page->searchField()->clear();
    // "p" offers p1 and P-1, "p-" P-1 alone: its tile is made while the panel
    // shows, and the panel holds it whole (no strip of scroll bar in its place).
    typeKeys(QStringLiteral("p-"));
    ASSERT_EQ(page->suggestionTiles().size(), 1);
    EXPECT_GE(page->suggestionList()->height(), page->suggestionTiles()[0]->sizeHint().height());
    EXPECT_GE(page->suggestionList()->width(), page->suggestionTiles()[0]->sizeHint().width());
    page->searchField()->clear();
    typeKeys(QStringLiteral("mo"));
    ASSERT_TRUE(page->suggestionList()->isVisible());
    ASSERT_EQ(page->suggestionTiles().size(), 1);
    EXPECT_EQ(page->suggestionTiles()[0]->titleLabel()->text(), "Mona");
    // The panel holds its tile whole: no strip of scroll bar in its place.
    press(Qt::Key_Down);
    // Return takes the suggestion that Down moved to: the typed "mo" becomes "Mona", and the list
    // narrows to her one invoice.
    press(Qt::Key_Return);
    EXPECT_EQ(page->searchField()->text(), "Mona");
    ASSERT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->rows()[0]->invoice().id, "i1");
}

// The first-use coach finds each row under the invoice's id and under its
// number, and points at the row of the sale the task saved.
TEST_F(HistoryPageTest, TheCoachFindsEachRowUnderItsIdAndItsNumberAndPointsAtTheSavedSale) {
    storeInvoice(invoiceRow("i1", "SALE", 50, dayAt(0), {{"invoice_number", "XYZ-7"}}),
                 {itemRow(QStringLiteral("شاي"), 1, 50)});
    storeInvoice(invoiceRow("i2", "SALE", 30, dayAt(1), {{"invoice_number", ""}}),
                 {itemRow(QStringLiteral("شاي"), 1, 30)});
    openHistory();
    ASSERT_EQ(page->rows().size(), 2);
    GuidedTargetRegistry& targets = m_services.targets;
    const struct {
        const char* id;
        int row;
    } cases[] = {{"coach.invoice.i1", 0}, {"coach.invoice.XYZ-7", 0}, {"coach.invoice.i2", 1}};
    for (const auto& c : cases) {
        const HistoryOperationRow* row = page->rows().at(c.row);
        const QWidget* found = targets.keyFor(QString::fromLatin1(c.id));
        // The registered widget may be the row or something inside it, but the rectangle checked
        // next must cover the whole row in global coordinates.
        EXPECT_TRUE(found && (found == row || row->isAncestorOf(found))) << c.id;
        EXPECT_EQ(targets.rect(QString::fromLatin1(c.id)), QRect(row->mapToGlobal(QPoint(0, 0)), row->size())) << c.id;
    }
    // An empty number must not be registered, as the bare prefix would then be a target shared by
    // all rows without a number.
    EXPECT_FALSE(targets.mounted(QStringLiteral("coach.invoice.")))
        << "a row without a number is found by its id alone";

    FirstUseTraining sale = trainingRecordAt(TrainingTask::partialSale);
    sale.saleSaved = true;
    // The coach sees the page only through these two functions, so its prompt depends on what the
    // registry holds at the moment of the call.
    const CoachScreen shown{[&targets](const QString& id) { return targets.mounted(id); },
                            [&targets](const QString& id) { return targets.text(id); }};
    // The saved reference may be an id or an invoice number. Either is appended to the prefix as
    // it stands, and each insert replaces the reference of the round before.
    for (const QString& saved : {QStringLiteral("i2"), QStringLiteral("XYZ-7")}) {
        sale.refs.insert(QStringLiteral("invoiceId"), saved);
        EXPECT_EQ(realFirstUsePrompt(CoachState{sale, false, QStringLiteral("history")}, shown).target,
                  QStringLiteral("coach.invoice.") + saved);
    }
}

TEST_F(HistoryPageTest, TodayFollowsANewSaleAndTheNewestStartedLoadWins) {
    storeInvoice(invoiceRow("old", "SALE", 10, dayAt(3)));
    openHistory();
    ASSERT_EQ(page->rows().size(), 1);
    activate(page->periodBar()->pillButton());
    activate(shown<TavlemRaisedButton>(QStringLiteral("history-filter-today")));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && openSheets() == 0; }));
    EXPECT_EQ(page->periodBar()->label(), QStringLiteral("الفترة المعروضة: اليوم"));
    // The only invoice is three days old, so today's list is empty and its text shows instead.
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_TRUE(page->emptyText()->isVisible());

    const ProductModel tea = storeLocalProduct(kShop, QStringLiteral("شاي"), QStringLiteral("مشروبات"), 15, 10, {});
    CartItemModel line;
    line.product = tea;
    line.quantity = 2;
    line.actionType = QStringLiteral("بيع_بضاعة");
    InvoiceModel cart;
    cart.paidAmount = 30;
    cart.items = {line};
    SaleInvoiceRequest request = SaleInvoiceRequest::of(cart);
    // The context is awaited and set first, because the request is moved into the backend on the
    // next line.
    request.context = awaitTask(ShopScope::operationContext());
    awaitTask(LocalInvoiceBackend().createSaleInvoice(std::move(request)));
    // Nothing here asks for a reload: the page has to notice the stored sale by itself and keep
    // its period.
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 1; }));
    EXPECT_EQ(page->rows()[0]->invoice().itemNames, QStringList{QStringLiteral("شاي")});

    // A slow load of all of the history started first, held until a later
    // "today" list shows, never replaces that list when it ends.
    delete page;
    QPromise<void> release;
    release.start();
    const auto allRead = std::make_shared<bool>(false);
    HistoryInvoiceSource held = HistoryScreen::storeSource();
    // A read with a range goes straight to the store, and one without waits for the release.
    // `store = held` copies the source before `read` is replaced, so the inner call reaches the
    // real store and not this lambda again.
    held.read = [store = held, released = release.future(), allRead](QString shopId,
                                                                     std::optional<HistoryRange> range) {
        return range ? store.read(std::move(shopId), std::move(range))
                     : readWhenReleasedThenMark(released, store, std::move(shopId), allRead);
    };
    page = new HistoryScreen(held, returns, historyServices(m_invoicePrinter, m_auditLog), window.get());
    window->layout()->addWidget(page);
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 2; })); // the newest of all, shown while the rest is held
    // Starts a second load while the first is still held, so the older one will be the last to
    // end.
    page->setPeriod({HistoryPeriods::today(QDateTime::currentDateTime()), QStringLiteral("الفترة المعروضة: اليوم")});
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    ASSERT_EQ(page->rows().size(), 1);
    release.finish();
    ASSERT_TRUE(waitUntil([&] { return *allRead; }));
    // `allRead` is set before the coroutine returns its records, so the events run here give the
    // late result its chance to reach the page. If it were applied, the list would hold two rows.
    processEvents();
    EXPECT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->periodBar()->label(), QStringLiteral("الفترة المعروضة: اليوم"));
    EXPECT_FALSE(page->isLoading());
}

TEST_F(HistoryPageTest, ALoadWithoutAShopShowsTheBannerAndRetries) {
    // Without a saved shop id the load fails, which puts the page in its error state from the
    // start.
    SupabaseSessionService::instance().clearSavedShopId();
    openHistory();
    EXPECT_TRUE(page->errorBanner()->isVisible());
    EXPECT_TRUE(page->loadError().startsWith(QStringLiteral("خطأ تحميل السجل من السيرفر:\n")));
    EXPECT_TRUE(page->loadError().contains(QStringLiteral("لم يتم تهيئة بيانات المحل على السيرفر")));
    // The shop id is back before the retry is pressed, so the same button that follows the failure
    // can now load the stored row.
    SupabaseSessionService::instance().setSavedShopId(kShop);
    storeInvoice(invoiceRow("x", "SALE", 5, dayAt(0)));
    activate(page->errorBanner()->findChild<TavlemRaisedButton*>(QStringLiteral("history-retry")));
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 1; }));
    EXPECT_FALSE(page->errorBanner()->isVisible());
}

TEST_F(HistoryPageTest, TheWholeHistoryShowsItsNewestFirstAndTheRestJoinsWithoutMovingThePage) {
    // 450 sales a minute apart, "S-0" the newest, one line each.
    TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
    // Yields i from 0 to 449, which makes 450 rows in one statement.
    const QString numbers =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 449) ");
    // Row i lies i minutes before the present in local time, so a greater number means an older
    // sale.
    const QString at = QStringLiteral("strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', '-' || i || ' minutes')");
    // ?1 is the shop id bound by SQLite, while %1 is filled in by arg() with the time expression,
    // once for each of the two time columns.
    db.execute(numbers + QStringLiteral(
                             "INSERT INTO v2_invoices (id, shop_id, invoice_type, invoice_number, total_amount, "
                             "created_at, updated_at) SELECT 'sale-' || i, ?1, 'SALE', 'S-' || i, 10, %1, %1 FROM n")
                             .arg(at),
               {kShop});
    // The line with number i names invoice 'sale-' || i, so the two statements must build that id
    // in the same way.
    db.execute(
        numbers + QStringLiteral("INSERT INTO v2_invoice_items (id, shop_id, invoice_id, product_name, quantity, "
                                 "price_sell, subtotal, created_at) SELECT 'line-' || i, ?1, 'sale-' || i, "
                                 "'صنف ' || i, 1, 10, 10, %1 FROM n")
                      .arg(at),
        {kShop});
    // With fewer sales than the first batch holds, there would be no rest to join, and the checks
    // below would prove nothing.
    ASSERT_GT(450, HistoryScreen::kFirstRecords);

    const struct {
        const char* name;
        std::function<void()> meanwhile; // done while the rest is read
        std::function<void()> kept;      // checked once it is shown
    } cases[] = {
        {"a search typed",
         [&] {
             ASSERT_TRUE(navigateTo(page->searchField()));
             typeKeys(QStringLiteral("S-44"));
             // Only S-44 is among the newest records. S-440 to S-449 are the ten oldest sales and
             // arrive with the rest.
             EXPECT_EQ(page->shownRecords().size(), 1);
         },
         [&] {
             EXPECT_EQ(page->searchField()->text(), QStringLiteral("S-44"));
             EXPECT_EQ(QApplication::focusWidget(), page->searchField());
             EXPECT_EQ(page->shownRecords().size(), 11); // S-44 and S-440 to S-449
         }},
        {"a row chosen down the list",
         [&] {
             // Far enough down that the list has to scroll, so a jump back to the top would be
             // noticed.
             ASSERT_TRUE(navigateTo(page->rows().at(30)));
             EXPECT_GT(page->findChild<QScrollArea*>(QStringLiteral("history-list"))->verticalScrollBar()->value(), 0);
         },
         [&] {}},
    };
    for (const auto& c : cases) {
        QPromise<void> release;
        release.start();
        HistoryInvoiceSource held = HistoryScreen::storeSource();
        // Only `read` is held. `newest` still answers at once, which is how the first rows can
        // show while the page is loading.
        held.read = [store = held, released = release.future()](QString shopId, std::optional<HistoryRange> range) {
            return readWhenReleased(released, store, std::move(shopId), std::move(range));
        };
        // Built by hand because openHistory waits for the first load, and that cannot end before
        // the release.
        page = new HistoryScreen(held, returns, historyServices(m_invoicePrinter, m_auditLog), window.get());
        window->layout()->addWidget(page);
        window->show();
        window->activateWindow();
        // QApplication::focusWidget() gives null while no window of the application is active, so
        // the focus checks need this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(waitUntil([&] { return !page->rows().isEmpty(); })) << c.name;
        EXPECT_TRUE(page->isLoading());
        ASSERT_EQ(page->shownRecords().size(), HistoryScreen::kFirstRecords);
        EXPECT_EQ(page->shownRecords().first().invoiceNumber, QStringLiteral("S-0"));

        c.meanwhile();
        // Rows, selection, focus and scroll position are noted after the user's action and before
        // the release, so a later difference can come only from the joining of the rest.
        const QList<HistoryOperationRow*> rows = page->rows();
        QWidget* const selected = host->selected();
        QWidget* const focused = QApplication::focusWidget();
        const int scrolled =
            page->findChild<QScrollArea*>(QStringLiteral("history-list"))->verticalScrollBar()->value();
        release.finish();
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); })) << c.name;
        processEvents();

        // This compares pointers: the rows already shown must be the same widgets, with the rest
        // added after them. Rows rebuilt with equal content would lose the selection and the
        // focus.
        EXPECT_EQ(page->rows().mid(0, rows.size()), rows) << c.name;
        EXPECT_EQ(host->selected(), selected) << c.name;
        EXPECT_EQ(QApplication::focusWidget(), focused) << c.name;
        EXPECT_EQ(page->findChild<QScrollArea*>(QStringLiteral("history-list"))->verticalScrollBar()->value(), scrolled)
            << c.name;
        c.kept();
        // With a search in the field the list stays filtered, so the full 450 can be expected only
        // when it is empty.
        if (page->searchField()->text().isEmpty()) {
            EXPECT_EQ(page->shownRecords().size(), 450) << c.name;
        }
        delete page;
        processEvents();
    }
}

// A reload asked for while a silent reload runs (the table watch asks after
// each change) is not dropped: the running one may have read before the change.
TEST_F(HistoryPageTest, AReloadAskedForWhileASilentOneRunsFollowsIt) {
    // No row is written: no change asks for a reload of its own.
    QPromise<void> release;
    release.start();
    const auto holding = std::make_shared<bool>(false);
    const auto read = std::make_shared<bool>(false);
    HistoryInvoiceSource held = HistoryScreen::storeSource();
    // Without a function for the newest rows, the page's loads rest on `read` alone.
    held.newest = {};
    held.read = [store = held, released = release.future(), holding, read](QString shopId,
                                                                           std::optional<HistoryRange> range) {
        // `holding` is looked at on each call, so one source can answer the opening load at once,
        // hold the first silent reload and let the second through.
        return *holding ? readThenHold(released, store, std::move(shopId), read)
                        : store.read(std::move(shopId), std::move(range));
    };
    openHistory(held);
    // Counting begins after the opening load, so that one is not among the two expected below.
    int loads = 0;
    QObject::connect(page, &HistoryScreen::loaded, page, [&loads] { ++loads; });

    *holding = true;
    auto first = page->attachInvoices(false);
    // The first reload now has its rows but cannot deliver them, so it is still running when the
    // second is asked for.
    ASSERT_TRUE(waitUntil([&] { return *read; }));
    *holding = false;
    // `holding` is already false here, so the read that follows this request will not wait.
    auto second = page->attachInvoices(false);
    release.finish();
    // A dropped request would leave the count at one, and this wait would fail.
    ASSERT_TRUE(waitUntil([&] { return loads == 2; }));
}
