#pragma once

#include "local_db/local_db_change_bus.h"
#include "local_db/local_product_last_sales.h"
#include "local_db/local_snapshot_reader.h"
#include "local_db/tavlem_database_executor.h"
#include "statistics/statistics_product_index.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The last sale of every product, filed under the product keys of an index.
struct StatisticsLastSales {
    QHash<QString, qint64> byKey; // instants
    QSet<QString> uncertain;
};

// The shop's products and their last sales, as a load files its lines by them.
struct StatisticsShopProducts {
    StatisticsProductIndex index;
    StatisticsLastSales lastSales;
};

// The live, active products in name order, with the columns the statistics
// and the reorder-level sheet read; the shop is its one parameter.
extern const QString kStatisticsProductsQuery;

// The shop's products, read whole from the snapshot of `db`.
StatisticsProductIndex readStatisticsProducts(TavlemDatabaseExecutor& db, const QString& shopId);
// The products and their last sales, read whole from the snapshot of `db`.
StatisticsShopProducts readShopProducts(TavlemDatabaseExecutor& db, const QString& shopId);

// The rows written since the last load that the kept products and last sales
// may have missed: product ids, and the invoices and lines whose groups'
// last sales the database's triggers may have moved.
struct StatisticsProductChanges {
    // Beyond this many rows the kept part is read whole again.
    static constexpr int kMaxRows = 2000;

    // The number of the take: a load whose job never ran leaves a gap, and the next load reads whole.
    quint64 sequence = 0;
    QSet<QString> products;
    bool allProducts = false;
    QSet<QString> invoices;
    QSet<QString> lines;
    bool allLastSales = false;

    void add(const LocalDbChange& change);
};

// Collects the changes `bus` delivers, on the main thread, until a load takes
// them. The bus outlives the marks.
class StatisticsChangeMarks {
public:
    explicit StatisticsChangeMarks(LocalDbChangeBus& bus);
    ~StatisticsChangeMarks();
    StatisticsChangeMarks(const StatisticsChangeMarks&) = delete;
    StatisticsChangeMarks& operator=(const StatisticsChangeMarks&) = delete;

    StatisticsProductChanges take();

private:
    StatisticsProductChanges m_changes;
    quint64 m_takes = 0;
    QMetaObject::Connection m_delivery;
};

// Keeps the shop's products and last sales between loads, touched only by the
// reader's jobs and the sibling reads they wait for. Each load applies the changes taken before its snapshot:
// it re-reads the changed rows in its own snapshot and files them.
class StatisticsProductCache {
public:
    // Which file and shop the kept rows belong to: a reopened database or another shop reads them whole.
    struct Source {
        QString path;
        quint64 generation = 0;
        QString shopId;
        bool operator==(const Source&) const = default;
    };

    // What a load does on the job's own thread while the kept rows are read whole.
    struct Meanwhile {
        // While the products and the groups are read on siblings.
        std::function<void()> whileRead;
        // Once the products are in, while the last sales are filed on another thread.
        std::function<void(const StatisticsProductIndex&)> onceIndexed;
    };

    // The kept rows brought up to `snapshot`. Only a whole read runs `meanwhile`.
    const StatisticsShopProducts& current(LocalSnapshot& snapshot, const Source& source,
                                          const StatisticsProductChanges& changes, const Meanwhile& meanwhile);

private:
    // A kept product row: where it stands in the index, and its document id, filed there too.
    struct KeptRow {
        qsizetype at = -1;
        QString documentId;
    };

    // A group's last sale with its time as an instant, read once: filing all of them again stays cheap.
    struct KeptSale {
        explicit KeptSale(LocalProductLastSales::Group sold);
        LocalProductLastSales::Group group;
        std::optional<qint64> at;
    };

    // The products and the groups, each on a sibling of the snapshot, then filed.
    void readWhole(LocalSnapshot& snapshot, const QString& shopId, const Meanwhile& meanwhile);
    void apply(TavlemDatabaseExecutor& db, const QString& shopId, const StatisticsProductChanges& changes);
    void readProducts(TavlemDatabaseExecutor& db, const QString& shopId);
    // False when a changed product is filed differently now (or joins or
    // leaves the live products): the index is read whole then.
    bool refreshProducts(TavlemDatabaseExecutor& db, const QString& shopId, const QSet<QString>& ids);
    void readGroups(TavlemDatabaseExecutor& db, const QString& shopId);
    // How the groups read again reach the filed last sales: added to them, or all filed again.
    struct Refiling {
        QList<KeptSale> raised;
        bool all = false;
    };
    Refiling refreshGroups(TavlemDatabaseExecutor& db, const QString& shopId, const StatisticsProductChanges& changes);
    // The stale groups, aggregated again on every load; whether there were or are any.
    bool readStale(TavlemDatabaseExecutor& db, const QString& shopId);
    void file();

    std::optional<Source> m_source;
    quint64 m_lastTake = 0;
    StatisticsShopProducts m_shop;
    QHash<QString, KeptRow> m_rows;
    // The groups whose kept time holds, and the stale ones as aggregated by this load.
    QHash<QString, KeptSale> m_groups;
    QList<KeptSale> m_staleGroups;
};
