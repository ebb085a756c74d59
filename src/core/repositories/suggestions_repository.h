#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <string>
#include <string_view>
#include <vector>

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

private:
    // The items' names case-folded and the goods' barcodes in code form, made
    // once per list so that a keystroke only compares. The list is held: a
    // change to the caller's list then makes it another list.
    // Each item's text is a run of one buffer, ending where the next begins:
    // a keystroke reads them in order, without visiting one string per item.
    struct Texts {
        std::u16string chars;
        std::vector<size_t> ends;
        std::u16string_view at(qsizetype item) const;
        void append(const QString& text);
        // The items whose text holds `needle`, in order, each with where it
        // first occurs: one pass over the buffer, not one search per item.
        template <typename Found>
        void eachHolding(std::u16string_view needle, Found found) const;
    };
    struct ComparedForms {
        QList<SuggestionItem> items;
        Texts names;
        Texts codes;
    };
    const ComparedForms& formsOf(const QList<SuggestionItem>& items) const;

    mutable ComparedForms m_forms;
};

// Registered beside the suggestions for the sales-screen controller; it has no operations.
class PosSearchRepository {};
