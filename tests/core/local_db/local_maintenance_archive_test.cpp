#include "local_db/local_maintenance_store.h"
#include "local_db/tavlem_local_database.h"
#include "models/maintenance_archive_search.h"
#include "support/temp_app_dir.h"

namespace {

const QString kArchiveShop = QStringLiteral("shop-a");

// One job row and its delivery invoices, written as the pulls would store them.
struct ArchiveJobRow {
    QString id;
    QString shop = kArchiveShop;
    QString serial;
    QString name;
    QVariant phone;
    QVariant device;
    QString problem;
    int isDeleted = 1;
    QString documentId = {}; // the row id when empty
};

struct ArchiveInvoiceRow {
    QString documentId;
    QString number;
    int day; // of January 2026
    QString type = QStringLiteral("MAINTENANCE");
    int isDeleted = 0;
};

class LocalMaintenanceArchiveTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        const auto own = [](const QString& id) { return id + QStringLiteral("_maintenance_invoice"); };
        // Delivered, newest first: L, G, F, E, D, C, B, A.
        store({.id = "a",
               .serial = "112",
               .name = "Karim Shop",
               .phone = "01001234567",
               .device = "iPhone 13",
               .problem = "Screen"},
              {{own("a"), "M-112", 11}});
        store({.id = "b",
               .serial = "7",
               .name = "هالة محمود",
               .phone = "0111222333",
               .device = "SAMSUNG A15",
               .problem = "شاشة مكسورة"},
              {{own("b"), "INV-12-A", 12}});
        // Found by its number only.
        store({.id = "c",
               .serial = "45",
               .name = "أحمد",
               .phone = "+20 100 555",
               .device = "Redmi Note",
               .problem = "بطارية"},
              {{"other-45", "M-45", 13}});
        // Found by its server document id; a capital letter outside ASCII in the name.
        store({.id = "d",
               .serial = "3012",
               .name = "İpek",
               .phone = "",
               .device = "Nokia",
               .problem = "",
               .documentId = "fb-d"},
              {{own("fb-d"), "N-1", 14}});
        // A serial stored with leading zeros reads as 7; its invoice keeps the stored text.
        store({.id = "e", .serial = "0007", .name = "MONA", .phone = {}, .device = {}, .problem = "Mic"},
              {{"e-inv", "M-0007", 15}});
        // A serial that is not a number reads as 0.
        store({.id = "f", .serial = "abc", .name = "Samir", .phone = "0100", .device = "Oppo", .problem = "شحن"},
              {{own("f"), "Q-7", 16}});
        // Listed once, with its newer invoice.
        store({.id = "g", .serial = "5", .name = "Tarek", .phone = "012", .device = "Vivo", .problem = "سماعة"},
              {{"g-old", "M-5", 17}, {own("g"), "X-99", 18}});
        store({.id = "l", .serial = "13", .name = "لينا", .phone = "0155", .device = "HUAWEI", .problem = "شاشة"},
              {{"l-inv", "M-13", 20, "maintenance"}});
        // Not in the archive: open, of another shop, a deleted invoice, a sale.
        store(
            {.id = "h", .serial = "8", .name = "Karim Open", .phone = "", .device = "", .problem = "", .isDeleted = 0},
            {{own("h"), "M-8", 19}});
        store({.id = "i",
               .shop = "shop-b",
               .serial = "9",
               .name = "Karim Other",
               .phone = "",
               .device = "",
               .problem = ""},
              {{own("i"), "M-9", 19}});
        store({.id = "j", .serial = "10", .name = "Karim Deleted", .phone = "", .device = "", .problem = ""},
              {{own("j"), "M-10", 19, "MAINTENANCE", 1}});
        store({.id = "k", .serial = "11", .name = "Karim Sale", .phone = "", .device = "", .problem = ""},
              {{own("k"), "M-11", 19, "SALE"}});
    }

    static void store(const ArchiveJobRow& job, const QList<ArchiveInvoiceRow>& invoices) {
        TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
        db.execute(QStringLiteral(
                       "INSERT INTO v2_maintenance_jobs (id, shop_id, firebase_doc_id, serial_number, customer_name, "
                       "customer_phone, device_model, problem, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {job.id, job.shop, job.documentId.isEmpty() ? job.id : job.documentId, job.serial, job.name,
                    job.phone, job.device, job.problem, job.isDeleted});
        for (const ArchiveInvoiceRow& invoice : invoices) {
            const QString at = QStringLiteral("2026-01-%1T10:00:00").arg(invoice.day, 2, 10, QLatin1Char('0'));
            db.execute(
                QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, "
                               "is_deleted, happened_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {invoice.documentId, kArchiveShop, invoice.documentId, invoice.type, invoice.number, invoice.isDeleted,
                 at, at, at});
        }
    }

    static QStringList names(const QList<MaintenanceArchiveEntry>& entries) {
        QStringList out;
        for (const MaintenanceArchiveEntry& entry : entries) out << entry.listedJob().customerName;
        return out;
    }
    // The search read `size` entries at a time until a window comes back short.
    static QList<MaintenanceArchiveEntry> windows(const QString& typed, int size = 3) {
        QList<MaintenanceArchiveEntry> all;
        for (;;) {
            const QList<MaintenanceArchiveEntry> window = LocalMaintenanceStore::instance().fetchDeliveredArchiveWindow(
                kArchiveShop, {.query = typed, .offset = int(all.size()), .limit = size});
            all << window;
            if (window.size() < size) return all;
        }
    }
    // The entries of `whole` the search's rule keeps, filtered in memory.
    static QList<MaintenanceArchiveEntry> keptInMemory(const QList<MaintenanceArchiveEntry>& whole,
                                                       const QString& typed) {
        QList<MaintenanceArchiveEntry> kept;
        for (const MaintenanceArchiveEntry& entry : whole)
            if (MaintenanceArchiveSearch::matches(entry.listedJob(), entry.archiveInvoiceNumber(),
                                                  MaintenanceArchiveSearch::query(typed)))
                kept << entry;
        return kept;
    }
};

} // namespace

TEST_F(LocalMaintenanceArchiveTest, WindowsHoldWhatTheSearchKeepsInDeliveryOrder) {
    struct Case {
        const char* typed;
        QStringList names;
    };
    const QStringList everyone{"لينا", "Tarek", "Samir", "MONA", "İpek", "أحمد", "هالة محمود", "Karim Shop"};
    const QList<Case> cases{
        {"", everyone},
        {"   ", everyone},
        {"-", everyone}, // every invoice number
        {"0", everyone},
        {"12", {"Tarek", "İpek", "هالة محمود", "Karim Shop"}}, // phone, serial 3012, invoice number, serial 112
        {"112", {"هالة محمود", "Karim Shop"}},                 // phone 0111222333, serial 112
        {"13", {"لينا", "Karim Shop"}},
        {"7", {"Samir", "MONA", "هالة محمود", "Karim Shop"}},
        {"0007", {"MONA"}}, // the invoice number, not the serial read as 7
        {"3012", {"İpek"}},
        {"KARIM", {"Karim Shop"}},
        {"  karim shop ", {"Karim Shop"}},
        {"karim other", {}},
        {"karim open", {}},
        {"هالة", {"هالة محمود"}},
        {"مد", {"أحمد"}},
        {"شاشة", {"لينا", "هالة محمود"}},
        {"0100", {"Samir", "Karim Shop"}},
        {"+20", {"أحمد"}},
        {"samsung a15", {"هالة محمود"}},
        {"SAM", {"Samir", "هالة محمود"}},
        {"nokia", {"İpek"}},
        {"İPEK", {"İpek"}},
        {"huawei", {"لينا"}},
        {"mic", {"MONA"}},
        {"Screen", {"Karim Shop"}},
        {"M-45", {"أحمد"}},
        {"inv-12", {"هالة محمود"}},
        {"x-99", {"Tarek"}},
        {"m-5", {}}, // an older invoice of a job listed with its newer one
        {"%", {}},
        {"_", {}},
        {"'", {}},
        {"zzz", {}},
    };
    const QList<MaintenanceArchiveEntry> whole = LocalMaintenanceStore::instance().fetchDeliveredArchive(kArchiveShop);
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(names(keptInMemory(whole, typed)), c.names);
        EXPECT_EQ(names(windows(typed)), c.names);
    }
}

// A search that keeps many jobs pages through the deliveries newest first, one
// that keeps few starts from its jobs: both keep what the rule keeps of the
// unfiltered windows, in their order, ties of time included.
TEST_F(LocalMaintenanceArchiveTest, SearchesKeepingManyOrFewJobsPageAlike) {
    TavlemDatabaseExecutor& db = TavlemLocalDatabase::instance().openedDatabase();
    const QString counter =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1099) ");
    db.execute(counter + QStringLiteral("INSERT INTO v2_maintenance_jobs (id, shop_id, firebase_doc_id, serial_number, "
                                        "customer_name, is_deleted) "
                                        "SELECT 'bulk-' || i, ?, 'bulk-' || i, 5000 + i, 'Bulk ' || i, 1 FROM n"),
               {kArchiveShop});
    // Seven delivery times only; every fourth job delivered a second time, later, under a new number.
    db.execute(
        counter + QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, "
                                 "happened_at) "
                                 "SELECT 'bulk-inv-' || i, ?, 'bulk-' || i || '_maintenance_invoice', 'MAINTENANCE', "
                                 "'B-' || i, '2026-02-0' || (1 + i % 7) || 'T10:00:00' FROM n"),
        {kArchiveShop});
    db.execute(
        counter + QStringLiteral("INSERT INTO v2_invoices (id, shop_id, firebase_doc_id, invoice_type, invoice_number, "
                                 "happened_at) "
                                 "SELECT 'bulk-again-' || i, ?, 'again-' || i, 'MAINTENANCE', 'M-' || (5000 + i), "
                                 "'2026-03-0' || (1 + i % 3) || 'T10:00:00' FROM n WHERE i % 4 = 0"),
        {kArchiveShop});
    const QList<const char*> typed{
        "bulk",    // 1,100 jobs by name
        "bulk 10", // 111 jobs by name
        "b-",      // 825 jobs by their number; the 275 delivered again are listed with "M-..."
        "b-12",    // by the number of an invoice that is not the newest for some
        "m-50",    // by the newer numbers
        "5099",    // by serial
        "Karim",   // one of the first jobs
    };
    const QList<MaintenanceArchiveEntry> whole = windows({}, 400);
    ASSERT_EQ(whole.size(), 1108);
    for (const char* text : typed) {
        SCOPED_TRACE(text);
        const QStringList kept = names(keptInMemory(whole, QString::fromUtf8(text)));
        EXPECT_FALSE(kept.isEmpty());
        EXPECT_EQ(names(windows(QString::fromUtf8(text), 40)), kept);
    }
    EXPECT_EQ(keptInMemory(whole, QStringLiteral("bulk")).size(), 1100);
    EXPECT_EQ(keptInMemory(whole, QStringLiteral("b-")).size(), 825);
}

TEST_F(LocalMaintenanceArchiveTest, AWindowCarriesTheJobAndItsNewestInvoice) {
    const QList<MaintenanceArchiveEntry> window = LocalMaintenanceStore::instance().fetchDeliveredArchiveWindow(
        kArchiveShop, {.query = "tarek", .offset = 0, .limit = 20});
    ASSERT_EQ(window.size(), 1);
    const MaintenanceArchiveEntry& tarek = window.first();
    EXPECT_EQ(tarek.archiveInvoiceNumber(), QStringLiteral("X-99"));
    EXPECT_EQ(tarek.archivedAt(), QDateTime::fromString(QStringLiteral("2026-01-18T10:00:00"), Qt::ISODate));
    EXPECT_EQ(tarek.job().documentId, QStringLiteral("g"));
    EXPECT_EQ(tarek.job().serialNumber, 5);
    EXPECT_EQ(tarek.job().deviceModel, QStringLiteral("Vivo"));
    EXPECT_TRUE(LocalMaintenanceStore::instance()
                    .fetchDeliveredArchiveWindow(kArchiveShop, {.query = {}, .offset = 8, .limit = 20})
                    .isEmpty());
}

// Plain ASCII is searched without lowering a copy: every pair of texts and
// queries, capitals and characters that lower to or from ASCII included, must
// answer as lowering the text and looking for the query in it.
TEST(MaintenanceArchiveSearchRule, AsciiTextsAnswerAsTheirLoweredCopies) {
    const QStringList texts{"Samsung A15", "samsung", "M-0007", "", "İpek", "\u212Aelvin", "شاشة Redmi", "ſeal"};
    const QStringList queries{"sam", "SAM", "a15", "m-0", "i", "k", "ſ", "شاشة", "redmi", "ipek", "", "x"};
    for (const QString& text : texts)
        for (const QString& query : queries) {
            SCOPED_TRACE((text + " | " + query).toStdString());
            EXPECT_EQ(MaintenanceArchiveSearch::inLowered(text, query), text.toLower().contains(query));
        }
}
