/*
 * Builds one job's card and keeps its countdown current. The constructor copies the job and lays
 * out a four-column grid of labels, then calls tick() to fill the countdown label it created
 * empty. Later tick() calls rewrite only that label, so a changed job needs a new card. Colours
 * come from two places: chips and card read cardStyleSheet() through the "tone" and "done"
 * properties, while the countdown is coloured through its palette. Mouse and context-menu events
 * leave as the signals tapped and longPressed.
 */
#include "features/maintenance/maintenance_operation_card.h"

#include "features/maintenance/maintenance_countdown.h"
#include "money/money.h"
#include "services/permission_access.h"
#include "ui/theme/tavlem_theme.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include <cmath>

namespace {
// Blank counts as empty: "  " gives "-", and " LG " gives "LG".
QString orDash(const QString& text) { return text.trimmed().isEmpty() ? QStringLiteral("-") : text.trimmed(); }

QLabel* line(const QString& text, QWidget* parent, int size = 13, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(TavlemTheme::font(size, bold ? QFont::Bold : QFont::Normal));
    // Names, faults and notes are free text; plain format shows any markup in them literally.
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    // With the width hint ignored, a long note cannot widen its column or the card; it is cut off
    // instead.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The chip's colour comes from the list's one style sheet (see cardStyleSheet).
QLabel* chip(const QString& label, const QString& value, const char* tone, QWidget* parent) {
    auto* chip = line(label + QStringLiteral("\n") + value, parent, 12, true);
    chip->setAlignment(Qt::AlignCenter);
    chip->setProperty("tone", QString::fromLatin1(tone));
    return chip;
}
} // namespace

QString MaintenanceOperationCard::money(double amount) { return Money::nearWholeOrText(amount); }

MaintenanceOperationCard::MaintenanceOperationCard(const MaintenanceModel& job, const QDateTime& now, QWidget* parent)
    : QFrame(parent), m_job(job) {
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("maintenance-card"));
    setAccessibleName(job.customerName);
    const bool done = job.isDone();
    // The style sheet's [done="true"] selector matches on this property, so it is set here before
    // the card is first styled.
    setProperty("done", done);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(8);

    auto* head = new QHBoxLayout();
    head->addWidget(
        line(QStringLiteral("#") + (job.serialNumber > 0 ? QString::number(job.serialNumber) : QStringLiteral("-")),
             this, 13, true));
    auto* status = line(done ? QStringLiteral("✓ جاهز") : QStringLiteral("🔧 صيانة"), this, 12, true);
    status->setProperty("tone", done ? QStringLiteral("green") : QStringLiteral("orange"));
    head->addWidget(status);
    auto* name = line(QStringLiteral("👤 ") + orDash(job.customerName), this, 15, true);
    head->addWidget(name, 1);
    grid->addLayout(head, 0, 0, 1, 4);

    grid->addWidget(line(QStringLiteral("نوع الجهاز: ") + orDash(job.deviceModel), this), 1, 0, 1, 2);
    grid->addWidget(line(QStringLiteral("العطل: ") + orDash(job.problem), this), 1, 2, 1, 2);
    m_countdown = line({}, this, 13, true);
    m_countdown->setObjectName(QStringLiteral("maintenance-countdown"));
    grid->addWidget(m_countdown, 2, 0, 1, 2);
    grid->addWidget(line(QStringLiteral("ملحوظة: ") + orDash(job.note), this), 2, 2, 1, 2);

    // Clamped so an overpaid job never shows a negative rest: 500 with a deposit of 600 gives 0
    // and a green chip, while a deposit of 200 gives 300 and a red one.
    const double remaining = std::max(0.0, job.totalPrice - job.deposit);
    grid->addWidget(chip(QStringLiteral("الإجمالي"), money(job.totalPrice), "green", this), 3, 0);
    grid->addWidget(chip(QStringLiteral("عربون"), money(job.deposit), "orange", this), 3, 1);
    grid->addWidget(
        chip(QStringLiteral("المصروف"), PermissionAccess::money(job.totalPartsWholesalePrice), "grey", this), 3, 2);
    grid->addWidget(chip(QStringLiteral("المتبقي"), money(remaining), remaining > 0 ? "red" : "green", this), 3, 3);
    for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 1);
    tick(now);
}

void MaintenanceOperationCard::tick(const QDateTime& now) {
    // Zero seconds left turns the text red; any other value is blue.
    const qint64 left = MaintenanceCountdown::remainingSeconds(m_job.deliveryDate, now);
    // U+2066 and U+2069 isolate the duration as left-to-right text, so its parts keep their order
    // inside the Arabic line.
    m_countdown->setText(QStringLiteral("⏱ المتبقي: ") + QChar(0x2066) + MaintenanceCountdown::formatDuration(left) +
                         QChar(0x2069));
    QPalette colours = m_countdown->palette();
    colours.setColor(QPalette::WindowText, left == 0 ? QColor(0xC6, 0x28, 0x28) : QColor(0x0D, 0x47, 0xA1));
    m_countdown->setPalette(colours);
}

// The done rule overrides only background and border, so the radius still comes from the first
// rule. The countdown has no "tone", so no label rule here competes with its palette colour.
QString MaintenanceOperationCard::cardStyleSheet() {
    return QStringLiteral(
        "#maintenance-card { background: #E0F2F1; border: 1px solid #26A69A; border-radius: 14px; }"
        "#maintenance-card[done=\"true\"] { background: #FFF8E1; border: 1px solid #FFB300; }"
        "QLabel[tone=\"green\"] { color: #2E7D32; } QLabel[tone=\"orange\"] { color: #EF6C00; }"
        "QLabel[tone=\"red\"] { color: #C62828; } QLabel[tone=\"grey\"] { color: #455A64; }"
        "QLabel[tone] { background: rgba(255, 255, 255, 0.7); border-radius: 8px; padding: 4px; }");
}

QString MaintenanceOperationCard::countdownText() const { return m_countdown->text(); }

void MaintenanceOperationCard::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the card does not count, so dragging off before letting go cancels the
    // tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

void MaintenanceOperationCard::contextMenuEvent(QContextMenuEvent* event) {
    // Accepting stops the event from travelling on to the parent widget.
    event->accept();
    emit longPressed();
}
