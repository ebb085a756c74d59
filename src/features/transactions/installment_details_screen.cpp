/*
 * Shows one installment plan on a page that follows the repository's watch, and records payments
 * against it. The lists the watch delivers go through showPlan, which rebuilds the whole body as
 * either a message or a header card with a payments table. A click in the table runs collect,
 * which opens the payment sheet; the amount the sheet finishes with goes to recordPayment and from
 * there to the repository. A write redraws nothing itself: new figures appear when the watch
 * delivers its next list. m_plan, m_error and m_arrived decide what is drawn, and m_unanswered
 * carries a payment whose answer was lost over to a retry.
 */
#include "features/transactions/installment_details_screen.h"

#include "errors/tavlem_error.h"
#include "features/transactions/installment_sheet.h"
#include "features/transactions/installment_widgets.h"
#include "features/transactions/installments_screen.h"
#include "features/transactions/transactions_widgets.h"
#include "money/money.h"
#include "repositories/installment_repository.h"
#include "services/permission_access.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kOrangeMark(0xEF, 0x6C, 0x00);
const QColor kBrown(0x6D, 0x4C, 0x41);
const QColor kGreyText(0x75, 0x75, 0x75);
const QColor kInk(0x21, 0x21, 0x21);
// recordPayment compares the error text with this string exactly, to show an Arabic message in its
// place. If the wording differs at all, the user gets the general update error with the raw text
// appended.
const QString kTooLarge = QStringLiteral("Payment amount is greater than the remaining installment");
// Marks the payment texts that read left to right inside the right-to-left page.
const QString kLeftToRight = QStringLiteral("\u2066");
// Closes the isolate that kLeftToRight opens, so whatever follows takes the page's direction
// again. Without the pair, "50 / 150" would be laid out right to left and look like "150 / 50".
const QString kPopDirection = QStringLiteral("\u2069");

QLabel* badge(const QString& text, const QColor& color, QWidget* parent) {
    QLabel* label = TransactionsSheet::label(text, parent, 12, QFont::Bold, color);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 10px;")
                             .arg(color.name(), TransactionColors::tint(color).name()));
    return label;
}

QWidget* amountItem(const QString& caption, const QString& value, const QColor& color, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(TransactionsSheet::label(caption, box, 11, QFont::Normal, kGreyText), 0, Qt::AlignHCenter);
    column->addWidget(TransactionsSheet::label(value, box, 15, QFont::Bold, color), 0, Qt::AlignHCenter);
    return box;
}

QString withCurrency(double amount) { return InstallmentText::number(amount) + QStringLiteral(" ج.م"); }

} // namespace

double InstallmentPaymentSheet::parseAmount(const QString& text) { return InstallmentAmounts::read(text); }

// Returns an empty string when the amount may be paid, otherwise the message to show. With 150
// remaining, 150 passes and 0 or -5 is refused; an excess of up to Money::kTolerance also passes,
// so rounding noise in the doubles does not block a full payment.
QString InstallmentPaymentSheet::validatePartial(double amount, double remaining) {
    // Written as a negated comparison so that NaN is refused along with zero and negative amounts.
    if (!(amount > 0.0)) return QStringLiteral("اكتب مبلغ صحيح");
    if (amount > remaining + Money::kTolerance) return QStringLiteral("المبلغ أكبر من القسط المطلوب");
    return {};
}

// The remaining amount is taken once, when the sheet is built. The row shown, the full payment and
// the limit for a partial payment all use that one figure, even if the plan changes while the
// sheet is open.
InstallmentPaymentSheet::InstallmentPaymentSheet(const InstallmentPayment& payment, TavlemBottomSheet* sheet)
    : QWidget(sheet), m_remaining(payment.remainingAmount()), m_sheet(sheet) {
    setObjectName(QStringLiteral("installment-payment-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 12);
    column->setSpacing(8);
    column->addWidget(TransactionsSheet::grabber(this), 0, Qt::AlignHCenter);
    column->addWidget(
        TransactionsSheet::title(QStringLiteral("سداد القسط رقم ") + QString::number(payment.number), this));
    const QList<std::tuple<QString, double, QColor>> rows{
        {QStringLiteral("قيمة القسط"), payment.amount, kInk},
        {QStringLiteral("المسدد"), payment.paidAmount, kInk},
        {QStringLiteral("المتبقي"), m_remaining, TransactionColors::red}};
    for (const auto& [caption, amount, color] : rows) {
        auto* line = new QHBoxLayout();
        line->addWidget(TransactionsSheet::label(caption, this, 14, QFont::Normal, kGreyText));
        line->addStretch(1);
        line->addWidget(TransactionsSheet::label(withCurrency(amount), this, 15, QFont::Bold, color));
        column->addLayout(line);
    }
    m_payAll = new TavlemRaisedButton(QStringLiteral("سداد المتبقي بالكامل"), this);
    m_payAll->setObjectName(QStringLiteral("installment-pay-all"));
    m_payAll->setPrimary(true);
    m_payAll->setFixedHeight(46);
    column->addWidget(m_payAll);
    m_amount = TransactionsSheet::field(QStringLiteral("installment-pay-amount"), QStringLiteral("مبلغ السداد الجزئي"),
                                        column, this);
    NumberField::attach(m_amount);
    m_error = TransactionsSheet::label(QString(), this, 12, QFont::Normal, TransactionColors::red);
    m_error->setObjectName(QStringLiteral("installment-pay-error"));
    m_error->hide();
    column->addWidget(m_error);
    m_payPart = new TavlemRaisedButton(QStringLiteral("تسجيل سداد جزئي"), this);
    m_payPart->setObjectName(QStringLiteral("installment-pay-part"));
    m_payPart->setFixedHeight(46);
    column->addWidget(m_payPart);

    // Both buttons answer through finish with a double, which collect receives as the sheet's
    // result. The full payment sends m_remaining as it is, without going through validatePartial.
    connect(m_payAll, &QAbstractButton::clicked, this, [this] { m_sheet->finish(m_remaining); });
    // A refused amount leaves the sheet open with the message under the field and the typed text
    // kept. The message is replaced or hidden at the next click on this button, not while typing.
    connect(m_payPart, &QAbstractButton::clicked, this, [this] {
        const double amount = parseAmount(m_amount->text());
        const QString error = validatePartial(amount, m_remaining);
        m_error->setText(error);
        m_error->setVisible(!error.isEmpty());
        if (error.isEmpty()) m_sheet->finish(amount);
    });
}

// isVisible also depends on the parents, so this is empty while the sheet itself is not on screen,
// even if a message has been set.
QString InstallmentPaymentSheet::errorText() const { return m_error->isVisible() ? m_error->text() : QString(); }

// The order matters here: showPlan looks the body holder up by its object name and changes
// m_options, so both must exist before it is first called at the end.
InstallmentDetailsScreen::InstallmentDetailsScreen(QString installmentId, QWidget* parent)
    : TavlemPage(QStringLiteral("تفاصيل عملية التقسيط"), parent), m_installmentId(std::move(installmentId)) {
    setObjectName(QStringLiteral("installment-details-screen"));
    m_options = addBarAction(QStringLiteral("⋮"), QStringLiteral("خيارات"));
    m_options->setObjectName(QStringLiteral("installment-details-options"));
    m_options->hide();
    // The task is dropped on purpose: a QCoro coroutine starts at once and keeps running after its
    // Task object is destroyed. The same pattern starts collect from the table.
    connect(m_options, &QToolButton::clicked, this, [this] {
        auto task = openOptions();
        Q_UNUSED(task);
    });
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("installment-details-body"));
    holder->setStyleSheet(QStringLiteral("#installment-details-body { background: #F3F8FE; }"));
    // The layout installs itself on the holder and belongs to it; showPlan fetches it back through
    // the holder and refills it.
    new QVBoxLayout(holder);
    setBody(holder);

    m_watch = InstallmentRepository::watchInstallments(this);
    // A list that no longer holds this id gives an empty plan, which showPlan turns into the "no
    // longer exists" message. A delivered list also clears an earlier error, and refreshed is
    // emitted after the new widgets are in place.
    connect(m_watch, &InstallmentsWatch::plansChanged, this, [this](const QList<InstallmentModel>& plans) {
        m_arrived = true;
        m_error.clear();
        showPlan(InstallmentRepository::planWithId(plans, m_installmentId));
        emit refreshed();
    });
    // The last plan is handed back so that it stays in m_plan, but the page shows the error
    // instead of it until the next list arrives.
    connect(m_watch, &InstallmentsWatch::failed, this, [this](const QString& message) {
        m_error = message;
        showPlan(m_plan);
    });
    // Draws the "…" placeholder that stands until the watch delivers a list or fails.
    showPlan(std::nullopt);
}

// Empty while a plan is drawn, because the message label exists only when showPlan has something
// to say in place of the plan.
QString InstallmentDetailsScreen::messageText() const {
    const auto* message = findChild<QLabel*>(QStringLiteral("installment-details-message"));
    return message ? message->text() : QString();
}

// The ring's percentage is put in front of the label texts. The list is empty while a message is
// shown, since showPlan then leaves m_header null.
QStringList InstallmentDetailsScreen::headerTexts() const {
    QStringList out;
    if (!m_header) return out;
    for (QLabel* label : m_header->findChildren<QLabel*>()) out << label->text();
    if (auto* ring = m_header->findChild<InstallmentRing*>()) out.prepend(ring->text());
    return out;
}

// The pay buttons share one object name, so they are told apart by the marker buildTable puts on
// their parent widget: number 3 matches the cell marked "3". A button must therefore stay a direct
// child of its marked cell. Returns null for an unknown number or when no table is drawn.
TavlemRaisedButton* InstallmentDetailsScreen::paymentButton(qint64 number) const {
    for (auto* button : findChildren<TavlemRaisedButton*>(QStringLiteral("installment-pay")))
        if (KeyboardNavigationItem::of(button->parentWidget()) == QString::number(number)) return button;
    return nullptr;
}

// Throws away the current body and builds a new one, so pointers to widgets inside it, such as a
// result of paymentButton, do not survive a call.
void InstallmentDetailsScreen::showPlan(const std::optional<InstallmentModel>& plan) {
    m_plan = plan;
    QLayout* holder = findChild<QWidget*>(QStringLiteral("installment-details-body"))->layout();
    // takeAt hands the item over, and deleting a layout item does not delete its widget, so both
    // are deleted. Doing it at once rather than with deleteLater keeps lookups by object name from
    // finding the old widgets beside the new ones.
    while (QLayoutItem* item = holder->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old header was just deleted. It stays null if a message is drawn below, and headerTexts
    // relies on that.
    m_header = nullptr;
    QString message;
    // The order sets the priority: an error hides everything else, even a plan already received,
    // and a missing plan is reported only after a list has arrived. Before that, "not found" could
    // just mean "not loaded yet".
    if (!m_error.isEmpty())
        message = QStringLiteral("حدث خطأ في جلب البيانات: ") + m_error;
    else if (!m_arrived)
        message = QStringLiteral("…");
    else if (!plan)
        message = QStringLiteral("هذه العملية لم تعد موجودة");
    m_options->setVisible(m_error.isEmpty() && plan.has_value());
    if (!message.isEmpty()) {
        QLabel* label = TransactionsSheet::label(message, this, 16, QFont::Normal, kGreyText);
        label->setObjectName(QStringLiteral("installment-details-message"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        holder->addWidget(label);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("installment-details-content"));
    content->setStyleSheet(QStringLiteral("#installment-details-content { background: #F3F8FE; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    // Dereferencing is valid here because the message is empty only when there is no error, a list
    // has arrived and the plan was found in it.
    m_header = buildHeader(*plan, content);
    column->addWidget(m_header);
    if (!plan->payments.isEmpty()) column->addWidget(buildTable(*plan, content));
    column->addStretch(1);
    scroll->setWidget(content);
    holder->addWidget(scroll);
}

// Builds the card from the parts the plan has data for; rows with nothing to say are left out
// rather than shown as zero or blank. A plan without payments gets a receipt icon in place of the
// progress ring.
QWidget* InstallmentDetailsScreen::buildHeader(const InstallmentModel& plan, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("installment-details-header"));
    card->setStyleSheet(QStringLiteral("#installment-details-header { background: white; border-radius: 14px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    const bool complete = plan.isFullyPaid();
    const bool hasPayments = !plan.payments.isEmpty();

    auto* top = new QHBoxLayout();
    if (hasPayments) {
        auto* ring = new InstallmentRing(80, card);
        ring->setValue(plan.progress(), complete ? TransactionColors::green : TransactionColors::blue,
                       QString::number(plan.progressPercent()) + QStringLiteral("%"));
        top->addWidget(ring);
    } else {
        top->addWidget(
            TransactionsSheet::label(QStringLiteral("🧾"), card, 34, QFont::Normal, TransactionColors::blue));
    }
    auto* lines = new QVBoxLayout();
    lines->addWidget(TransactionsSheet::label(InstallmentText::title(plan), card, 17, QFont::Bold, kInk));
    if (plan.imei)
        lines->addWidget(
            TransactionsSheet::label(QStringLiteral("IMEI: ") + *plan.imei, card, 12, QFont::Normal, kGreyText));
    auto* badges = new QHBoxLayout();
    // Without payments neither state is claimed, whatever isFullyPaid answers for an empty
    // schedule.
    if (hasPayments)
        badges->addWidget(complete ? badge(QStringLiteral("مكتمل"), TransactionColors::green, card)
                                   : badge(QStringLiteral("قيد السداد"), kBrown, card));
    // Overdue installments take the place of the next due date, so the two badges never appear
    // together. A completed plan shows no next date.
    if (plan.hasOverduePayments()) {
        badges->addWidget(badge(InstallmentText::overdue(plan), TransactionColors::red, card));
    } else if (const auto next = plan.nextDuePayment(); next && !complete) {
        badges->addWidget(
            badge(QStringLiteral("القسط القادم: ") + InstallmentText::dueDate(next->dueDate), kGreyText, card));
    }
    badges->addStretch(1);
    lines->addLayout(badges);
    top->addLayout(lines, 1);
    column->addLayout(top);

    const bool somethingPaid = std::any_of(plan.payments.cbegin(), plan.payments.cend(),
                                           [](const InstallmentPayment& p) { return p.paidAmount > 0.0; });
    // Total and remaining depend on totalAmount, while the paid figure needs a down payment or a
    // paid installment. A total of 1200 with nothing paid shows total and remaining; a total of 0
    // with one installment of 50 paid shows the paid figure alone.
    if (plan.totalAmount != 0.0 || plan.downPayment != 0.0 || somethingPaid) {
        auto* divider = new QFrame(card);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
        column->addWidget(divider);
        auto* amounts = new QHBoxLayout();
        if (plan.totalAmount != 0.0)
            amounts->addWidget(
                amountItem(QStringLiteral("إجمالي المبلغ"), InstallmentText::wholeAmount(plan.totalAmount), kInk, card),
                1);
        if (plan.downPayment != 0.0 || somethingPaid)
            amounts->addWidget(amountItem(QStringLiteral("المدفوع"), InstallmentText::wholeAmount(plan.paidTotal()),
                                          TransactionColors::green, card),
                               1);
        if (plan.totalAmount != 0.0)
            amounts->addWidget(
                amountItem(QStringLiteral("المتبقي"), InstallmentText::wholeAmount(plan.remainingTotal()),
                           TransactionColors::red, card),
                1);
        column->addLayout(amounts);
        // Sits inside the amounts block, so interest is not shown for a plan that has no amounts
        // to show.
        if (plan.interestEnabled) {
            auto* interest = new QFrame(card);
            interest->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                                        .arg(TransactionColors::tint(kOrangeMark).name()));
            auto* row = new QHBoxLayout(interest);
            row->addWidget(amountItem(QStringLiteral("بعد المقدم"), InstallmentText::wholeAmount(plan.financedAmount),
                                      kInk, interest),
                           1);
            // The rate is rounded for display, halves away from zero: 12.5 appears as 13%.
            row->addWidget(amountItem(QStringLiteral("نسبة الفائدة"),
                                      QString::number(std::round(plan.interestRate), 'f', 0) + QStringLiteral("%"),
                                      kInk, interest),
                           1);
            row->addWidget(amountItem(QStringLiteral("قيمة الفائدة"), InstallmentText::wholeAmount(plan.interestAmount),
                                      kInk, interest),
                           1);
            column->addWidget(interest);
        }
    }
    if (!plan.customerName.trimmed().isEmpty() || !plan.financierName.trimmed().isEmpty()) {
        auto* parties = new QHBoxLayout();
        // The name label is created on the card first, because its font is needed to cut the name
        // to 360 pixels, and is then moved into the box under its caption. Callers check the
        // trimmed name, but the name is shown as stored.
        const auto party = [card](const QString& caption, const QString& name) {
            QLabel* value = TransactionsSheet::label(name, card, 14, QFont::Bold, kInk);
            value->setText(value->fontMetrics().elidedText(name, Qt::ElideRight, 360));
            auto* box = new QWidget(card);
            auto* stack = new QVBoxLayout(box);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->addWidget(TransactionsSheet::label(caption, box, 11, QFont::Normal, kGreyText));
            value->setParent(box);
            stack->addWidget(value);
            return box;
        };
        if (!plan.customerName.trimmed().isEmpty())
            parties->addWidget(party(QStringLiteral("المشتري:"), plan.customerName), 1);
        if (!plan.financierName.trimmed().isEmpty())
            parties->addWidget(party(QStringLiteral("الممول:"), plan.financierName), 1);
        column->addLayout(parties);
    }
    if (!plan.collectionType.isEmpty()) {
        // Any other non-empty value counts as collection by the financier directly; an empty one
        // leaves the line out.
        const bool shop = plan.collectionType == QLatin1String("SHOP");
        column->addWidget(TransactionsSheet::label(
            shop ? QStringLiteral("جهة التحصيل: في المحل") : QStringLiteral("جهة التحصيل: للممول مباشرة"), card, 13,
            QFont::Bold, shop ? TransactionColors::blue : TransactionColors::green));
    }
    if (plan.notes) {
        QLabel* notes =
            TransactionsSheet::label(QStringLiteral("ملاحظات: ") + *plan.notes, card, 13, QFont::Normal, kGreyText);
        notes->setWordWrap(true);
        column->addWidget(notes);
    }
    return card;
}

// Lays the payments out in a four-column grid, headings in row 0 and one row per payment below.
// The status cell holds the pay button, which doubles as the status text, with a progress bar
// under it.
QWidget* InstallmentDetailsScreen::buildTable(const InstallmentModel& plan, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("installment-payments"));
    card->setStyleSheet(QStringLiteral("#installment-payments { background: white; border-radius: 14px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->addWidget(TransactionsSheet::label(QStringLiteral("جدول الأقساط الشهرية"), card, 15, QFont::Bold,
                                               TransactionColors::blue));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    const int stretches[] = {1, 3, 2, 3};
    const QStringList heads{QStringLiteral("رقم"), QStringLiteral("تاريخ الاستحقاق"), QStringLiteral("المبلغ"),
                            QStringLiteral("الحالة")};
    for (int c = 0; c < 4; ++c) {
        grid->setColumnStretch(c, stretches[c]);
        grid->addWidget(TransactionsSheet::label(heads[c], card, 12, QFont::Bold, kGreyText), 0, c);
    }
    // Read once per build, so a changed permission takes effect on the buttons at the next
    // rebuild.
    const bool mayCollect = PermissionAccess::can(QStringLiteral("installment.collect"));
    int row = 1;
    for (const InstallmentPayment& payment : plan.payments) {
        const bool done = payment.isSettled();
        const bool overdue = payment.isOverdue();
        // Overdue is tested first, so a late installment with 50 of 200 paid is red, not the blue
        // of a partial payment. An untouched installment that is not late leaves the color
        // invalid, and its band gets no style.
        QColor tint;
        if (overdue)
            tint = QColor(0xFF, 0xEB, 0xEE);
        else if (done)
            tint = QColor(0xE8, 0xF5, 0xE9);
        else if (payment.paidAmount > 0.0)
            tint = QColor(0xE3, 0xF2, 0xFD);
        // The band spans all four columns behind the cells. It has to be created before them,
        // since later siblings are stacked on top. The number in its name keeps the style of one
        // row from reaching another.
        auto* band = new QWidget(card);
        band->setObjectName(QStringLiteral("installment-row-%1").arg(payment.number));
        if (tint.isValid())
            band->setStyleSheet(
                QStringLiteral("#%1 { background: %2; border-radius: 8px; }").arg(band->objectName(), tint.name()));
        grid->addWidget(band, row, 0, 1, 4);

        grid->addWidget(TransactionsSheet::label(QString::number(payment.number), card, 14, QFont::Bold, kInk), row, 0,
                        Qt::AlignCenter);
        auto* dueBox = new QWidget(card);
        auto* dueColumn = new QVBoxLayout(dueBox);
        dueColumn->setContentsMargins(0, 4, 0, 4);
        dueColumn->setSpacing(0);
        dueColumn->addWidget(TransactionsSheet::label(InstallmentText::dueDate(payment.dueDate), dueBox, 13,
                                                      QFont::Normal, done ? kGreyText : kInk));
        if (overdue)
            dueColumn->addWidget(
                TransactionsSheet::label(QStringLiteral("متأخر"), dueBox, 11, QFont::Bold, TransactionColors::red));
        grid->addWidget(dueBox, row, 1);
        grid->addWidget(
            TransactionsSheet::label(QString::number(std::round(payment.amount), 'f', 0), card, 14, QFont::Bold, kInk),
            row, 2);

        auto* status = new QWidget(card);
        // This marker is what paymentButton searches by.
        KeyboardNavigationItem::mark(status, QString::number(payment.number));
        auto* statusColumn = new QVBoxLayout(status);
        statusColumn->setContentsMargins(0, 4, 0, 4);
        statusColumn->setSpacing(2);
        QString text;
        if (done) {
            text = QStringLiteral("✓ تم");
            // A settled payment with no payment date shows just the tick; one paid on 5 March
            // shows "✓ تم (03/05)".
            if (payment.paidAt)
                text += QStringLiteral(" (") + payment.paidAt->toString(QStringLiteral("MM/dd")) + QStringLiteral(")");
        } else {
            text = QStringLiteral("💵 ") + kLeftToRight + InstallmentText::number(payment.paidAmount) +
                   QStringLiteral(" / ") + InstallmentText::number(payment.amount) + kPopDirection;
        }
        const QColor color = done ? TransactionColors::green
                                  : (payment.paidAmount > Money::kTolerance ? kOrangeMark : TransactionColors::blue);
        auto* button = new TavlemRaisedButton(text, status);
        button->setObjectName(QStringLiteral("installment-pay"));
        button->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        // Without the collect permission the button still shows the amounts but cannot be clicked,
        // so the table remains readable.
        button->setEnabled(!done && mayCollect);
        statusColumn->addWidget(button);
        auto* bar = new QProgressBar(status);
        bar->setRange(0, 1000);
        // The bar counts in thousandths, and the cast drops the rest: progress 0.25 gives 250,
        // 0.3339 gives 333.
        bar->setValue(static_cast<int>(payment.progress() * 1000));
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        statusColumn->addWidget(bar);
        if (!done)
            statusColumn->addWidget(TransactionsSheet::label(
                QStringLiteral("المتبقي ") + InstallmentText::number(payment.remainingAmount()), status, 11,
                QFont::Normal, kGreyText));
        grid->addWidget(status, row, 3);
        // The payment is captured by value because the button outlives this loop and the plan may
        // be replaced by a later list. The sheet therefore opens with the figures the row was
        // drawn with.
        connect(button, &QAbstractButton::clicked, this, [this, payment] {
            auto task = collect(payment);
            Q_UNUSED(task);
        });
        ++row;
    }
    column->addLayout(grid);
    return card;
}

// Takes the payment by value so that the coroutine keeps its own copy while the sheet is open.
QCoro::Task<void> InstallmentDetailsScreen::collect(InstallmentPayment payment) {
    const QPointer<InstallmentDetailsScreen> self(this);
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [payment](TavlemBottomSheet* sheet) -> QWidget* {
        return new InstallmentPaymentSheet(payment, sheet);
    };
    TavlemSheetOptions options = TransactionsSheet::options();
    options.topRadius = 20;
    const QVariant amount = co_await showTavlemModalBottomSheet(this, builder, options);
    // An invalid result means the sheet was closed without choosing a payment. The page itself may
    // also be gone by now, so self is tested before it is used.
    if (!self || !amount.isValid()) co_return;
    co_await self->recordPayment(payment.number, amount.toDouble());
}

// Writes one payment under an operation id and reports the outcome in the top bar. Failures are
// caught here and become a notice, so they do not reach the caller.
QCoro::Task<void> InstallmentDetailsScreen::recordPayment(qint64 number, double amount) {
    const QPointer<InstallmentDetailsScreen> self(this);
    // Copied before the first suspension, so the write does not depend on the page staying alive.
    const QString id = m_installmentId;
    // A retry keeps the operation id only if both the installment and the exact amount match the
    // payment left unanswered. If 100 for installment 3 got no answer, trying 100 again sends the
    // same id, while 80 or another installment counts as a new payment with a new id.
    const UnansweredPayment payment{number, amount,
                                    m_unanswered && m_unanswered->number == number && m_unanswered->amount == amount
                                        ? m_unanswered->operationId
                                        : QUuid::createUuid().toString(QUuid::WithoutBraces)};
    try {
        InstallmentRepository repository;
        // Made outside the co_await expression: g++ 12 destroys its temporaries twice.
        QCoro::Task<void> write = repository.recordPayment(id, number, amount, payment.operationId);
        co_await std::move(write);
        if (self) self->m_unanswered.reset();
        TopBarNotice::of(self).showSuccess(QStringLiteral("تم تسجيل سداد القسط رقم ") + QString::number(number));
    } catch (const std::exception& e) {
        // After a lost answer it is unknown whether the payment was written, so it is remembered
        // for a retry under the same id. Any other failure is an answer, so the memory is cleared
        // and the next attempt draws a fresh id.
        if (self) {
            if (InstallmentRepository::answerWasLost(e))
                self->m_unanswered = payment;
            else
                self->m_unanswered.reset();
        }
        const QString text = errorText(e);
        TopBarNotice::of(self).showError(text == kTooLarge ? QStringLiteral("المبلغ أكبر من القسط المطلوب")
                                                           : QStringLiteral("خطأ أثناء تحديث البيانات: ") + text);
    }
}

// Nothing opens without a plan. The plan is tested again after the menu closes, because a list
// arriving meanwhile may have removed it; the action then works on the current m_plan, not on the
// one the menu was opened with.
QCoro::Task<void> InstallmentDetailsScreen::openOptions() {
    if (!m_plan) co_return;
    const QPointer<InstallmentDetailsScreen> self(this);
    const QString action = co_await InstallmentActions::chooseAction(this);
    if (!self || !self->m_plan) co_return;
    if (action == QLatin1String("edit")) {
        // Editing uses the same sheet as adding, opened with the current plan.
        showAddInstallmentSheet(this, *self->m_plan);
    } else if (action == QLatin1String("delete")) {
        const bool deleted = co_await InstallmentActions::confirmAndDelete(this, *self->m_plan);
        // The page is left only after a confirmed deletion. A cancelled one keeps it open, and
        // self is tested because the page may have been closed during the wait.
        if (deleted && self) self->requestBack();
    }
}
