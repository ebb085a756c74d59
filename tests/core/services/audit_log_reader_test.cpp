/*
 * Records one sale through AuditLogService and reads it back through an AuditLogReaderService that
 * was given no backend, so the results come from the local rows. The actor resolver has to be set
 * before recording, because it supplies the user the entry is written for.
 */
#include "local_db/tavlem_local_database.h"
#include "services/audit_log_reader_service.h"
#include "services/audit_log_service.h"
#include "support/temp_app_dir.h"

namespace {

class AuditLogReaderTest : public TempAppDirTest {
protected:
    static inline const QString kShop = QStringLiteral("shop-1");

    void SetUp() override {
        TempAppDirTest::SetUp();
        AuditLogService::instance().setActorResolver([](QString) -> QCoro::Task<AuditActor> {
            co_return AuditActor{QStringLiteral("user-1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        });
    }
    void recordSale() {
        QCoro::waitFor(AuditLogService::instance().record(
            QStringLiteral("create_sale_invoice"), QStringLiteral("dev-1"), QStringLiteral("v2_invoices"),
            QStringLiteral("inv-1"), QStringLiteral("op-sale"), kShop, QStringLiteral("S-1")));
    }
    AuditLogReaderService reader;
};
} // namespace

TEST_F(AuditLogReaderTest, ReadingWithoutABackendListsTheLocalRows) {
    recordSale();
    const QList<AuditLogEntry> activity = QCoro::waitFor(reader.fetchActivity(kShop));
    ASSERT_EQ(activity.size(), 1);
    EXPECT_EQ(activity.first().summary, QStringLiteral("S-1"));
    // The blank string in the first list neither hides the row nor causes an error; the entity and
    // shop still find it.
    EXPECT_EQ(QCoro::waitFor(reader.fetchEntityHistory({QStringLiteral(" ")}, QStringLiteral("v2_invoices"),
                                                       QStringLiteral("inv-1"), kShop))
                  .size(),
              1);
    // A blank entity id gives an empty history, not the history of all entities.
    EXPECT_TRUE(QCoro::waitFor(reader.fetchEntityHistory({}, QStringLiteral("v2_invoices"), QStringLiteral(" "), kShop))
                    .isEmpty());
}
