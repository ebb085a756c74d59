/*
 * Asks the cashier how a sale is settled and turns the inputs into one ConfirmInvoiceResult.
 * showConfirmInvoiceSheet wraps a ConfirmInvoiceSheet in a SheetHelpBody, opens it as a modal
 * sheet and waits; submit hands the result to the sheet's finish, and the waiting coroutine
 * unpacks it. The total is fixed when the sheet opens, and recalculate derives debt and change
 * from it after each edit of an amount. In preview mode the same widgets show example values, and
 * neither stored preferences nor customers are read.
 */
#include "features/pos/confirm_invoice_sheet.h"

#include "features/pos/pos_help_steps.h"

#include "money/decimal_input.h"
#include "money/money.h"
#include "repositories/customer_repository.h"
#include "services/cash_drawer_service.h"
#include "services/permission_access.h"
#include "services/printer_service.h"
#include "services/shop_context.h"
#include "services/signed_in_user.h"
#include "training/real_first_use_controller.h"
#include "ui/help/help_target_marks.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_body.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/log.h"

#include <QCheckBox>
#include <QCompleter>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QStringListModel>
#include <QTabBar>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

// The result travels as a QVariant, packed by submit and unpacked by showConfirmInvoiceSheet, so
// this must stand before both.
Q_DECLARE_METATYPE(ConfirmInvoiceResult)

namespace {

QLabel* amountBox(QWidget* parent, const QColor& color) {
    auto* box = new QLabel(QStringLiteral("0.00"), parent);
    box->setAlignment(Qt::AlignCenter);
    box->setMinimumHeight(40);
    box->setFont(TavlemTheme::font(16, QFont::Bold));
    box->setStyleSheet(
        QStringLiteral("QLabel { color: %1; border: 1px solid #B8CFEA; border-radius: 8px; }").arg(color.name()));
    return box;
}

// A field or box under its caption; the column answers to the help id.
QWidget* captioned(QWidget* parent, const QString& caption, QWidget* body, const QString& targetId) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(caption, column));
    layout->addWidget(body);
    PageHelpTarget::attach(column, targetId);
    return column;
}

} // namespace

// The order matters: widgets first, then the stored choices and customer names, then the starting
// tab and amounts, and the signals last, so that this filling does not run the handlers. The sheet
// pointer is not owned; submit closes the sheet through it.
ConfirmInvoiceSheet::ConfirmInvoiceSheet(TavlemBottomSheet* sheet, double total,
                                         std::shared_ptr<CustomerRepository> customers, const PosServices& services,
                                         ConfirmInvoiceHelp help)
    : m_sheet(sheet), m_total(total), m_customers(std::move(customers)), m_services(services), m_help(std::move(help)) {
    setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->setSpacing(10);

    // The help frame around the sheet shows its title.
    auto* top = new QHBoxLayout();
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("اسم العميل"));
    m_tabs = new QTabBar(this);
    // The order of adding gives the indexes, which must match the Tab enum: Partial is 0 and Full
    // is 1. The help targets below follow the same order.
    m_tabs->addTab(QStringLiteral("دفع جزئي"));
    m_tabs->addTab(QStringLiteral("دفع كلي"));
    m_tabs->setExpanding(true);
    PageHelpTarget::attach(m_name, QStringLiteral("confirm.name"));
    PageHelpTarget::attach(m_tabs, QStringLiteral("confirm.tabs"));
    TabHelpTargets::attach(m_tabs, {QStringLiteral("coach.confirm.partial"), QStringLiteral("coach.confirm.full")});
    top->addWidget(m_name, 1);
    top->addWidget(m_tabs, 1);
    layout->addLayout(top);

    m_partialSection = new QWidget(this);
    auto* partial = new QGridLayout(m_partialSection);
    partial->setContentsMargins(0, 0, 0, 0);
    m_mobile = new QLineEdit(m_partialSection);
    m_mobile->setPlaceholderText(QStringLiteral("رقم المحمول"));
    m_mobile->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_note = new QLineEdit(m_partialSection);
    m_note->setPlaceholderText(QStringLiteral("ملحوظة (اختياري)"));
    m_paid = new QLineEdit(m_partialSection);
    m_paid->setAlignment(Qt::AlignCenter);
    NumberField::attach(m_paid);
    m_debtBox = amountBox(m_partialSection, TavlemColors::error);
    PageHelpTarget::attach(m_mobile, QStringLiteral("confirm.mobile"));
    PageHelpTarget::attach(m_note, QStringLiteral("confirm.note"));
    partial->addWidget(m_mobile, 0, 0);
    partial->addWidget(m_note, 0, 1);
    partial->addWidget(
        captioned(m_partialSection, QStringLiteral("المدفوع نقداً"), m_paid, QStringLiteral("confirm.paid")), 1, 0);
    partial->addWidget(
        captioned(m_partialSection, QStringLiteral("المتبقي (دين)"), m_debtBox, QStringLiteral("confirm.debt")), 1, 1);
    PageHelpTarget::attach(m_partialSection, QStringLiteral("confirm.partial"));
    layout->addWidget(m_partialSection);

    m_fullSection = new QWidget(this);
    auto* full = new QHBoxLayout(m_fullSection);
    full->setContentsMargins(0, 0, 0, 0);
    m_given = new QLineEdit(m_fullSection);
    m_given->setPlaceholderText(QStringLiteral("0.00"));
    m_given->setAlignment(Qt::AlignCenter);
    NumberField::attach(m_given);
    m_changeBox = amountBox(m_fullSection, QColor(0xFF2E7D32));
    full->addWidget(
        captioned(m_fullSection, QStringLiteral("المبلغ المستلم"), m_given, QStringLiteral("confirm.given")));
    full->addWidget(
        captioned(m_fullSection, QStringLiteral("متبقي له (الفكة)"), m_changeBox, QStringLiteral("confirm.change")));
    PageHelpTarget::attach(m_fullSection, QStringLiteral("confirm.full"));
    layout->addWidget(m_fullSection);

    auto* options = new QHBoxLayout();
    m_printBox = new QCheckBox(QStringLiteral("طباعة فاتورة"), this);
    m_drawerBox = new QCheckBox(QStringLiteral("فتح الدرج"), this);
    PageHelpTarget::attach(m_printBox, QStringLiteral("confirm.print"));
    PageHelpTarget::attach(m_drawerBox, QStringLiteral("confirm.drawer"));
    options->addWidget(m_printBox);
    options->addWidget(m_drawerBox);
    options->addStretch(1);
    layout->addLayout(options);

    // The submit row stays pinned below the fields, however little room the window leaves.
    QBoxLayout* bottom = sheet->pinActions(QBoxLayout::LeftToRight, QMargins(20, 4, 20, 20));
    m_submit = new TavlemRaisedButton(QStringLiteral("إصدار الفاتورة"), this);
    m_submit->setPrimary(true);
    m_submit->setMinimumHeight(46);
    auto* totalBox = amountBox(this, TavlemColors::brandBlue);
    totalBox->setText(Money::text(m_total));
    PageHelpTarget::attach(m_submit, QStringLiteral("confirm.submit"));
    bottom->addWidget(m_submit, 2);
    bottom->addWidget(captioned(this, QStringLiteral("الإجمالي"), totalBox, QStringLiteral("confirm.total")), 1);

    for (QLineEdit* typedByHand : {m_name, m_mobile, m_note, m_paid, m_given}) ManualEntryOwner::attach(typedByHand);
    loadPreferences();
    loadCustomerNames();
    // A QTabBar makes its first tab current, so Full has to be chosen here. currentChanged is not
    // connected yet, which is why onTabChanged is called by hand to hide the partial section.
    m_tabs->setCurrentIndex(Full);
    onTabChanged(Full);
    recalculate();

    connect(m_tabs, &QTabBar::currentChanged, this, &ConfirmInvoiceSheet::onTabChanged);
    connect(m_paid, &QLineEdit::textChanged, this, &ConfirmInvoiceSheet::recalculate);
    connect(m_given, &QLineEdit::textChanged, this, &ConfirmInvoiceSheet::recalculate);
    // A choice is stored only when the cashier changes it: a failed load or a
    // missing permission never overwrites the stored preference.
    connect(m_printBox, &QCheckBox::clicked, this, [this](bool on) {
        // The click has already flipped the box when this runs, so a refused one is put back to
        // m_print. setChecked does not emit clicked, so this handler is not entered again.
        if (writesBlocked()) return m_printBox->setChecked(m_print);
        m_print = on;
        InvoicePrintPreference::save(on);
    });
    connect(m_drawerBox, &QCheckBox::clicked, this, [this](bool on) {
        if (writesBlocked()) return m_drawerBox->setChecked(m_drawer);
        m_drawer = on;
        if (m_drawerAvailable) InvoiceCashDrawerPreference::save(on);
    });
    connect(m_submit, &QAbstractButton::clicked, this, &ConfirmInvoiceSheet::submit);
}

// Sets both choices and which boxes are visible. A drawer choice counts only with a confirmed
// profile and a print choice only with home.print: a stored yes without it starts as no, and the
// stored value stays untouched.
void ConfirmInvoiceSheet::loadPreferences() {
    if (m_help.educationalPreview) {
        // The lesson's example: nothing of the shop is read.
        m_name->setText(QStringLiteral("عميل تجريبي"));
        m_mobile->setText(QStringLiteral("01000000000"));
        m_note->setText(QStringLiteral("مثال تعليمي"));
        // With a total of 250 these two amounts show a debt of 250 - 100 = 150 and a change of 350
        // - 250 = 100.
        m_paid->setText(QStringLiteral("100"));
        m_given->setText(QStringLiteral("350"));
        m_print = m_drawer = false;
        m_drawerAvailable = true;
        m_printBox->setVisible(PermissionAccess::can(QStringLiteral("home.print")));
        m_drawerBox->setVisible(true);
        return;
    }
    // The reads count as a group: an exception from one of them leaves both choices off and the
    // drawer box hidden, and the sale can still be confirmed.
    try {
        const bool print = InvoicePrintPreference::load();
        const bool drawer = InvoiceCashDrawerPreference::load();
        m_drawerAvailable = m_services.cashDrawer.loadConfirmedProfile().has_value();
        m_print = print && PermissionAccess::can(QStringLiteral("home.print"));
        m_drawer = m_drawerAvailable && drawer;
    } catch (const std::exception& e) {
        tlog::warn(QStringLiteral("ConfirmInvoice"), QString::fromUtf8(e.what()));
        m_print = m_drawer = m_drawerAvailable = false;
    }
    m_printBox->setChecked(m_print);
    m_printBox->setVisible(PermissionAccess::can(QStringLiteral("home.print")));
    m_drawerBox->setChecked(m_drawer);
    m_drawerBox->setVisible(m_drawerAvailable);
}

// Offers known customer names while typing; a new name can still be entered. The completer starts
// with an empty list that is filled when the names arrive, and it stays empty when nobody is
// signed in or there is no repository.
void ConfirmInvoiceSheet::loadCustomerNames() {
    auto* model = new QStringListModel(this);
    auto* completer = new QCompleter(model, this);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    m_name->setCompleter(completer);
    if (m_help.educationalPreview) return model->setStringList({QStringLiteral("عميل تجريبي")});
    bool signedIn = !m_services.shop.bossUid().isEmpty();
    if (!signedIn) signedIn = SignedInUser::currentId().has_value();
    const std::shared_ptr<CustomerRepository> customers = m_customers;
    if (!signedIn || !customers) return;
    // The first value of the stream: trimmed names without blanks or repeats, in text order.
    auto* first = new QObject(this);
    // The watch gets this object as its context, and deleting it in the callback marks the end
    // after one value. As a child of the sheet it also goes away when the sheet closes before the
    // names arrive.
    customers->watchCustomersForUser(first, [model, first](const QList<CustomerModel>& list) {
        QSet<QString> unique;
        for (const CustomerModel& customer : list) {
            const QString name = customer.name.trimmed();
            if (!name.isEmpty()) unique.insert(name);
        }
        QStringList names(unique.cbegin(), unique.cend());
        names.sort();
        model->setStringList(names);
        first->deleteLater();
    });
}

// Refreshes both boxes, whichever tab is shown. The debt ignores the sign of the typed amount: for
// a total of 250, 100 paid leaves 150 and 300 paid gives -50; for a total of -80, 30 paid gives
// -(80 - 30) = -50.
void ConfirmInvoiceSheet::recalculate() {
    const double t = m_total;
    const double p = DecimalInput::valueOrZero(m_paid->text());
    m_debt = t >= 0 ? std::abs(t) - std::abs(p) : -std::abs(std::abs(t) - std::abs(p));
    const double r = DecimalInput::valueOrZero(m_given->text());
    // Change is never negative: for a total of 250, 300 given returns 50, while 200 falls short
    // and shows 0.
    m_change = r >= std::abs(t) ? r - std::abs(t) : 0.0;
    m_debtBox->setText(Money::text(m_debt));
    m_changeBox->setText(Money::text(m_change));
}

// Shows the section of the chosen tab. Without sale.credit the bar is put back on Full; that emits
// currentChanged, which enters this method again with Full and sets the sections, so the outer run
// can simply return.
void ConfirmInvoiceSheet::onTabChanged(int index) {
    if (index == Partial && !PermissionAccess::check(QStringLiteral("sale.credit"))) {
        m_tabs->setCurrentIndex(Full);
        return;
    }
    m_partialSection->setVisible(index == Partial);
    m_fullSection->setVisible(index == Full);
    // Swapping the sections moves the widgets a tour points at, so it is told that the geometry
    // changed. m_tour is null until followHelp has run.
    if (m_tour) m_tour->geometryChanged();
}

bool ConfirmInvoiceSheet::writesBlocked() const { return inventoryHelpBlocked(this, m_help.educationalPreview); }

void ConfirmInvoiceSheet::followHelp(PageHelpController* help) {
    m_tour = help;
    connect(help, &PageHelpController::changed, this, [this, help] {
        // The signal can fire many times during one tour. The tab is remembered only while none is
        // stored, so tabs opened by later steps do not replace it, and the reset lets the next
        // tour remember afresh.
        if (help->active() && !m_tabBeforeHelp) {
            m_tabBeforeHelp = m_tabs->currentIndex();
        } else if (!help->active() && m_tabBeforeHelp) {
            m_tabs->setCurrentIndex(*m_tabBeforeHelp);
            m_tabBeforeHelp.reset();
        }
    });
}

void ConfirmInvoiceSheet::showHelpStep(const PageHelpStep& step) {
    if (step.section.isEmpty()) return;
    const bool partial = step.section == QStringLiteral("دفع جزئي");
    // A cashier without credit sales is shown the step without opening the tab.
    if (partial && !PermissionAccess::can(QStringLiteral("sale.credit"))) return;
    m_tabs->setCurrentIndex(partial ? Partial : Full);
}

// Returns the answer at most once. Up to the coach's reply nothing is changed, so a refused
// cashier can correct the fields and press again; after it m_submitting and the disabled button
// stay set, because the sheet is finished.
void ConfirmInvoiceSheet::submit() {
    if (m_submitting || writesBlocked()) return;
    const QString name = m_name->text().trimmed();
    const bool partial = m_tabs->currentIndex() == Partial;
    if (partial && !PermissionAccess::check(QStringLiteral("sale.credit"))) return;
    // For a full payment the received amount does not count: with a total of 250 and 300 given,
    // 250 is paid and the other 50 is only change.
    const double paid = partial ? DecimalInput::valueOrZero(m_paid->text()) : m_total;
    // The first-use coach refuses a sale that does not fit its current sale task.
    if (const auto coaching = m_services.coach.salePreparationError(name, partial, paid, m_total)) {
        TopBarNotice::of(this).showError(*coaching);
        return;
    }
    m_submitting = true;
    m_submit->setEnabled(false);
    // The help body is an ancestor of this widget, so it is found by walking up the parents. From
    // here on it may not start a tour.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* body = qobject_cast<SheetHelpBody*>(w)) body->setCanStart(false);
    ConfirmInvoiceResult result;
    result.customerName = name.isEmpty() ? QStringLiteral("عميل نقدي") : name;
    result.customerPhone = m_mobile->text().trimmed();
    result.note = m_note->text().trimmed();
    result.paidAmount = paid;
    result.printInvoice = m_print && PermissionAccess::can(QStringLiteral("home.print"));
    result.openCashDrawer = m_drawerAvailable && m_drawer;
    m_sheet->finish(QVariant::fromValue(result));
}

// The parameters are taken by value because the coroutine stays suspended while the sheet is open,
// and the builder captures its own copies. PosServices holds references, so a copy still points to
// the same services.
QCoro::Task<std::optional<ConfirmInvoiceResult>> showConfirmInvoiceSheet(QWidget* context, double total,
                                                                         std::shared_ptr<CustomerRepository> customers,
                                                                         PosServices services,
                                                                         ConfirmInvoiceHelp help) {
    auto builder = [total, customers, services, help](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new ConfirmInvoiceSheet(sheet, total, customers, services, help);
        // The content has to exist before the body, since its constructor finds out whether a
        // drawer is available and that decides the help steps. followHelp comes last because it
        // needs the body's controller.
        auto* body =
            new SheetHelpBody(confirmSheetHelpSteps(content->drawerAvailable()), content,
                              {.controllerTitle = QStringLiteral("شرح تأكيد الفاتورة"),
                               .frameTitle = QStringLiteral("تأكيد نهائي للفاتورة"),
                               .launcher = {},
                               .educationalPreview = help.educationalPreview,
                               .onExitAllHelp = help.onExitAllHelp,
                               .parentTitle = QStringLiteral("الرئيسية"),
                               .canStart = true,
                               .onController = {},
                               .onDispose = {},
                               .includeMissingTargets = true,
                               .settleDuration = std::chrono::milliseconds(200),
                               .onStepChanged = [content](const PageHelpStep& step) { content->showHelpStep(step); }});
        content->followHelp(body->controller());
        return body;
    };
    TavlemSheetOptions options;
    if (help.educationalPreview) {
        options.maxWidth = 640;
        options.isDismissible = false;
        options.enableDrag = false;
        options.showDragHandle = false;
    }
    const QVariant result = co_await showTavlemModalBottomSheet(context, builder, options);
    // A null result or one of another type both count as no answer.
    if (result.isNull() || !result.canConvert<ConfirmInvoiceResult>()) co_return std::nullopt;
    co_return result.value<ConfirmInvoiceResult>();
}
