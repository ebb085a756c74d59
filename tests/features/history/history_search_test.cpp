#include "features/history/history_search.h"
#include "features/history/history_records.h"

#include <gtest/gtest.h>

namespace {
InvoiceLite searchedRecord(const QString& id, const QString& customer, const QStringList& lines = {}) {
    InvoiceLite record;
    record.id = id;
    record.customerName = customer;
    record.itemNames = lines;
    return record;
}
} // namespace

// One pass over all the texts finds what comparing each text on its own finds:
// letters Qt folds apart from lowering, pairs of surrogates, a query running
// from one record into the next or across the field separator, the limit of twelve.
TEST(HistorySearchTest, OnePassFindsWhatEachTextComparedAloneFinds) {
    QList<InvoiceLite> records{
        searchedRecord("a1", QStringLiteral("Straße"), {QStringLiteral("Kabel"), QStringLiteral("شاحن سريع")}),
        searchedRecord("b2", QStringLiteral("ſami 😀"), {QStringLiteral("ſtick")}),
        searchedRecord("c3", QStringLiteral("\u212Aelvin"), {QStringLiteral("𐐀 box")}),
        searchedRecord("d4", QStringLiteral("İzmir"), {QStringLiteral("ΣΟΦΙΑ ς")}),
        searchedRecord("", ""),
        searchedRecord("e5", "ab", {"cd"}),
    };
    for (int i = 0; i < 15; ++i)
        records << searchedRecord(QStringLiteral("k%1").arg(i), QStringLiteral("Client %1").arg(i));
    const QString separator(QChar(0x1F));
    const QStringList queries{"",
                              "  ",
                              "a",
                              " A1 ",
                              "KABEL",
                              QStringLiteral("شاحن"),
                              QStringLiteral("سريعb2"),
                              "a1" + separator + separator + "a1",
                              "ab" + separator + "cd",
                              "cdk0",
                              "sa",
                              "SAMI",
                              "ss",
                              "kelvin",
                              "k",
                              QStringLiteral("İ"),
                              "i",
                              QStringLiteral("σ"),
                              QStringLiteral("ς"),
                              QStringLiteral("😀"),
                              QStringLiteral("𐐨"),
                              QString(QChar(0xD83D)),
                              "client",
                              "client 1",
                              "00000",
                              "zzz"};

    const HistorySearch search(records);
    const QStringList suggestions = HistoryRecords::suggestions(records);
    for (const QString& query : queries) {
        const QString lowered = query.trimmed().toLower();
        QList<qsizetype> matching;
        for (qsizetype i = 0; i < records.size(); ++i)
            if (HistoryRecords::searchText(records.at(i)).contains(lowered)) matching << i;
        QStringList offered;
        for (const QString& text : suggestions)
            if (!lowered.isEmpty() && offered.size() < HistoryRecords::kMaxSuggestions &&
                text.contains(lowered, Qt::CaseInsensitive))
                offered << text;
        EXPECT_EQ(search.matching(query), matching) << query.toStdString();
        EXPECT_EQ(search.offered(query), offered) << query.toStdString();
    }
    // Letters only folding brings together are still found.
    EXPECT_EQ(search.offered("sa"), QStringList{QStringLiteral("ſami 😀")});
    EXPECT_EQ(search.offered("client").size(), HistoryRecords::kMaxSuggestions);
}
