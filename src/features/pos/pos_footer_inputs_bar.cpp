/*
 * Lays out three equal buttons that run the handlers given to the constructor, and empties the
 * text of the two outer ones when the bar gets narrow. Each resize measures the labels again,
 * while the middle button keeps its text at any width. setEnabledActions switches the buttons
 * together with the flag that the click handlers check.
 */
#include "features/pos/pos_footer_inputs_bar.h"

#include "features/pos/pos_raised_button.h"
#include "ui/help/page_help.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"

#include <QHBoxLayout>

namespace {
const QString kExtra = QStringLiteral("إضافة بند");
const QString kCategories = QStringLiteral("الأقسام");
const QString kExpense = QStringLiteral("مصروف / خصم");
} // namespace

PosFooterInputsBar::PosFooterInputsBar(std::function<void()> onCategories, std::function<void()> onService,
                                       std::function<void()> onExpense, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    auto make = [this, layout](const QString& name, const QString& label, const QIcon& icon, bool primary,
                               std::function<void()> action) {
        auto* button = new PosRaisedButton(label, this);
        button->setObjectName(QStringLiteral("pos-footer-") + name);
        button->setIcon(icon);
        button->setIconSize(QSize(18, 18));
        button->setPrimary(primary);
        // The tooltip and the accessible name keep the label available after applyLabels has
        // emptied the text.
        button->setToolTip(label);
        button->setAccessibleName(label);
        button->setFixedHeight(44);
        button->setPadding(6);
        // The Ignored policy takes the text's width out of the layout, so the equal stretch gives
        // the three buttons the same width.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            if (m_enabled && action) action();
        });
        PageHelpTarget::attach(button, QStringLiteral("home.") + name);
        layout->addWidget(button, 1);
        return button;
    };
    // The order of the make calls is the order in the row; it differs from the order of the
    // constructor's parameters.
    m_extra = make(QStringLiteral("extra"), kExtra, GlyphIcons::glyph(QStringLiteral("+"), TavlemColors::brandBlue, 18),
                   false, std::move(onService));
    m_categories = make(QStringLiteral("categories"), kCategories,
                        GlyphIcons::glyph(QStringLiteral("▦"), Qt::white, 18), true, std::move(onCategories));
    m_expense = make(QStringLiteral("expense"), kExpense,
                     GlyphIcons::glyph(QStringLiteral("−"), QColor(0xFFF44336), 18), false, std::move(onExpense));
}

void PosFooterInputsBar::setEnabledActions(bool enabled) {
    m_enabled = enabled;
    for (PosRaisedButton* button : {m_extra, m_categories, m_expense}) button->setEnabled(enabled);
}

void PosFooterInputsBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLabels();
}

void PosFooterInputsBar::applyLabels() {
    const QFontMetrics metrics(TavlemTheme::font(13, QFont::Bold));
    // A third of the bar less 16 pixels. At a width of 360 that is 120 - 16 = 104, so with the 33
    // added in fits a label may be up to 71 wide.
    const double third = width() / 3.0 - 16;
    auto fits = [&](const QString& label) { return metrics.horizontalAdvance(label) + 33 <= third; };
    const bool labels = fits(kExpense) && fits(kExtra);
    m_extra->setText(labels ? kExtra : QString());
    m_expense->setText(labels ? kExpense : QString());
    m_categories->setText(kCategories);
}
