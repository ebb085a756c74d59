#pragma once

#include "models/maintenance_model.h"

#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class MaintenanceRepository;
class QLabel;
class QLineEdit;
class QScrollArea;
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
    void actionsRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MaintenanceArchiveEntry m_entry;
    QWidget* m_actions;
};

// The delivered jobs of the shop, searchable; online only, an archived job is
// edited or deleted on the server, and the pulls bring the change back.
class MaintenanceArchiveScreen : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceArchiveScreen(std::shared_ptr<MaintenanceRepository> repository, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    // The rows made so far: the first screenfuls of the matching entries.
    QList<MaintenanceArchiveRow*> rows() const { return m_rows; }
    // How many entries the search keeps.
    int matchCount() const { return int(m_matches.size()); }
    bool isBusy() const { return m_busy; }

    static bool matches(const MaintenanceArchiveEntry& entry, const QString& loweredQuery);

private:
    void setEntries(const QList<MaintenanceArchiveEntry>& entries);
    void refresh();
    // Makes the rows of the matches up to `upTo` (the table grows as it is scrolled).
    void addRows(int upTo);
    void setBusy(bool busy);
    // Whether the entry at `index` holds the lowered query; its searched texts are lowered once.
    bool matchesAt(qsizetype index, const QString& loweredQuery);
    QCoro::Task<void> openActions(MaintenanceArchiveEntry entry);
    QCoro::Task<void> changeArchive(MaintenanceArchiveEntry entry, QString action);
    // The edit form's save route: one archive change at a time, its failure back to the form.
    static QCoro::Task<void> editArchived(QPointer<MaintenanceArchiveScreen> self,
                                          std::shared_ptr<MaintenanceRepository> repository, MaintenanceModel job);

    std::shared_ptr<MaintenanceRepository> m_repository;
    QList<MaintenanceArchiveEntry> m_entries;
    QList<QStringList> m_searchTexts;  // per entry, filled on the first search
    QList<MaintenanceArchiveEntry> m_matches;
    QList<MaintenanceArchiveRow*> m_rows;
    QScrollArea* m_scroll;
    QLineEdit* m_search;
    QWidget* m_body;
    QVBoxLayout* m_column;
    QLabel* m_empty;
    bool m_busy = false;
};

// Opens the archive over the window of `context` as a full-height page; Esc goes back.
QCoro::Task<void> showMaintenanceArchive(QWidget* context, std::shared_ptr<MaintenanceRepository> repository);
// Three answers: none (cancel), false (delete only), true (delete and put money and parts back).
QCoro::Task<std::optional<bool>> showMaintenanceArchiveDeleteDialog(QWidget* context, qint64 serialNumber);
