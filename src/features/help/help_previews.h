#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The help previews: a feature's real sheet or page opened as a lesson over
// the help examples, its writes refused. Each launcher completes when the
// opened sheet or page is closed; a section it does not know opens nothing
// and completes at once. `onExitAllHelp` leaves every help layer at once and
// `parentTitle` names the tour the preview came from; a previewed screen
// without a help frame of its own has no use for them.
using HelpExitAll = std::function<void()>;

// "confirm", "goods", "pos", "wallets".
QCoro::Task<void> showHomeHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp);
// "transaction", "editTransaction", "customer", "editCustomer", "deleteTransaction",
// "invoice", "filter", "summaryPdf", "customerOptions", "statement", "archived",
// "archive", "statementPdf".
QCoro::Task<void> showTransactionsHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                              QString parentTitle = QStringLiteral("المعاملات"));
// "category", "purchase", "wallet", "walletCharge", "machine", "machineCharge",
// "categoryEdit", "report", "products", "productMenu", "productEdit",
// "productAdd", "count", "print".
QCoro::Task<void> showInventoryHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                           QString parentTitle = QStringLiteral("المخزون"));
// "add", "edit", "menu", "ready", "details", "addPart", "parts", "pattern", "report".
QCoro::Task<void> showMaintenanceHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                             QString parentTitle = QStringLiteral("الصيانة"));
// "period", "activities", "entries", "inventory", "stockFilter", "invoice", "request", "reorder", "liquidity".
QCoro::Task<void> showStatisticsHelpPreview(QWidget* context, QString section, HelpExitAll onExitAllHelp,
                                            QString parentTitle = QStringLiteral("الإحصاء"));

// What a help card's action asks to preview: the feature (the shell page key
// "home", "transactions", "inventory", "maintenance" or "statistics"), the
// section, the exit-all callback and the title of the tour it came from
// (none: the launcher's own default).
struct HelpPreviewRequest {
    QString feature;
    QString section;
    HelpExitAll onExitAllHelp;
    std::optional<QString> parentTitle;
};

// The launcher of the request's feature; an unknown feature opens nothing.
QCoro::Task<void> showHelpPreview(QWidget* context, HelpPreviewRequest request);

// One preview at a time for one opener (a help body, the shell's page tours):
// a request while an earlier one is still shown opens nothing. The flag is
// cleared when the preview closes, also when its launcher fails.
class HelpPreviewGate {
public:
    // False when refused because a preview of this gate is shown.
    QCoro::Task<bool> open(QWidget* context, HelpPreviewRequest request);
    bool isOpen() const { return *m_open; }

private:
    std::shared_ptr<bool> m_open = std::make_shared<bool>(false);
};
