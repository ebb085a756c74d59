#pragma once

#include "features/history/history_periods.h"
#include "features/history/history_records.h"
#include "features/history/history_search.h"
#include "features/history/invoice_lite.h"
#include "ui/widgets/audit_actor_chip.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PrinterService;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class ReturnRepository;
class TavlemRaisedButton;
class TavlemRaisedSurface;

// Where the history reads the records of a shop's live invoices, with their
// lines and the returned quantities applied, newest first.
// The services the sheets the page opens use; all outlive it.
struct HistoryServices {
    PrinterService& printer;
    AuditActorSource audit; // whose entries an operation's chip reads
};

struct HistoryInvoiceSource {
    // Those of the range (all without one).
    std::function<QCoro::Task<HistoryRecords::RecordList>(QString shopId, std::optional<HistoryRange> range)> read;
    // The first `count` of all of them, exactly as `read` without a range
    // gives them; when set, the whole history shows these while it loads.
    std::function<QCoro::Task<HistoryRecords::RecordList>(QString shopId, qsizetype count)> newest;
};

// One operation in the history list: reference chip, kind badge, type label
// (with the return mark), amount and date; a tap opens its details.
class HistoryOperationRow : public QWidget {
    Q_OBJECT
public:
    HistoryOperationRow(const InvoiceLite& invoice, QWidget* parent = nullptr);
    const InvoiceLite& invoice() const { return m_invoice; }
    TavlemRaisedSurface* surface() const { return m_surface; }
    QString typeText() const;
    QString amountText() const;

signals:
    void tapped();

private:
    InvoiceLite m_invoice;
    TavlemRaisedSurface* m_surface;
    QLabel* m_type;
    QLabel* m_amount;
};

// The bar at the foot of the history: the round "تغيير الفترة" button and the period label.
class HistoryPeriodBar : public QWidget {
    Q_OBJECT
public:
    HistoryPeriodBar(std::function<void()> openFilter, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const;
    TavlemRaisedButton* roundButton() const { return m_round; }
    TavlemRaisedButton* pillButton() const { return m_pill; }

private:
    TavlemRaisedButton* m_round;
    TavlemRaisedButton* m_pill;
};

// "السجل": every stored operation of the shop, newest first, in a chosen
// period, narrowed by a search with suggestions; it reloads by itself 450 ms
// after the invoice tables last changed.
class HistoryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReloadDelayMs = 450;
    // Rows are made as the list scrolls, this many at a time.
    static constexpr int kRowsPerPage = 60;
    // Opening on the whole history shows its newest operations first.
    static constexpr int kFirstRecords = 400;

    HistoryScreen(HistoryInvoiceSource source, std::shared_ptr<ReturnRepository> returns, HistoryServices services,
                  QWidget* parent = nullptr);
    ~HistoryScreen() override;
    // The shop's history from the local report store: a range reads only the
    // invoices near it (a day either side), the page keeps those inside.
    static HistoryInvoiceSource storeSource();

    QLineEdit* searchField() const { return m_search; }
    QScrollArea* suggestionList() const { return m_suggestions; }
    const QList<class TavlemListTile*>& suggestionTiles() const { return m_suggestionTiles; }
    HistoryPeriodBar* periodBar() const { return m_periodBar; }
    QList<HistoryOperationRow*> rows() const { return m_rows; }
    // The records the search keeps, in order.
    QList<InvoiceLite> shownRecords() const;
    bool isLoading() const { return m_loading; }
    QString loadError() const { return m_error; }
    QLabel* emptyText() const { return m_empty; }
    QWidget* errorBanner() const { return m_errorBanner; }
    std::optional<HistoryRange> range() const { return m_range; }

    void setPeriod(const HistoryFilterResult& result);
    // A load; with the indicator the list empties until it ends.
    QCoro::Task<void> attachInvoices(bool showLoading = true);

signals:
    // A load ended (also when it failed).
    void loaded();
    // The records of a load are shown (the first-use coach follows it).
    void pageViewed();

private:
    // Swaps in the records and the search prepared over them.
    void showRecords(HistoryRecords::RecordList records, HistorySearch search);
    void applyFilter();
    void showSuggestions();
    void chooseSuggestion(const QString& text);
    void rebuildRows();
    void addMoreRows();
    void addRowsUpTo(qsizetype count);
    void setLoading(bool loading);
    void setError(const QString& error);
    QCoro::Task<void> openFilterSheet();
    QCoro::Task<void> openInvoiceDetails(InvoiceLite invoice);
    void scheduleRealtimeReload();

    HistoryInvoiceSource m_source;
    std::shared_ptr<ReturnRepository> m_returns;
    HistoryServices m_services;
    QLineEdit* m_search;
    QScrollArea* m_suggestions;
    QVBoxLayout* m_suggestionColumn;
    QList<class TavlemListTile*> m_suggestionTiles;
    QProgressBar* m_progress;
    QWidget* m_errorBanner;
    QLabel* m_errorLabel;
    QScrollArea* m_scroll;
    QWidget* m_listBody;
    QVBoxLayout* m_listColumn;
    QLabel* m_empty;
    HistoryPeriodBar* m_periodBar;
    QTimer m_reloadTimer;

    bool m_loading = true;
    bool m_silentRunning = false;
    // A change came while a silent reload ran: it may have read before the change.
    bool m_silentAgain = false;
    quint64 m_loadGeneration = 0;
    QString m_error;
    std::optional<HistoryRange> m_range;
    HistoryRecords::RecordList m_all;
    HistorySearch m_searchIndex;
    // Positions in m_all of the records the search keeps.
    QList<qsizetype> m_shown;
    QStringList m_offered;
    QList<HistoryOperationRow*> m_rows;
    bool m_detailsOpen = false;
};
