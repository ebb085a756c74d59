#pragma once

#include "features/history/invoice_lite.h"

#include <QCoroTask>
#include <QString>

#include <functional>

class QWidget;

// An example operation of `kind` for the help previews, dated now; never stored.
InvoiceLite historyExample(const QString& kind);

// Opens the history sheet a help step explains as an educational preview on
// example data: "filter", "details" (a chooser of example kinds first),
// "returnSelection", "returnConfirm" or a kind key; anything else shows nothing.
// `onExitAllHelp` leaves every help layer at once, the opener's tour included.
QCoro::Task<void> showHistoryHelpPreview(QWidget* context, QString section,
                                         QString invoiceType = QStringLiteral("SALE"),
                                         QString parentTitle = QStringLiteral("السجل"),
                                         std::function<void()> onExitAllHelp = {});
