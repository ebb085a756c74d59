/*
 * Asks for the name and amount of a free line in a bottom sheet and hands them back to an awaiting
 * caller. showAddExtraBottomSheet() opens the sheet with an AddExtraSheet as its content and
 * waits. confirm() checks the input and finishes the sheet with an AddExtraResult inside a
 * QVariant, which the waiting coroutine unpacks.
 */
#include "features/pos/add_extra_sheet.h"

#include "money/decimal_input.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Declares the struct as a QVariant payload, the form in which confirm() passes it through the
// sheet.
Q_DECLARE_METATYPE(AddExtraResult)

AddExtraSheet::AddExtraSheet(TavlemBottomSheet* sheet, const std::optional<QString>& title,
                             const std::optional<QString>& initialName)
    : m_sheet(sheet) {
    setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->setSpacing(10);

    m_heading = new QLabel(title.value_or(QStringLiteral("إضافة بند إضافي")), this);
    m_heading->setFont(TavlemTheme::font(18, QFont::Bold));
    layout->addWidget(m_heading);

    layout->addWidget(new QLabel(QStringLiteral("اسم البند / الخدمة"), this));
    m_name = new QLineEdit(initialName.value_or(QStringLiteral("خدمة")), this);
    layout->addWidget(m_name);

    layout->addWidget(new QLabel(QStringLiteral("المبلغ"), this));
    m_amount = new QLineEdit(this);
    NumberField::attach(m_amount);
    layout->addWidget(m_amount);
    for (QWidget* typedByHand : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_amount)})
        ManualEntryOwner::attach(typedByHand);

    layout->addStretch(1);
    m_confirm = new TavlemRaisedButton(QStringLiteral("إضافة"), this);
    m_confirm->setPrimary(true);
    m_confirm->setMinimumHeight(46);
    // The button goes into the sheet's own action area rather than this layout, so it is placed
    // apart from the fields.
    sheet->pinActions(QBoxLayout::TopToBottom, QMargins(20, 4, 20, 20))->addWidget(m_confirm);
    connect(m_confirm, &QAbstractButton::clicked, this, &AddExtraSheet::confirm);
}

void AddExtraSheet::confirm() {
    const std::optional<double> amount = DecimalInput::parse(m_amount->text());
    const QString name = m_name->text().trimmed();
    // The amount is read only if parsing gave one. The name was trimmed first, so one made of
    // spaces counts as empty; bad input shows the notice and leaves the sheet open with its text.
    if (amount && *amount > 0 && !name.isEmpty()) {
        m_sheet->finish(QVariant::fromValue(AddExtraResult{*amount, name}));
        return;
    }
    TopBarNotice::of(this).showInfo(QStringLiteral("يرجى إدخال اسم الخدمة والمبلغ بشكل صحيح"));
}

QCoro::Task<std::optional<AddExtraResult>> showAddExtraBottomSheet(QWidget* context, std::optional<QString> title,
                                                                   std::optional<QString> initialName) {
    TavlemSheetOptions options;
    options.showDragHandle = true;
    // The texts are copied into the builder, so it does not depend on the caller's strings.
    auto builder = [title, initialName](TavlemBottomSheet* sheet) -> QWidget* {
        return new AddExtraSheet(sheet, title, initialName);
    };
    const QVariant result = co_await showTavlemModalBottomSheet(context, builder, options);
    // Without a result from confirm() the QVariant holds no AddExtraResult, and the caller gets
    // nullopt.
    if (!result.canConvert<AddExtraResult>() || result.isNull()) co_return std::nullopt;
    co_return result.value<AddExtraResult>();
}
