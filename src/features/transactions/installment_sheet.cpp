/*
 * Turns typed installment figures into a plan, shows them live as summary chips and sends the plan
 * to the repository. The constructor builds the widgets, fills them from a stored plan when there
 * is one, then connects the change signals. The summary and save() both go through calculation(),
 * so the amounts shown and the amounts saved come from the same arithmetic. Stored amounts are
 * remembered beside their rounded text, and amountText() decides which of the two is used. Saving
 * validates first, marks the form busy, awaits the write, then closes the sheet or frees the form
 * for another try.
 */
#include "features/transactions/installment_sheet.h"

#include "errors/tavlem_error.h"
#include "features/transactions/transactions_widgets.h"
#include "money/money.h"
#include "repositories/installment_repository.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// These texts are the plan's stored collectionType values: the radio buttons write them and fill()
// compares against them, so a changed text would no longer match plans already saved.
const QString kShopCollection = QStringLiteral("SHOP");
const QString kFinancierCollection = QStringLiteral("FINANCIER_DIRECT");

QLabel* section(const QString& text, QWidget* parent) {
    QLabel* label = TransactionsSheet::label(text, parent, 14, QFont::Bold, TransactionColors::blue);
    label->setContentsMargins(0, 8, 0, 0);
    return label;
}

// Two captioned fields side by side.
std::pair<QLineEdit*, QLineEdit*> fieldPair(const QString& firstName, const QString& firstCaption,
                                            const QString& secondName, const QString& secondCaption,
                                            QVBoxLayout* column, QWidget* parent) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* first = new QVBoxLayout();
    auto* second = new QVBoxLayout();
    QLineEdit* a = TransactionsSheet::field(firstName, firstCaption, first, parent);
    QLineEdit* b = TransactionsSheet::field(secondName, secondCaption, second, parent);
    row->addLayout(first, 1);
    row->addLayout(second, 1);
    column->addLayout(row);
    return {a, b};
}

void decimalKeyboard(std::initializer_list<QLineEdit*> fields) {
    for (QLineEdit* field : fields) NumberField::attach(field);
}

// Lets a blank optional field be saved as no value rather than as an empty string; other text is
// saved without its outer spaces.
std::optional<QString> orNone(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString chipNumber(double value) { return Money::text(value); }

} // namespace

double InstallmentAmounts::read(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Spaces around the number are accepted, and a number too large for qint64 gives no value, like
// other unreadable text. "-3" reads as -3, so callers check the range.
std::optional<qint64> InstallmentAmounts::readWhole(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A zero leaves the field blank, and read() turns that blank back into 0, so nothing is lost on
// the way.
QString InstallmentAmounts::formText(double amount) {
    if (amount == 0.0) return {};
    return Money::compactText(amount);
}

// Computes the figures in dependency order: the financed part needs the clamped down payment, the
// interest needs the financed part, and the monthly value needs both. With total 3000, down
// payment 500, rate 5 and 10 months: financed 2500, interest 125, monthly 2625 / 10 = 262.5, total
// with interest 3125.
InstallmentCalculation InstallmentCalculation::of(const InstallmentFormFigures& figures) {
    InstallmentCalculation c;
    c.total = InstallmentAmounts::read(figures.total);
    // The down payment stays between 0 and the total: 1200 on a total of 1000 counts as 1000 and
    // leaves nothing to finance. The upper bound is itself kept at 0 or more because std::clamp is
    // undefined when its bounds are reversed, as a negative total would make them.
    c.downPayment = std::clamp(InstallmentAmounts::read(figures.downPayment), 0.0, std::max(c.total, 0.0));
    c.months = InstallmentAmounts::readWhole(figures.months).value_or(0);
    c.financed = std::max(c.total - c.downPayment, 0.0);
    c.rate = figures.interestEnabled ? InstallmentAmounts::read(figures.rate) : 0.0;
    // A negative rate counts as 0 here, so interest cannot lower the price, though c.rate keeps
    // the number as typed.
    c.interest = figures.interestEnabled ? c.financed * std::max(c.rate, 0.0) / 100.0 : 0.0;
    // Missing, unreadable, zero or negative months give a monthly value of 0 instead of a division
    // by zero; save() refuses such a count later.
    c.monthly = c.months < 1 ? 0.0 : (c.financed + c.interest) / static_cast<double>(c.months);
    const double typedMonthly = InstallmentAmounts::read(figures.monthly);
    // Without interest, a typed monthly value replaces the computed one, even if months times that
    // value differs from the financed amount. With interest on, the typed value is ignored and the
    // computed one stands.
    if (!figures.interestEnabled && typedMonthly > 0.0) c.monthly = typedMonthly;
    c.financedWithInterest = c.financed + c.interest;
    c.totalWithInterest = c.total + c.interest;
    return c;
}

// The order of the steps matters: the collection radios are connected before fill() so that
// checking one there also sets m_collectionType, while the figure fields are connected after it so
// that filling does not rebuild the summary field by field.
InstallmentSheet::InstallmentSheet(std::optional<InstallmentModel> installment, TavlemBottomSheet* sheet)
    : QWidget(sheet), m_installment(std::move(installment)), m_sheet(sheet) {
    setObjectName(QStringLiteral("installment-sheet"));
    setLayoutDirection(Qt::RightToLeft);
    const bool editing = m_installment.has_value();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 8);
    column->setSpacing(5);
    column->addWidget(TransactionsSheet::grabber(this), 0, Qt::AlignHCenter);
    column->addWidget(TransactionsSheet::title(
        editing ? QStringLiteral("تعديل عملية التقسيط") : QStringLiteral("تسجيل عملية تقسيط جديدة"), this));

    column->addWidget(section(QStringLiteral("بيانات الجهاز والبيع"), this));
    std::tie(m_device, m_imei) =
        fieldPair(QStringLiteral("installment-device"), QStringLiteral("اسم الجهاز"),
                  QStringLiteral("installment-imei"), QStringLiteral("IMEI / Serial"), column, this);
    std::tie(m_total, m_down) = fieldPair(QStringLiteral("installment-total"), QStringLiteral("إجمالي المبلغ"),
                                          QStringLiteral("installment-down"), QStringLiteral("المقدم"), column, this);

    column->addWidget(section(QStringLiteral("بيانات التقسيط"), this));
    m_interest = new QCheckBox(QStringLiteral("إضافة فائدة اختيارية"), this);
    m_interest->setObjectName(QStringLiteral("installment-interest"));
    m_interest->setFont(TavlemTheme::font(13, QFont::Bold));
    column->addWidget(m_interest);
    column->addWidget(TransactionsSheet::label(QStringLiteral("تحسب الفائدة على المتبقي بعد خصم المقدم"), this, 12,
                                               QFont::Normal, QColor(0x61, 0x61, 0x61)));
    m_rateBox = new QWidget(this);
    auto* rateColumn = new QVBoxLayout(m_rateBox);
    rateColumn->setContentsMargins(0, 0, 0, 0);
    m_rate = TransactionsSheet::field(QStringLiteral("installment-rate"), QStringLiteral("نسبة الفائدة %"), rateColumn,
                                      m_rateBox);
    // Hidden until interest is switched on; for a stored plan with interest, fill() shows it.
    m_rateBox->setVisible(false);
    column->addWidget(m_rateBox);
    std::tie(m_monthly, m_months) =
        fieldPair(QStringLiteral("installment-monthly"), QStringLiteral("قيمة القسط الشهري"),
                  QStringLiteral("installment-months"), QStringLiteral("عدد الشهور"), column, this);
    // The day shares the row of the months: a lone full-width field between two
    // paired rows is one the arrow keys pass over.
    auto* dayColumn = new QVBoxLayout();
    m_day = TransactionsSheet::field(QStringLiteral("installment-day"), QStringLiteral("يوم التحصيل (1 - 31)"),
                                     dayColumn, this);
    // Reaches the row that fieldPair() has just added as the column's last item, so nothing may be
    // added to the column between that call and this line. The cast also relies on that item being
    // a QHBoxLayout. Stretch 1 gives the day the same share as the two fields before it.
    static_cast<QHBoxLayout*>(column->itemAt(column->count() - 1)->layout())->addLayout(dayColumn, 1);
    m_summary = new QWidget(this);
    m_summary->setObjectName(QStringLiteral("installment-summary"));
    m_summary->setStyleSheet(QStringLiteral("#installment-summary { background: %1; border-radius: 10px; }")
                                 .arg(TransactionColors::tint(TransactionColors::blue).name()));
    // Passing the widget installs the grid as its layout; refreshSummary() gets it back through
    // layout() and casts it to this type.
    new QGridLayout(m_summary);
    column->addWidget(m_summary);

    column->addWidget(section(QStringLiteral("بيانات الأطراف"), this));
    std::tie(m_customer, m_customerPhone) =
        fieldPair(QStringLiteral("installment-customer"), QStringLiteral("اسم المشتري"),
                  QStringLiteral("installment-customer-phone"), QStringLiteral("هاتف المشتري"), column, this);
    std::tie(m_financier, m_financierPhone) =
        fieldPair(QStringLiteral("installment-financier"), QStringLiteral("اسم الممول"),
                  QStringLiteral("installment-financier-phone"), QStringLiteral("هاتف الممول"), column, this);
    decimalKeyboard({m_total, m_down, m_rate, m_monthly, m_months, m_day, m_customerPhone, m_financierPhone});

    column->addWidget(section(QStringLiteral("جهة تحصيل الأقساط"), this));
    auto* choices = new QHBoxLayout();
    m_shop = new QRadioButton(QStringLiteral("في المحل"), this);
    m_shop->setObjectName(QStringLiteral("installment-collect-shop"));
    m_financierDirect = new QRadioButton(QStringLiteral("للممول مباشرة"), this);
    m_financierDirect->setObjectName(QStringLiteral("installment-collect-financier"));
    // The group keeps the two choices exclusive. Neither starts checked, so a new plan has no
    // collection type until the user picks one.
    auto* group = new QButtonGroup(this);
    group->addButton(m_shop);
    group->addButton(m_financierDirect);
    choices->addWidget(m_shop, 1);
    choices->addWidget(m_financierDirect, 1);
    column->addLayout(choices);
    // A switch between the radios fires toggled on both, once with false. Reacting only to true
    // makes the result independent of which signal comes first.
    connect(m_shop, &QRadioButton::toggled, this, [this](bool on) {
        if (on) m_collectionType = kShopCollection;
    });
    connect(m_financierDirect, &QRadioButton::toggled, this, [this](bool on) {
        if (on) m_collectionType = kFinancierCollection;
    });

    m_notes = TransactionsSheet::noteField(QStringLiteral("installment-notes"), column, this);
    m_notes->setPlaceholderText(QStringLiteral("ملاحظات إضافية"));
    if (editing) {
        QLabel* hint = TransactionsSheet::label(
            QStringLiteral(
                "عند تعديل قيمة القسط أو عدد الشهور، سيتم الحفاظ على المدفوعات السابقة حسب رقم القسط قدر الإمكان."),
            this, 12, QFont::Normal, QColor(0x61, 0x61, 0x61));
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    m_save = TransactionsSheet::saveButton(sheet, QStringLiteral("installment-save"), QString(), this);
    setBusy(false);
    // The task may be dropped here: a QCoro task starts running when it is called and goes on to
    // its end without its handle.
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        auto task = save();
        Q_UNUSED(task);
    });

    if (m_installment) fill(*m_installment);
    for (QLineEdit* field : {m_total, m_down, m_rate, m_monthly, m_months})
        connect(field, &QLineEdit::textChanged, this, &InstallmentSheet::refreshSummary);
    // Switching interest off clears the rate, so an old percentage does not return when it is
    // switched on again. The explicit refresh is still needed, since clear() emits no textChanged
    // on an empty field and switching on changes no text at all.
    connect(m_interest, &QCheckBox::toggled, this, [this](bool on) {
        m_rateBox->setVisible(on);
        if (!on) m_rate->clear();
        refreshSummary();
    });
    refreshSummary();
}

// The stored total includes the interest, so it is taken off again here: 3125 with 125 interest
// shows 3000. save() adds it back, and leaving out either side would make the price drift with
// every edit.
void InstallmentSheet::fill(const InstallmentModel& plan) {
    m_device->setText(plan.deviceName);
    m_customer->setText(plan.customerName);
    m_financier->setText(plan.financierName);
    m_imei->setText(plan.imei.value_or(QString()));
    m_customerPhone->setText(plan.customerPhone.value_or(QString()));
    m_financierPhone->setText(plan.financierPhone.value_or(QString()));
    m_notes->setPlainText(plan.notes.value_or(QString()));
    // The form's total is always the price before interest.
    fillAmount(m_total, plan.interestEnabled ? plan.totalAmount - plan.interestAmount : plan.totalAmount);
    fillAmount(m_down, plan.downPayment);
    m_interest->setChecked(plan.interestEnabled);
    // Set by hand because the checkbox's toggled handler is not connected yet when the constructor
    // calls this.
    m_rateBox->setVisible(plan.interestEnabled);
    if (plan.interestEnabled) fillAmount(m_rate, plan.interestRate);
    fillAmount(m_monthly, plan.installmentValue);
    m_months->setText(plan.monthsCount < 1 ? QString() : QString::number(plan.monthsCount));
    m_day->setText(plan.collectionDay < 1 ? QString() : QString::number(plan.collectionDay));
    // Checking a radio sets m_collectionType through its handler. A stored type that matches
    // neither is kept as it is, with no radio checked, so saving an edit does not lose it unless
    // the user picks a side.
    if (plan.collectionType == kShopCollection)
        m_shop->setChecked(true);
    else if (plan.collectionType == kFinancierCollection)
        m_financierDirect->setChecked(true);
    else if (!plan.collectionType.isEmpty())
        m_collectionType = plan.collectionType;
}

// Notes the text and the exact amount together, so that amountText() can later tell an untouched
// field from an edited one.
void InstallmentSheet::fillAmount(QLineEdit* field, double stored) {
    const QString shown = InstallmentAmounts::formText(stored);
    field->setText(shown);
    m_filled.append({field, shown, stored});
}

// 17 significant digits are enough for a double to survive the trip through text unchanged. A
// field filled with 33.3333 and showing "33.33" therefore still computes with 33.3333; typing "40"
// gives 40. Typing "33.33" back by hand counts as untouched. For a new plan m_filled is empty and
// the typed text is used.
QString InstallmentSheet::amountText(const QLineEdit* field) const {
    for (const FilledAmount& filled : m_filled)
        if (filled.field == field && field->text() == filled.shown) return QString::number(filled.stored, 'g', 17);
    return field->text();
}

// Months are passed as typed because fill() sets them as a whole number, with no hidden decimals
// to recover.
InstallmentCalculation InstallmentSheet::calculation() const {
    return InstallmentCalculation::of({amountText(m_total), amountText(m_down), amountText(m_rate),
                                       amountText(m_monthly), m_months->text(), m_interest->isChecked()});
}

// Finds the value labels by object name and reads the caption from their property, since the
// visible caption is a separate label without that name.
QStringList InstallmentSheet::summaryTexts() const {
    QStringList texts;
    for (QLabel* chip : m_summary->findChildren<QLabel*>(QStringLiteral("installment-chip")))
        texts << chip->property("caption").toString() + QStringLiteral(": ") + chip->text();
    return texts;
}

// Rebuilds the chips from scratch, because their number depends on the interest switch: five
// without interest, seven with it.
void InstallmentSheet::refreshSummary() {
    const InstallmentCalculation c = calculation();
    const bool interest = m_interest->isChecked();
    QList<std::pair<QString, double>> chips{{QStringLiteral("المبلغ الأصلي"), c.total},
                                            {QStringLiteral("المقدم"), c.downPayment},
                                            {QStringLiteral("بعد المقدم"), c.financed}};
    if (interest) chips.append({QStringLiteral("قيمة الفائدة"), c.interest});
    chips.append({QStringLiteral("إجمالي التقسيط"), c.financedWithInterest});
    if (interest) chips.append({QStringLiteral("الإجمالي بعد الفائدة"), c.totalWithInterest});
    chips.append({QStringLiteral("قيمة القسط"), c.monthly});

    auto* grid = static_cast<QGridLayout*>(m_summary->layout());
    // takeAt() hands over the item but not its widget, so both are deleted. Deleting the cell at
    // once also removes its labels, which keeps summaryTexts() from finding old chips.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    constexpr int kPerRow = 4;
    for (int i = 0; i < chips.size(); ++i) {
        auto* cell = new QWidget(m_summary);
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(6, 4, 6, 4);
        stack->setSpacing(0);
        stack->addWidget(TransactionsSheet::label(chips[i].first, cell, 11, QFont::Normal, QColor(0x61, 0x61, 0x61)), 0,
                         Qt::AlignHCenter);
        QLabel* value =
            TransactionsSheet::label(chipNumber(chips[i].second), cell, 14, QFont::Bold, TransactionColors::blue);
        value->setObjectName(QStringLiteral("installment-chip"));
        value->setProperty("caption", chips[i].first);
        stack->addWidget(value, 0, Qt::AlignHCenter);
        // Fills rows of four: chip 6 goes to row 1, column 2.
        grid->addWidget(cell, i / kPerRow, i % kPerRow);
    }
}

// The disabled button stops further clicks, while m_busy stops direct calls to save() during a
// write.
void InstallmentSheet::setBusy(bool busy) {
    m_busy = busy;
    m_save->setEnabled(!busy);
    m_save->setText(busy ? QStringLiteral("…")
                         : (m_installment ? QStringLiteral("حفظ التعديلات") : QStringLiteral("حفظ عملية التقسيط")));
}

// The checks run before setBusy(true), so a refused form stays usable, and only the first problem
// is reported.
QCoro::Task<void> InstallmentSheet::save() {
    if (m_busy) co_return;
    const InstallmentCalculation c = calculation();
    // Written as a negated comparison so that a NaN would be refused too.
    if (!(c.totalWithInterest > Money::kTolerance)) {
        TopBarNotice::of(this).showError(QStringLiteral("اكتب إجمالي مبلغ صحيح"));
        co_return;
    }
    // Required even when the monthly value was typed and did not need the months.
    if (c.months <= 0) {
        TopBarNotice::of(this).showError(QStringLiteral("اكتب عدد شهور صحيح"));
        co_return;
    }
    const std::optional<qint64> day = InstallmentAmounts::readWhole(m_day->text());
    if (!day || *day < 1 || *day > 31) {
        TopBarNotice::of(this).showError(QStringLiteral("يوم التحصيل يجب أن يكون بين 1 و 31"));
        co_return;
    }
    InstallmentInput input;
    input.collectionDay = *day;
    input.collectionType = m_collectionType;
    input.customerName = m_customer->text().trimmed();
    input.customerPhone = orNone(m_customerPhone->text());
    input.deviceName = m_device->text().trimmed();
    // The clamped figures are sent rather than the raw text, so the saved plan agrees with the
    // summary.
    input.downPayment = c.downPayment;
    input.financedAmount = c.financed;
    input.financierName = m_financier->text().trimmed();
    input.financierPhone = orNone(m_financierPhone->text());
    input.imei = orNone(m_imei->text());
    input.installmentValue = c.monthly;
    input.interestAmount = c.interest;
    input.interestEnabled = m_interest->isChecked();
    input.interestRate = c.rate;
    input.monthsCount = c.months;
    input.notes = orNone(m_notes->toPlainText());
    // Saved with the interest included; fill() relies on this when it takes the interest off.
    input.totalAmount = c.totalWithInterest;

    const bool editing = m_installment.has_value();
    const QString id = editing ? m_installment->id : QString();
    // The user may close the sheet while the write is pending, which can destroy this widget.
    // After the await, members are reached only through this pointer once it has been checked.
    const QPointer<InstallmentSheet> self(this);
    setBusy(true);
    try {
        InstallmentRepository repository;
        // Made outside the co_await expression: g++ 12 destroys its temporaries twice.
        QCoro::Task<void> write =
            editing ? repository.updateInstallment(id, input) : repository.createInstallment(input);
        co_await std::move(write);
        if (!self || !self->m_sheet) co_return;
        self->m_sheet->finish();
        TopBarNotice::of(self).showSuccess(editing ? QStringLiteral("تم تعديل عملية التقسيط")
                                                   : QStringLiteral("تم تسجيل عملية التقسيط بنجاح"));
        co_return;
    } catch (const std::exception& e) {
        TopBarNotice::of(self).showError(QStringLiteral("خطأ أثناء الحفظ: ") + errorText(e));
    }
    // Reached only after a failed write: the sheet stays open with its entries and the button
    // works again.
    if (self) self->setBusy(false);
}

void showAddInstallmentSheet(QWidget* context, std::optional<InstallmentModel> installment) {
    // The builder owns a copy of the plan, so it does not depend on this function's parameter,
    // which is gone once the function returns.
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [installment](TavlemBottomSheet* sheet) -> QWidget* {
        return new InstallmentSheet(installment, sheet);
    };
    TavlemSheetOptions options = TransactionsSheet::formOptions();
    options.topRadius = 20;
    options.maxWidth = 760;
    auto task = showTavlemModalBottomSheet(context, builder, options);
    Q_UNUSED(task);
}
