/*
 * Builds the installment register page and the cards in it. The watch delivers either a whole list
 * of plans or an error text; both are stored in members and lead to rebuild(), which filters and
 * sorts the plans into m_shown, drops the old cards and picks the message. addMoreCards() then
 * turns m_shown into cards batch by batch, first for rebuild() and later for the scroll bar. A
 * card is a fixed picture of one plan that only signals taps, and the page reacts to them. Edits
 * and deletes leave m_plans alone, so the list changes when the watch delivers again.
 */
#include "features/transactions/installments_screen.h"

#include "features/transactions/installment_details_screen.h"
#include "features/transactions/installment_sheet.h"
#include "features/transactions/installment_widgets.h"
#include "features/transactions/transactions_widgets.h"
#include "repositories/installment_repository.h"
#include "services/permission_access.h"
#include "services/shop_context.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/tavlem_raised_surface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Cards are made as the list scrolls, this many at a time.
constexpr int kCardBatch = 20;
const QColor kOrange(0xEF, 0x6C, 0x00);
const QColor kGrey(0x61, 0x61, 0x61);
const QColor kBlueGrey(0x45, 0x5A, 0x64);

// One colour sets the whole chip: the text takes it directly and the background takes its tint.
// QColor::name() gives "#rrggbb", which a style sheet accepts; any alpha would be dropped.
QLabel* chip(const QString& text, const QColor& color, QWidget* parent) {
    QLabel* label = TransactionsSheet::label(text, parent, 11, QFont::Bold, color);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 8px;")
                             .arg(color.name(), TransactionColors::tint(color).name()));
    return label;
}

// A small grey caption over a value.
QWidget* captioned(const QString& caption, QLabel* value, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(TransactionsSheet::label(caption, box, 11, QFont::Normal, kGrey));
    // The value label arrives with another parent, so it is moved under the box, which then owns
    // it.
    value->setParent(box);
    column->addWidget(value);
    return box;
}

// Sort key for the newest-first list. A plan without a creation time counts as midnight on 1
// January 2000, so it lands behind every plan created after that.
QDateTime createdOrEpoch(const InstallmentModel& plan) {
    return plan.createdAt.value_or(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
}

// Looks at the payments alone; a down payment does not count. An empty list, or one where each
// paid amount is zero, gives false.
bool somethingPaid(const InstallmentModel& plan) {
    return std::any_of(plan.payments.cbegin(), plan.payments.cend(),
                       [](const InstallmentPayment& p) { return p.paidAmount > 0.0; });
}

} // namespace

// Everything shown is computed once from `plan`; only the id and the overdue flag are kept. A
// changed plan therefore needs a new card, which is what rebuild() makes.
InstallmentCard::InstallmentCard(const InstallmentModel& plan, QWidget* parent)
    : QFrame(parent), m_planId(plan.id), m_overdue(plan.hasOverduePayments()) {
    setObjectName(QStringLiteral("installment-card"));
    KeyboardNavigationItem::mark(this, m_planId);
    // The id selector limits the border and background to this frame; without it the child widgets
    // would inherit them.
    setStyleSheet(QStringLiteral("#installment-card { background: white; border-radius: 14px; border: %1; }")
                      .arg(m_overdue ? QStringLiteral("2px solid #C62828") : QStringLiteral("1px solid #E0E0E0")));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);

    m_face = new TavlemRaisedSurface(this);
    m_face->setObjectName(QStringLiteral("installment-card-face"));
    m_face->setColor(QColor(Qt::white));
    auto* column = new QVBoxLayout(m_face);
    column->setSpacing(4);

    const bool fullyPaid = plan.isFullyPaid();
    auto* top = new QHBoxLayout();
    m_ring = new InstallmentRing(56, m_face);
    // Fully paid is tested before overdue, so it decides the ring colour, while the red frame
    // follows m_overdue alone.
    const QColor ringColor =
        fullyPaid ? TransactionColors::green : (m_overdue ? TransactionColors::red : TransactionColors::blue);
    m_ring->setValue(plan.progress(), ringColor,
                     QStringLiteral("📱\n") + QString::number(plan.progressPercent()) + QStringLiteral("%"));
    top->addWidget(m_ring);
    auto* chips = new QVBoxLayout();
    chips->setSpacing(4);
    // The down payment by itself does not make a plan partly paid. With a down payment of 500, a
    // paidTotal() of 500 gives the third chip and one of 700 gives the orange one. Each branch
    // sets m_status, so statusText() needs no null check.
    if (fullyPaid)
        m_status = chip(QStringLiteral("مسدد بالكامل"), TransactionColors::green, m_face);
    else if (plan.paidTotal() > plan.downPayment)
        m_status = chip(QStringLiteral("مسدد جزئيا"), kOrange, m_face);
    else
        m_status = chip(QStringLiteral("قيد السداد"), TransactionColors::blue, m_face);
    m_status->setObjectName(QStringLiteral("installment-status"));
    chips->addWidget(m_status, 0, Qt::AlignLeading);
    // At most one due chip is made: lateness first, otherwise the next due date unless the plan is
    // fully paid. When neither applies m_due stays null, and dueText() relies on that.
    if (m_overdue) {
        m_due = chip(QStringLiteral("⚠ ") + InstallmentText::overdue(plan), TransactionColors::red, m_face);
    } else if (const auto next = plan.nextDuePayment(); next && !fullyPaid) {
        m_due = chip(QStringLiteral("📅 القسط القادم ") + InstallmentText::dueDate(next->dueDate), kBlueGrey, m_face);
    }
    if (m_due) {
        m_due->setObjectName(QStringLiteral("installment-due"));
        chips->addWidget(m_due, 0, Qt::AlignLeading);
    }
    top->addLayout(chips, 1);
    column->addLayout(top);

    column->addWidget(
        TransactionsSheet::label(InstallmentText::title(plan), m_face, 15, QFont::Bold, QColor(0x21, 0x21, 0x21)));
    if (plan.imei)
        column->addWidget(
            TransactionsSheet::label(QStringLiteral("IMEI: ") + *plan.imei, m_face, 12, QFont::Normal, kGrey));

    const auto nameLabel = [this](const QString& name) {
        QLabel* label = TransactionsSheet::label(name, m_face, 13, QFont::Bold, QColor(0x21, 0x21, 0x21));
        label->setMinimumWidth(0);
        // The name is cut to 220 pixels, measured with the label's own font, so a long one cannot
        // stretch the card. The label holds the shortened text, and texts() returns it in that
        // form.
        label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, 220));
        return label;
    };
    // The outer test avoids adding an empty row when both names are blank. A single name gets the
    // full width.
    if (!plan.customerName.trimmed().isEmpty() || !plan.financierName.trimmed().isEmpty()) {
        auto* parties = new QHBoxLayout();
        if (!plan.customerName.trimmed().isEmpty())
            parties->addWidget(captioned(QStringLiteral("العميل"), nameLabel(plan.customerName), m_face), 1);
        if (!plan.financierName.trimmed().isEmpty())
            parties->addWidget(captioned(QStringLiteral("الممول"), nameLabel(plan.financierName), m_face), 1);
        column->addLayout(parties);
    }

    // Has no parent yet, because whether the row is used is known only after the three tests
    // below. With a total of 0 and a down payment of 300, only the paid amount appears.
    auto* amounts = new QHBoxLayout();
    if (plan.totalAmount != 0.0)
        amounts->addWidget(captioned(QStringLiteral("الإجمالي"),
                                     TransactionsSheet::label(InstallmentText::wholeAmount(plan.totalAmount), m_face,
                                                              13, QFont::Bold, QColor(0x21, 0x21, 0x21)),
                                     m_face),
                           1);
    if (plan.downPayment != 0.0 || somethingPaid(plan))
        amounts->addWidget(captioned(QStringLiteral("المدفوع"),
                                     TransactionsSheet::label(InstallmentText::wholeAmount(plan.paidTotal()), m_face,
                                                              13, QFont::Bold, TransactionColors::green),
                                     m_face),
                           1);
    if (plan.totalAmount != 0.0)
        amounts->addWidget(captioned(QStringLiteral("المتبقي"),
                                     TransactionsSheet::label(InstallmentText::wholeAmount(plan.remainingTotal()),
                                                              m_face, 14, QFont::Black, TransactionColors::red),
                                     m_face),
                           1);
    // addLayout() hands the row over to the column. An empty row is never handed over, so it has
    // to be deleted here or it would leak.
    if (amounts->count() > 0)
        column->addLayout(amounts);
    else
        delete amounts;
    row->addWidget(m_face, 1);

    // Placed beside the face, not inside it, so pressing the button does not also count as a tap
    // that opens the details.
    m_options = new TavlemRaisedButton(QStringLiteral("⋮"), this);
    m_options->setObjectName(QStringLiteral("installment-card-options"));
    m_options->setToolTip(QStringLiteral("خيارات"));
    m_options->setFixedWidth(40);
    row->addWidget(m_options, 0, Qt::AlignTop);

    connect(m_face, &TavlemRaisedSurface::tapped, this, &InstallmentCard::openRequested);
    connect(m_options, &QAbstractButton::clicked, this, &InstallmentCard::optionsRequested);
}

QString InstallmentCard::statusText() const { return m_status->text(); }

QString InstallmentCard::dueText() const { return m_due ? m_due->text() : QString(); }

QStringList InstallmentCard::texts() const {
    QStringList out;
    for (QLabel* label : findChildren<QLabel*>()) out << label->text();
    return out;
}

// The search field, message label and card layout must exist before rebuild() runs, since it uses
// all three. The final rebuild() call gives the page its first state, "…" while nothing has been
// delivered.
InstallmentsScreen::InstallmentsScreen(ShopContext& shop, QWidget* parent)
    : TavlemPage(QStringLiteral("سجل التقسيط والتمويل"), parent) {
    setObjectName(QStringLiteral("installments-screen"));
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("installments-body"));
    body->setStyleSheet(QStringLiteral("#installments-body { background: #F3F8FE; }"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 10, 16, 6);
    column->setSpacing(8);

    // The sign has a label of its own: "ⓘ" is a left-to-right letter, so a text
    // starting with it would be laid out left to right.
    auto* notice = new QFrame(body);
    notice->setObjectName(QStringLiteral("installments-notice"));
    notice->setStyleSheet(
        QStringLiteral("#installments-notice { background: %1; border: 1px solid #BBDEFB; border-radius: 10px; }")
            .arg(TransactionColors::tint(TransactionColors::blue).name()));
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(10, 8, 10, 8);
    noticeRow->setSpacing(8);
    noticeRow->addWidget(
        TransactionsSheet::label(QStringLiteral("ⓘ"), notice, 13, QFont::Normal, TransactionColors::blue), 0,
        Qt::AlignTop);
    QLabel* noticeText = TransactionsSheet::label(
        QStringLiteral("عمليات التقسيط مرجع داخلي ولا تخصم من المخزون ولا تؤثر في مبيعات اليوم أو درج المحل."), notice,
        13, QFont::Normal, TransactionColors::blue);
    noticeText->setObjectName(QStringLiteral("installments-notice-text"));
    noticeText->setWordWrap(true);
    noticeRow->addWidget(noticeText, 1);
    column->addWidget(notice);

    m_search = new QLineEdit(body);
    m_search->setObjectName(QStringLiteral("installments-search"));
    m_search->setPlaceholderText(QStringLiteral("ابحث عن جهاز أو عميل أو ممول..."));
    m_search->setMinimumHeight(44);
    column->addWidget(m_search);

    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("installments-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(m_scroll);
    m_list->setObjectName(QStringLiteral("installments-list"));
    m_list->setStyleSheet(QStringLiteral("#installments-list { background: #F3F8FE; }"));
    auto* listColumn = new QVBoxLayout(m_list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    m_message = TransactionsSheet::label(QString(), m_list, 15, QFont::Normal, kGrey);
    m_message->setObjectName(QStringLiteral("installments-message"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    listColumn->addWidget(m_message);
    m_cards = new QVBoxLayout();
    m_cards->setSpacing(10);
    listColumn->addLayout(m_cards);
    // Takes up the spare height, so a few cards stay at the top instead of spreading over the
    // page.
    listColumn->addStretch(1);
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);
    setBody(body);

    m_add = new TavlemRaisedButton(QStringLiteral("🛒 إضافة عملية تقسيط"), this);
    m_add->setObjectName(QStringLiteral("installments-add"));
    m_add->setPrimary(true);
    m_add->setFixedHeight(48);
    // Run once now and again on each permissionsChanged, so the button follows rights that change
    // while the page is open.
    const auto allowAdd = [this] { m_add->setEnabled(PermissionAccess::can(QStringLiteral("installment.create"))); };
    allowAdd();
    connect(&shop, &ShopContext::permissionsChanged, this, allowAdd);
    bottomBar()->addWidget(m_add);
    connect(m_add, &QAbstractButton::clicked, this, [this] { showAddInstallmentSheet(this); });

    connect(m_search, &QLineEdit::textChanged, this, &InstallmentsScreen::rebuild);
    // Loads the next batch slightly before the end is reached: with a maximum of 1500, from
    // position 1300 on. New cards raise the maximum, so the test fails again until the user
    // scrolls further.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_scroll->verticalScrollBar()->maximum() - 200) addMoreCards();
    });

    m_watch = InstallmentRepository::watchInstallments(this);
    connect(m_watch, &InstallmentsWatch::plansChanged, this, [this](const QList<InstallmentModel>& plans) {
        m_plans = plans;
        m_delivered = true;
        // A delivered list replaces an earlier error; otherwise rebuild() would go on showing the
        // error text.
        m_error.clear();
        rebuild();
        // Sent after rebuild(), so a listener already finds the new cards and m_shown.
        emit refreshed();
    });
    connect(m_watch, &InstallmentsWatch::failed, this, [this](const QString& message) {
        // m_plans is kept, but the error hides the cards until the next delivery, even if the
        // search text changes meanwhile.
        m_error = message;
        rebuild();
    });
    rebuild();
}

QString InstallmentsScreen::messageText() const {
    // isVisibleTo() asks whether the label itself is hidden within the list, so the answer is also
    // right while the page is not on screen.
    return m_message->isVisibleTo(m_list) ? m_message->text() : QString();
}

// Holds only the cards built so far; plans further down m_shown get theirs when the list is
// scrolled.
QList<InstallmentCard*> InstallmentsScreen::cards() const {
    QList<InstallmentCard*> out;
    for (int i = 0; i < m_cards->count(); ++i)
        if (auto* card = qobject_cast<InstallmentCard*>(m_cards->itemAt(i)->widget())) out << card;
    return out;
}

// Returns nullptr for an unknown id, and also for a matching plan whose card has not been built
// yet.
InstallmentCard* InstallmentsScreen::card(const QString& planId) const {
    for (InstallmentCard* card : cards())
        if (card->planId() == planId) return card;
    return nullptr;
}

// Derives the list again from m_plans, m_error, m_delivered and the search text, so it can be
// called after a change to any of them. Matching ignores case and surrounding blanks in the query,
// and a blank query keeps every plan.
void InstallmentsScreen::rebuild() {
    const QString query = m_search->text().trimmed().toLower();
    m_shown.clear();
    for (const InstallmentModel& plan : m_plans)
        if (query.isEmpty() || plan.deviceName.toLower().contains(query) ||
            plan.customerName.toLower().contains(query) || plan.financierName.toLower().contains(query))
            m_shown << plan;
    // The stable sort keeps plans with equal times in their delivered order, so they do not swap
    // places between rebuilds.
    std::stable_sort(m_shown.begin(), m_shown.end(), [](const InstallmentModel& a, const InstallmentModel& b) {
        return createdOrEpoch(a) > createdOrEpoch(b);
    });
    // takeAt() gives up the layout item but not its widget, so both are deleted. This must come
    // before addMoreCards(), which reads the number of cards as its starting index.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QString message;
    // Order matters: waiting, then error, then an empty result. The empty text depends on the
    // query, telling a register without plans from a search without matches.
    if (!m_delivered && m_error.isEmpty())
        message = QStringLiteral("…");
    else if (!m_error.isEmpty())
        message = QStringLiteral("حدث خطأ: ") + m_error;
    else if (m_shown.isEmpty())
        message = query.isEmpty() ? QStringLiteral("لا توجد عمليات تقسيط مسجلة حاليا")
                                  : QStringLiteral("لا توجد نتائج تطابق البحث");
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    if (message.isEmpty()) addMoreCards();
}

void InstallmentsScreen::addMoreCards() {
    // The cards in the layout mirror the front of m_shown, so their count is the index of the next
    // plan. With 45 plans the calls add 0 to 19, 20 to 39 and 40 to 44; after that start equals
    // end and nothing happens.
    const int start = m_cards->count();
    const int end = std::min<int>(start + kCardBatch, static_cast<int>(m_shown.size()));
    // Scrolling can call this while an error is shown and m_shown still holds plans; no cards may
    // appear under the message.
    if (!m_message->text().isEmpty()) return;
    for (int i = start; i < end; ++i) {
        const InstallmentModel plan = m_shown.at(i);
        auto* card = new InstallmentCard(plan, m_list);
        connect(card, &InstallmentCard::openRequested, this, [this, id = plan.id] { openDetails(id); });
        // Captures a copy of the plan, because m_plans and m_shown may be replaced while the card
        // exists. The returned task is dropped on purpose: a QCoro coroutine keeps running without
        // its task object.
        connect(card, &InstallmentCard::optionsRequested, this, [this, plan] {
            auto task = openOptions(plan);
            Q_UNUSED(task);
        });
        m_cards->addWidget(card);
    }
}

// Passes only the id to the new page. Outside a page stack the tap has no effect.
void InstallmentsScreen::openDetails(const QString& planId) {
    if (TavlemPageStack* stack = TavlemPageStack::of(this)) stack->push(new InstallmentDetailsScreen(planId));
}

// `plan` is taken by value so it lives in the coroutine frame; a rebuild during the wait may
// delete the card that started this.
QCoro::Task<void> InstallmentsScreen::openOptions(InstallmentModel plan) {
    const QPointer<InstallmentsScreen> self(this);
    const QString action = co_await InstallmentActions::chooseAction(this);
    // The page can be destroyed while the options sheet is open, so `this` must not be used before
    // this check. An empty action falls through both tests and does nothing.
    if (!self) co_return;
    if (action == QLatin1String("edit"))
        showAddInstallmentSheet(this, plan);
    else if (action == QLatin1String("delete"))
        co_await InstallmentActions::confirmAndDelete(this, plan);
}
