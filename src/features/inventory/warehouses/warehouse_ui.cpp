/*
 * Shared building blocks for the warehouse screens: number parsing, awaited question dialogs, a
 * page with a padded body, a replaceable row list, a card grid rule and an error state. Both
 * dialogs start from one helper that returns the frame unopened; the caller adds its content,
 * connects the accept button, opens the dialog and suspends until it finishes. The error state
 * wraps the general message state and finds its label again by object name, so the two must agree
 * on that name.
 */
#include "features/inventory/warehouses/warehouse_ui.h"

#include "money/money.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/dimmed_backdrop.h"

#include <qcorosignal.h>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

QString WarehouseUi::quantityText(double value) { return Money::nearWholeOrText(value); }

// A comma counts as the decimal point, not as a thousands separator: "2,5" gives 2.5, while
// "1,250.5" becomes "1.250.5" and gives none. Zero and negative numbers pass, so range checks
// belong to the caller.
std::optional<double> WarehouseUi::readNumber(const QString& text) {
    QString cleaned = text.trimmed();
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    if (cleaned.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = cleaned.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

namespace {
// A right-to-left modal dialog: its title, room for its content, and its two answers.
struct Question {
    QDialog* dialog;
    QVBoxLayout* column;
    QPushButton* accept;
};

// Needs a non-null context, whose window becomes the dialog's parent. The accept button comes back
// unconnected because one caller must read its field before the dialog closes; only the cancel
// button is wired here.
Question question(QWidget* context, const QString& title, const QString& cancel, const QString& accept,
                  bool destructive) {
    auto* dialog = new QDialog(context->window());
    dialog->setObjectName(QStringLiteral("warehouse-question"));
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setFont(TavlemTheme::font(18, QFont::Bold));
    column->addWidget(heading);
    auto* buttons = new QHBoxLayout();
    auto* no = new QPushButton(cancel, dialog);
    auto* yes = new QPushButton(accept, dialog);
    if (destructive)
        yes->setStyleSheet(QStringLiteral("color: #c62828;"));
    else
        yes->setProperty(TavlemTheme::kSolidProperty, true);
    for (auto* b : {no, yes}) {
        // Buttons in a QDialog are auto-default unless told otherwise, so Enter in a text field
        // would press one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // Callers fill this inner layout, so whatever they add later still lands between the heading
    // and the buttons.
    auto* content = new QVBoxLayout();
    column->addLayout(content);
    column->addLayout(buttons);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    DimmedBackdrop::under(dialog);
    return {dialog, content, yes};
}
} // namespace

// The texts are taken by value because the coroutine is still suspended after the caller's
// expression has ended.
QCoro::Task<bool> WarehouseUi::ask(QWidget* context, QString title, QString text, QString cancel, QString accept,
                                   bool destructive) {
    const Question q = question(context, title, cancel, accept, destructive);
    auto* body = new QLabel(text, q.dialog);
    body->setObjectName(QStringLiteral("question-text"));
    body->setWordWrap(true);
    q.column->addWidget(body);
    QObject::connect(q.accept, &QPushButton::clicked, q.dialog, &QDialog::accept);
    q.dialog->open();
    // Unlike exec(), open() returns at once; finished also fires for Escape, which gives Rejected
    // and so answers false.
    const int answer = co_await qCoro(q.dialog, &QDialog::finished);
    // Deferred, since this can resume while the dialog is still emitting finished.
    q.dialog->deleteLater();
    co_return answer == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> WarehouseUi::askText(QWidget* context, QString title, QString caption, QString hint,
                                                         QString initial, QString cancel, QString accept) {
    const Question q = question(context, title, cancel, accept, false);
    if (!caption.isEmpty()) q.column->addWidget(new QLabel(caption, q.dialog));
    auto* field = new QLineEdit(initial, q.dialog);
    field->setObjectName(QStringLiteral("dialog-field"));
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    // A suggested answer is replaced by what is typed.
    field->selectAll();
    q.column->addWidget(field);
    // Read when accepted: the dialog is gone by the time the answer arrives.
    auto typed = std::make_shared<QString>();
    QObject::connect(q.accept, &QPushButton::clicked, q.dialog, [dialog = q.dialog, field, typed] {
        *typed = field->text().trimmed();
        dialog->accept();
    });
    q.dialog->open();
    field->setFocus();
    const int answer = co_await qCoro(q.dialog, &QDialog::finished);
    q.dialog->deleteLater();
    // Accepting a blank field equals cancelling: "   " trims to empty and gives none, while " 12 "
    // gives "12".
    if (answer != QDialog::Accepted || typed->isEmpty()) co_return std::nullopt;
    co_return *typed;
}

// The stretches above and below keep the icon and text vertically centred at any height.
QWidget* WarehouseUi::messageState(const QString& symbol, const QString& message, QWidget* parent) {
    auto* state = new QWidget(parent);
    auto* column = new QVBoxLayout(state);
    column->addStretch();
    auto* icon = new QLabel(symbol, state);
    icon->setFont(TavlemTheme::font(48));
    icon->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(message, state);
    text->setObjectName(QStringLiteral("message-state-text"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(TavlemTheme::font(16));
    // Arabic comes from a fallback font whose descenders reach below the
    // primary font's line: room for them keeps the last line whole.
    text->setContentsMargins(0, 0, 0, text->fontMetrics().descent());
    column->addWidget(icon);
    column->addWidget(text);
    column->addStretch();
    return state;
}

WarehousePage::WarehousePage(const QString& title, QWidget* parent) : TavlemPage(title, parent) {
    auto* content = new QWidget(this);
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(12, 8, 12, 8);
    setBody(content);
}

QToolButton* WarehousePage::addAction(const QString& text, std::function<void()> onClick) {
    QToolButton* button = addBarAction(text, text);
    button->setAccessibleName(text);
    // With the page as context object, the connection ends when the page is destroyed. onClick
    // must hold a callable, as invoking an empty std::function throws.
    connect(button, &QToolButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    return button;
}

// Does nothing when the context has no page stack.
void WarehousePage::push(QWidget* context, WarehousePage* page) {
    if (TavlemPageStack* stack = TavlemPageStack::of(context)) stack->push(page);
}

WarehouseRowList::WarehouseRowList(int bottomRoom, QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* canvas = new QWidget;
    m_rows = new QVBoxLayout(canvas);
    // Keeps a short list packed at the top instead of spread over the viewport.
    m_rows->setAlignment(Qt::AlignTop);
    m_rows->setContentsMargins(0, 0, 0, bottomRoom);
    // Set last: a scroll area's widget needs its layout before it is handed over, or it may not
    // show.
    setWidget(canvas);
}

// Takes ownership of the rows and deletes the previous ones immediately. Pass newly built widgets,
// not ones already listed, and don't call it directly from a signal of a current row, which would
// be destroyed while emitting.
void WarehouseRowList::setRows(const QList<QWidget*>& rows) {
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // takeAt only detaches the layout item; the widget would otherwise stay visible on the
        // canvas.
        delete item->widget();
        delete item;
    }
    for (QWidget* row : rows) m_rows->addWidget(row);
}

// The row height callback receives a column count, so the layout is recognised by comparing it
// with `wide`. With wide 3 and narrow 1, a width of 900 gives 3 columns and wide = true, 899 gives
// 1 and false. If both counts are equal, wide is true at every width.
TavlemCardGrid::Rule WarehouseUi::cardGridRule(int wide, int narrow,
                                               std::function<int(int cardWidth, bool wide)> rowHeight) {
    constexpr int kWideFrom = 900;
    return {
        .margin = 8,
        .gap = 8,
        .bottomRoom = kFloatingRoom,
        .columns = [wide, narrow](int width) { return width >= kWideFrom ? wide : narrow; },
        .rowHeight = [wide, rowHeight](int cardWidth, int columns) { return rowHeight(cardWidth, columns == wide); }};
}

WarehouseLoadError::WarehouseLoadError(QString title, QWidget* parent) : QWidget(parent), m_title(std::move(title)) {
    setObjectName(QStringLiteral("load-error"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget* state = WarehouseUi::messageState(QStringLiteral("⚠️"), m_title, this);
    column->addWidget(state);
    m_text = state->findChild<QLabel*>(QStringLiteral("message-state-text"));
    // Shows markup characters in a message literally instead of letting the label detect rich
    // text.
    m_text->setTextFormat(Qt::PlainText);
}

// Rebuilds the text from the stored title, so repeated failures replace the message instead of
// piling up. This widget must already be in `states`.
void WarehouseLoadError::showIn(QStackedLayout* states, const QString& message) {
    m_text->setText(m_title + QLatin1Char('\n') + message);
    states->setCurrentWidget(this);
}

QString WarehouseLoadError::text() const { return m_text->text(); }
