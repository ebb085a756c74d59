/*
 * Works out what one machine or wallet top-up books: the balance change, and either a cash move or
 * a debt to the person who supplied it. plan() reads only the request and the operation id and
 * stores nothing, so equal inputs give an equal plan.
 */
#include "operations/resource_charge_posting.h"

#include "utils/invoice_text_sanitizer.h"

#include <cmath>

QString ResourceChargeRequest::kindName() const {
    return kind == Kind::Machine ? QStringLiteral("machine") : QStringLiteral("wallet");
}

bool ResourceChargeRequest::paidInCash() const {
    return InvoiceTextSanitizer::repairKnownMojibake(payType).trimmed() == QStringLiteral("نقدي");
}

namespace {
// The texts a top-up writes, by the kind of resource.
struct ChargeTexts {
    QString cashTitle;
    QString creditType;
    QString creditNote;
};

// The texts that end in "#" are completed by plan() with the resource's name.
ChargeTexts textsFor(ResourceChargeRequest::Kind kind) {
    if (kind == ResourceChargeRequest::Kind::Machine)
        return {QStringLiteral("صرف من شحن ماكينة #"), QStringLiteral("شحن ماكينة أجل"),
                QStringLiteral("شحن ماكينة #")};
    return {QStringLiteral("صرف من شحن محفظة #"), QStringLiteral("شحن محفظة أجل"), QStringLiteral("شحن محفظة #")};
}
} // namespace

ResourceChargePosting::Plan ResourceChargePosting::plan(const ResourceChargeRequest& request,
                                                        const QString& operationId) {
    const QString kind = request.kindName();
    const ChargeTexts texts = textsFor(request.kind);
    Plan plan;
    plan.balanceDelta = request.amount;
    // Only a wallet counts usage; a machine's stays 0.
    if (request.kind == ResourceChargeRequest::Kind::Wallet) plan.walletUsage = std::abs(request.amount);
    if (request.paidInCash()) {
        SalePosting::CashMove move;
        // Resource "m1" topped up by operation "op7" gets the id "m1_machine_cash_op7". The amount
        // is negative because the cash goes out.
        move.row = {request.resourceId + QLatin1Char('_') + kind + QStringLiteral("_cash_") + operationId,
                    -request.amount, texts.cashTitle + request.resourceName, kind + QStringLiteral("_charge")};
        move.source = SalePosting::TreasurySource{kind, request.resourceName, request.resourceId};
        plan.cash = move;
        // Returning here keeps cash and credit from both being set.
        return plan;
    }
    const QString person = InvoiceTextSanitizer::repairKnownMojibake(request.personName).trimmed();
    // With a blank name no debt is written, though the balance still rises by the amount.
    if (!person.isEmpty())
        plan.credit = SalePosting::DebtRow{operationId + QLatin1Char('_') + kind + QStringLiteral("_credit"),
                                           texts.creditType,
                                           QStringLiteral("له"),
                                           request.amount,
                                           person,
                                           std::nullopt,
                                           texts.creditNote + request.resourceName};
    return plan;
}
