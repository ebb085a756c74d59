#include "client_stand_in.h"
#include "local_db/tavlem_local_database.h"
#include "support/build_paths.h"
#include "support/tcp_relay.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

namespace {

// One till of the shop in its own process (tests/tools/test_device.cpp), with
// its own folder and SQLite file.
class Device {
public:
    Device(const QString& folder, const QString& url, const QByteArray& key) : m_folder(folder) {
        // Connected before the start so that no early line is missed. canReadLine() holds back a
        // line that has arrived only in part until its end comes.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        // Error output goes straight to the test's own, so m_lines holds only what the till writes
        // to standard output, which the matching below relies on.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(buildPath(QStringLiteral("tests/tavlem_test_device")), {folder, url, QString::fromUtf8(key)});
        // Throwing from the constructor skips ~Device, and the destructor of QProcess then ends
        // the child.
        if (!waitUntil([this] { return m_lines.contains("ready"); }, 20000))
            throw std::runtime_error("the device did not start");
    }
    // Gives the till ten seconds to quit by itself before it is killed. The last wait lets a
    // killed process really end; it returns at once when the first one succeeded.
    ~Device() {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(10000)) m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Runs one command and returns when the device has answered it.
    void run(const QString& command, int timeoutMs = 30000) {
        const QString name = command.section(' ', 0, 0);
        // Marks where the answers to this command begin, so that "done sell" from an earlier sale
        // is not taken for the answer to the next one. The answer carries only the command's first
        // word, so commands must run one after another.
        const qsizetype from = m_lines.size();
        m_process.write((command + '\n').toUtf8());
        const auto answered = [&] {
            for (qsizetype i = from; i < m_lines.size(); ++i)
                if (m_lines.at(i) == "done " + name || m_lines.at(i).startsWith("error " + name)) return true;
            return false;
        };
        if (!waitUntil(answered, timeoutMs)) throw std::runtime_error(("no answer to " + command).toStdString());
        for (qsizetype i = from; i < m_lines.size(); ++i)
            if (m_lines.at(i).startsWith("error " + name)) throw std::runtime_error(m_lines.at(i).toStdString());
    }
    // The value after `prefix` on the newest line that has it.
    QString last(const QString& prefix) const {
        // The space after the prefix keeps a longer word with the same beginning from matching.
        // With the newest matching line "product <id> 9", last("product <id>") gives "9"; without
        // any such line the result is empty.
        for (qsizetype i = m_lines.size() - 1; i >= 0; --i)
            if (m_lines.at(i).startsWith(prefix + ' ')) return m_lines.at(i).mid(prefix.size() + 1);
        return {};
    }
    const QStringList& lines() const { return m_lines; }
    // One value of this device's SQLite file.
    QString local(const QString& sql, const QVariantList& args = {}) const {
        // Opened anew on each call, so polling it from waitUntil() reads what the till's process
        // has stored by then. No row and a NULL both come back as an empty text.
        const auto reader =
            TavlemLocalDatabase::openReadOnly(m_folder + QStringLiteral("/support/tavlem/tavlem_offline.sqlite"));
        const DbRow row = reader->selectOne(sql, args);
        return row.isEmpty() ? QString() : row.first().toString();
    }
    // Every row of a query, one line each, for a failure's message.
    QString rows(const QString& sql) const {
        const auto reader =
            TavlemLocalDatabase::openReadOnly(m_folder + QStringLiteral("/support/tavlem/tavlem_offline.sqlite"));
        QStringList lines;
        for (const auto& row : reader->select(sql)) {
            QStringList values;
            for (const QVariant& value : row) values << value.toString();
            lines << values.join(QLatin1Char('|'));
        }
        return lines.join(QLatin1Char('\n'));
    }

private:
    QString m_folder;
    QProcess m_process;
    QStringList m_lines;
};

// Till A reaches the stand-in through a relay the test can cut; till B directly.
class TwoDeviceSyncTest : public ClientStandInTest {
protected:
    void SetUp() override {
        ClientStandInTest::SetUp();
        if (HasFatalFailure()) return;
        relay = std::make_unique<TcpRelay>(QUrl(backend.baseUrl()).port());
        a = std::make_unique<Device>(m_root.path() + "/a", QStringLiteral("http://127.0.0.1:%1").arg(relay->port()),
                                     backend.anonKey());
        b = std::make_unique<Device>(m_root.path() + "/b", backend.baseUrl(), backend.anonKey());
        a->run("login");
        a->run("own-shop");
        shopId = a->last("shop");
        // The order matters: B's user id is known only after its login, the membership needs that
        // id and A's shop id, and use-shop comes last, when B already belongs to the shop.
        b->run("login");
        // B's user may do what its till is asked to (the server checks every change).
        backend.sql("INSERT INTO v2_shop_members (shop_id, user_id, role, is_active) VALUES ($1, $2, 'manager', true)",
                    {shopId, b->last("user")});
        for (Device* device : {a.get(), b.get()}) device->run("use-shop " + shopId);
    }
    void TearDown() override {
        // The tills quit first, while the relay and the server still run. Resetting is harmless
        // when SetUp stopped early, as the pointers are then null.
        a.reset();
        b.reset();
        relay.reset();
        ClientStandInTest::TearDown();
    }
    // A server product of 15 at 120, and both tills following the shop until they show it.
    QString startWithProduct() {
        const QString p = QUuid::createUuid().toString(QUuid::WithoutBraces);
        backend.sql(
            "INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, price_buy, "
            "price_sell) VALUES ($1, $2, $1, 'P', 'goods', 15, 60, 120)",
            {p, shopId});
        a->run("sync-start");
        b->run("sync-start");
        // Waiting for both tills gives each test a common start: 15 pieces at 120 on the server,
        // on A and on B.
        if (!waitUntil([&] { return a->last("product " + p) == "15" && b->last("product " + p) == "15"; }, 30000))
            throw std::runtime_error("the tills did not pull the product");
        return p;
    }
    QString serverValue(const QString& sql, const QVariantList& params = {}) const {
        const auto rows = backend.sql(sql, params);
        return rows.isEmpty() ? QString() : rows.first().first().toString();
    }
    static QString drawer(const Device& device) {
        // Incoming amounts count as plus, outgoing as minus, and an empty drawer gives 0 instead
        // of NULL. Sales paid with 480 and 60 make 540.
        return device.local(
            "SELECT CAST(COALESCE(SUM(CASE WHEN upper(type) = 'IN' THEN amount ELSE -amount END), 0) AS INTEGER) "
            "FROM v2_treasuries WHERE upper(type) IN ('IN', 'OUT') AND is_deleted = 0");
    }

    std::unique_ptr<TcpRelay> relay;
    std::unique_ptr<Device> a;
    std::unique_ptr<Device> b;
    QString shopId;
};

// A sells 4 and then 2 of 15 pieces while cut off, so 9 must remain everywhere. The first sale is
// paid in full with 4 × 120 = 480. The second costs 240 with 60 paid, which leaves the customer a
// debt of 180.
TEST_F(TwoDeviceSyncTest, SalesMadeOfflineReachTheOtherTillWithoutEverRaisingTheSellersStock) {
    const QString p = startWithProduct();

    relay->cut();
    a->run("offline");
    a->run("sell " + p + " 4 480");
    a->run("sell " + p + " 2 60 سعيد");
    ASSERT_TRUE(waitUntil([&] { return a->last("product " + p) == "9"; }));
    // Taken once A shows 9, so the check at the end covers only the lines printed after both
    // sales.
    const qsizetype afterSales = a->lines().size();
    // Changes the product on the server while it still counts 15 there. A later receives that
    // newer row with the old count and must take the price without putting its stock back to 15.
    b->run("price " + p + " 150");
    ASSERT_TRUE(
        waitUntil([&] { return serverValue("SELECT price_sell FROM v2_products WHERE id = $1", {p}) == "150"; }));
    EXPECT_EQ(b->local("SELECT count FROM v2_products WHERE id = ?", {p}), "15");

    relay->restore();
    a->run("online");
    // Where both tills and the server stand, in one line.
    const auto state = [&] {
        // A value not there yet is an empty text, so the joined line cannot equal the expected one
        // too early. The casts drop decimals, which would make equal numbers differ as text.
        return QStringList{
            serverValue("SELECT count FROM v2_products WHERE id = $1", {p}),
            a->local(
                "SELECT CAST(count AS INTEGER) || '/' || CAST(price_sell AS INTEGER) FROM v2_products WHERE id = ?",
                {p}),
            b->local(
                "SELECT CAST(count AS INTEGER) || '/' || CAST(price_sell AS INTEGER) FROM v2_products WHERE id = ?",
                {p}),
            b->local("SELECT count(*) FROM v2_invoice_items i JOIN v2_invoices v ON v.id = i.invoice_id "
                     "WHERE v.is_deleted = 0"),
            drawer(*a),
            drawer(*b),
            b->local(
                "SELECT CAST(SUM(amount) AS INTEGER) FROM v2_transactions WHERE person_name = ? AND is_deleted = 0",
                {QStringLiteral("سعيد")})}
            .join(' ');
    };
    // Server count, A and B as count/price, B's invoice lines, both drawers, B's debt of the customer.
    const QString converged = "9 9/150 9/150 2 540 540 180";
    EXPECT_TRUE(waitUntil([&] { return state() == converged; }, 60000))
        << state().toStdString() << "\nA's queue:\n"
        << a->rows(
                "SELECT action, status, retry_count, next_retry_at, last_error FROM local_outbox_operations "
                "ORDER BY created_at")
               .toStdString()
        << "\nB's drawer:\n"
        << b->rows("SELECT type, amount, is_deleted, updated_at FROM v2_treasuries").toStdString()
        << "\nA's last lines:\n"
        << a->lines().mid(std::max<qsizetype>(0, a->lines().size() - 15)).join('\n').toStdString();
    EXPECT_EQ(b->local("SELECT count(*) FROM v2_invoices WHERE is_deleted = 0"), "2");

    // Every state A's goods list went through after the sales.
    for (qsizetype i = afterSales; i < a->lines().size(); ++i)
        if (a->lines().at(i).startsWith("product " + p + ' ')) {
            // Field 2 of "product <id> <count>" is the count. A single line with 15 would show
            // that the server's old stock had replaced A's own for a moment, even if it was
            // corrected later.
            EXPECT_LE(a->lines().at(i).section(' ', 2).toDouble(), 9) << a->lines().at(i).toStdString();
        }
}

TEST_F(TwoDeviceSyncTest, ATillWhoseRealtimeFeedWasDownCatchesUpWhenItSubscribesAgain) {
    const QString p = startWithProduct();
    // B must be idle first, so the state awaited next comes from the dropped sockets and not from
    // the first pull.
    ASSERT_TRUE(waitUntil([&] { return b->last("progress") == "none"; }, 30000));

    // Every realtime socket drops and new ones are turned away for a while.
    backend.dropRealtimeSockets(3000);
    // Makes sure that B's feed is down before A changes anything; otherwise the changes could
    // reach B as ordinary live events and the catching up would not be tested.
    ASSERT_TRUE(
        waitUntil([&] { return b->last("progress") == "blocked realtime Server sync is currently unavailable"; }));
    a->run("price " + p + " 175");
    a->run("customer منى");
    // The server holds the new customer before B is examined. A changed product and a new customer
    // are used so that catching up is tested for an update and for an insert in another table.
    ASSERT_TRUE(waitUntil([&] {
        return serverValue("SELECT count(*) FROM v2_customers WHERE shop_id = $1 AND name = $2",
                           {shopId, QStringLiteral("منى")}) == "1";
    }));
    // No further server change: B's own resubscription brings both.
    EXPECT_TRUE(waitUntil(
        [&] {
            return b->local("SELECT CAST(price_sell AS INTEGER) FROM v2_products WHERE id = ?", {p}) == "175" &&
                   b->local("SELECT count(*) FROM v2_customers WHERE name = ? AND is_deleted = 0",
                            {QStringLiteral("منى")}) == "1";
        },
        30000));
}

} // namespace
