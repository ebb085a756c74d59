#pragma once

#include "models/category_model.h"
#include "models/customer_model.h"
#include "models/maintenance_model.h"
#include "models/pos_machine_model.h"
#include "models/product_model.h"
#include "models/transaction_model.h"
#include "models/wallet_model.h"
#include "statistics/statistics_logic.h"

#include <QList>
#include <QString>
#include <QVariantMap>

// The fixed example records the help previews show instead of the shop's own
// data. Records that carry a user or shop id carry kHelpExampleId.
namespace HelpExamples {
inline const QString kHelpExampleId = QStringLiteral("help-example");
// Eleven digits in the form of a mobile number; no subscriber has it.
inline const QString kPlaceholderMobile = QStringLiteral("01000000000");

const ProductModel& product();
const CategoryModel& category();
const WalletModel& wallet();
const POSMachineModel& machine();
// "عميل تجريبي" (with phone, address and note), then "حساب متعادل".
const QList<CustomerModel>& customers();
// Three debt rows of "عميل تجريبي"; the last one archived.
const QList<TransactionModel>& transactions();
// The example repair job, "READY" when `ready`, else "REPAIRING"; built anew on each call.
MaintenanceModel maintenanceJob(bool ready = false);

// The statistics examples: two product rows (a charger, a cable out of
// stock), the same as low-stock rows, and one sale "T-101" of two chargers
// (total 200, paid 150, debt 50) with its items under "v2_invoice_items".
QList<QVariantMap> statisticsProductRows();
QList<ProductStat> statisticsProducts();
QVariantMap statisticsInvoice();
} // namespace HelpExamples
