#include "features/pos/cash_audit_sheet.h"

void CashAuditDraft::ensure(double drawerBalance, const QList<SuggestionItem>& machines,
                            const QList<SuggestionItem>& wallets, bool prefill) {
    const auto startingPart = [prefill](double system) {
        return QStringList{prefill ? CashAuditAmounts::text(system) : QString()};
    };
    if (!ready) {
        cashParts.clear();
        machineParts.clear();
        walletParts.clear();
        note.clear();
        ready = true;
    }
    if (cashParts.isEmpty()) cashParts = startingPart(drawerBalance);
    // Rows counted earlier stay, also those of machines or wallets no longer listed.
    for (const SuggestionItem& machine : machines)
        if (!machineParts.contains(machine.id)) machineParts.insert(machine.id, startingPart(CashAuditAmounts::systemValue(machine)));
    for (const SuggestionItem& wallet : wallets)
        if (!walletParts.contains(wallet.id)) walletParts.insert(wallet.id, startingPart(CashAuditAmounts::systemValue(wallet)));
}

CashAudit::CashAudit(QWidget* screen, std::function<double()> drawerBalance)
    : QObject(screen), m_screen(screen), m_drawerBalance(std::move(drawerBalance)) {}
