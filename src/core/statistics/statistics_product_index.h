#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// One product row as the statistics read it, its fields read from the row map once.
struct StatisticsProduct {
    QString key;      // statisticsProductKey
    QString name;     // as stored
    QString category; // trimmed; empty for none
    double count = 0;
    double buy = 0;
    bool stock = false; // isInventoryProduct
    QVariant createdAt; // parsed only where a stagnant product has no sale
};

// The products of one load with their indexes by id and by name, built once
// and shared by everything that files a line or a last sale under a product.
// Ids are compared trimmed, as the product keys are made of trimmed ids: a
// line's id with blanks around it finds the same product as without.
class StatisticsProductIndex {
public:
    StatisticsProductIndex() = default;
    explicit StatisticsProductIndex(const QList<QVariantMap>& products);

    // Room for `count` products, so that adding them rehashes no id again.
    void reserve(qsizetype count);
    // Files one more product: a row map, or a stored product row read in place (DbRowValues).
    template <class Row>
    void add(const Row& row);

    const QList<StatisticsProduct>& products() const { return m_products; }

    // The last product whose `id`, `firebase_doc_id` or `documentId` is `id`; null for none.
    const StatisticsProduct* byId(const QString& id) const;
    // The last product with a category whose `id`, `firebase_doc_id`, `documentId`
    // or `firebaseProductDocId` is `id`; null for none.
    const StatisticsProduct* categorisedById(const QString& id) const;
    // The one product whose trimmed name is `name` in any case; null for none or several.
    const StatisticsProduct* onlyNamed(const QString& name) const;
    // The keys of the products sharing `name` with another product; empty when it is not shared.
    QStringList sharedNameKeys(const QString& name) const;

    static QString nameKey(const QString& name) { return name.trimmed().toLower(); }

private:
    struct IdEntry {
        qsizetype product = -1;
        qsizetype categorised = -1;
    };
    struct NameEntry {
        qsizetype product = -1;
        bool shared = false;
    };

    const IdEntry* idEntry(const QString& id) const;

    QList<StatisticsProduct> m_products;
    QHash<QString, IdEntry> m_byId;
    QHash<QString, NameEntry> m_byName;
    // Only the names several products share, each with all of them.
    QHash<QString, QList<qsizetype>> m_sharedNames;
};
