#include "repositories/statistics_product_cache.h"

#include "local_db/store_values.h"
#include "statistics/statistics_row.h"

#include <QAnyStringView>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kProducts = u"v2_products"_s;
const QString kLastSales = u"local_product_last_sales"_s;
const QString kInvoices = u"v2_invoices"_s;
const QString kLines = u"v2_invoice_items"_s;

// A product the statistics count: live and active.
const QString kLiveProduct = u"is_deleted = 0 AND COALESCE(is_active, 1) = 1"_s;
const QString kProductsFrom = u" FROM v2_products WHERE shop_id = ? AND "_s + kLiveProduct;

// A product row of the products query read by its columns' places: the
// product rules ask for its columns by name many times over, and a name is
// matched here without building a string or hashing it.
class StoredProductRow {
public:
    static constexpr std::array<QLatin1StringView, 8> kColumns{
        "id"_L1,    "firebase_doc_id"_L1, "name"_L1,         "category_name"_L1,
        "count"_L1, "price_buy"_L1,       "main_visible"_L1, "created_at"_L1};

    explicit StoredProductRow(const DbRowView& row) {
        for (qsizetype at = 0; at < qsizetype(kColumns.size()); ++at) m_values[at] = row.at(int(at));
    }

    // The named column's value; null when the query has no such column.
    QVariant value(QAnyStringView column) const {
        for (qsizetype at = 0; at < qsizetype(kColumns.size()); ++at)
            if (QAnyStringView::equal(column, kColumns[at])) return m_values[at];
        return {};
    }

    static QString selected() {
        QStringList names;
        for (const QLatin1StringView name : kColumns) names.append(name);
        return names.join(u", "_s);
    }

private:
    std::array<QVariant, kColumns.size()> m_values;
};

const QString kProductColumns = StoredProductRow::selected();

qsizetype liveProductCount(TavlemDatabaseExecutor& db, const QString& shopId) {
    return db.selectOne(u"SELECT COUNT(*) AS n"_s + kProductsFrom, {shopId}).value(u"n"_s).toLongLong();
}

// The `count` products filed straight from the query's rows (no map per
// product); `filed` sees each row with its place in the index.
template <class Filed>
StatisticsProductIndex readIndex(TavlemDatabaseExecutor& db, const QString& shopId, qsizetype count, Filed filed) {
    StatisticsProductIndex index;
    index.reserve(count);
    db.forEachRow(kStatisticsProductsQuery, {shopId}, [&](const DbRowView& row) {
        const StoredProductRow values(row);
        filed(values, index.products().size());
        index.add(values);
    });
    return index;
}

// Files the last sale of every group under its product's key. A group without
// a product id whose name several products share cannot be told apart: those
// products are marked uncertain and kept out of the stagnant list.
class LastSaleFiler {
public:
    // `filed`: what is filed already, to add later sales to.
    explicit LastSaleFiler(const StatisticsProductIndex& products, StatisticsLastSales filed = {})
        : m_products(products), m_filed(std::move(filed)) {}

    // Room for the last sales of `groups` more groups, so that filing them rehashes no key.
    void reserve(qsizetype groups) { m_filed.byKey.reserve(m_filed.byKey.size() + groups); }

    void add(const LocalProductLastSales::Group& group) { add(group, statisticsInstant(group.lastSale)); }

    // `time`: the group's last sale as an instant, read once when the group was.
    void add(const LocalProductLastSales::Group& group, std::optional<qint64> time) {
        using StatisticsRow::text;
        const QString id =
            text(StatisticsRow::present(group.productId) ? group.productId : group.firebaseProductDocId).trimmed();
        const QString name = text(group.productName);
        QString key;
        if (const StatisticsProduct* product = m_products.byId(id)) {
            key = product->key;
        } else if (!id.isEmpty()) {
            key = id;
        } else {
            for (const QString& shared : m_products.sharedNameKeys(name)) m_filed.uncertain.insert(shared);
            const StatisticsProduct* named = m_products.onlyNamed(name);
            key = named ? named->key
                        : statisticsProductKey({{u"name"_s, name}, {u"category_name"_s, group.categoryName}});
        }
        if (!time) return;
        const auto kept = m_filed.byKey.find(key);
        if (kept == m_filed.byKey.end())
            m_filed.byKey.insert(key, *time);
        else if (*kept < *time)
            *kept = *time;
    }

    StatisticsLastSales take() { return std::move(m_filed); }

private:
    const StatisticsProductIndex& m_products;
    StatisticsLastSales m_filed;
};

QStringList listOf(const QSet<QString>& keys) { return QStringList(keys.cbegin(), keys.cend()); }

} // namespace

StatisticsProductCache::KeptSale::KeptSale(LocalProductLastSales::Group sold)
    : group(std::move(sold)), at(statisticsInstant(group.lastSale)) {}

const QString kStatisticsProductsQuery =
    u"SELECT "_s + kProductColumns + kProductsFrom + u" ORDER BY name COLLATE NOCASE"_s;

StatisticsProductIndex readStatisticsProducts(TavlemDatabaseExecutor& db, const QString& shopId) {
    return readIndex(db, shopId, liveProductCount(db, shopId), [](const StoredProductRow&, qsizetype) {});
}

StatisticsShopProducts readShopProducts(TavlemDatabaseExecutor& db, const QString& shopId) {
    StatisticsShopProducts shop{readStatisticsProducts(db, shopId), {}};
    const QList<LocalProductLastSales::Group> groups = LocalProductLastSales::read(db, shopId);
    LastSaleFiler filer(shop.index);
    filer.reserve(groups.size());
    for (const LocalProductLastSales::Group& group : groups) filer.add(group);
    shop.lastSales = filer.take();
    return shop;
}

void StatisticsProductChanges::add(const LocalDbChange& change) {
    const auto note = [&change](QSet<QString>& keys, bool& all) {
        if (all) return;
        all = change.wholeTable || keys.size() + change.keys.size() > kMaxRows;
        if (all)
            keys.clear();
        else
            keys.unite(change.keys);
    };
    if (change.table == kProducts)
        note(products, allProducts);
    else if (change.table == kInvoices)
        note(invoices, allLastSales);
    else if (change.table == kLines)
        note(lines, allLastSales);
    else if (change.table == kLastSales)
        allLastSales = true;
    if (allLastSales) {
        invoices.clear();
        lines.clear();
    }
}

StatisticsChangeMarks::StatisticsChangeMarks(LocalDbChangeBus& bus) {
    // Delivery comes after the commit. A load that takes its snapshot between
    // the two may still show the rows' earlier values; the same delivery starts
    // the page's next reload, which reads them again.
    m_delivery = QObject::connect(&bus, &LocalDbChangeBus::changed, &bus,
                                  [this](const LocalDbChange& change) { m_changes.add(change); });
}

StatisticsChangeMarks::~StatisticsChangeMarks() { QObject::disconnect(m_delivery); }

StatisticsProductChanges StatisticsChangeMarks::take() {
    StatisticsProductChanges taken = std::exchange(m_changes, {});
    taken.sequence = ++m_takes;
    return taken;
}

const StatisticsShopProducts& StatisticsProductCache::current(LocalSnapshot& snapshot, const Source& source,
                                                              const StatisticsProductChanges& changes,
                                                              const Meanwhile& meanwhile) {
    const bool followsLastTake = changes.sequence == m_lastTake + 1;
    m_lastTake = changes.sequence;
    try {
        if (m_source == source && followsLastTake && !changes.allProducts && !changes.allLastSales) {
            apply(snapshot.db(), source.shopId, changes);
        } else {
            m_source.reset();
            readWhole(snapshot, source.shopId, meanwhile);
            m_source = source;
        }
    } catch (...) {
        // Half applied: the next load reads everything again.
        m_source.reset();
        throw;
    }
    return m_shop;
}

void StatisticsProductCache::readWhole(LocalSnapshot& snapshot, const QString& shopId, const Meanwhile& meanwhile) {
    // The two reads write apart: the index and its rows, the groups and the stale ones.
    std::function<void(TavlemDatabaseExecutor&)> products = [this, &shopId](TavlemDatabaseExecutor& db) {
        readProducts(db, shopId);
    };
    std::function<void(TavlemDatabaseExecutor&)> groups = [this, &shopId](TavlemDatabaseExecutor& db) {
        readGroups(db, shopId);
    };
    LocalSiblingTask productsRead(snapshot, std::move(products));
    LocalSiblingTask groupsRead(snapshot, std::move(groups));
    meanwhile.whileRead();
    productsRead.wait();
    groupsRead.wait();
    // Both only read the index; the filing is waited for even if the caller's work throws.
    LocalBesideTask filing(snapshot, [this] { file(); });
    meanwhile.onceIndexed(m_shop.index);
    filing.wait();
}

void StatisticsProductCache::apply(TavlemDatabaseExecutor& db, const QString& shopId,
                                   const StatisticsProductChanges& changes) {
    bool refileAll = false;
    if (!refreshProducts(db, shopId, changes.products)) {
        readProducts(db, shopId);
        refileAll = true;
    }
    Refiling refiling = refreshGroups(db, shopId, changes);
    refileAll = refiling.all || refileAll;
    refileAll = readStale(db, shopId) || refileAll;
    if (refileAll) return file();
    if (refiling.raised.isEmpty()) return;
    LastSaleFiler filer(m_shop.index, std::move(m_shop.lastSales));
    for (const KeptSale& sale : std::as_const(refiling.raised)) filer.add(sale.group, sale.at);
    m_shop.lastSales = filer.take();
}

void StatisticsProductCache::readProducts(TavlemDatabaseExecutor& db, const QString& shopId) {
    const qsizetype count = liveProductCount(db, shopId);
    m_rows.clear();
    m_rows.reserve(count);
    m_shop.index = readIndex(db, shopId, count, [this](const StoredProductRow& row, qsizetype at) {
        m_rows.insert(row.value(u"id"_s).toString(), KeptRow{at, row.value(u"firebase_doc_id"_s).toString()});
    });
}

bool StatisticsProductCache::refreshProducts(TavlemDatabaseExecutor& db, const QString& shopId,
                                             const QSet<QString>& ids) {
    if (ids.isEmpty()) return true;
    bool same = true;
    QSet<QString> found;
    // Looked up from the ids (CROSS JOIN keeps that order), not by walking the shop's products.
    db.forEachRow(u"SELECT "_s + kProductColumns + u", ("_s + kLiveProduct +
                      u") AS live FROM v2_products WHERE rowid IN (SELECT p.rowid FROM json_each(?) AS j "
                      u"CROSS JOIN v2_products AS p ON p.id = j.value AND p.shop_id = ?)"_s,
                  {StoreValues::jsonList(listOf(ids)), shopId}, [&](const DbRowView& row) {
                      const DbRowValues values(row);
                      const QString id = values.value(u"id"_s).toString();
                      found.insert(id);
                      const auto kept = m_rows.constFind(id);
                      const bool live = values.value(u"live"_s).toInt() != 0;
                      if (kept == m_rows.constEnd())
                          same = same && !live;
                      else
                          same = same && live && values.value(u"firebase_doc_id"_s).toString() == kept->documentId &&
                                 m_shop.index.refresh(kept->at, values);
                  });
    // A kept product whose row left the file.
    for (const QString& id : ids)
        if (m_rows.contains(id) && !found.contains(id)) return false;
    return same;
}

void StatisticsProductCache::readGroups(TavlemDatabaseExecutor& db, const QString& shopId) {
    QList<LocalProductLastSales::KeptGroup> groups = LocalProductLastSales::readKept(db, shopId);
    m_groups.clear();
    m_groups.reserve(groups.size());
    bool anyStale = false;
    for (LocalProductLastSales::KeptGroup& kept : groups) {
        if (kept.stale)
            anyStale = true;
        else
            m_groups.insert(kept.key, KeptSale(std::move(kept.group)));
    }
    m_staleGroups.clear();
    if (anyStale) readStale(db, shopId);
}

StatisticsProductCache::Refiling StatisticsProductCache::refreshGroups(TavlemDatabaseExecutor& db,
                                                                       const QString& shopId,
                                                                       const StatisticsProductChanges& changes) {
    const auto filedAlike = [](const LocalProductLastSales::Group& a, const LocalProductLastSales::Group& b) {
        return a.productId == b.productId && a.firebaseProductDocId == b.firebaseProductDocId &&
               a.productName == b.productName && a.categoryName == b.categoryName;
    };
    Refiling refiling;
    for (const LocalProductLastSales::KeptGroup& kept :
         LocalProductLastSales::readKeptOfLines(db, shopId, listOf(changes.invoices), listOf(changes.lines))) {
        if (kept.stale) {
            refiling.all = m_groups.remove(kept.key) > 0 || refiling.all;
            continue;
        }
        const auto old = m_groups.constFind(kept.key);
        KeptSale sale(kept.group);
        // A later sale of a group filed as before only raises its product's time:
        // it is added to what is filed. Anything else files every group again.
        const bool earlier = old != m_groups.cend() && old->at && (!sale.at || *sale.at < *old->at);
        if (old == m_groups.cend() || (filedAlike(old->group, sale.group) && !earlier))
            refiling.raised.append(sale);
        else
            refiling.all = true;
        m_groups.insert(kept.key, std::move(sale));
    }
    return refiling;
}

bool StatisticsProductCache::readStale(TavlemDatabaseExecutor& db, const QString& shopId) {
    const bool hadStale = !m_staleGroups.isEmpty();
    m_staleGroups.clear();
    for (LocalProductLastSales::KeptGroup& stale : LocalProductLastSales::readStale(db, shopId)) {
        m_groups.remove(stale.key);
        m_staleGroups.append(KeptSale(std::move(stale.group)));
    }
    return hadStale || !m_staleGroups.isEmpty();
}

void StatisticsProductCache::file() {
    LastSaleFiler filer(m_shop.index);
    filer.reserve(m_groups.size() + m_staleGroups.size());
    for (const KeptSale& sale : std::as_const(m_groups)) filer.add(sale.group, sale.at);
    for (const KeptSale& sale : std::as_const(m_staleGroups)) filer.add(sale.group, sale.at);
    m_shop.lastSales = filer.take();
}
