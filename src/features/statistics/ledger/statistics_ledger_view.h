#pragma once

#include "ledger/ledger_cash_details.h"
#include "ledger/movement_ledger.h"
#include "statistics/statistics_period.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PdfPrintRouter;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

// The movement ledger section of the statistics page: modes (all operations,
// cash, one account's statement), filters, the statement card, the movement
// table in pages of 40 with the details of each operation, and its exports.
class StatisticsLedgerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 40;
    using Loader = std::function<QCoro::Task<std::shared_ptr<const MovementLedger>>(bool remote)>;

    // The exports print through `router`, which outlives the view.
    StatisticsLedgerView(StatisticsPeriod period, QDateTime generatedAt, PdfPrintRouter& router,
                         QWidget* parent = nullptr);

    // A new statistics report: a different generation time reloads from page 1.
    void setReportContext(const StatisticsPeriod& period, const QDateTime& generatedAt);
    void reload();

    // Tests replace the source.
    static void setLoader(Loader loader);

    // What the view shows now (for tests and the export).
    struct Rows {
        std::optional<LedgerAccount> account;
        std::optional<LedgerStatement> statement;
        QList<LedgerOperation*> operations;
        QList<LedgerTableEntry> entries;
    };
    Rows rows() const;
    int page() const { return m_page; }
    std::shared_ptr<const MovementLedger> ledger() const { return m_ledger; }
    QString filterText() const;

    QCoro::Task<void> exportLedger(bool excel);
    void openDetails(const LedgerOperation& operation);
    void pickAccount();

private:
    void buildHeader();
    void render();
    void filter(const std::function<void()>& change);
    bool matches(const LedgerOperation& op) const;
    void fillChoices();
    void setComboItems(QComboBox* box, const QString& first, const QStringList& items, const QString& value);
    QWidget* statementCard(const LedgerStatement& statement);
    QWidget* movementTable(const QList<LedgerTableEntry>& rows, int page);
    QWidget* pagination(int count, int page);
    void selectCashMode();
    void selectStatementMode();
    QCoro::Task<void> loadRemote(int generation);

    StatisticsPeriod m_period;
    QDateTime m_generatedAt;
    PdfPrintRouter& m_router;
    std::shared_ptr<const MovementLedger> m_ledger;
    QString m_error;
    QString m_search;
    QString m_typeFilter;
    QString m_userFilter;
    QString m_cashCategory;
    QString m_selectedAccount;
    bool m_statementMode = false;
    bool m_cashMode = false;
    bool m_exporting = false;
    bool m_refreshing = false;
    int m_generation = 0;
    int m_page = 0;
    int m_tableScroll = 0;

    QStackedLayout* m_states = nullptr;
    QLabel* m_loadingText = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_allChip = nullptr;
    QPushButton* m_cashChip = nullptr;
    QPushButton* m_statementChip = nullptr;
    QPushButton* m_accountButton = nullptr;
    QToolButton* m_clearAccount = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QLineEdit* m_searchField = nullptr;
    QComboBox* m_typeBox = nullptr;
    QComboBox* m_cashBox = nullptr;
    QComboBox* m_userBox = nullptr;
    QLabel* m_cashNote = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_pendingNote = nullptr;
    QLabel* m_personNote = nullptr;
    QVBoxLayout* m_body = nullptr;
};
