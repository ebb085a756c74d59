/*
 * Builds the shared widgets of the liquidity sheets and converts between amounts and their text. A
 * rows scaffold starts with a loading label in its inner layout; setRows() or showError() later
 * swaps that content while the header stays. An edit body writes nothing itself: its buttons
 * finish the sheet with a word, and whoever awaits the sheet acts on it. liquidityAmount() puts a
 * figure into a field and liquidityNumber() reads it back, so the two formats have to agree.
 */
#include "features/statistics/liquidity/liquidity_pieces.h"

#include "errors/tavlem_error.h"
#include "money/money.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// The counter is raised before the signal goes out, so value() already returns the new number
// inside a slot; the first bump emits 1.
void LiquidityDataVersion::bump() { emit changed(++m_value); }

double liquidityNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Edit fields are filled with this text, so it must stay readable by liquidityNumber(): a grouped
// "1,250.00" would come back as 0.
QString liquidityAmount(double value) { return Money::text(value); }

QLineEdit* liquidityField(const QString& label, QWidget* parent, bool numeric) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(label);
    // liquidityEditBody() takes its captions from the accessible name, so a field without one
    // would get a blank caption.
    field->setAccessibleName(label);
    field->setMinimumHeight(40);
    if (numeric) NumberField::attach(field);
    return field;
}

QLabel* liquidityTotalBox(const QString& text, const QColor& color, QWidget* parent) {
    auto* box = new QLabel(text, parent);
    box->setFont(TavlemTheme::font(15, QFont::Bold));
    box->setWordWrap(true);
    box->setContentsMargins(12, 10, 12, 10);
    box->setStyleSheet(QStringLiteral("background:%1;border:1px solid %2;border-radius:10px;")
                           .arg(color.lighter(185).name(), color.name()));
    return box;
}

QLabel* liquidityHeading(const QString& text, QWidget* parent, int size) {
    auto* label = new QLabel(text, parent);
    label->setFont(TavlemTheme::font(size, QFont::Bold));
    label->setWordWrap(true);
    return label;
}

void showLiquidityError(const QWidget* sheet, const std::exception& error) {
    TopBarNotice::of(sheet).showError(errorText(error));
}

// Blocks in a nested event loop until the dialog closes. `name` is overwritten on cancel too and
// may be blank or have spaces around it, so a caller must test both the result and the text.
bool liquidityNameDialog(QWidget* parent, const QString& title, QString* name) {
    QDialog dialog(parent);
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setWindowTitle(title);
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(liquidityHeading(title, &dialog));
    QLineEdit* field = liquidityField(QStringLiteral("الاسم"), &dialog, false);
    field->setObjectName(QStringLiteral("liquidity-name"));
    column->addWidget(field);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), &dialog);
    auto* save = new QPushButton(QStringLiteral("حفظ"), &dialog);
    save->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    field->setFocus();
    const bool saved = dialog.exec() == QDialog::Accepted;
    *name = field->text();
    return saved;
}

LiquidityRowsScaffold::LiquidityRowsScaffold(const QString& title, const QString& emptyText, bool showAdd,
                                             TavlemBottomSheet* sheet)
    : m_emptyText(emptyText) {
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    QLabel* heading = liquidityHeading(title, this, 18);
    PageHelpTarget::attach(heading, QStringLiteral("coach.liquidity.rows"));
    header->addWidget(heading, 1);
    if (showAdd) {
        m_add = new QPushButton(QStringLiteral("+"), this);
        m_add->setObjectName(QStringLiteral("liquidity-add"));
        m_add->setToolTip(QStringLiteral("إضافة"));
        m_add->setAccessibleName(QStringLiteral("إضافة"));
        connect(m_add, &QPushButton::clicked, this, &LiquidityRowsScaffold::addRequested);
        header->addWidget(m_add);
    }
    auto* close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("coach.back"));
    close->setToolTip(QStringLiteral("إغلاق"));
    close->setAccessibleName(QStringLiteral("إغلاق"));
    PageHelpTarget::attach(close, QStringLiteral("coach.back"));
    connect(close, &QPushButton::clicked, sheet, [sheet] { sheet->finish(); });
    header->addWidget(close);
    column->addLayout(header);
    // Rows get a layout of their own so that clearRows() can empty it without touching the header
    // or the stretch below.
    m_rows = new QVBoxLayout;
    column->addLayout(m_rows);
    column->addStretch(1);
    auto* spinner = new QLabel(QStringLiteral("جارٍ التحميل…"), this);
    m_rows->addWidget(spinner);
}

void LiquidityRowsScaffold::clearRows() {
    // takeAt(0) hands over the item and moves the rest down, so the loop ends when none is left.
    // Deleting the item does not delete its widget; that goes through deleteLater(), so a clear
    // started from a row's own click does not destroy the button in the middle of its signal.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
}

// The layout reparents the new rows to this widget, which then owns them. Widgets from an earlier
// call must not be passed again, as clearRows() has scheduled them for deletion.
void LiquidityRowsScaffold::setRows(const QList<QWidget*>& rows) {
    clearRows();
    if (rows.isEmpty()) {
        auto* empty = new QLabel(m_emptyText, this);
        empty->setObjectName(QStringLiteral("liquidity-empty"));
        m_rows->addWidget(empty);
    }
    for (QWidget* row : rows) m_rows->addWidget(row);
}

void LiquidityRowsScaffold::showError(const QString& message) {
    auto* error = new QLabel(QStringLiteral("خطأ: ") + message, this);
    error->setWordWrap(true);
    clearRows();
    m_rows->addWidget(error);
}

QPushButton* liquidityRowButton(const QString& title, const QStringList& lines, QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setLayoutDirection(Qt::RightToLeft);
    row->setAccessibleName(title);
    // A push button takes its size from its own text, which is empty here, and not from the layout
    // inside it, so the height is set by hand: 50 for one line, 72 for two.
    row->setMinimumHeight(28 + 22 * lines.size());
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(2);
    auto* heading = new QLabel(title, row);
    heading->setFont(TavlemTheme::font(15, QFont::Bold));
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(heading);
    for (const QString& line : lines) {
        auto* label = new QLabel(line, row);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
    }
    return row;
}

QWidget* liquidityEditBody(const QString& title, const QString& saveTarget, const QList<QWidget*>& fields,
                           TavlemBottomSheet* sheet) {
    auto* body = new QWidget;
    body->setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(body);
    auto* header = new QHBoxLayout;
    header->addWidget(liquidityHeading(title, body, 18), 1);
    auto* close = new QPushButton(QStringLiteral("✕"), body);
    close->setToolTip(QStringLiteral("إغلاق"));
    close->setAccessibleName(QStringLiteral("إغلاق"));
    PageHelpTarget::attach(close, QStringLiteral("coach.back"));
    QObject::connect(close, &QPushButton::clicked, sheet, [sheet] { sheet->finish(); });
    header->addWidget(close);
    column->addLayout(header);
    // A caption over each field: a filled field shows no placeholder.
    for (QWidget* field : fields) {
        auto* caption = new QLabel(field->accessibleName(), body);
        caption->setBuddy(field);
        column->addWidget(caption);
        // Fields may arrive without a parent; from here the body owns them and they are destroyed
        // with it.
        field->setParent(body);
        column->addWidget(field);
    }
    auto* buttons = new QHBoxLayout;
    auto* remove = new QPushButton(QStringLiteral("حذف"), body);
    remove->setObjectName(QStringLiteral("liquidity-delete"));
    remove->setStyleSheet(QStringLiteral("color:#C62828;"));
    auto* save = new QPushButton(QStringLiteral("حفظ"), body);
    save->setObjectName(QStringLiteral("liquidity-save"));
    PageHelpTarget::attach(save, saveTarget);
    // The awaiting caller compares this exact word, so a change here needs the same change there.
    QObject::connect(remove, &QPushButton::clicked, sheet, [sheet] { sheet->finish(QStringLiteral("delete")); });
    QObject::connect(save, &QPushButton::clicked, sheet, [sheet] { sheet->finish(QStringLiteral("save")); });
    // Saving is the sheet's errand: the wider button, which a move down from the fields reaches.
    buttons->addWidget(remove, 1);
    buttons->addWidget(save, 2);
    column->addLayout(buttons);
    return body;
}
