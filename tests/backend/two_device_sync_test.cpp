#include "local_db/tavlem_local_database.h"
#include "support/backend_stand_in.h"
#include "support/tcp_relay.h"
#include "support/temp_app_dir.h"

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
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TAVLEM_BINARY_DIR "/tests/tavlem_test_device"),
                        {folder, url, QString::fromUtf8(key)});
        if (!waitUntil([this] { return m_lines.contains("ready"); }, 20000))
            throw std::runtime_error("the device did not start");
    }
    ~Device() {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(10000)) m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Runs one command and returns when the device has answered it.
    void run(const QString& command, int timeoutMs = 30000) {
        const QString name = command.section(' ', 0, 0);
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
        for (qsizetype i = m_lines.size() - 1; i >= 0; --i)
            if (m_lines.at(i).startsWith(prefix + ' ')) return m_lines.at(i).mid(prefix.size() + 1);
        return {};
    }
    const QStringList& lines() const { return m_lines; }
    // One value of this device's SQLite file.
    QString local(const QString& sql, const QVariantList& args = {}) const {
        const auto reader =
            TavlemLocalDatabase::openReadOnly(m_folder + QStringLiteral("/support/tavlem/tavlem_offline.sqlite"));
        const DbRow row = reader->selectOne(sql, args);
        return row.isEmpty() ? QString() : row.first().toString();
    }

private:
    QString m_folder;
    QProcess m_process;
    QStringList m_lines;
};

class TwoDeviceSyncTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        try {
            backend.start();
        } catch (const std::exception& e) {
            FAIL() << "backend stand-in could not start: " << e.what();
        }
        relay = std::make_unique<TcpRelay>(QUrl(backend.baseUrl()).port());
        a = std::make_unique<Device>(m_root.path() + "/a", QStringLiteral("http://127.0.0.1:%1").arg(relay->port()),
                                     backend.anonKey());
        b = std::make_unique<Device>(m_root.path() + "/b", backend.baseUrl(), backend.anonKey());
        a->run("login");
        a->run("own-shop");
        shopId = a->last("shop");
        b->run("login");
        backend.sql("INSERT INTO v2_shop_members (shop_id, user_id, role, is_active) VALUES ($1, $2, 'cashier', true)",
                    {shopId, b->last("user")});
        for (Device* device : {a.get(), b.get()}) device->run("use-shop " + shopId);
    }
    void TearDown() override {
        a.reset();
        b.reset();
        relay.reset();
        backend.stop();
        TempAppDirTest::TearDown();
    }
    QString serverValue(const QString& sql, const QVariantList& params = {}) const {
        const auto rows = backend.sql(sql, params);
        return rows.isEmpty() ? QString() : rows.first().first().toString();
    }
    static QString drawer(const Device& device) {
        return device.local("SELECT COALESCE(SUM(CASE WHEN upper(type) = 'IN' THEN amount ELSE -amount END), 0) "
                            "FROM v2_treasuries WHERE upper(type) IN ('IN', 'OUT') AND is_deleted = 0");
    }

    BackendStandIn backend;
    std::unique_ptr<TcpRelay> relay;
    std::unique_ptr<Device> a;
    std::unique_ptr<Device> b;
    QString shopId;
};

TEST_F(TwoDeviceSyncTest, SalesMadeOfflineReachTheOtherTillWithoutEverRaisingTheSellersStock) {
    const QString p = QUuid::createUuid().toString(QUuid::WithoutBraces);
    backend.sql("INSERT INTO v2_products (id, shop_id, firebase_doc_id, name, category_name, count, price_buy, price_sell) "
                "VALUES ($1, $2, $1, 'P', 'goods', 15, 60, 120)", {p, shopId});
    a->run("sync-start");
    b->run("sync-start");
    ASSERT_TRUE(waitUntil([&] { return a->last("product " + p) == "15" && b->last("product " + p) == "15"; }, 30000));

    relay->cut();
    a->run("offline");
    a->run("sell " + p + " 4 480");
    a->run("sell " + p + " 2 60 سعيد");
    const qsizetype afterSales = a->lines().size();
    EXPECT_EQ(a->last("product " + p), "9");
    b->run("price " + p + " 150");
    ASSERT_TRUE(waitUntil([&] { return serverValue("SELECT price_sell FROM v2_products WHERE id = $1", {p}) == "150"; }));
    EXPECT_EQ(b->local("SELECT count FROM v2_products WHERE id = ?", {p}), "15");

    relay->restore();
    a->run("online");
    ASSERT_TRUE(waitUntil([&] {
        return serverValue("SELECT count FROM v2_products WHERE id = $1", {p}) == "9" &&
               a->local("SELECT count || '/' || price_sell FROM v2_products WHERE id = ?", {p}) == "9/150" &&
               b->local("SELECT count FROM v2_products WHERE id = ?", {p}) == "9" &&
               b->local("SELECT count(*) FROM v2_invoice_items i JOIN v2_invoices v ON v.id = i.invoice_id "
                        "WHERE v.is_deleted = 0") == "2" &&
               drawer(*b) == drawer(*a) &&
               b->local("SELECT SUM(amount) FROM v2_transactions WHERE person_name = ? AND is_deleted = 0",
                        {QStringLiteral("سعيد")}) == "180";
    }, 60000)) << "server " << serverValue("SELECT count FROM v2_products WHERE id = $1", {p}).toStdString()
               << " a " << a->local("SELECT count || '/' || price_sell FROM v2_products WHERE id = ?", {p}).toStdString()
               << " b " << b->local("SELECT count FROM v2_products WHERE id = ?", {p}).toStdString()
               << " drawers " << drawer(*a).toStdString() << "/" << drawer(*b).toStdString();
    EXPECT_EQ(b->local("SELECT count(*) FROM v2_invoices WHERE is_deleted = 0"), "2");
    EXPECT_EQ(drawer(*a), "540");

    // Every state A's goods list went through after the sales.
    for (qsizetype i = afterSales; i < a->lines().size(); ++i)
        if (a->lines().at(i).startsWith("product " + p + ' '))
            EXPECT_LE(a->lines().at(i).section(' ', 2).toDouble(), 9) << a->lines().at(i).toStdString();
}

} // namespace
