#include "operations/resource_charge_posting.h"

#include "utils/invoice_text_sanitizer.h"

QString ResourceChargeRequest::kindName() const {
    return kind == Kind::Machine ? QStringLiteral("machine") : QStringLiteral("wallet");
}

bool ResourceChargeRequest::paidInCash() const {
    return InvoiceTextSanitizer::repairKnownMojibake(payType).trimmed() == QStringLiteral("نقدي");
}

ResourceChargePosting::Plan ResourceChargePosting::plan(const ResourceChargeRequest& request,
                                                        const QString& operationId) {
    const QString kind = request.kindName();
    const QString label = request.kind == ResourceChargeRequest::Kind::Machine ? QStringLiteral("ماكينة")
                                                                               : QStringLiteral("محفظة");
    Plan plan;
    plan.balanceDelta = request.amount;
    if (request.paidInCash()) {
        SalePosting::CashMove move;
        move.row = {request.resourceId + QLatin1Char('_') + kind + QStringLiteral("_cash_") + operationId,
                    -request.amount, QStringLiteral("صرف من شحن ") + label + QStringLiteral(" #") + request.resourceName,
                    kind + QStringLiteral("_charge")};
        move.source = SalePosting::TreasurySource{kind, request.resourceName, request.resourceId};
        plan.cash = move;
        return plan;
    }
    const QString person = InvoiceTextSanitizer::repairKnownMojibake(request.personName).trimmed();
    if (!person.isEmpty())
        plan.credit = SalePosting::DebtRow{operationId + QLatin1Char('_') + kind + QStringLiteral("_credit"),
                                           QStringLiteral("شحن ") + label + QStringLiteral(" أجل"),
                                           QStringLiteral("له"),
                                           request.amount,
                                           person,
                                           std::nullopt,
                                           QStringLiteral("شحن ") + label + QStringLiteral(" #") + request.resourceName};
    return plan;
}
