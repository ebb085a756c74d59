/*
 * Formats a plan's amounts, dates and titles for display, runs its options and deletion dialogs,
 * and paints the progress ring. The two dialogs are coroutines that wait for a sheet's answer:
 * choosing an action only reports the choice, and the caller has to act on it. Deletion asks
 * first, then calls the repository and shows the outcome as a notice. The ring keeps the last
 * share, color and text it was given and draws from them on each repaint.
 */
#include "features/transactions/installment_widgets.h"

#include "errors/tavlem_error.h"
#include "features/transactions/transactions_widgets.h"
#include "money/money.h"
#include "repositories/installment_repository.h"
#include "services/permission_access.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/top_bar_notice.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

// Halves round away from zero, so 262.50 shows as 263 and 262.49 as 262.
QString InstallmentText::wholeAmount(double amount) {
    return QString::number(std::round(amount), 'f', 0) + Money::kCurrencySuffix;
}

// Drops decimals that say nothing: 262.00 becomes "262", 262.50 becomes "262.5" and 262.25 stays.
// The test for a point protects the last zero of a whole number such as "120". A tiny negative
// amount that rounds to "-0.00" would be left as "-0", hence the last line.
QString InstallmentText::number(double amount) {
    QString text = Money::groupedText(Money::roundToCents(amount));
    if (text.endsWith(QLatin1String(".00")))
        text.chop(3);
    else if (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Uses the date in the time zone that `at` carries, without converting it.
QString InstallmentText::dueDate(const QDateTime& at) { return at.date().toString(QStringLiteral("yyyy/MM/dd")); }

QString InstallmentText::title(const InstallmentModel& plan) {
    return plan.deviceName.trimmed().isEmpty() ? QStringLiteral("عملية تقسيط") : plan.deviceName;
}

QString InstallmentText::overdue(const InstallmentModel& plan) {
    return QString::number(plan.overduePaymentsCount()) + QStringLiteral(" قسط متأخر - ") +
           wholeAmount(plan.overdueAmount());
}

// Returns "edit" or "delete" as passed to finish(); an answer without a value becomes an empty
// string, which callers must take as no choice.
QCoro::Task<QString> InstallmentActions::chooseAction(QWidget* context) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* column = nullptr;
        QWidget* content = TransactionsSheet::content(sheet, QStringLiteral("installment-options"), &column);
        auto* edit = new TavlemListTile(QStringLiteral("تعديل"), content);
        edit->setObjectName(QStringLiteral("installment-edit"));
        edit->setLeadingIcon(GlyphIcons::glyph(QStringLiteral("✎"), TransactionColors::blue));
        // An action without permission stays visible but disabled. The tap handlers test
        // isEnabled() again, so a tap signal from a disabled tile does not close the sheet with
        // that answer.
        edit->setEnabled(PermissionAccess::can(QStringLiteral("installment.update")));
        auto* remove = new TavlemListTile(QStringLiteral("حذف"), content);
        remove->setObjectName(QStringLiteral("installment-delete"));
        remove->setLeadingIcon(GlyphIcons::glyph(QStringLiteral("🗑"), TransactionColors::red),
                               TransactionColors::red);
        remove->setEnabled(PermissionAccess::can(QStringLiteral("installment.delete")));
        column->addWidget(edit);
        column->addWidget(remove);
        QObject::connect(edit, &TavlemListTile::tapped, sheet, [sheet, edit] {
            if (edit->isEnabled()) sheet->finish(QStringLiteral("edit"));
        });
        QObject::connect(remove, &TavlemListTile::tapped, sheet, [sheet, remove] {
            if (remove->isEnabled()) sheet->finish(QStringLiteral("delete"));
        });
        return content;
    };
    const TavlemSheetOptions options = TransactionsSheet::options();
    const QVariant answer = co_await showTavlemModalBottomSheet(context, builder, options);
    co_return answer.toString();
}

// Returns true only when the repository call has completed; false covers both a declined question
// and a failure, which has its own notice. The plan is taken by value because the coroutine still
// needs it after the caller has moved on.
QCoro::Task<bool> InstallmentActions::confirmAndDelete(QWidget* context, InstallmentModel plan) {
    // Falls back to the customer so that the question still names something when the device is
    // blank.
    const QString name = plan.deviceName.trimmed().isEmpty() ? plan.customerName : plan.deviceName;
    const QString question = QStringLiteral("هل تريد حذف عملية تقسيط ") + name + QStringLiteral("؟");
    const QPointer<QWidget> guard(context);
    QCoro::Task<bool> asked = TransactionsSheet::confirmDeletion(context, QStringLiteral("installment-delete"),
                                                                 QStringLiteral("حذف عملية التقسيط"), question);
    const bool yes = co_await std::move(asked);
    // If the context widget was destroyed while the question was open, nothing is deleted, even
    // after a yes.
    if (!guard || !yes) co_return false;
    try {
        InstallmentRepository repository;
        // Made outside the co_await expression: g++ 12 destroys its temporaries twice.
        QCoro::Task<void> deletion = repository.deleteInstallment(plan.id);
        co_await std::move(deletion);
        TopBarNotice::of(guard).showSuccess(QStringLiteral("تم حذف عملية التقسيط"));
        co_return true;
    } catch (const std::exception& e) {
        TopBarNotice::of(guard).showError(QStringLiteral("خطأ أثناء الحذف: ") + errorText(e));
    }
    co_return false;
}

InstallmentRing::InstallmentRing(int diameter, QWidget* parent) : QWidget(parent) { setFixedSize(diameter, diameter); }

// The share is a fraction, not a percentage, and is held between 0 and 1 so the arc cannot pass a
// full turn.
void InstallmentRing::setValue(double share, const QColor& color, const QString& text) {
    m_share = std::clamp(share, 0.0, 1.0);
    m_color = color;
    m_text = text;
    update();
}

void InstallmentRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A twelfth of the width but at least 4: a ring 120 wide gets 10, one 36 wide gets 4.
    const qreal pen = std::max(4.0, width() / 12.0);
    // A stroke is centered on its path, so the box shrinks by half the pen on each side to keep
    // the ring from being cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    painter.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. 90 * 16
    // therefore starts at the top and the negative span runs clockwise: a share of 0.25 spans
    // -1440 and ends at three o'clock.
    painter.drawArc(box, 90 * 16, -static_cast<int>(m_share * 360 * 16));
    painter.setPen(m_color);
    painter.setFont(TavlemTheme::font(std::max(9, width() / 6), QFont::Bold));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
