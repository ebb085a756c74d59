/*
 * Feeds hand-made rows to MovementLedgerBuilder::build and checks the ledger that comes out: which
 * legs exist, in what order, with what running balances, and which operation each one joins. A
 * test starts from inputsAtNow, adds journal rows and maps that play the rows of local tables, and
 * then looks legs and operations up by key. Leg keys begin with journal: or local:, so a key tells
 * which kind of row an amount came from. Some tests go one layer further and check what is made
 * from the ledger: an account's statement over a period, the wording and totals of cash movements,
 * and table entries.
 */
#include "ledger/movement_ledger_builder.h"
#include "ledger/ledger_cash_details.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Handed to the builder as the current time, so results do not depend on the day the tests run.
// The rows' own times lie earlier in the same month.
const QDateTime kBuilderNow(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime);

// The day is one of March 2026, so isoAt(3, 10) gives 2026-03-03T10:00:00. The text carries no
// offset, which is why the times compared with it are local too.
QString isoAt(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::LocalTime).toString(Qt::ISODate);
}

// Each row gets an operation of its own, op-j and its id, so a test that wants several legs in one
// operation has to overwrite operation_id. The account label is just the key; a readable label in
// a result, such as the customer's name in the moved debt test, must have come from elsewhere.
QVariantMap journalRow(int id, const QString& table, const QString& sourceId, const QString& accountKey,
                       const QString& kind, double delta, const QString& at, QVariantMap after = {}) {
    // The map is taken by value, so the caller's copy is not changed and can be used for another
    // row.
    after.insert(QStringLiteral("id"), sourceId);
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("source_table"), table},
        {QStringLiteral("source_id"), sourceId},
        {QStringLiteral("account_key"), accountKey},
        {QStringLiteral("account_label"), accountKey},
        {QStringLiteral("account_kind"), kind},
        {QStringLiteral("unit"), QStringLiteral("ج.م")},
        {QStringLiteral("delta"), delta},
        {QStringLiteral("after_row"), QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(after)).toJson())},
        {QStringLiteral("action"), QStringLiteral("insert")},
        {QStringLiteral("happened_at"), at},
        {QStringLiteral("operation_id"), QStringLiteral("op-j") + QString::number(id)}};
}

// Tests use the null result both ways: asserted against before a leg is read, and expected where a
// row must add nothing.
const LedgerLeg* legOf(const MovementLedger& ledger, const QString& key) {
    for (const LedgerLeg* leg : ledger.legs)
        if (leg->key == key) return leg;
    return nullptr;
}

// The first operation whose key starts with `key` (an operation made for a
// correction ends its key with the correction's own id).
const LedgerOperation* operationStartingWith(const MovementLedger& ledger, const QString& key) {
    // A prefix can match more than is meant: op:op-1 would also find op:op-10. Where that matters,
    // the full key has to be compared afterwards.
    for (const LedgerOperation* op : ledger.operations)
        if (op->key.startsWith(key)) return op;
    return nullptr;
}

// The order is the operation's own, so comparing the lists checks the sequence of the legs as well
// as which ones are there.
QStringList legKeysOf(const LedgerOperation& op) {
    QStringList keys;
    for (const LedgerLeg* leg : op.legs) keys.append(leg->key);
    return keys;
}

MovementLedgerBuilder::Inputs inputsAtNow() {
    MovementLedgerBuilder::Inputs in;
    in.now = kBuilderNow;
    // Balances that no journal row covers are dated from this moment unless their row was created
    // later, so moving it moves the checkpoints.
    in.journalStartedAt = QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::LocalTime);
    return in;
}

} // namespace

TEST(MovementLedgerBuilderTest, BalanceRowsWithoutJournalAreCarriedAtTheJournalStartDeletedOnesAreNot) {
    auto in = inputsAtNow();
    // The balance of m1 is zero and must still give a leg: a known zero is not the same as no
    // balance. It was created at the very moment the journal starts. The deleted m2 holds 40, so a
    // leg made from it by mistake would be seen.
    in.machines = {{{"id", "m1"}, {"name", "فوري"}, {"balance", 0}, {"created_at", isoAt(1, 0)}},
                   {{"id", "m2"}, {"name", "قديمة"}, {"balance", 40}, {"is_deleted", 1}}};
    // This balance is text while those of the machines are numbers; both must be read as amounts.
    in.wallets = {{{"id", "w1"}, {"name", "فودافون"}, {"current_balance", "250.5"}, {"created_at", isoAt(5, 9)}}};
    const MovementLedger ledger = MovementLedgerBuilder::build(in);

    const LedgerLeg* machine = legOf(ledger, QStringLiteral("local:v2_machines:m1"));
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->description, QStringLiteral("رصيد مرحّل محلي • فوري"));
    EXPECT_TRUE(machine->checkpoint);
    EXPECT_DOUBLE_EQ(machine->delta, 0);
    EXPECT_EQ(machine->time, in.journalStartedAt);
    EXPECT_EQ(legOf(ledger, QStringLiteral("local:v2_machines:m2")), nullptr);
    const LedgerLeg* wallet = legOf(ledger, QStringLiteral("local:v2_wallets:w1"));
    ASSERT_NE(wallet, nullptr);
    EXPECT_DOUBLE_EQ(wallet->delta, 250.5);
    EXPECT_EQ(wallet->time.toString(Qt::ISODate), isoAt(5, 9)); // created after the journal started
    EXPECT_EQ(wallet->operation->kind, QStringLiteral("رصيد مرحّل"));
}

TEST(MovementLedgerBuilderTest, JournalLegsAtOneTimeKeepTheirIdOrderAndRunningBalances) {
    auto in = inputsAtNow();
    // Row 10 arrives before row 9 with the same time, so the id alone can put 9 first. The ids
    // must be compared as numbers, since as text "10" comes before "9".
    in.journalRows = {journalRow(10, "v2_treasuries", "t10", "drawer", "drawer", -30, isoAt(3, 10)),
                      journalRow(9, "v2_treasuries", "t9", "drawer", "drawer", 100, isoAt(3, 10))};
    // These are the same two movements as local rows: IN 100 matches +100 and OUT 30 matches -30.
    // With no difference left, neither may add a leg.
    in.treasuries = {{{"id", "t9"}, {"type", "IN"}, {"amount", 100}, {"operation_id", "op-j9"}},
                     {{"id", "t10"}, {"type", "OUT"}, {"amount", 30}, {"operation_id", "op-j10"}}};
    const MovementLedger ledger = MovementLedgerBuilder::build(in);
    ASSERT_EQ(ledger.legs.size(), 2); // journal-covered, settled rows add nothing
    EXPECT_EQ(ledger.legs[0]->key, QStringLiteral("journal:9"));
    EXPECT_EQ(ledger.legs[1]->key, QStringLiteral("journal:10"));
    // This is the check that tells the two orders apart. If row 10 came first, the second leg
    // would still end at 70 but would start from -30.
    EXPECT_DOUBLE_EQ(ledger.legs[1]->balanceBefore, 100);
    EXPECT_DOUBLE_EQ(ledger.legs[1]->balanceAfter, 70);
    // Operations newest first, equal times by key descending.
    EXPECT_EQ(ledger.operations[0]->key, QStringLiteral("op:op-j9"));
}

// A journal id read twice gives one leg, from its first row in id order; ids
// that only share a number stay apart.
TEST(MovementLedgerBuilderTest, RepeatedJournalIdsGiveOneLegFromTheirFirstRow) {
    struct Case {
        const char* name;
        QVariantList ids;                       // one row each, its delta its place (1, 2, ...)
        QList<std::pair<QString, double>> legs; // key and delta, in ledger order
    };
    // In the first case the ids 7, 3, 7 get the deltas 1, 2, 3. In id order 3 leads with delta 2,
    // then comes the first 7 with delta 1, and the second 7 with delta 3 is dropped. A padded " 7"
    // counts as the same id as 7, but 5.0 and 5 make different keys and both stay. In the last
    // case the number comes before the text.
    const QList<Case> cases{
        {"numbers", {7, 3, 7}, {{"journal:3", 2}, {"journal:7", 1}}},
        {"a number and its padded text", {QStringLiteral(" 7"), 7}, {{"journal:7", 1}}},
        {"an integer and a real of one value", {5.0, 5}, {{"journal:5", 2}, {"journal:5.0", 1}}},
        {"texts",
         {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")},
         {{"journal:a", 2}, {"journal:b", 1}}},
        {"texts among numbers", {QStringLiteral("x"), 2, QStringLiteral("x"), 2}, {{"journal:2", 2}, {"journal:x", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = inputsAtNow();
        for (qsizetype i = 0; i < c.ids.size(); ++i) {
            // The 0 is replaced below, because journalRow takes an int and the cases also need
            // texts and reals. The operation id was already made from it, so all rows of a case
            // share op-j0.
            QVariantMap row = journalRow(0, "v2_treasuries", QStringLiteral("t%1").arg(i), "drawer", "drawer",
                                         double(i + 1), isoAt(3, 10));
            row.insert(QStringLiteral("id"), c.ids[i]);
            in.journalRows.append(row);
        }
        const MovementLedger ledger = MovementLedgerBuilder::build(in);
        // Must stop the test on a mismatch, since the loop below indexes both lists up to the
        // expected count.
        ASSERT_EQ(ledger.legs.size(), c.legs.size());
        for (qsizetype i = 0; i < c.legs.size(); ++i) {
            EXPECT_EQ(ledger.legs[i]->key, c.legs[i].first);
            EXPECT_DOUBLE_EQ(ledger.legs[i]->delta, c.legs[i].second);
        }
    }
}

// Legs of two operations arrive interleaved and out of id order. Each
// operation takes its title from its first leg in id order; later legs fill a
// person and an actor still missing, and a debt leg turns liquidity into debts.
TEST(MovementLedgerBuilderTest, InterleavedLegsMakeEachOperationInIdOrder) {
    struct Leg {
        int id;
        const char* operation;
        bool debt; // else a drawer leg
        const char* description;
        const char* person;
        const char* actor;
    };
    struct Operation {
        const char* key;
        const char* title;
        const char* kind;
        const char* person;
        const char* actor;
        QStringList legs;
    };
    struct Case {
        const char* name;
        QList<Leg> legs; // in arrival order
        QList<Operation> operations;
    };
    // The kind depends on whether an operation has a debt leg at all, not on where it stands. In
    // the second case A starts with one and the drawer leg after it does not turn the kind back,
    // while B has drawer legs alone and stays liquidity.
    const char* debts = "ديون وسداد";
    const char* liquidity = "سيولة";
    // In the first case leg 2 leads A and gives the title قبض نقدي; it names nobody, so سعيد and
    // منى come from leg 5. For B, leg 3 leads with the title مصروف and keeps its person خالد
    // against the ليلى of leg 7, which fills in just the missing actor علي. In the second case leg
    // 9 arrives first, but leg 4 names A and its person, and leg 9 adds the actor سامر.
    const QList<Case> cases{
        {"drawer legs first",
         {{7, "B", true, "دين", "ليلى", "علي"},
          {2, "A", false, "قبض نقدي", "", ""},
          {5, "A", true, "سداد", "سعيد", "منى"},
          {3, "B", false, "مصروف", "خالد", ""}},
         {{"op:A", "قبض نقدي", debts, "سعيد", "منى", {"journal:2", "journal:5"}},
          {"op:B", "مصروف", debts, "خالد", "علي", {"journal:3", "journal:7"}}}},
        {"a debt leg first, then only drawer legs",
         {{9, "A", false, "قبض نقدي", "هدى", "سامر"},
          {4, "A", true, "سداد", "سعيد", ""},
          {6, "B", false, "مصروف", "", ""},
          {8, "B", false, "إيداع", "", "منى"}},
         {{"op:A", "سداد", debts, "سعيد", "سامر", {"journal:4", "journal:9"}},
          {"op:B", "مصروف", liquidity, "", "منى", {"journal:6", "journal:8"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = inputsAtNow();
        for (const Leg& leg : c.legs) {
            // An empty text stands for a missing name and must be open to filling by a later leg.
            QVariantMap after{{"person_name", leg.person}, {"actor_name", leg.actor}};
            // Both kinds of leg have the same time and amount, which leaves the id as the one
            // thing to order them by.
            QVariantMap row = leg.debt ? journalRow(leg.id, "v2_transactions", QStringLiteral("d%1").arg(leg.id),
                                                    "person:c1", "person", 10, isoAt(3, 10), after)
                                       : journalRow(leg.id, "v2_treasuries", QStringLiteral("t%1").arg(leg.id),
                                                    "drawer", "drawer", 10, isoAt(3, 10), after);
            row.insert(QStringLiteral("operation_id"), leg.operation);
            row.insert(QStringLiteral("description"), leg.description);
            in.journalRows.append(row);
        }
        const MovementLedger ledger = MovementLedgerBuilder::build(in);
        ASSERT_EQ(ledger.operations.size(), c.operations.size());
        for (const Operation& expected : c.operations) {
            const LedgerOperation* op = operationStartingWith(ledger, QString::fromUtf8(expected.key));
            ASSERT_NE(op, nullptr) << expected.key;
            // The lookup matched just the start of the key, so the whole key is compared here.
            EXPECT_EQ(op->key, QString::fromUtf8(expected.key));
            EXPECT_EQ(op->title, QString::fromUtf8(expected.title)) << expected.key;
            EXPECT_EQ(op->kind, QString::fromUtf8(expected.kind)) << expected.key;
            EXPECT_EQ(op->person, QString::fromUtf8(expected.person)) << expected.key;
            EXPECT_EQ(op->actor, QString::fromUtf8(expected.actor)) << expected.key;
            EXPECT_EQ(legKeysOf(*op), expected.legs) << expected.key;
        }
    }
}

TEST(MovementLedgerBuilderTest, PendingRowsAddOnlyTheirDifferenceToTheJournal) {
    auto in = inputsAtNow();
    in.journalRows = {journalRow(1, "v2_treasuries", "t1", "drawer", "drawer", 100, isoAt(3, 10))};
    // Legs made from local rows of this operation must be marked pending, and so must the
    // operation that holds them.
    in.pendingOperationIds = {QStringLiteral("op-local")};
    // The journal already holds 100 for t1, so its new amount of 130 may add no more than 30. The
    // journal has no row for t2, so its 250 counts in full.
    in.treasuries = {{{"id", "t1"},
                      {"type", "IN"},
                      {"amount", 130},
                      {"operation_id", "op-local"},
                      {"movement_event_at", isoAt(4, 8)}},
                     {{"id", "t2"},
                      {"type", "IN"},
                      {"amount", 250},
                      {"operation_id", "op-local"},
                      {"movement_event_at", isoAt(4, 9)}}};
    const MovementLedger ledger = MovementLedgerBuilder::build(in);
    const LedgerLeg* changed = legOf(ledger, QStringLiteral("local:v2_treasuries:t1"));
    ASSERT_NE(changed, nullptr);
    EXPECT_DOUBLE_EQ(changed->delta, 30);
    EXPECT_EQ(changed->description, QStringLiteral("حركة محلية مؤقتة • درج الكاشير"));
    EXPECT_TRUE(changed->pending);
    const LedgerLeg* added = legOf(ledger, QStringLiteral("local:v2_treasuries:t2"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->description, QStringLiteral("حركة محلية مؤقتة • درج الكاشير"));
    EXPECT_TRUE(added->operation->pending);
    // The journal's 100, the difference of 30 and the new 250 make 380. Adding t1 in full would
    // give 480.
    EXPECT_DOUBLE_EQ(ledger.legs.last()->balanceAfter, 380);
}

TEST(MovementLedgerBuilderTest, DebtMovedToAnotherCustomerWhilePendingMovesItsJournalBalance) {
    auto in = inputsAtNow();
    QVariantMap old{{"customer_id", "c-old"}, {"person_name", "سامي"}, {"debt_type", "عليه"}};
    // The journal has the 80 on the old customer's account. The local row below has the same
    // amount, so comparing amounts alone would find nothing to do; the change of account has to be
    // noticed too.
    in.journalRows = {journalRow(5, "v2_transactions", "d1", "person:c-old", "person", 80, isoAt(2, 10), old)};
    in.pendingOperationIds = {QStringLiteral("op-edit")};
    in.transactions = {{{"id", "d1"},
                        {"customer_id", "c-new"},
                        {"person_name", "هاني"},
                        {"debt_type", "عليه"},
                        {"amount", 80},
                        {"operation_id", "op-edit"},
                        {"movement_event_at", isoAt(4, 9)}}};
    const MovementLedger ledger = MovementLedgerBuilder::build(in);
    // The leg on the new account carries the whole 80, not a difference of zero, because the
    // journal has nothing for this debt on that account.
    const LedgerLeg* onNew = legOf(ledger, QStringLiteral("local:v2_transactions:d1"));
    ASSERT_NE(onNew, nullptr);
    EXPECT_EQ(onNew->account.key, QStringLiteral("person:c-new"));
    EXPECT_DOUBLE_EQ(onNew->delta, 80);
    // One local row makes two legs here, so the one that empties the old account adds that account
    // to its key to stay distinct.
    const LedgerLeg* offOld = legOf(ledger, QStringLiteral("local:v2_transactions:d1:person:c-old"));
    ASSERT_NE(offOld, nullptr);
    EXPECT_EQ(offOld->description, QStringLiteral("نقل حساب محلي مؤقت"));
    // The label is the old customer's name from the journal's after_row, not the name in the local
    // row.
    EXPECT_EQ(offOld->account.label, QStringLiteral("سامي"));
    EXPECT_DOUBLE_EQ(offOld->delta, -80);
    EXPECT_DOUBLE_EQ(offOld->balanceAfter, 0);
}

TEST(MovementLedgerBuilderTest, InvoicesKeepTheirCreationOperationAndDeletedOnesAreMarked) {
    auto in = inputsAtNow();
    // The first row records the creation of inv1 under op-create, while the invoice row below now
    // carries op-later; the creation must win. The second row is an update, not a creation, so
    // inv2 is expected under a key made from its own id even though both rows name op-own2.
    in.auditRows = {{{"id", "a1"},
                     {"entity", "v2_invoices"},
                     {"entity_id", "inv1"},
                     {"action", "create_sale_invoice"},
                     {"operation_id", "op-create"},
                     {"actor_name", "منى"},
                     {"happened_at", isoAt(3, 9)}},
                    {{"id", "a2"},
                     {"entity", "v2_invoices"},
                     {"entity_id", "inv2"},
                     {"action", "update_invoice"},
                     {"operation_id", "op-own2"},
                     {"happened_at", isoAt(3, 9)}}};
    in.invoices = {{{"id", "inv1"},
                    {"invoice_type", "SALE"},
                    {"invoice_number", "S-7"},
                    {"operation_id", "op-later"},
                    {"happened_at", isoAt(3, 9)}},
                   {{"id", "inv2"},
                    {"invoice_type", "SALE"},
                    {"invoice_number", "S-8"},
                    {"operation_id", "op-own2"},
                    {"happened_at", isoAt(3, 9)},
                    {"is_deleted", true}}};
    const MovementLedger ledger = MovementLedgerBuilder::build(in);
    // The rows all have the same time, so looking operations up by key keeps the test free of how
    // such ties are ordered.
    QHash<QString, const LedgerOperation*> byKey;
    for (const LedgerOperation* op : ledger.operations) byKey.insert(op->key, op);
    ASSERT_TRUE(byKey.contains(QStringLiteral("op:op-create")));
    EXPECT_EQ(byKey[QStringLiteral("op:op-create")]->title, QStringLiteral("بيع #S-7"));
    // The name can come just from the audit row, since the invoice itself has no actor.
    EXPECT_EQ(byKey[QStringLiteral("op:op-create")]->actor, QStringLiteral("منى"));
    ASSERT_TRUE(byKey.contains(QStringLiteral("invoice:inv2")));
    EXPECT_TRUE(byKey[QStringLiteral("invoice:inv2")]->title.endsWith(QStringLiteral(" • محذوفة")));
}

TEST(LedgerStatementTest, OpeningBeforeTheFirstCheckpointIsUnknownAndTheEndBelongsToTheNextPeriod) {
    auto in = inputsAtNow();
    // Later than the wallet's creation on 1 March, so its 300 is carried from the 5th and nothing
    // is known about the days before.
    in.journalStartedAt = QDateTime(QDate(2026, 3, 5), QTime(0, 0), Qt::LocalTime);
    in.wallets = {{{"id", "w1"}, {"name", "فودافون"}, {"current_balance", 300}, {"created_at", isoAt(1, 0)}}};
    // Lies exactly at midnight on 6 March, on another account, so that a period can be made to end
    // or start right on it.
    in.journalRows = {journalRow(1, "v2_wallets", "x1", "wallet:w9", "wallet", 50, isoAt(6, 0))};
    const MovementLedger ledger = MovementLedgerBuilder::build(in);
    const LedgerAccount wallet{QStringLiteral("wallet:w1"), QStringLiteral("فودافون"), QStringLiteral("wallet"),
                               QStringLiteral("ج.م")};

    // Opens on the 1st, before the checkpoint of the 5th, and ends on the 8th, after it. The
    // opening is therefore unknown, while the closing is known to be 300, all of it carried.
    const StatisticsRange before{QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 8), QTime(0, 0))};
    const LedgerStatement early = ledger.statement(wallet, before);
    EXPECT_FALSE(early.openingKnown);
    EXPECT_TRUE(early.closingKnown);
    EXPECT_DOUBLE_EQ(early.carried, 300);
    EXPECT_DOUBLE_EQ(early.closing, 300);

    // The label is left empty although the leg has one, and the leg is still found below, so
    // labels take no part in matching an account.
    const LedgerAccount other{QStringLiteral("wallet:w9"), QString(), QStringLiteral("wallet"), QStringLiteral("ج.م")};
    // Ends on the very moment of the leg, which must then be left out. The next period starts on
    // that moment and must include it, so two adjoining periods count the leg once between them.
    const StatisticsRange endsAtLeg{QDateTime(QDate(2026, 3, 5), QTime(0, 0)),
                                    QDateTime(QDate(2026, 3, 6), QTime(0, 0))};
    EXPECT_TRUE(ledger.statement(other, endsAtLeg).legs.isEmpty());
    // The empty end leaves the period open.
    const StatisticsRange startsAtLeg{QDateTime(QDate(2026, 3, 6), QTime(0, 0)), {}};
    EXPECT_EQ(ledger.statement(other, startsAtLeg).legs.size(), 1);
    const LedgerStatement all = ledger.statement(wallet, StatisticsRange{});
    // The 0 comes together with openingKnown being false, so a reader of a statement has to look
    // at the flag before using the number.
    EXPECT_DOUBLE_EQ(all.opening, 0);
    EXPECT_FALSE(all.openingKnown);
}

TEST(LedgerCashDetailsTest, PaymentOfACustomerWithoutInvoiceTellsThePartyBalance) {
    auto in = inputsAtNow();
    QVariantMap debt{{"customer_id", "c1"}, {"person_name", "سامي"}, {"debt_type", "عليه"}};
    QVariantMap pay{{"customer_id", "c1"}, {"person_name", "سامي"}, {"debt_type", "له"}};
    in.journalRows = {journalRow(1, "v2_transactions", "d1", "person:c1", "person", 150, isoAt(2, 10), debt),
                      journalRow(2, "v2_treasuries", "t1", "drawer", "drawer", 100, isoAt(4, 10)),
                      journalRow(3, "v2_transactions", "d2", "person:c1", "person", -100, isoAt(4, 10), pay)};
    // The row would otherwise belong to op-j3. Sharing op-j2 puts the receipt and the debt leg
    // into one operation, which is how the drawer leg can tell who paid and what that party's
    // balance was.
    in.journalRows[2][QStringLiteral("operation_id")] = QStringLiteral("op-j2");
    const MovementLedger ledger = MovementLedgerBuilder::build(in);
    const LedgerLeg* drawer = legOf(ledger, QStringLiteral("journal:2"));
    ASSERT_NE(drawer, nullptr);
    // The balances of 150 before and 50 after are those of the customer's account around leg 3.
    // The drawer's own balance goes from 0 to 100 and must not be shown in their place.
    EXPECT_EQ(LedgerCashDetails(*drawer).narrative(),
              QStringLiteral("قبض 100.00 ج.م • سداد عميل • من سامي • رصيد حساب الطرف: قبل 150.00 وبعد 50.00"));
    // The debt leg sets the kind even though the drawer leg comes first in the operation.
    EXPECT_EQ(drawer->operation->kind, QStringLiteral("ديون وسداد"));
}

TEST(LedgerCashDetailsTest, DrawerUpdatesAreAdjustmentsOutsideReceiptsAndPayments) {
    auto in = inputsAtNow();
    auto update = journalRow(1, "v2_treasuries", "t1", "drawer", "drawer", -40, isoAt(4, 10));
    // The action alone makes the difference here: the same row as an insert would be an ordinary
    // drawer leg of -40.
    update[QStringLiteral("action")] = QStringLiteral("update");
    in.journalRows = {journalRow(2, "v2_treasuries", "t2", "drawer", "drawer", 90, isoAt(4, 11)), update};
    const MovementLedger ledger = MovementLedgerBuilder::build(in);
    const LedgerLeg* adjusted = legOf(ledger, QStringLiteral("journal:1"));
    ASSERT_NE(adjusted, nullptr);
    const LedgerCashDetails details(*adjusted);
    EXPECT_EQ(details.category(), QStringLiteral("تعديل نقدية"));
    // The amount is given without its sign, as the wording already says that the balance went
    // down.
    EXPECT_TRUE(details.narrative().startsWith(QStringLiteral("تخفيض رصيد 40.00 ج.م")));
    const LedgerAccount drawer{QStringLiteral("drawer"), QStringLiteral("درج الكاشير"), QStringLiteral("drawer"),
                               QStringLiteral("ج.م")};
    // The empty range takes in both legs. The -40 keeps its sign among the adjustments and must
    // not appear as a payment of 40, so payments stay at zero while the 90 counts as a receipt.
    const LedgerCashTotals totals(ledger.statement(drawer, StatisticsRange{}));
    EXPECT_DOUBLE_EQ(totals.adjustments, -40);
    EXPECT_DOUBLE_EQ(totals.receipts, 90);
    EXPECT_DOUBLE_EQ(totals.payments, 0);
}

TEST(LedgerTableEntryTest, OperationsWithoutLegsAreListedOnlyForAllAccounts) {
    auto in = inputsAtNow();
    // A stock movement gives an operation in the ledger but no leg, so its table entry has a null
    // leg.
    in.stockMovements = {{{"id", "sm1"}, {"product_name_snapshot", "شاي"}, {"happened_at", isoAt(4, 10)}}};
    in.journalRows = {journalRow(4, "v2_treasuries", "t1", "drawer", "drawer", 20, isoAt(4, 11))};
    const MovementLedger ledger = MovementLedgerBuilder::build(in);
    // The drawer row is from 11:00 and the stock movement from 10:00, which is why the entry with
    // a leg comes first.
    const auto all = LedgerTableEntry::forPeriod(ledger.operations, StatisticsRange{});
    ASSERT_EQ(all.size(), 2);
    EXPECT_NE(all[0].leg, nullptr); // newest first
    EXPECT_EQ(all[1].leg, nullptr);
    EXPECT_EQ(all[1].reference(), QString()) << "an internal id is no reference the owner knows";
    // Asking for one account leaves out the stock movement, since without a leg it belongs to no
    // account.
    EXPECT_EQ(LedgerTableEntry::forPeriod(ledger.operations, StatisticsRange{}, QStringLiteral("drawer")).size(), 1);
}

// A correction's operation depends on the operations made by the legs before it,
// even when those legs arrive right before it.
TEST(MovementLedgerBuilderTest, CorrectionsJoinTheOperationsTheLegsBeforeThemMade) {
    struct Leg {
        int id;
        bool correction; // a debt update, else a drawer receipt
    };
    struct Case {
        const char* name;
        QList<Leg> legs;                               // in id order, all of operation "X"
        QList<QPair<QString, QStringList>> operations; // key (its start for a correction's own) and legs
    };
    // What came before decides. Once receipt 1 has made op:X, correction 2 gets a key of its own.
    // When correction 1 comes first it makes op:X itself, and whatever follows, a second
    // correction or a receipt, joins it.
    const QList<Case> cases{
        {"a correction after a receipt gets its own operation",
         {{1, false}, {2, true}},
         {{"op:X", {"journal:1"}}, {"correction:X:", {"journal:2"}}}},
        {"corrections alone make one settlement", {{1, true}, {2, true}}, {{"op:X", {"journal:1", "journal:2"}}}},
        {"a receipt after a correction joins its settlement",
         {{1, true}, {2, false}},
         {{"op:X", {"journal:1", "journal:2"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = inputsAtNow();
        for (const Leg& leg : c.legs) {
            // The receipt is dated an hour before the correction in each case, even where its id
            // is the higher one. The last case still expects journal:1 before journal:2, so ids
            // and not times decide which leg comes before.
            QVariantMap row = leg.correction
                                  ? journalRow(leg.id, "v2_transactions", "d1", "person:c1", "person", -5, isoAt(3, 10))
                                  : journalRow(leg.id, "v2_treasuries", "t1", "drawer", "drawer", 20, isoAt(3, 9));
            if (leg.correction) row.insert(QStringLiteral("action"), QStringLiteral("update"));
            row.insert(QStringLiteral("operation_id"), QStringLiteral("X"));
            in.journalRows.append(row);
        }
        const MovementLedger ledger = MovementLedgerBuilder::build(in);
        // Compared first because the lookups below would not notice an operation too many.
        ASSERT_EQ(ledger.operations.size(), c.operations.size());
        for (const auto& [key, legs] : c.operations) {
            const LedgerOperation* op = operationStartingWith(ledger, key);
            ASSERT_NE(op, nullptr) << key.toStdString();
            EXPECT_EQ(legKeysOf(*op), legs) << key.toStdString();
        }
    }
}

// An edit recorded without an operation joins the first correction near it,
// in id order, among corrections of many rows that have no operation either.
TEST(MovementLedgerBuilderTest, AnEditWithoutOperationJoinsTheFirstCorrectionNearIt) {
    constexpr int kCorrections = 32;
    auto in = inputsAtNow();
    // Added from 32 down to 1, so the first row in id order is the last to arrive; going by
    // arrival would pick d32.
    for (int id = kCorrections; id >= 1; --id) {
        QVariantMap row =
            journalRow(id, "v2_transactions", QStringLiteral("d%1").arg(id), "person:c1", "person", -5, isoAt(3, 10));
        row.insert(QStringLiteral("action"), QStringLiteral("update"));
        // With no operation id the corrections have to be told apart by their own rows, which is
        // why the key expected below holds the source id d1.
        row.remove(QStringLiteral("operation_id"));
        in.journalRows.append(row);
    }
    // Dated one minute after the corrections, with neither an entity id nor an operation id. It
    // cannot say which row it changed, so it has to be placed by its time.
    in.auditRows = {{{"id", "a1"},
                     {"entity", "v2_transactions"},
                     {"action", "update_transaction"},
                     {"happened_at", isoAt(3, 10, 1)}}};
    const MovementLedger ledger = MovementLedgerBuilder::build(in);
    // Collects the operations that received an audit row. Exactly one is expected: the edit must
    // not be lost, nor attached to several of the corrections.
    QStringList edited;
    for (const LedgerOperation* op : ledger.operations)
        if (!op->auditRows.isEmpty()) edited.append(op->key);
    ASSERT_EQ(edited.size(), 1);
    // The colon after d1 is needed, as without it the keys of d10 to d19 would match too.
    EXPECT_TRUE(edited.first().startsWith(QStringLiteral("correction:d1:"))) << edited.first().toStdString();
}

// Tens of thousands of rows are handed out in blocks: what each operation,
// balance and repeated local row shows must still follow the rows' order.
TEST(MovementLedgerBuilderTest, ManyRowsKeepTheirOrderInOperationsBalancesAndRepeatedLocalRows) {
    constexpr int kJournalRows = 30000;
    constexpr int kOperations = 1000;
    constexpr int kDrawerRows = 20000;
    auto in = inputsAtNow();
    // Arriving newest first, all at one time: the ids alone order them.
    for (int id = kJournalRows; id >= 1; --id) {
        QVariantMap row =
            journalRow(id, "v2_transactions", QStringLiteral("d%1").arg(id), "person:c1", "person", 1, isoAt(3, 10));
        // The remainder puts neighbouring ids into different operations, so the legs of each one
        // lie 1000 rows apart. Each operation gets 30 legs, and op-0 holds the ids 1000, 2000 and
        // so on up to 30000.
        row.insert(QStringLiteral("operation_id"), QStringLiteral("op-%1").arg(id % kOperations));
        // Each description is different, so an operation's title shows which leg it was taken
        // from.
        row.insert(QStringLiteral("description"), QStringLiteral("leg %1").arg(id));
        in.journalRows.append(row);
    }
    // Drawer rows the journal does not hold; the last one repeats the first one's id.
    for (int t = 0; t < kDrawerRows; ++t)
        in.treasuries.append({{"id", QStringLiteral("t%1").arg(t == kDrawerRows - 1 ? 0 : t)},
                              {"type", "IN"},
                              {"amount", t == kDrawerRows - 1 ? 999 : 5},
                              {"title", "بيع نقدي"},
                              {"happened_at", isoAt(4, 9)}});

    const MovementLedger ledger = MovementLedgerBuilder::build(in);

    // The repeated t0 adds no leg, which leaves 30000 + 20000 - 1 = 49999.
    ASSERT_EQ(ledger.legs.size(), kJournalRows + kDrawerRows - 1);
    // Takes the first two operations, one in the middle and the last instead of all 1000.
    for (int k : {0, 1, kOperations / 2, kOperations - 1}) {
        SCOPED_TRACE(k);
        const auto op =
            std::find_if(ledger.operations.cbegin(), ledger.operations.cend(),
                         [k](const LedgerOperation* o) { return o->key == QStringLiteral("op:op-%1").arg(k); });
        ASSERT_NE(op, ledger.operations.cend());
        // No row has the id 0, so the first leg of op-0 is row 1000. For the others the first leg
        // has the operation's own number.
        const int first = k == 0 ? kOperations : k;
        EXPECT_EQ((*op)->title, QStringLiteral("leg %1").arg(first));
        QStringList expected;
        // For op-1 this gives 1, 1001, 2001 and so on up to 29001, in that order.
        for (int id = first; id <= kJournalRows; id += kOperations)
            expected.append(QStringLiteral("journal:%1").arg(id));
        EXPECT_EQ(legKeysOf(**op), expected);
    }
    // Each journal leg adds 1 to the same account, so the balance after leg n must be n. A leg
    // that is lost, doubled or out of place before it shows up as another number.
    for (int id : {1, 8193, kJournalRows}) {
        const LedgerLeg* leg = legOf(ledger, QStringLiteral("journal:%1").arg(id));
        ASSERT_NE(leg, nullptr) << id;
        EXPECT_EQ(leg->balanceAfter, id);
    }
    const LedgerLeg* repeated = legOf(ledger, QStringLiteral("local:v2_treasuries:t0"));
    ASSERT_NE(repeated, nullptr);
    // The first row's amount must win over the 999 of the last row, which has the same id.
    EXPECT_EQ(repeated->delta, 5);
}

// The device and the server give a warehouse's stock row ids of their own: the
// journal's legs of the server's row cover the device's row of the same
// warehouse and product, which adds no carried balance on top of them.
TEST(MovementLedgerBuilderTest, AWarehouseStockRowIsCoveredByTheJournalLegsOfItsWarehouseAndProduct) {
    auto in = inputsAtNow();
    const QString account = QStringLiteral("warehouse:w1:p1");
    // Both legs name server-1 while the local row is device-1, so the ids can never match. The
    // link is the account key, which is made of the warehouse and the product. The legs leave 2 -
    // 1 = 1, the quantity the local row has.
    in.journalRows = {journalRow(1, "v2_warehouse_product_stocks", "server-1", account, "warehouse", 2, isoAt(3, 10)),
                      journalRow(2, "v2_warehouse_product_stocks", "server-1", account, "warehouse", -1, isoAt(3, 11))};
    // The second row shares the warehouse but holds another product, so a match on the warehouse
    // alone would wrongly treat it as covered.
    in.warehouseStocks = {{{"id", "device-1"}, {"warehouse_id", "w1"}, {"product_id", "p1"}, {"quantity", 1}},
                          {{"id", "device-2"}, {"warehouse_id", "w1"}, {"product_id", "p2"}, {"quantity", 4}}};
    const MovementLedger ledger = MovementLedgerBuilder::build(in);

    EXPECT_EQ(legOf(ledger, QStringLiteral("local:v2_warehouse_product_stocks:device-1")), nullptr);
    const LedgerLeg* last = legOf(ledger, QStringLiteral("journal:2"));
    ASSERT_NE(last, nullptr);
    // If the local quantity of 1 were carried in as well, this balance would be 2.
    EXPECT_DOUBLE_EQ(last->balanceAfter, 1);
    // Stock the journal does not know yet is carried in whole.
    const LedgerLeg* carried = legOf(ledger, QStringLiteral("local:v2_warehouse_product_stocks:device-2"));
    ASSERT_NE(carried, nullptr);
    EXPECT_TRUE(carried->checkpoint);
    EXPECT_DOUBLE_EQ(carried->delta, 4);
}
