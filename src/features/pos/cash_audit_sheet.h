#pragma once

#include "models/cash_audit_record.h"
#include "repositories/suggestions_repository.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class CashAuditRepository;
class SupabaseSessionService;

// The count typed in the audit sheet and not saved yet. The sales screen keeps
// it between openings, so closing the sheet loses nothing.
struct CashAuditDraft {
    bool ready = false;
    QStringList cashParts;                    // the drawer's part texts
    QHash<QString, QStringList> machineParts; // machine id -> its part texts
    QHash<QString, QStringList> walletParts;  // wallet id -> its part texts
    QString note;                             // as typed

    // Starts the count at the recorded values (an empty part each for a blind
    // count), or adds the rows a ready draft lacks.
    void ensure(double drawerBalance, const QList<SuggestionItem>& machines, const QList<SuggestionItem>& wallets,
                bool prefill);
    void reset() { *this = CashAuditDraft(); }
};

// The cash audit of the sales screen. The screen makes one as its child, with
// the repository that stores a count and a reader of its live drawer balance,
// and opens the sheet from the counters bar.
class CashAudit : public QObject {
    Q_OBJECT
public:
    CashAudit(QWidget* screen, std::shared_ptr<CashAuditRepository> repository, SupabaseSessionService& session,
              std::function<double()> drawerBalance);

    // Opens the audit sheet over the screen ("home.audit"; the shop must be
    // known) for copies of the screen's machines and wallets; completes when
    // the sheet has closed. Recorded balances are shown only with
    // "data.balances.view"; without it the count is blind.
    QCoro::Task<void> showSheet(QList<SuggestionItem> machines, QList<SuggestionItem> wallets);
    // Drops the unsaved count; the screen calls it each time it binds its live data anew.
    void resetDraft() { m_draft.reset(); }
    const CashAuditDraft& draft() const { return m_draft; }

signals:
    // A count was stored as the audit invoice numbered `number`.
    void saved(const QString& number);

private:
    friend class CashAuditSheet;

    QPointer<QWidget> m_screen;
    SupabaseSessionService& m_session;
    std::shared_ptr<CashAuditRepository> m_repository;
    std::function<double()> m_drawerBalance;
    CashAuditDraft m_draft;
};
