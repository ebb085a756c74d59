#pragma once

#include "features/maintenance/maintenance_help_options.h"
#include "models/product_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class MaintenanceRepository;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class TavlemBottomSheet;
class TavlemListTile;

// Searches the stock for a spare part and takes one unit of the chosen one
// into the job. A progress bar stands in for the results while a search runs;
// an answer to a search that a newer search overtook is dropped.
// As a help preview it shows an example part found and chosen, and neither
// searches nor adds.
class MaintenanceAddPartSheet : public QWidget {
    Q_OBJECT
public:
    MaintenanceAddPartSheet(TavlemBottomSheet* sheet, QString jobId, std::shared_ptr<MaintenanceRepository> repository,
                            bool educationalPreview = false);

    // The part a preview shows found and chosen.
    static ProductModel examplePart();

    QCoro::Task<void> search(QString text);
    const QList<ProductModel>& results() const { return m_results; }
    bool isSearching() const { return m_searching; }

private:
    void showResults();
    // The progress while searching, else the results or "لا توجد نتائج".
    void showState();
    // The result at `row` becomes the part to add; the confirm button is next.
    void choose(int row);
    QCoro::Task<void> confirm();
    bool blocked() const;

    TavlemBottomSheet* m_sheet;
    QString m_jobId;
    std::shared_ptr<MaintenanceRepository> m_repository;
    QLineEdit* m_query;
    QScrollArea* m_list;
    QVBoxLayout* m_rows;
    QList<TavlemListTile*> m_tiles;
    QLabel* m_noResults;
    QProgressBar* m_progress;
    QWidget* m_confirm;
    QList<ProductModel> m_results;
    std::optional<ProductModel> m_selected;
    quint64 m_searchSerial = 0;
    bool m_searching = false;
    bool m_educational;
};

// The job's used parts, one row a unit, taken when the sheet opened; choosing one
// (after confirming) returns it to stock and takes its row off. A failed return
// leaves the rows as they were; returning the last one closes the sheet.
class MaintenanceUsedPartsSheet : public QWidget {
    Q_OBJECT
public:
    MaintenanceUsedPartsSheet(TavlemBottomSheet* sheet, QString jobId, QStringList parts,
                              std::shared_ptr<MaintenanceRepository> repository, bool educationalPreview = false);

    const QStringList& parts() const { return m_parts; }
    QCoro::Task<void> removeAt(int index);

private:
    void showParts();

    TavlemBottomSheet* m_sheet;
    QString m_jobId;
    QStringList m_parts;
    std::shared_ptr<MaintenanceRepository> m_repository;
    QVBoxLayout* m_rows;
    QList<QWidget*> m_partRows;
    bool m_returning = false; // one return at a time: the rows' positions are the repository's
    bool m_educational;
};

QCoro::Task<void> addPartFromInventorySheet(QWidget* context, QString jobId,
                                            std::shared_ptr<MaintenanceRepository> repository,
                                            MaintenanceHelpOptions help = {});
// The job's used parts, as the repository has them now; a job without any gets
// the notice "لا توجد قطع غيار لهذا الجهاز" and no sheet.
QCoro::Task<void> manageUsedPartsSheet(QWidget* context, QString jobId,
                                       std::shared_ptr<MaintenanceRepository> repository,
                                       MaintenanceHelpOptions help = {});
// The same sheet over the given `parts` of the job (a preview passes its example job's).
QCoro::Task<void> showUsedPartsSheet(QWidget* context, QString jobId, QStringList parts,
                                     std::shared_ptr<MaintenanceRepository> repository,
                                     MaintenanceHelpOptions help = {});
