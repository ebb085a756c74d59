#pragma once

#include "models/maintenance_model.h"
#include "repositories/maintenance_repository.h"

#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class PdfPrintRouter;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// One delivered job in the archive table; a tap opens its record.
class MaintenanceArchiveRow : public QFrame {
    Q_OBJECT
public:
    MaintenanceArchiveRow(const MaintenanceArchiveEntry& entry, QWidget* parent = nullptr);
    const MaintenanceArchiveEntry& entry() const { return m_entry; }
    QWidget* actionsButton() const { return m_actions; }
    // Whether the user may edit or delete archived jobs.
    static bool mayChange();

signals:
    void tapped();
    // The row's actions, from its ⋮ button or a long press (Shift+Enter on the keys).
    void actionsRequested();
    void longPressed();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MaintenanceArchiveEntry m_entry;
    QWidget* m_actions;
};

// The delivered jobs of the shop, searchable; online only, an archived job is
// edited or deleted on the server, and the pulls bring the change back. The
// table holds the first windows of the matching entries, newest delivery
// first; scrolling (or moving down with the keys) past the last row reads the
// next window.
class MaintenanceArchiveScreen : public QWidget {
    Q_OBJECT
public:
    // An edited job's label prints through `printRouter`, which outlives the screen.
    MaintenanceArchiveScreen(std::shared_ptr<MaintenanceRepository> repository, PdfPrintRouter& printRouter,
                             QWidget* parent = nullptr);

    static constexpr int kRowsPerWindow = 20;

    QLineEdit* searchField() const { return m_search; }
    // The rows read so far: the first windows of the matching entries.
    QList<MaintenanceArchiveRow*> rows() const { return m_rows; }
    // The read failure shown instead of the table; hidden while reads succeed.
    QLabel* errorLabel() const { return m_error; }
    bool isBusy() const { return m_busy; }

    // The progress indicator shown until the first read.
    QProgressBar* loadingIndicator() const { return m_loading; }

private:
    void followUser(QObject* reads);
    void clearRows();
    // Reads the first `count` matching entries again (at least one window).
    void reload(qsizetype count);
    // Appends the next window unless the last read reached the end.
    void readNextWindow();
    // The entries of `window`; a failure is shown in place of the table and gives none.
    std::optional<QList<MaintenanceArchiveEntry>> read(const MaintenanceArchiveWindow& window);
    void addRows(const QList<MaintenanceArchiveEntry>& entries);
    void setBusy(bool busy);
    QCoro::Task<void> openActions(MaintenanceArchiveEntry entry);
    QCoro::Task<void> changeArchive(MaintenanceArchiveEntry entry, QString action);
    // The edit form's save route: one archive change at a time, its failure back to the form;
    // it fails, storing nothing, while another change runs or once the page is gone.
    static QCoro::Task<void> editArchived(QPointer<MaintenanceArchiveScreen> self,
                                          std::shared_ptr<MaintenanceRepository> repository, MaintenanceModel job);

    std::shared_ptr<MaintenanceRepository> m_repository;
    PdfPrintRouter& m_printRouter;
    QStackedWidget* m_states;                        // the sign-in hint, then the search and the table
    MaintenanceRepository::ArchiveWindowRead m_read; // none until the shop is known
    bool m_atEnd = false;                            // the last window read was not full
    QList<MaintenanceArchiveRow*> m_rows;
    QScrollArea* m_scroll;
    QLineEdit* m_search;
    QWidget* m_body;
    QVBoxLayout* m_column;
    QLabel* m_empty;
    QLabel* m_error;
    QProgressBar* m_loading;
    bool m_busy = false;
};

// Opens the archive over the window of `context` as a full-height page; Esc goes back.
QCoro::Task<void> showMaintenanceArchive(QWidget* context, std::shared_ptr<MaintenanceRepository> repository,
                                         PdfPrintRouter& printRouter);
// Three answers: none (cancel), false (delete only), true (delete and put money and parts back).
QCoro::Task<std::optional<bool>> showMaintenanceArchiveDeleteDialog(QWidget* context, qint64 serialNumber);
