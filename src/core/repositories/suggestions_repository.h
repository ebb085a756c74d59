#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// One pickable item of the sales screen: a product ("goods"), a balance
// machine ("pos") or a wallet ("wallets").
struct SuggestionItem {
    QString type;
    QString id;
    QString name;
    QVariantMap data;
};

// Filters the sales screen's own item list for the search box: names first by
// prefix then by containment, goods also by barcode, best matches first.
class SuggestionsRepository {
public:
    static constexpr int kLimit = 25;
    QList<SuggestionItem> filterSuggestions(const QList<SuggestionItem>& items, const QString& query) const;
};

// Registered beside the suggestions for the sales-screen controller; it has no operations.
class PosSearchRepository {};
