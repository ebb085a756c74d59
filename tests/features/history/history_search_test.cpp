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

// Texts laid out in chunks on several threads and joined read as one run:
// across every seam, with empty texts, with a match running from the last
// text of a chunk into the first of the next, and with more texts than chunks.
TEST(HistorySearchTest, ChunkedRunFindsWhatOneRunFinds) {
    const QStringList texts{"ab", "", "cd", "abc", "", "", "dab", "b", "cab", "", "abcd", "ab", "", "d"};
    const auto text = [&texts](qsizetype at) { return texts.at(at); };
    struct Case {
        QString needle;
        qsizetype limit;
        QList<qsizetype> found;
    };
    const QList<Case> cases{
        {"", 100, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"", 3, {0, 1, 2}},
        {"ab", 100, {0, 3, 6, 8, 10, 11}},
        {"ab", 4, {0, 3, 6, 8}},
        // "ab" + "" + "cd", "b" + "cab", "ab" + "" + "d": only within one text.
        {"bc", 100, {3, 10}},
        {"bcab", 100, {}},
        {"abd", 100, {}},
        {"d", 100, {2, 6, 10, 13}},
        {"abcd", 100, {10}},
        {"x", 100, {}},
    };
    for (qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), texts.size()}) {
        const HistoryTextRun run = HistoryTextRun::built(texts.size(), text, chunk);
        for (const Case& c : cases)
            EXPECT_EQ(run.find(c.needle, c.limit), c.found)
                << "chunk " << chunk << " needle " << c.needle.toStdString();
    }
}

// The search and its suggestions built in chunks match those built on one
// thread: records and suggestions across the seams, texts repeated within and
// across chunks (the first place is kept), names padded with spaces, a number
// equal to an earlier record's id, a record without texts, a match that would
// run from one record into the next at a seam.
TEST(HistorySearchTest, ChunkedSearchMatchesOneThread) {
    QList<InvoiceLite> records;
    for (int i = 0; i < 23; ++i) {
        const QString customer = QStringLiteral("Client %1").arg(i % 7);
        InvoiceLite record = searchedRecord(QStringLiteral("r%1").arg(i), i % 3 == 1 ? "  " + customer + " " : customer,
                                            {QStringLiteral("item %1").arg(i % 5), QStringLiteral("xy")});
        record.invoiceNumber = i == 12 ? QStringLiteral(" r5") : QStringLiteral("N-%1").arg(i % 11);
        record.supplierName = i % 4 == 0 ? QStringLiteral("Supplier %1").arg(i % 3) : QString();
        records << record;
    }
    records[9] = InvoiceLite();
    const QStringList queries{
        "",    "r1",       "R2",  "client 3", "item",     "xy", "xyr", "xy" + QString(QChar(0x1F)) + "r",
        "n-1", "supplier", "zzz", "r5",       "client 1 "};
    const HistorySearch oneThread(records, records.size());
    for (qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(4), qsizetype(10)}) {
        const HistorySearch chunked(records, chunk);
        for (const QString& query : queries) {
            EXPECT_EQ(chunked.matching(query), oneThread.matching(query))
                << "chunk " << chunk << " query " << query.toStdString();
            EXPECT_EQ(chunked.offered(query), oneThread.offered(query))
                << "chunk " << chunk << " query " << query.toStdString();
        }
    }
    // No record's text runs on into the next one's id.
    EXPECT_TRUE(oneThread.matching("xyr").isEmpty());
    EXPECT_EQ(oneThread.offered("client").size(), 7);
    EXPECT_EQ(oneThread.offered("r5"), QStringList{"r5"});
    EXPECT_EQ(oneThread.offered("client 1"), QStringList{"Client 1"});
}
