/*
 * Shows customer accounts as cards, grouped from two live feeds, customers and transactions, with
 * search, balance tabs, a sort-and-filter sheet, totals and a PDF summary. Both feeds and every
 * view control end in rebuild, which picks the error, loading or list view, regroups only when
 * data came in, and lays out cards page by page from a pool. The sheets are coroutines that check
 * the screen still exists before touching it again, and m_busy keeps a second summary from
 * starting. Built with help settings for a preview, the screen ignores the mouse and opens the
 * requested sheet by itself.
 */
#include "features/transactions/transactions_screen.h"

#include "errors/tavlem_error.h"
#include "features/transactions/customer_form_sheet.h"
#include "features/transactions/debt_entry_sheet.h"
#include "features/transactions/transactions_summary_pdf.h"
#include "features/transactions/transactions_widgets.h"
#include "money/money.h"
#include "repositories/customer_repository.h"
#include "repositories/transaction_repository.h"
#include "services/page_user.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/top_bar_notice.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Plain text format matters for the error label, whose text includes a message from outside:
// markup in it is shown as typed and not rendered.
QLabel* centredText(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TavlemTheme::font(15));
    label->setStyleSheet(QStringLiteral("color: #757575;"));
    return label;
}

// The accessible name leaves the glyph out, so a screen reader reads only the words.
TavlemRaisedButton* extensionButton(const QString& glyph, const QString& label, const QString& name, QWidget* parent) {
    auto* button = new TavlemRaisedButton(glyph + QLatin1Char(' ') + label, parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setMinimumHeight(46);
    button->setFont(TavlemTheme::font(13, QFont::Bold));
    return button;
}

// A sheet row of the sort-and-filter sheet: title, subtitle and its mark at the end.
TavlemListTile* choiceRow(const QString& title, const QString& subtitle, const QString& glyph, const QString& name,
                          QWidget* parent) {
    auto* tile = new TavlemListTile(title, parent);
    tile->setObjectName(name);
    tile->setSubtitle(subtitle);
    tile->setLeadingIcon(GlyphIcons::glyph(glyph, TransactionColors::blue));
    // The mark has no text yet. setRadio finds it by this object name and fills it in, so the name
    // has to be the same in both places.
    auto* mark = new QLabel(tile);
    mark->setObjectName(QStringLiteral("choice-mark"));
    mark->setFont(TavlemTheme::font(18));
    tile->setTrailing(mark);
    return tile;
}

// Works only on a tile made by choiceRow: the mark is looked up by name and used without a null
// check.
void setRadio(TavlemListTile* tile, bool on) {
    auto* mark = tile->findChild<QLabel*>(QStringLiteral("choice-mark"));
    mark->setText(on ? QStringLiteral("◉") : QStringLiteral("○"));
    mark->setStyleSheet(
        QStringLiteral("color: %1;").arg(on ? TransactionColors::blue.name() : QStringLiteral("#9E9E9E")));
}

// The part of the page's view that the filter sheet can change. The balance tab is not in it,
// because the tabs on the page set that directly.
struct AccountFilterChoice {
    AccountSort sort;
    bool hideZero;
};

// A preview's sheet stays until its tour ends.
TavlemSheetOptions sheetOptions(bool preview) {
    TavlemSheetOptions options = TransactionsSheet::options();
    options.isDismissible = options.enableDrag = !preview;
    return options;
}
} // namespace

// The other constructor runs in full first, feeds included, and the router is stored afterwards.
// Only openSummaryPdf uses it, when it makes the PDF preview page.
TransactionsScreen::TransactionsScreen(Repositories repositories, PdfPrintRouter& printRouter, QWidget* parent)
    : TransactionsScreen(std::move(repositories), Help{}, parent) {
    m_printRouter = &printRouter;
}

TransactionsScreen::TransactionsScreen(Repositories repositories, Help help, QWidget* parent)
    : QWidget(parent), m_repositories(std::move(repositories)), m_help(std::move(help)),
      m_tour(new PageHelpController(transactionsPageHelpSteps(), {.title = QStringLiteral("دليل المعاملات")}, this)) {
    setObjectName(QStringLiteral("transactions-screen"));
    setLayoutDirection(Qt::RightToLeft);
    // A preview is looked at, never worked; its controls answer to the page's own tour.
    if (isPreview()) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        PageHelpScope::publish(this, m_tour);
    }
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    root->addWidget(m_stack);
    // Added first, so it has index 0, and the page added next has index 1. The setCurrentIndex
    // calls further down count on this order.
    m_stack->addWidget(
        centredText(QStringLiteral("لم يتم تسجيل الدخول بعد"), QStringLiteral("transactions-signed-out"), m_stack));

    auto* page = new QWidget(m_stack);
    m_stack->addWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 10, 12, 8);
    layout->setSpacing(8);

    m_search = new TransactionsTopSearch(page);
    layout->addWidget(m_search);
    // Searching works on the accounts already grouped, so it asks for a rebuild without new data.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(false); });

    auto* extensions = new QHBoxLayout;
    extensions->setSpacing(8);
    m_installments = extensionButton(QStringLiteral("📅"), QStringLiteral("التقسيط"),
                                     QStringLiteral("transactions-installments"), page);
    m_pdf = extensionButton(QStringLiteral("📄"), QStringLiteral("كشف PDF"), QStringLiteral("transactions-pdf"), page);
    PageHelpTarget::attach(m_pdf, QStringLiteral("transactions.pdf"));
    extensions->addWidget(m_installments, 1);
    PageHelpTarget::attach(m_installments, QStringLiteral("transactions.installments"));
    extensions->addWidget(m_pdf, 1);
    extensions->addStretch(3);
    layout->addLayout(extensions);
    // The click is passed on as a signal of the screen. Nothing here opens the page, so showEvent
    // enables the button only if something is connected to that signal.
    connect(m_installments, &QAbstractButton::clicked, this, &TransactionsScreen::installmentsRequested);
    connect(m_pdf, &QAbstractButton::clicked, this, [this] {
        // A QCoro task starts running at once and carries on after the task object is dropped, so
        // the click handler can return while the sheet is still open. The other handlers that
        // discard a task rely on the same thing.
        auto task = openSummaryPdf();
        Q_UNUSED(task);
    });

    auto* filters = new QHBoxLayout;
    filters->setSpacing(0);
    auto* tabRow = new QWidget(page);
    tabRow->setObjectName(QStringLiteral("transactions-tabs"));
    PageHelpTarget::attach(tabRow, QStringLiteral("transactions.tabs"));
    auto* tabLayout = new QHBoxLayout(tabRow);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(5);
    filters->addWidget(tabRow, 1);
    // The order must follow the numeric values of AccountBalanceFilter, because updateTabs
    // compares a tab's position with int(m_filterTab). A tab added or moved here alone would
    // highlight the wrong button.
    const QList<std::pair<AccountBalanceFilter, QString>> tabs = {
        {AccountBalanceFilter::All, QStringLiteral("الكل")},
        {AccountBalanceFilter::GaveToCustomer, QStringLiteral("أعطيت له")},
        {AccountBalanceFilter::ReceivedFromCustomer, QStringLiteral("أخذت منه")},
        {AccountBalanceFilter::Zero, QStringLiteral("حسابه صفر")}};
    for (const auto& [filter, label] : tabs) {
        auto* tab = new TransactionChoiceButton(label, 38, 12, tabRow);
        tab->setObjectName(QStringLiteral("transactions-tab"));
        tabLayout->addWidget(tab, 1);
        m_tabs.append(tab);
        const AccountBalanceFilter chosen = filter;
        connect(tab, &QAbstractButton::clicked, this, [this, chosen] { setBalanceFilter(chosen); });
    }
    filters->addSpacing(8);
    m_filter = new AccountFilterButton(page);
    filters->addWidget(m_filter);
    layout->addLayout(filters);
    connect(m_filter, &QAbstractButton::clicked, this, [this] {
        auto task = openFilterSheet();
        Q_UNUSED(task);
    });
    // Has to come after the tabs and the filter button are made, since it touches both.
    updateTabs();

    // Holds the loading text, the error text and the list. A stacked widget shows the first one
    // added, so the loading text is up until rebuild chooses.
    m_area = new QStackedWidget(page);
    m_loadingText = centredText(QStringLiteral("…"), QStringLiteral("transactions-loading"), m_area);
    m_area->addWidget(m_loadingText);
    m_errorText = centredText(QString(), QStringLiteral("transactions-error"), m_area);
    m_errorText->setWordWrap(true);
    m_area->addWidget(m_errorText);
    m_scroll = new QScrollArea(m_area);
    m_scroll->setObjectName(QStringLiteral("transactions-accounts"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(m_scroll);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(2, 2, 2, 8);
    // The tour outlines the cards (or the empty text) as far as they are in
    // view, not the room below them: a short list leaves the help card space.
    auto* list = new QWidget(body);
    list->setObjectName(QStringLiteral("transactions-account-list"));
    PageHelpTarget::attach(list, QStringLiteral("transactions.accounts"));
    m_listColumn = new QVBoxLayout(list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(8);
    // Lives in the same column as the cards and stays there. rebuild only shows or hides it, and
    // the cards are added after it.
    m_empty = centredText(QStringLiteral("لا توجد حسابات مطابقة"), QStringLiteral("transactions-empty"), list);
    m_empty->hide();
    m_listColumn->addWidget(m_empty);
    m_cardMark = new FirstCardMark(body);
    bodyColumn->addWidget(list);
    bodyColumn->addStretch(1);
    m_scroll->setWidget(body);
    m_area->addWidget(m_scroll);
    layout->addWidget(m_area, 1);
    // Loads the next page of cards shortly before the end is reached. With a maximum of 1500,
    // scrolling to 1300 or beyond adds cards; with a maximum of 200 or less any movement does.
    // Extra calls do no harm once all accounts have a card.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_scroll->verticalScrollBar()->maximum() - 200) addMoreCards();
    });

    m_footer = new TransactionsTotalsFooter(page);
    layout->addWidget(m_footer);
    PageHelpTarget::attach(m_footer->addTransactionButton(), QStringLiteral("transactions.addTransaction"));
    PageHelpTarget::attach(m_footer->addCustomerButton(), QStringLiteral("transactions.addCustomer"));
    connect(m_footer, &TransactionsTotalsFooter::addTransactionRequested, this, [this] {
        auto task = openAddTransaction(std::nullopt);
        Q_UNUSED(task);
    });
    connect(m_footer, &TransactionsTotalsFooter::addCustomerRequested, this, [this] {
        auto task = openCustomerForm(std::nullopt);
        Q_UNUSED(task);
    });

    m_stack->setCurrentIndex(userId().isEmpty() ? 0 : 1);
    auto* user = new PageUser(this);
    // A change of user only switches between the signed-out text and the page. The feeds below are
    // opened once, here in the constructor.
    connect(user, &PageUser::changed, this, [this] { m_stack->setCurrentIndex(userId().isEmpty() ? 0 : 1); });

    // Opened last because the callbacks run rebuild, which uses the widgets made above. Each feed
    // clears only its own error, so a good customers list does not cover up a failed transactions
    // feed.
    m_repositories.customers->watchCustomersReportingFailures(
        this,
        [this](const QList<CustomerModel>& customers) {
            m_customers = customers;
            m_customersLoaded = true;
            m_customersError.reset();
            rebuild(true);
        },
        [this](const QString& message) {
            m_customersError = message;
            rebuild(false);
        });
    m_repositories.transactions->watchTransactionsReportingFailures(
        this,
        [this](const QList<TransactionModel>& rows, const LiveListPatch& patch) {
            takeRows(rows, patch);
            m_rowsLoaded = true;
            m_rowsError.reset();
            rebuild(true);
        },
        [this](const QString& message) {
            m_rowsError = message;
            rebuild(false);
        });
}

// Brings m_rows in line with rows, either by taking the whole list or by applying the patch. The
// positions in patch.updated and patch.added refer to the new list, so the steps must run in this
// order: remove, replace, append.
void TransactionsScreen::takeRows(const QList<TransactionModel>& rows, const LiveListPatch& patch) {
    // A copy of the page's own, patched as the store's list is: neither copies the other's rows on a change.
    if (patch.whole) {
        m_rows = rows;
        // Forces the real copy now. Left shared, the next write to either list would have to copy
        // every row at that moment.
        m_rows.detach();
        return;
    }
    // Removal goes by id and comes first, so that the remaining rows move to the positions they
    // have in the new list. From A, B, C with B removed and D added, the new list is A, C, D;
    // m_rows becomes A, C, and a change to C arrives as position 1.
    if (!patch.removed.isEmpty()) {
        const QSet<QString> removed(patch.removed.cbegin(), patch.removed.cend());
        m_rows.removeIf([&removed](const TransactionModel& row) { return removed.contains(row.id); });
    }
    // Works only while kept rows hold the same order in both lists, since one index is used for
    // both.
    for (const qsizetype at : patch.updated) m_rows[at] = rows.at(at);
    // New rows are expected at the end of the new list in rising order. In the example above D is
    // position 2 and lands at position 2.
    for (const qsizetype at : patch.added) m_rows.append(rows.at(at));
}

// A preview has a fixed id that is never empty, so it shows the page and passes the sign-in checks
// whether or not anyone is signed in.
QString TransactionsScreen::userId() const {
    return isPreview() ? QStringLiteral("help-example") : PageUser::currentId();
}

void TransactionsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Repeated on every show, since the tour is looked up from where the screen sits and a screen
    // can be placed under a parent after it is constructed.
    guardShellTour();
    // The installments page is reached only where the application provides it.
    m_installments->setEnabled(isSignalConnected(QMetaMethod::fromSignal(&TransactionsScreen::installmentsRequested)));
    // showEvent can come more than once, for instance after the page was hidden, but the section's
    // sheet must open only the first time.
    if (isPreview() && !m_previewShown) {
        m_previewShown = true;
        // Waits for the event loop, so the sheet opens after this show event has been handled.
        // With the screen as the timer's context, nothing runs if it is destroyed first.
        QTimer::singleShot(0, this, [this] {
            auto task = showPreviewSection();
            Q_UNUSED(task);
        });
    }
}

// Makes the surrounding page tour ask this screen before it starts: it may run only while the
// screen is visible and no PDF summary is in progress. A preview is left out because it publishes
// a tour of its own.
void TransactionsScreen::guardShellTour() {
    if (isPreview()) return;
    PageHelpController* shellTour = PageHelpScope::maybeOf(this);
    if (!shellTour) return;
    // The tour controller can outlive the screen, so the condition holds a guarded pointer and
    // answers false once the screen is gone.
    shellTour->canStart = [self = QPointer<TransactionsScreen>(this)] {
        return self && self->isVisible() && !self->m_busy;
    };
}

// Opens the sheet named by the section, waits for it to close, and then closes the page around it
// so the preview ends as one. A section other than these three waits for nothing and goes straight
// to closing the page.
QCoro::Task<void> TransactionsScreen::showPreviewSection() {
    const QPointer<TransactionsScreen> self(this);
    const QString& section = m_help.section;
    if (section == QLatin1String("filter")) {
        co_await openFilterSheet();
    } else if (section == QLatin1String("summaryPdf")) {
        // The chosen filter is dropped on purpose: a preview shows the options but builds no PDF.
        co_await showSummaryPdfOptions(this, m_help.body);
    } else if (section == QLatin1String("customerOptions")) {
        co_await askCustomerOption();
    }
    // The page may have been closed or destroyed while the sheet was open, and then there is
    // nothing left to close.
    if (!self || !isVisible()) co_return;
    // Only the nearest enclosing page is asked to go back; pages further out stay open.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* page = qobject_cast<TavlemPage*>(w)) {
            page->requestBack();
            co_return;
        }
}

void TransactionsScreen::setBalanceFilter(AccountBalanceFilter filter) {
    m_filterTab = filter;
    updateTabs();
    rebuild(false);
}

// The filter button is marked only for hidden zero accounts. A changed sort order leaves it
// unmarked.
void TransactionsScreen::updateTabs() {
    for (int i = 0; i < m_tabs.size(); ++i) m_tabs[i]->setSelected(i == int(m_filterTab));
    m_filter->setMarked(m_hideZero);
}

// Looks at which view is showing and not just at the label, because the label keeps its old text
// after a feed recovers.
QString TransactionsScreen::errorText() const {
    return m_area->currentWidget() == m_errorText ? m_errorText->text() : QString();
}

// fromData is true only when a feed delivered a list. Search, tab and filter changes and feed
// failures pass false, which reuses the accounts grouped last time.
void TransactionsScreen::rebuild(bool fromData) {
    // An error wins over both loading and list, and if both feeds failed the customers' message is
    // shown. Data that arrives meanwhile is not lost: only a feed's next success clears its error,
    // and that calls rebuild(true), which groups both lists afresh.
    if (m_customersError || m_rowsError) {
        m_errorText->setText(QStringLiteral("خطأ في جلب البيانات: ") +
                             m_customersError.value_or(m_rowsError.value_or(QString())));
        m_area->setCurrentWidget(m_errorText);
        return;
    }
    if (!isLoaded()) {
        m_area->setCurrentWidget(m_loadingText);
        return;
    }
    if (fromData) {
        m_accounts = CustomerAccounts::group(m_customers, m_rows);
        // Cards whose account reads the same stay; the others are made again when shown.
        for (auto it = m_cardPool.begin(); it != m_cardPool.end();) {
            const CustomerGroupInfo* account = m_accounts.find(it.value()->customerId());
            if (account && *account == it.value()->account()) {
                ++it;
                continue;
            }
            // Not deleted at once because m_cards may still point to this card, and the loop below
            // takes those cards out of the layout and hides them.
            it.value()->deleteLater();
            it = m_cardPool.erase(it);
        }
    }
    m_shown = m_accounts.shown(m_search->text(), m_filterTab, m_hideZero, m_sort);
    // Totals come from all grouped accounts and not from m_shown, so a search or tab leaves the
    // footer unchanged.
    m_footer->setTotals(m_accounts.creditTotal(), m_accounts.debitTotal());
    // Cards are hidden and kept in the pool, so switching tabs or typing in the search reuses them
    // instead of building them again.
    for (CustomerSummaryCard* card : std::as_const(m_cards)) {
        m_listColumn->removeWidget(card);
        card->hide();
    }
    m_cards.clear();
    m_empty->setVisible(m_shown.isEmpty());
    m_area->setCurrentWidget(m_scroll);
    // The list restarts from its first page of cards, so an old scroll position would no longer
    // point to the same accounts.
    m_scroll->verticalScrollBar()->setValue(0);
    addMoreCards();
    // With no cards the mark gets null, so it does not keep pointing at a card that was just
    // hidden or scheduled for deletion.
    m_cardMark->cover(m_cards.isEmpty() ? nullptr : m_cards.first());
    // Sent for each delivery that reaches the list, but not for view changes, errors or previews.
    if (fromData && !isPreview()) {
        emit pageViewed();
    }
}

// Continues from the number of cards already laid out, so it serves both the first page and each
// later one. If kCardsPerPage were 20, 45 accounts would appear as 20, then 40, then 45, and
// further calls would add nothing.
void TransactionsScreen::addMoreCards() {
    const qsizetype end = std::min<qsizetype>(m_shown.size(), m_cards.size() + kCardsPerPage);
    for (qsizetype i = m_cards.size(); i < end; ++i) {
        const CustomerGroupInfo account = m_shown.at(i);
        // The separator keeps different pairs apart: without it, id "1" with name "23" and id "12"
        // with name "3" would both give "123" and share one card.
        const QString key = account.customerId + QChar(0x1F) + account.name;
        CustomerSummaryCard* card = m_cardPool.value(key);
        // A pooled card already has its connections from when it was made. Connecting it again
        // would open two sheets for one click.
        if (card) {
            m_listColumn->addWidget(card);
            card->show();
            m_cards.append(card);
            continue;
        }
        card = new CustomerSummaryCard(account, m_listColumn->parentWidget());
        m_cardPool.insert(key, card);
        m_listColumn->addWidget(card);
        m_cards.append(card);
        // The handlers hold their own copy of the account, since m_shown is replaced on each
        // rebuild. The copy stays right because rebuild drops a pooled card as soon as its account
        // differs.
        connect(card, &CustomerSummaryCard::openRequested, this,
                [this, account] { emit statementRequested(account.customerId, account.name); });
        connect(card, &CustomerSummaryCard::addRequested, this, [this, account] {
            // The customer is looked up when the button is pressed, so the sheet gets the record
            // from the latest list. If none has this id, the sheet opens without a chosen
            // customer.
            auto task = openAddTransaction(CustomerAccounts::firstCustomerById(m_customers, account.customerId));
            Q_UNUSED(task);
        });
        connect(card, &CustomerSummaryCard::optionsRequested, this, [this, account] {
            auto task = openCustomerOptions(account);
            Q_UNUSED(task);
        });
    }
}

// Used by the footer without a customer and by a card with its own. Does nothing while nobody is
// signed in. The request takes its own list of customers, so later deliveries do not change the
// one in the open sheet.
QCoro::Task<void> TransactionsScreen::openAddTransaction(std::optional<CustomerModel> initialCustomer) {
    const QString userId = this->userId();
    if (userId.isEmpty()) co_return;
    DebtEntryRequest request{CustomerAccounts::namedCustomers(m_customers),
                             m_repositories.transactions,
                             userId,
                             std::move(initialCustomer),
                             std::nullopt,
                             m_help.body};
    QCoro::Task<void> sheet = showAddTransactionSheet(this, std::move(request));
    co_await std::move(sheet);
}

// An empty initialCustomer gives the form for a new customer, a filled one gives the form for
// editing that customer.
QCoro::Task<void> TransactionsScreen::openCustomerForm(std::optional<CustomerModel> initialCustomer) {
    const QString userId = this->userId();
    if (userId.isEmpty()) co_return;
    QCoro::Task<void> sheet =
        showAddCustomerSheet(this, m_repositories.customers, userId, std::move(initialCustomer), m_help.body);
    co_await std::move(sheet);
}

// Returns "edit" or "delete", or an empty string if the sheet was dismissed, since an empty
// QVariant converts to an empty string. It only asks; acting on the answer is left to
// openCustomerOptions, so a preview can show the same sheet without effect.
QCoro::Task<QString> TransactionsScreen::askCustomerOption() {
    const TransactionsHelpBody::Config help = m_help.body;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [help](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* column = nullptr;
        QWidget* content = TransactionsSheet::content(sheet, QStringLiteral("customer-options"), &column);
        auto* edit = new TavlemListTile(QStringLiteral("تعديل العميل"), content);
        edit->setObjectName(QStringLiteral("account-edit"));
        edit->setLeadingIcon(GlyphIcons::glyph(QStringLiteral("✎"), TransactionColors::blue));
        PageHelpTarget::attach(edit, QStringLiteral("account.edit"));
        auto* remove = new TavlemListTile(QStringLiteral("حذف العميل"), content);
        remove->setObjectName(QStringLiteral("account-delete"));
        remove->setSubtitle(QStringLiteral("الحذف مسموح فقط عندما يكون رصيد العميل 0"));
        remove->setLeadingIcon(GlyphIcons::glyph(QStringLiteral("🗑"), TransactionColors::red),
                               TransactionColors::red);
        PageHelpTarget::attach(remove, QStringLiteral("account.delete"));
        column->addWidget(edit);
        column->addWidget(remove);
        for (const auto& [row, answer] : {std::pair{edit, "edit"}, std::pair{remove, "delete"}})
            QObject::connect(
                row, &TavlemListTile::tapped, sheet,
                [sheet, tile = row, value = QString::fromLatin1(answer), preview = help.educationalPreview] {
                    // While help blocks the row, the tap gives no answer and the sheet stays open.
                    if (!inventoryHelpBlocked(tile, preview)) sheet->finish(value);
                });
        return new TransactionsHelpBody(QStringLiteral("customerOptions"), content, help);
    };
    const QVariant answer = co_await showTavlemModalBottomSheet(this, builder, sheetOptions(isPreview()));
    co_return answer.toString();
}

// The account is taken by value because the card that supplied it may be dropped by a rebuild
// while the sheet is open.
QCoro::Task<void> TransactionsScreen::openCustomerOptions(CustomerGroupInfo account) {
    const QPointer<TransactionsScreen> self(this);
    const QString chosen = co_await askCustomerOption();
    if (!self) co_return;
    if (chosen == QLatin1String("edit")) {
        // Searched for after the sheet has closed, so a customer removed in the meantime is
        // reported and not edited from an old copy.
        const std::optional<CustomerModel> customer =
            CustomerAccounts::firstCustomerById(m_customers, account.customerId);
        if (!customer) {
            TopBarNotice::of(self).showError(QStringLiteral("تعذر العثور على بيانات العميل"));
            co_return;
        }
        QCoro::Task<void> form = openCustomerForm(customer);
        co_await std::move(form);
    } else if (chosen == QLatin1String("delete")) {
        QCoro::Task<void> deletion = deleteCustomerIfZero(account);
        co_await std::move(deletion);
    }
}

// Refuses unless the balance is settled, asks for confirmation, then deletes through the
// repository. The cards are not touched here: the account disappears when the feeds deliver their
// new lists.
QCoro::Task<void> TransactionsScreen::deleteCustomerIfZero(CustomerGroupInfo account) {
    if (inventoryHelpBlocked(this, isPreview())) co_return;
    // A balance counts as zero when it lies within kSettledBound on either side, so a tiny
    // remainder does not block deletion. Beyond that it is refused whichever side owes.
    if (std::abs(account.net()) > Money::kSettledBound) {
        TopBarNotice::of(this).showError(QStringLiteral("لا يمكن حذف العميل لأن رصيده ليس 0"));
        co_return;
    }
    const std::optional<CustomerModel> customer = CustomerAccounts::firstCustomerById(m_customers, account.customerId);
    const QString name = account.name.trimmed();
    // Either a customer record or a name is enough, because an account may have transactions under
    // a name with no matching record. With neither, there would be nothing to tell the repository
    // what to delete.
    if (!customer && name.isEmpty()) {
        TopBarNotice::of(this).showError(QStringLiteral("تعذر تحديد بيانات العميل"));
        co_return;
    }
    const QString message =
        QStringLiteral("هل تريد حذف العميل \"") + name + QStringLiteral("\" نهائيًا من قائمة المعاملات؟\n\n") +
        QStringLiteral("سيتم حذف معاملاته من صفحة معاملات فقط، بينما سيظل سجل العمليات السابق ورصيد الدرج دون تغيير.");
    const QPointer<TransactionsScreen> self(this);
    QCoro::Task<bool> asked = TransactionsSheet::confirmDeletion(this, QStringLiteral("customer-delete"),
                                                                 QStringLiteral("تأكيد حذف العميل"), message);
    const bool yes = co_await std::move(asked);
    if (!self || !yes) co_return;
    // The coroutine keeps its own share of the repository, so the deletion can finish even if the
    // screen is destroyed while it runs.
    const std::shared_ptr<TransactionRepository> repository = m_repositories.transactions;
    const QString customerId = customer ? customer->id : QString();
    try {
        // Made outside the co_await expression: g++ 12 destroys its temporaries twice.
        QCoro::Task<void> deletion = repository->deleteCustomerPermanently(customerId, name);
        co_await std::move(deletion);
        if (self) TopBarNotice::of(self).showSuccess(QStringLiteral("تم حذف العميل بنجاح"));
    } catch (const std::exception& e) {
        // The leading :: is needed, because inside this class the plain name errorText means the
        // member function without arguments.
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر حذف العميل: ") + ::errorText(e));
    }
}

// Outside a preview the sheet does not open while a help tour is active around the screen.
QCoro::Task<void> TransactionsScreen::openFilterSheet() {
    if (!isPreview() && PageHelpScope::isActive(this)) co_return;
    // The sheet edits a copy; only "تطبيق" hands it to the page.
    const auto pending = std::make_shared<AccountFilterChoice>(AccountFilterChoice{m_sort, m_hideZero});
    const TransactionsHelpBody::Config help = m_help.body;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [pending, help](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* column = nullptr;
        QWidget* content = TransactionsSheet::content(sheet, QStringLiteral("account-filter-sheet"), &column);
        column->addWidget(TransactionsSheet::title(QStringLiteral("⚙ ترتيب وفلترة الحسابات"), content));
        auto* amount = choiceRow(QStringLiteral("أكبر مبلغ"), QStringLiteral("ترتيب حسب قيمة الرصيد من الأكبر"),
                                 QStringLiteral("↗"), QStringLiteral("filter-amount"), content);
        auto* recent = choiceRow(QStringLiteral("آخر تعامل"), QStringLiteral("الأحدث تعاملًا يظهر أولًا"),
                                 QStringLiteral("🕘"), QStringLiteral("filter-recent"), content);
        PageHelpTarget::attach(amount, QStringLiteral("filter.amount"));
        PageHelpTarget::attach(recent, QStringLiteral("filter.recent"));
        column->addWidget(amount);
        column->addWidget(recent);
        auto* line = new QFrame(content);
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);
        auto* zero = new QCheckBox(QStringLiteral("إخفاء «حسابه صفر»"), content);
        zero->setObjectName(QStringLiteral("filter-zero"));
        zero->setFont(TavlemTheme::font(14, QFont::Bold));
        zero->setChecked(pending->hideZero);
        PageHelpTarget::attach(zero, QStringLiteral("filter.zero"));
        column->addWidget(zero);
        auto* zeroHint = new QLabel(QStringLiteral("لا ينطبق عند اختيار تبويب «حسابه صفر» مباشرة"), content);
        zeroHint->setStyleSheet(QStringLiteral("color: #616161;"));
        column->addWidget(zeroHint);
        QBoxLayout* actions = sheet->pinActions(QBoxLayout::RightToLeft, QMargins(16, 4, 16, 14));
        auto* apply = new TavlemRaisedButton(QStringLiteral("تطبيق"), content);
        apply->setObjectName(QStringLiteral("filter-apply"));
        apply->setPrimary(true);
        apply->setFixedHeight(46);
        PageHelpTarget::attach(apply, QStringLiteral("filter.apply"));
        actions->addWidget(apply);
        // Every choice does nothing in a preview or while the sheet's tour runs.
        const auto blocked = [content, preview = help.educationalPreview] {
            return inventoryHelpBlocked(content, preview);
        };

        // Both marks are redrawn from the pending choice each time, so exactly one of the two rows
        // can look selected.
        const auto showSort = [pending, amount, recent] {
            setRadio(amount, pending->sort == AccountSort::LargestAmount);
            setRadio(recent, pending->sort == AccountSort::LatestInteraction);
        };
        for (const auto& [row, sort] :
             {std::pair{amount, AccountSort::LargestAmount}, std::pair{recent, AccountSort::LatestInteraction}})
            QObject::connect(row, &TavlemListTile::tapped, content, [pending, showSort, blocked, chosen = sort] {
                if (blocked()) return;
                pending->sort = chosen;
                showSort();
            });
        // clicked comes only from the user, whereas toggled would also fire for setChecked. The
        // box has already flipped by the time this runs, so a blocked click has to be undone: an
        // unchecked box arrives with on = true and is set back to false.
        QObject::connect(zero, &QCheckBox::clicked, content, [pending, zero, blocked](bool on) {
            if (blocked()) {
                // Keeps the correction silent, so nothing listening to the box takes it for a
                // second change.
                const QSignalBlocker keep(zero);
                zero->setChecked(!on);
                return;
            }
            pending->hideZero = on;
        });
        QObject::connect(apply, &QAbstractButton::clicked, sheet, [sheet, blocked] {
            if (!blocked()) sheet->finish(true);
        });
        // Draws the marks for the current sort order, as choiceRow leaves them blank.
        showSort();
        return new TransactionsHelpBody(QStringLiteral("filter"), content, help);
    };
    const QPointer<TransactionsScreen> self(this);
    const QVariant answer = co_await showTavlemModalBottomSheet(this, builder, sheetOptions(isPreview()));
    const bool applied = answer.toBool();
    // A dismissed sheet answers with an empty value, which reads as false, so the pending choice
    // is thrown away. A preview never changes the page's settings, whatever the answer.
    if (!self || !applied || isPreview()) co_return;
    m_sort = pending->sort;
    m_hideZero = pending->hideZero;
    updateTabs();
    rebuild(false);
}

// Asks for a filter, builds the PDF from the current lists and pushes its preview page. m_busy is
// set once a filter is chosen and must be cleared on every way out: by the preview's closed signal
// if it opened, or by the last block if it did not.
QCoro::Task<void> TransactionsScreen::openSummaryPdf() {
    if (!PermissionAccess::check(QStringLiteral("transactions.export"))) co_return;
    if (m_busy) co_return;
    const QPointer<TransactionsScreen> self(this);
    const std::optional<TransactionsSummaryPdfFilter> filter = co_await showSummaryPdfOptions(this, m_help.body);
    if (!self || !filter) co_return;
    // Asked again because the options sheet can stay open for any length of time, and the
    // permission may have been withdrawn since.
    if (!PermissionAccess::check(QStringLiteral("transactions.export"))) co_return;
    // m_busy is not set while the options are open, so two calls can both get past the first
    // check. The one that comes back second stops here.
    if (userId().isEmpty() || m_busy) co_return;
    // Besides blocking a second summary, this keeps the surrounding page tour from starting, as
    // guardShellTour reads it.
    m_busy = true;
    m_pdf->setEnabled(false);
    try {
        // The lists as they stand now: the summary does not follow later changes.
        QList<CustomerAccountPdfRow> rows;
        // Named: the accounts are a reference into the grouping, which must outlive the loop.
        const CustomerAccounts grouped = CustomerAccounts::group(m_customers, m_rows);
        for (const CustomerGroupInfo& account : grouped.accounts()) rows.append(CustomerAccountPdfRow::of(account));
        // Tested before building so that a filter matching no account gives a message and not an
        // empty document. This path then runs on to the last block, which frees the button.
        if (TransactionsSummaryPdf::keptRows(rows, *filter).isEmpty()) {
            TopBarNotice::of(self).showError(QStringLiteral("لا توجد حسابات مطابقة لهذا الاختيار"));
        } else {
            const QByteArray bytes = TransactionsSummaryPdf::build(rows, *filter);
            TavlemPageStack* stack = TavlemPageStack::of(this);
            // Thrown so that a missing page stack is reported through the same handler as a failed
            // build, and the button is released afterwards.
            if (!stack) throw StateError(QStringLiteral("تعذر فتح المعاينة"));
            auto* preview = new TransactionsSummaryPdfPreviewScreen(
                bytes, TransactionsSummaryPdf::fileName(*filter),
                QStringLiteral("معاينة كشف ") + TransactionsSummaryPdf::label(*filter), *m_printRouter);
            // The button stays busy while the preview is open.
            connect(preview, &TavlemPage::closed, this, [this] {
                m_busy = false;
                m_pdf->setEnabled(true);
            });
            stack->push(preview);
            // Leaves before the block at the end, which would otherwise release the button while
            // the preview is still open.
            co_return;
        }
    } catch (const std::exception& e) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("تعذر إنشاء ملف PDF: ") + ::errorText(e));
    }
    // Reached when no account matched or an error was caught, the two cases in which no preview
    // exists to release the button later.
    if (self) {
        m_busy = false;
        m_pdf->setEnabled(true);
    }
}
