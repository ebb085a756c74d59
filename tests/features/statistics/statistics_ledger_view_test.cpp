/*
 * Drives the ledger view as a user would, with key presses and real windows, and reads the outcome
 * from its labels, its table and its rows. The fixture replaces the view's loader before a test
 * starts: a device load returns a ledger of 81 movements at once, while a server load waits until
 * the test completes it or drops it. That lets a test look at the view while a refresh is running
 * and let refreshes end out of order. Since loads are asynchronous, tests wait for the page text
 * before they touch the controls. The last test leaves the view aside and compares ledgers built
 * from database rows.
 */
#include "features/statistics/ledger/statistics_ledger_view.h"
#include "errors/tavlem_error.h"
#include "features/statistics/export/export_file.h"
#include "features/statistics/ledger/statistics_ledger_table.h"
#include "ledger/movement_ledger_builder.h"
#include "local_db/tavlem_local_database.h"
#include "repositories/statistics_ledger_source.h"
#include "services/shop_context.h"
#include "support/cups_print_route.h"
#include "support/screenshots.h"
#include "support/temp_app_dir.h"
#include "support/test_window_services.h"
#include "support/workbook_reader.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_targets.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QCoroFuture>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Local midnight, because the movements are counted in minutes from here and day() ends exactly
// one day later.
const QDateTime kLedgerDay(QDate(2026, 4, 2), QTime(0, 0), Qt::LocalTime);

// Drawer movements in one day, one a minute, and a wallet whose balance is carried.
std::shared_ptr<const MovementLedger> drawerLedger(int movements, bool refreshed) {
    MovementLedgerBuilder::Inputs in;
    in.now = kLedgerDay.addDays(1);
    in.journalStartedAt = kLedgerDay.addDays(-10);
    in.refreshed = refreshed;
    // Odd movements bring in 10 as a cash sale and even ones take out 4 as an expense. With 81
    // movements that is 41 sales and 40 expenses: 410 in, 160 out and 250 left. Page counts,
    // searches and statement figures in the tests below all follow from this pattern.
    for (int i = 1; i <= movements; ++i)
        in.journalRows.append({{"id", i},
                               {"source_table", "v2_treasuries"},
                               {"source_id", QStringLiteral("t%1").arg(i)},
                               {"account_key", "drawer"},
                               {"account_label", "درج الكاشير"},
                               {"account_kind", "drawer"},
                               {"unit", "ج.م"},
                               {"delta", i % 2 ? 10.0 : -4.0},
                               {"action", "insert"},
                               {"description", i % 2 ? "بيع نقدي" : "مصروف"},
                               {"operation_id", QStringLiteral("op%1").arg(i)},
                               {"happened_at", kLedgerDay.addSecs(60 * i).toString(Qt::ISODate)}});
    // The wallet has a balance but no journal row, so its 75 can only be shown as a carried
    // balance.
    in.wallets = {{{"id", "w1"}, {"name", "فودافون"}, {"current_balance", 75}}};
    return std::make_shared<MovementLedger>(MovementLedgerBuilder::build(in));
}

// Server loads that end when the test says so; device loads answer at once.
// A load holds only its answer's future: when the test drops the promises, the
// loads still waiting end as cancelled instead of keeping their promises alive.
struct HeldLedgerLoads {
    using Answer = QFuture<std::shared_ptr<const MovementLedger>>;
    // The answer to device loads; it has to be set before a view asks for it.
    std::shared_ptr<const MovementLedger> local;
    // Server loads in the order they were started, so index 0 is the oldest. A QPromise can't be
    // copied, hence the shared pointers.
    QList<std::shared_ptr<QPromise<std::shared_ptr<const MovementLedger>>>> remote;

    // The returned function keeps a pointer to this object, so the object must outlive the
    // loader's use. The fixture holds it as a member and takes the loader away in TearDown().
    StatisticsLedgerView::Loader loader() {
        return [this](bool fromServer) -> QCoro::Task<std::shared_ptr<const MovementLedger>> {
            if (!fromServer) co_return local;
            const Answer answer = hold();
            // This future ends together with the answer but carries no value. Waiting on it is
            // therefore possible for a cancelled load too, which has no result to hand over; the
            // check after the wait tells the two endings apart.
            const QFuture<void> settled(answer);
            co_await settled;
            if (answer.isCanceled()) throw StateError(QStringLiteral("The held server load was dropped."));
            co_return answer.result();
        };
    }
    // Registers a new server load and hands out its future. The list keeps the promise alive, so
    // clearing the list is what cancels a load that hasn't ended.
    Answer hold() {
        auto promise = std::make_shared<QPromise<std::shared_ptr<const MovementLedger>>>();
        promise->start();
        remote.append(promise);
        return promise->future();
    }
    // Completes one load, in whatever order the test likes. The result is added before finish(),
    // since a finished promise takes no more results, and the events are processed so that the
    // waiting view has taken the answer in when this returns.
    void finish(int index, std::shared_ptr<const MovementLedger> ledger) {
        remote[index]->addResult(std::move(ledger));
        remote[index]->finish();
        processEvents();
    }
};

class StatisticsLedgerViewTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        m_loads.local = drawerLedger(81, false);
        // Set before a test creates its view, so that a view never reaches for the real loader.
        StatisticsLedgerView::setLoader(m_loads.loader());
    }
    void TearDown() override {
        // Dropping the promises comes first: loads still waiting end as cancelled while the loader
        // and the temporary directory are still there.
        m_loads.remote.clear();
        StatisticsLedgerView::setLoader({});
        ExportFile::setChooser({});
        TempAppDirTest::TearDown();
    }
    static StatisticsPeriod day() {
        return StatisticsPeriod::resolve(QStringLiteral("custom"), kLedgerDay, kLedgerDay.addDays(1));
    }
    // Empty both when the label isn't there and when it has no text yet, so tests can poll it to
    // learn that the first load has arrived.
    static QString pageText(QWidget* view) {
        auto* label = view->findChild<QLabel*>(QStringLiteral("ledger-page-text"));
        return label ? label->text() : QString();
    }
    // Gives -1 when there is no table or it is hidden, which keeps that case apart from a visible
    // table with 0 rows.
    static int tableRows(QWidget* view) {
        auto* table = view->findChild<QTableWidget*>(QStringLiteral("comprehensive-ledger-table"));
        return table && table->isVisibleTo(view) ? table->rowCount() : -1;
    }
    // Types into the focused control of `widget`'s window, one key at a time.
    static void typeInto(QWidget* widget, const QString& text) {
        // The key events go to the window and reach whichever control has the focus, so the caller
        // must set the focus first. The letters travel as text with an unknown key code, because
        // Arabic letters are typed here and not keys of a certain layout.
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, widget->window()->windowHandle(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        processEvents();
    }
    // Moves the focus to a control as the keyboard does and presses it.
    static void press(QWidget* button) {
        // A push button is clicked when Space is released on it, so this takes the keyboard's path
        // through the control instead of calling click(). Events are processed afterwards so that
        // callers can check the outcome right away.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        processEvents();
    }
    HeldLedgerLoads m_loads;
    CupsPrintRoute print;
};

} // namespace

TEST_F(StatisticsLedgerViewTest, PagesOfFortyAndFiltersReturnToTheFirstPage) {
    StatisticsLedgerView view(day(), QDateTime::currentDateTime(), print.router);
    view.resize(1280, 800);
    view.show();
    // The page text appears once the device ledger is shown. Controls used before that would act
    // on an empty view.
    ASSERT_TRUE(waitUntil([&] { return !pageText(&view).isEmpty(); }));
    EXPECT_EQ(pageText(&view),
              QStringLiteral("صفحة 1 من 3 • 81 حركة")); // the wallet's carried balance lies before the day
    saveScreenshot(&view, QStringLiteral("statistics-ledger"));
    press(view.findChild<QPushButton*>(QStringLiteral("ledger-next-page")));
    press(view.findChild<QPushButton*>(QStringLiteral("ledger-next-page")));
    EXPECT_EQ(pageText(&view), QStringLiteral("صفحة 3 من 3 • 81 حركة"));
    // Two pages of 40 leave one movement for the third: 81 - 80 = 1.
    EXPECT_EQ(tableRows(&view), 1);

    auto* search = view.findChild<QLineEdit*>(QStringLiteral("ledger-search"));
    // A control gets the keyboard focus only in an active window, and typeInto() depends on that
    // focus.
    view.activateWindow();
    search->setFocus();
    typeInto(search, QStringLiteral("بيع"));
    processEvents();
    // The search word means "sale" and occurs in the 41 odd movements, which fill two pages. The
    // view was on page 3, which no longer exists, so it must go back to page 1.
    EXPECT_EQ(pageText(&view), QStringLiteral("صفحة 1 من 2 • 41 حركة"));
    // The table is filled anew while the user types; that must not take the focus out of the
    // search field.
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(view.filterText(), QStringLiteral("كل الحركات • كل المستخدمين • بحث: بيع"));
}

TEST_F(StatisticsLedgerViewTest, TheBalanceColumnsAreSeenWithoutScrollingBesideTheSectionsList) {
    StatisticsLedgerView view(day(), QDateTime::currentDateTime(), print.router);
    view.resize(1000, 800); // what the page leaves beside its sections at 1280x800
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !pageText(&view).isEmpty(); }));
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("comprehensive-ledger-table"));
    ASSERT_TRUE(table);
    // Lets the layout settle, since the widths measured next are final only after the pending
    // resize events.
    processEvents();
    // The header's length is the sum of the visible column widths. As long as it doesn't exceed
    // the viewport there is no sideways scrolling.
    EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width()) << "nothing to scroll to";
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("—"))
        << "a movement without a document number shows no internal id";
    EXPECT_GE(table->columnWidth(10), 80) << "the balance after the movement keeps room for its figure";
    // No title is cut: each column is at least as wide as its title in the header's bold 12 px, with its padding.
    QFont titleFont = table->horizontalHeader()->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(12);
    const QFontMetrics titles(titleFont);
    for (int c = 0; c < table->columnCount(); ++c) {
        if (table->isColumnHidden(c)) continue;
        const QString title = table->horizontalHeaderItem(c)->text();
        int widest = 0;
        // A title may be broken over several lines, so the width it needs is that of its longest
        // line and not of the whole text.
        for (const QString& line : title.split(QLatin1Char('\n')))
            widest = std::max(widest, titles.horizontalAdvance(line));
        // The 8 pixels are the least room the test asks for around the text.
        EXPECT_GE(table->columnWidth(c), widest + 8) << title.toStdString();
    }
    saveScreenshot(&view, QStringLiteral("statistics-ledger-fitted"));
}

TEST_F(StatisticsLedgerViewTest, F2SearchesAndEveryFilterModeAndExportIsAKeyboardTarget) {
    QWidget window;
    TestWindowServices windowServices;
    // The services are published on the window before the view is created inside it.
    windowServices.publishOn(&window);
    window.setLayoutDirection(Qt::RightToLeft);
    auto* view = new StatisticsLedgerView(day(), QDateTime::currentDateTime(), print.router, &window);
    window.resize(1280, 800);
    view->resize(1280, 800);
    KeyboardNavigationHost keys(&window);
    window.show();
    window.activateWindow();
    // The F2 key below is sent to the window as a whole, so the window has to be active for the
    // key to be passed on as it would be for a user.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitUntil([&] { return !pageText(view).isEmpty(); }));

    // Nothing has put the focus on the search field yet; the shortcut alone must take it there.
    QTest::keyClick(window.windowHandle(), Qt::Key_F2);
    processEvents();
    auto* search = view->findChild<QLineEdit*>(QStringLiteral("ledger-search"));
    ASSERT_TRUE(search->hasFocus());
    typeInto(search, QStringLiteral("بيع"));
    EXPECT_EQ(pageText(view), QStringLiteral("صفحة 1 من 2 • 41 حركة"));

    QStringList reached;
    // Gathers the controls that keyboard navigation can reach within the window's area, by
    // identifier. A control without an identifier, or outside that area, would not be found in the
    // check below.
    for (const KeyboardTarget& target : KeyboardTargets::collect(&window, QRectF(window.rect())))
        reached << target.identifier;
    for (const char* control : {"ledger-mode-all", "ledger-mode-cash", "ledger-mode-statement", "ledger-account",
                                "ledger-refresh", "ledger-export", "ledger-search", "ledger-type", "ledger-user"})
        EXPECT_TRUE(reached.contains(QLatin1String(control))) << control;
}

TEST_F(StatisticsLedgerViewTest, OnlyTheNewestReloadsServerResultIsShown) {
    TavlemTheme::installLight(*qApp); // the application's fonts and button sizes
    StatisticsLedgerView view(day(), QDateTime::currentDateTime(), print.router);
    view.resize(1280, 800);
    view.show();
    processEvents();
    auto* status = view.findChild<QLabel*>(QStringLiteral("ledger-status"));
    // The server load is still held, so the status says that the log is being refreshed and that
    // saved data is shown meanwhile.
    EXPECT_TRUE(status->text().endsWith(QStringLiteral("جارٍ تحديث السجل • عرض البيانات المحفوظة")));
    auto* refresh = view.findChild<QPushButton*>(QStringLiteral("ledger-refresh"));
    // Measured before the press, as the width to compare with while the button shows its busy
    // text.
    const int idleWidth = refresh->width();
    press(refresh);
    // One server load was started by opening the view and the second by the press. A refresh is
    // thus accepted while another is still running.
    ASSERT_EQ(m_loads.remote.size(), 2);
    // The busy text has the room a button needs for it, and the row does not move.
    ASSERT_EQ(refresh->text(), QStringLiteral("جارٍ التحديث…"));
    // The qualified call asks the plain QPushButton for its size hint, even if the button's own
    // class overrides it. That is the room the current text really needs.
    EXPECT_GE(refresh->width(), refresh->QPushButton::sizeHint().width()) << refresh->width();
    EXPECT_EQ(refresh->width(), idleWidth);
    const auto newer = drawerLedger(5, true);
    // The second load ends first, with 5 movements, and the first one ends later with 50. The late
    // answer belongs to an older request and must be ignored, or it would replace newer data.
    // Comparing the pointers shows that exactly the ledger of the second load is kept.
    m_loads.finish(1, newer);
    m_loads.finish(0, drawerLedger(50, true));
    EXPECT_EQ(view.ledger(), newer);
    EXPECT_EQ(status->text(), day().label + QStringLiteral(" • تم تحديث السجل من الخادم"));
}

TEST_F(StatisticsLedgerViewTest, CashModeShowsTheDrawerStatementAndAnOperationsDetails) {
    StatisticsLedgerView view(day(), QDateTime::currentDateTime(), print.router);
    view.resize(1280, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !pageText(&view).isEmpty(); }));
    press(view.findChild<QPushButton*>(QStringLiteral("ledger-mode-cash")));
    auto* figures = view.findChild<QLabel*>(QStringLiteral("ledger-statement-figures"));
    ASSERT_NE(figures, nullptr);
    // From the 81 movements: 41 x 10 = 410 received and 40 x 4 = 160 paid. The closing balance of
    // 250 is their difference, since the drawer has no movement before this day.
    EXPECT_TRUE(figures->text().contains(QStringLiteral("المقبوضات: 410.00")));
    EXPECT_TRUE(figures->text().contains(QStringLiteral("المدفوعات: 160.00")));
    EXPECT_TRUE(figures->text().contains(QStringLiteral("آخر المدة: 250.00 ج.م")));
    EXPECT_EQ(view.rows().account->key, QStringLiteral("drawer"));
    saveScreenshot(&view, QStringLiteral("statistics-ledger-cash"));

    // Entries are listed newest first, so the first one is movement 81, whose source is t81.
    const LedgerOperation* newest = view.rows().entries.first().operation;
    const QStringList lines = StatisticsLedgerTable::detailLines(*newest);
    EXPECT_TRUE(lines.contains(QStringLiteral("التأثير على الأرصدة")));
    EXPECT_TRUE(lines.contains(QStringLiteral("مرجع الحركة: v2_treasuries / t81")));

    // Enter on a row opens its operation; Escape closes it.
    auto* table = view.findChild<QTableWidget*>(QStringLiteral("comprehensive-ledger-table"));
    table->setFocus();
    table->setCurrentCell(0, 0);
    bool opened = false;
    // The details dialog is modal, so the key press below doesn't return until it closes. The
    // timer is therefore set beforehand: it fires in the dialog's own event loop, notes what was
    // opened and closes it. If no dialog appears, opened stays false.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        opened = dialog && dialog->objectName() == QStringLiteral("ledger-operation-details");
        if (dialog) QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(opened);
}

TEST_F(StatisticsLedgerViewTest, AccountPickerChoosesAStatementAndAllAccountsLeavesIt) {
    StatisticsLedgerView view(day(), QDateTime::currentDateTime(), print.router);
    view.resize(1280, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !pageText(&view).isEmpty(); }));
    // The picker blocks the press that opens it, so its input is prepared here and runs once it is
    // on screen. Typing the wallet's name narrows the list to it, and Enter chooses it.
    QTimer::singleShot(0, [] {
        auto* dialog = QApplication::activeModalWidget();
        auto* search = dialog->findChild<QLineEdit*>(QStringLiteral("ledger-account-search"));
        search->setFocus();
        typeInto(search, QStringLiteral("فودافون"));
        QTest::keyClick(search, Qt::Key_Return);
    });
    press(view.findChild<QPushButton*>(QStringLiteral("ledger-mode-statement")));
    ASSERT_TRUE(view.rows().statement.has_value());
    EXPECT_EQ(view.rows().statement->account.key, QStringLiteral("wallet:w1"));
    // The wallet has no movement in the day, yet its opening is known: the carried balance of 75
    // lies before the period and is where the statement starts.
    EXPECT_TRUE(view.rows().statement->openingKnown);
    EXPECT_DOUBLE_EQ(view.rows().statement->opening, 75);

    // With nothing typed, Enter takes the entry for all accounts, which ends the statement and
    // clears the chosen account.
    QTimer::singleShot(0, [] {
        auto* dialog = QApplication::activeModalWidget();
        QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("ledger-account-search")), Qt::Key_Return);
    });
    press(view.findChild<QPushButton*>(QStringLiteral("ledger-account")));
    EXPECT_FALSE(view.rows().statement.has_value());
    EXPECT_FALSE(view.rows().account.has_value());
}

TEST_F(StatisticsLedgerViewTest, TheWorkbookExportHasItsThreeSheetsAndAFailedWriteLeavesNoFile) {
    StatisticsLedgerView view(day(), QDateTime::currentDateTime(), print.router);
    view.resize(1280, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !pageText(&view).isEmpty(); }));
    // Given without an ending; the export adds .xlsx, as the file opened further down shows.
    const QString path = supportDir() + QStringLiteral("/كشف");
    ExportFile::setChooser([path](QWidget*, const ExportFile::Request& request) {
        EXPECT_EQ(request.title, QStringLiteral("حفظ سجل الحركات"));
        return path;
    });
    view.exportLedger(true);
    QFile file(path + QStringLiteral(".xlsx"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject book = readWorkbookBack(file.readAll());
    EXPECT_EQ(book.value("_order").toArray(), QJsonArray({"بيانات الكشف", "الحركات والأرصدة", "العمليات"}));
    const QJsonObject movements = book.value(QStringLiteral("الحركات والأرصدة")).toObject();
    EXPECT_EQ(movements.value("columns").toInt(), 17);
    // One heading row and 81 movements. The wallet's carried balance lies before the day and is
    // not exported.
    EXPECT_EQ(movements.value("rows").toInt(), 82);
    const QJsonObject cells = movements.value("cells").toObject();
    EXPECT_EQ(cells.value("Q1").toObject().value("v").toString(), QStringLiteral("مرجع المصدر"));
    EXPECT_TRUE(cells.value("Q1").toObject().value("bold").toBool());
    // The colour has its opacity in front: FF for opaque, then 0D47A1 for the blue.
    EXPECT_EQ(cells.value("Q1").toObject().value("fill").toString(), QStringLiteral("FF0D47A1"));
    EXPECT_EQ(cells.value("M2").toObject().value("format").toString(), QStringLiteral("#,##0.00"));
    // Column Q, the last of the 17, gets no width of its own in the sheet.
    EXPECT_FALSE(movements.value("widths").toObject().contains(QStringLiteral("Q")));
    EXPECT_EQ(cells.value("Q2").toObject().value("v").toString(), QStringLiteral("حركة نقدية"))
        << "no table name or row id";

    // A folder that cannot be written: the error is shown and nothing is left behind.
    const QString missing = supportDir() + QStringLiteral("/no-such-folder/ledger.xlsx");
    // This path already ends in .xlsx, so it is used as it is, and the check below looks at the
    // very file the export would have made. The failed write must not escape exportLedger() as an
    // exception.
    ExportFile::setChooser([missing](QWidget*, const ExportFile::Request&) { return missing; });
    view.exportLedger(true);
    EXPECT_FALSE(QFile::exists(missing));
}

// The ledger reads only some columns of the shop's products and transactions.
// Built from whole rows instead, it has the same legs, shows the same details and
// finds the same operations: no column any of them uses is left out.
TEST_F(StatisticsLedgerViewTest, DetailsOfLocalRowsShowWhatTheirWholeRowsWould) {
    const QString shop = QStringLiteral("shop-details");
    TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
    StatisticsLedgerSource::prepare(db);
    db.execute(QStringLiteral("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, barcode, "
                              "price_buy, price_sell, count, created_at, updated_at, operation_id, device_id) "
                              "VALUES ('p1', ?, 'doc-p1', 'شاحن سريع', 'إكسسوار', '6221', 40, 55, 7, "
                              "'2026-03-01T10:00:00', '2026-03-02T10:00:00', 'op-p1', 'dev-1')"),
               {shop});
    // The placeholders stand for id, shop, document id, type, amount, debt type, note and
    // operation id, in that order. The other columns have the same fixed values in both rows, so
    // most columns hold something that could go astray.
    const QString transaction = QStringLiteral(
        "INSERT INTO v2_transactions (id, shop_id, firebase_doc_id, transaction_type, title, description, amount, "
        "payment_method, reference_number, happened_at, created_at, updated_at, debt_type, note, person_name, reason, "
        "invoice_id, customer_id, operation_id, device_id) VALUES (?, ?, ?, ?, 'عنوان', 'وصف', ?, 'نقدي', 'ref-9', "
        "'2026-03-03T09:30:00', '2026-03-03T09:31:00', '2026-03-03T09:32:00', ?, ?, 'سامي', 'سبب', "
        "'invoice_id_x', 'c1', ?, 'dev-2')");
    db.execute(transaction,
               {QStringLiteral("t1"), shop, QStringLiteral("doc-t1"), QStringLiteral("دين"), 120,
                QStringLiteral("عليه"), QStringLiteral("ملاحظة الدين invoice_id: inv-7"), QStringLiteral("op-t1")});
    // The second row has no debt type, so the comparison covers a null in that column as well as a
    // value.
    db.execute(transaction, {QStringLiteral("t2"), shop, QStringLiteral("doc-t2"), QStringLiteral("تحويل رصيد"), 30,
                             QVariant(), QStringLiteral("ملاحظة التحويل"), QStringLiteral("op-t2")});

    // Reading inside one transaction gives the products and the transactions from the same state
    // of the database.
    MovementLedgerBuilder::Inputs read = db.transaction([&] { return StatisticsLedgerSource::read(db, shop, false); });
    read.now = kLedgerDay.addMonths(-2); // before the rows: a balance shows from its creation
    // A copy in which just the products and transactions are replaced. Any difference between the
    // two results can then come only from the columns that were read.
    MovementLedgerBuilder::Inputs whole = read;
    whole.products = db.select(QStringLiteral("SELECT * FROM v2_products WHERE shop_id=?"), {shop});
    whole.transactions = db.select(QStringLiteral("SELECT * FROM v2_transactions WHERE shop_id=?"), {shop});
    // Makes sure the comparison means something: if the reader fetched whole rows too, both sides
    // would be equal without proving anything.
    ASSERT_GT(whole.transactions.first().size(), read.transactions.first().size());

    // Turns a ledger into plain strings: the detail lines and search text of its operations, then
    // key, account, time, amount and operation of its legs. The strings are copies, so they remain
    // valid after the ledger they came from is gone.
    const auto shown = [](MovementLedgerBuilder::Inputs in) {
        const MovementLedger ledger = MovementLedgerBuilder::build(std::move(in));
        QStringList lines;
        for (const LedgerOperation* op : ledger.operations)
            lines << StatisticsLedgerTable::detailLines(*op) << op->searchText();
        for (const LedgerLeg* leg : ledger.legs)
            lines << QStringList{leg->key, leg->account.key, leg->time.toString(Qt::ISODate),
                                 QString::number(leg->delta), leg->operation->key}
                         .join(QLatin1Char('|'));
        return lines;
    };
    const QStringList fromRead = shown(read);
    EXPECT_EQ(fromRead, shown(whole));
    // Two empty results would be equal as well. These texts must therefore be present: both notes,
    // the transfer with its person, and the product's name.
    for (const QString& text : {QStringLiteral("ملاحظة الدين"), QStringLiteral("ملاحظة التحويل"),
                                QStringLiteral("تحويل رصيد • سامي"), QStringLiteral("شاحن سريع")})
        EXPECT_TRUE(fromRead.join(QLatin1Char('\n')).contains(text)) << text.toStdString();
}
