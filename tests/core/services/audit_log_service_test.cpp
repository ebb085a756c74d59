/*
 * Checks that recording an audit entry stores a local audit row together with an outbox operation
 * that uploads it, and that neither stays without the other. Failures are provoked with a trigger
 * that refuses outbox inserts and with an actor resolver that throws; in both cases the caller
 * must not notice. A further test records inside a running transaction, where the surrounding
 * write has to survive. The last one turns raw rows into entries and checks the texts shown for
 * them.
 */
#include "services/audit_log_service.h"
#include "errors/tavlem_error.h"
#include "local_db/local_audit_log_store.h"
#include "local_db/tavlem_local_database.h"
#include "services/audit_log_entry.h"
#include "support/temp_app_dir.h"

#include <QJsonDocument>

namespace {

class AuditLogServiceTest : public TempAppDirTest {
protected:
    static inline const QString kShop = QStringLiteral("shop-1");

    void SetUp() override {
        TempAppDirTest::SetUp();
        // The resolver is set on a shared instance, so each test starts by putting this actor
        // back. The field left unset is the e-mail, which the stored row then lacks.
        AuditLogService::instance().setActorResolver([](QString) -> QCoro::Task<AuditActor> {
            co_return AuditActor{QStringLiteral("user-1"), QStringLiteral("member-1"), QStringLiteral("سارة"),
                                 std::nullopt, QStringLiteral("employee")};
        });
    }
    // The time is fixed and in UTC so that the stored text can be compared exactly.
    void recordSale() {
        QCoro::waitFor(AuditLogService::instance().record(
            QStringLiteral("create_sale_invoice"), QStringLiteral("dev-1"), QStringLiteral("v2_invoices"),
            QStringLiteral("inv-1"), QStringLiteral("op-sale"), kShop, QStringLiteral("S-1"),
            QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)));
    }
    DbRows outboxRows() {
        return TavlemLocalDatabase::instance().openedDatabase().select(
            QStringLiteral("SELECT * FROM local_outbox_operations"));
    }
};
} // namespace

TEST_F(AuditLogServiceTest, RecordWritesTheAuditRowAndQueuesItsUpload) {
    recordSale();
    const DbRows audits = LocalAuditLogStore::instance().fetchRows(kShop);
    ASSERT_EQ(audits.size(), 1);
    const DbRow& audit = audits.first();
    EXPECT_EQ(audit.value(QStringLiteral("action")).toString(), QStringLiteral("create_sale_invoice"));
    EXPECT_EQ(audit.value(QStringLiteral("entity_id")).toString(), QStringLiteral("inv-1"));
    EXPECT_EQ(audit.value(QStringLiteral("summary")).toString(), QStringLiteral("S-1"));
    EXPECT_EQ(audit.value(QStringLiteral("actor_user_id")).toString(), QStringLiteral("user-1"));
    // The one user id from the resolver fills both the actor and the auth column.
    EXPECT_EQ(audit.value(QStringLiteral("auth_user_id")).toString(), QStringLiteral("user-1"));
    EXPECT_EQ(audit.value(QStringLiteral("actor_name")).toString(), QStringLiteral("سارة"));
    EXPECT_FALSE(audit.value(QStringLiteral("actor_email")).isValid());
    EXPECT_EQ(audit.value(QStringLiteral("operation_id")).toString(), QStringLiteral("op-sale"));
    // Times are stored as UTC text with milliseconds, even when these are zero.
    EXPECT_EQ(audit.value(QStringLiteral("happened_at")).toString(), QStringLiteral("2024-05-01T12:00:00.000Z"));

    const DbRows queued = outboxRows();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].value(QStringLiteral("action")).toString(), QStringLiteral("upsert_audit_log"));
    EXPECT_EQ(queued[0].value(QStringLiteral("entity")).toString(), QStringLiteral("v2_audit_logs"));
    // The upload is an operation of its own with its own id. The id of the sale it describes stays
    // in the audit row.
    EXPECT_NE(queued[0].value(QStringLiteral("operation_id")).toString(), QStringLiteral("op-sale"));
    const QVariantMap payload =
        QJsonDocument::fromJson(queued[0].value(QStringLiteral("payload")).toString().toUtf8()).toVariant().toMap();
    // The outbox payload refers to the audit row by the same id, both as docId and inside the
    // audit map.
    EXPECT_EQ(payload.value(QStringLiteral("docId")), audit.value(QStringLiteral("id")));
    const QVariantMap uploaded = payload.value(QStringLiteral("audit")).toMap();
    EXPECT_EQ(uploaded.value(QStringLiteral("id")), audit.value(QStringLiteral("id")));
    EXPECT_EQ(uploaded.value(QStringLiteral("actor_role")).toString(), QStringLiteral("employee"));
    EXPECT_EQ(uploaded.value(QStringLiteral("happened_at")).toString(), QStringLiteral("2024-05-01T12:00:00.000Z"));
}

TEST_F(AuditLogServiceTest, AFailedRecordLeavesNeitherRowAndIsSwallowed) {
    // The trigger makes the second of the two inserts fail, so an audit row still present
    // afterwards would mean they were not undone together.
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    // The audit insert succeeds, then queuing its upload fails.
    db.execute(
        QStringLiteral("CREATE TRIGGER refuse_outbox BEFORE INSERT ON local_outbox_operations "
                       "BEGIN SELECT RAISE(ABORT, 'outbox refused'); END"));
    EXPECT_NO_THROW(recordSale());
    EXPECT_TRUE(LocalAuditLogStore::instance().fetchRows(kShop).isEmpty());

    // Without the trigger, the failure below can come from the resolver alone.
    db.execute(QStringLiteral("DROP TRIGGER refuse_outbox"));
    AuditLogService::instance().setActorResolver([](QString) -> QCoro::Task<AuditActor> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // error then travels in the task and appears when it is awaited, not when the resolver is
        // called.
        throw StateError(QStringLiteral("no session"));
        co_return AuditActor{};
    });
    EXPECT_NO_THROW(recordSale());
    EXPECT_TRUE(LocalAuditLogStore::instance().fetchRows(kShop).isEmpty());
    EXPECT_TRUE(outboxRows().isEmpty());
}

// Inside the write it records, a failed audit takes back only its own rows.
TEST_F(AuditLogServiceTest, AFailedRecordInsideAWriteLeavesTheWrite) {
    // ABORT in SQLite undoes just the failing statement and keeps the transaction open. The audit
    // row inserted before it therefore has to be taken back separately, without rolling back the
    // category.
    auto& db = TavlemLocalDatabase::instance().openedDatabase();
    db.execute(
        QStringLiteral("CREATE TRIGGER refuse_outbox BEFORE INSERT ON local_outbox_operations "
                       "BEGIN SELECT RAISE(ABORT, 'outbox refused'); END"));
    db.transaction([&] {
        db.execute(QStringLiteral("INSERT INTO v2_categories (id, shop_id, name) VALUES ('c1', ?, 'n')"), {kShop});
        // The actor is passed in directly, so no resolver has to be awaited while the transaction
        // is open.
        AuditLogService::instance().recordInTransaction(
            AuditActor{QStringLiteral("user-1")}, QStringLiteral("upsert_category"), QStringLiteral("dev-1"),
            QStringLiteral("v2_categories"), QStringLiteral("c1"), QStringLiteral("op-1"), kShop);
    });
    // The category is committed although its audit entry failed.
    EXPECT_EQ(db.select(QStringLiteral("SELECT 1 FROM v2_categories")).size(), 1);
    EXPECT_TRUE(LocalAuditLogStore::instance().fetchRows(kShop).isEmpty());
    EXPECT_TRUE(outboxRows().isEmpty());
}

TEST_F(AuditLogServiceTest, EntriesShowLabelsRolesAndActors) {
    struct Case {
        QVariantMap row;
        QString action;
        QString role;
        QString actor;
        bool dated;
    };
    // The first row has a known action, a role in mixed case and a name to trim. The second has no
    // label, so underscores become spaces; the actor falls back to the e-mail and the time to
    // created_at. In the third, a blank name and no e-mail give the unknown actor, and a missing
    // role gives the general word for user. Its unreadable happened_at leaves the entry undated:
    // created_at is used when happened_at is absent, not when it is invalid.
    const QList<Case> cases = {
        {{{"action", "charge_wallet"},
          {"actor_role", "Manager"},
          {"actor_name", " منى "},
          {"happened_at", "2024-05-01T10:00:00Z"}},
         QStringLiteral("شحن محفظة"),
         QStringLiteral("مدير"),
         QStringLiteral("منى"),
         true},
        {{{"action", "create_purchase_return"},
          {"actor_role", "employee"},
          {"actor_email", "a@b.c"},
          {"created_at", "2024-05-01T10:00:00"}},
         QStringLiteral("create purchase return"),
         QStringLiteral("موظف"),
         QStringLiteral("a@b.c"),
         true},
        {{{"action", "x"}, {"actor_name", "  "}, {"happened_at", "not a time"}, {"created_at", "2024-05-01"}},
         QStringLiteral("x"),
         QStringLiteral("مستخدم"),
         QStringLiteral("غير معروف"),
         false},
    };
    for (const Case& c : cases) {
        const AuditLogEntry entry = AuditLogEntry::fromRow(c.row);
        EXPECT_EQ(entry.actionLabel(), c.action);
        EXPECT_EQ(entry.roleLabel(), c.role);
        EXPECT_EQ(entry.displayActor(), c.actor);
        EXPECT_EQ(entry.happenedAt.has_value(), c.dated);
    }
}
