/*
 * Builds a read-only sheet that lists one shop's treasury entries as coloured rows. The shop id is
 * resolved first, then the sheet's builder reads the entries, turns each into a row widget and
 * hands the list to a scaffold that can show either rows or an error. A failed read is shown
 * inside the sheet, while a failure to get the shop id reaches the caller.
 */
#include "features/statistics/liquidity/liquidity_pieces.h"
#include "features/statistics/liquidity/liquidity_sheets.h"

#include "errors/tavlem_error.h"
#include "repositories/liquidity_repository.h"
#include "ui/theme/figure_text.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
// One movement: arrow, title, time as stored, signed amount; only OUT goes out.
QWidget* movementRow(const TreasuryEntry& entry, QWidget* parent) {
    const bool out = entry.type == QLatin1String("OUT");
    const QString colour = out ? QStringLiteral("#C62828") : QStringLiteral("#2E7D32");
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("liquidity-movement"));
    auto* line = new QHBoxLayout(row);
    auto* arrow = new QLabel(out ? QStringLiteral("↓") : QStringLiteral("↑"), row);
    arrow->setStyleSheet(QStringLiteral("color:%1;font-size:20px;").arg(colour));
    line->addWidget(arrow);
    auto* texts = new QVBoxLayout;
    // The title wins, then the note, then a generic label, so an entry with both texts empty still
    // gets a heading.
    const QString title = !entry.title.isEmpty()  ? entry.title
                          : !entry.note.isEmpty() ? entry.note
                                                  : QStringLiteral("حركة مالية");
    auto* heading = new QLabel(title, row);
    heading->setFont(TavlemTheme::font(14, QFont::Bold));
    heading->setWordWrap(true);
    texts->addWidget(heading);
    texts->addWidget(new QLabel(!entry.happenedAt.isEmpty() ? entry.happenedAt : entry.createdAt, row));
    line->addLayout(texts, 1);
    // The sign comes from the type and not from the amount: an OUT entry of 250 gets "-" in front
    // of its formatted figure, and other types get "+".
    auto* amount = new QLabel(
        signedFigure((out ? QStringLiteral("-") : QStringLiteral("+")) + liquidityAmount(entry.amount)), row);
    amount->setObjectName(QStringLiteral("liquidity-movement-amount"));
    amount->setStyleSheet(QStringLiteral("color:%1;font-weight:bold;").arg(colour));
    line->addWidget(amount);
    return row;
}
} // namespace

QCoro::Task<void> showFinancialMovementsSheet(QWidget* context) {
    const QString shopId = co_await LiquidityRepository::requireShopId();
    TavlemSheetOptions options;
    options.showDragHandle = true;
    // The shop id is captured by value because the builder is stored and handed on to be called by
    // the sheet code.
    std::function<QWidget*(TavlemBottomSheet*)> build = [shopId](TavlemBottomSheet* sheet) -> QWidget* {
        auto* scaffold = new LiquidityRowsScaffold(QStringLiteral("سجل التحركات"),
                                                   QStringLiteral("لا توجد تحركات مالية بعد"), false, sheet);
        scaffold->setObjectName(QStringLiteral("liquidity-movements-sheet"));
        try {
            QList<QWidget*> rows;
            for (const TreasuryEntry& entry : LiquidityRepository().movements(shopId))
                rows.append(movementRow(entry, scaffold));
            // The list is handed over only after the loop has finished, so a read that throws goes
            // to showError and never sets a partial list.
            scaffold->setRows(rows);
        } catch (const std::exception& e) {
            scaffold->showError(errorText(e));
        }
        return scaffold;
    };
    co_await showTavlemModalBottomSheet(context, std::move(build), options);
}
