#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPasswordDigestor>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Requests of one user sent at once, each on a connection of its own, left running:
// reads, or posts of `body` when one is given.
class SlowReads {
public:
    SlowReads(const BackendStandIn& backend, const QByteArray& token, const QString& path, int count,
              const QByteArray& body = {}) {
        for (int i = 0; i < count; ++i) {
            auto manager = std::make_unique<QNetworkAccessManager>();
            QNetworkRequest request(QUrl(backend.baseUrl() + path));
            request.setRawHeader("apikey", backend.anonKey());
            request.setRawHeader("Authorization", "Bearer " + token);
            request.setRawHeader("Content-Type", "application/json");
            m_replies.push_back(body.isEmpty() ? manager->get(request) : manager->post(request, body));
            m_managers.push_back(std::move(manager));
        }
    }
    // The bodies of the finished answers.
    QList<QByteArray> answers() const {
        QList<QByteArray> bodies;
        for (QNetworkReply* reply : m_replies)
            if (reply->isFinished()) bodies << reply->peek(reply->bytesAvailable()).trimmed();
        return bodies;
    }
    ~SlowReads() {
        for (QNetworkReply* reply : m_replies) reply->abort();
    }
    int finished() const {
        return int(std::count_if(m_replies.begin(), m_replies.end(), [](QNetworkReply* r) { return r->isFinished(); }));
    }

private:
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_managers;
    std::vector<QNetworkReply*> m_replies;
};

// The gateway's own account of its workers, from /health.
QJsonObject workerLoad(const ShopUser& user) {
    const BackendResponse health = user.client.get("/health");
    QJsonObject load = health.json().object();
    load.insert("http_status", health.status);
    return load;
}

using GatewayFairnessTest = BackendStandInTest;

TEST_F(GatewayFairnessTest, EightSlowReadsOfOneUserLeaveAnotherUsersSelectServed) {
    ShopUser heavy(backend), other(backend);
    backend.armFault(
        QJsonObject{{"mode", "sleep"}, {"path", "/rest/v1/v2_categories"}, {"sleep_ms", 10000}, {"times", 8}});
    SlowReads slow(backend, heavy.token, "/rest/v1/v2_categories", 8);
    // All eight reached the gateway: a quarter of its eight workers run two of them, the
    // other six wait for their user's turn without holding a worker.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonObject load = workerLoad(other);
            return load.value("busy").toInt() == 2 && load.value("held").toInt() == 6;
        },
        10000))
        << QJsonDocument(workerLoad(other)).toJson().constData();

    const BackendResponse select = other.client.get("/rest/v1/v2_shops?select=id");
    EXPECT_EQ(select.status, 200);
    EXPECT_EQ(select.json().array().size(), 1);
    EXPECT_EQ(slow.finished(), 0);
    EXPECT_EQ(workerLoad(other).value("status").toString(), "ok");
}

// Password checks cost about 2 us a round on the server; these accounts use the most
// rounds it accepts.
constexpr int kMostRounds = 200000;

TEST_F(GatewayFairnessTest, ManyPasswordChecksAtOnceLeaveAnotherUsersSelectServed) {
    const QByteArray salt("sixteen-byte-slt");
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "secret1", salt, kMostRounds, 32);
    // Six users, each a shop with a staff account, each checking its right password
    // three times at once: more than the workers, and each user past its share.
    std::vector<std::unique_ptr<ShopUser>> checkers;
    std::vector<std::unique_ptr<SlowReads>> checks;
    for (int i = 0; i < 6; ++i) {
        const auto& user = checkers.emplace_back(std::make_unique<ShopUser>(backend));
        const BackendResponse created = user->client.post("/rest/v1/v2_shared_device_accounts",
                                                          jsonText({{"id", user->shopId + "-staff"},
                                                                    {"shop_id", user->shopId},
                                                                    {"display_name", "سامي"},
                                                                    {"username", "sam"},
                                                                    {"username_normalized", "sam"},
                                                                    {"password_salt", QString(salt.toBase64())},
                                                                    {"password_hash", QString(key.toBase64())},
                                                                    {"password_iterations", kMostRounds}}));
        ASSERT_EQ(created.status, 201) << created.body.constData();
    }
    for (const auto& user : checkers)
        checks.push_back(std::make_unique<SlowReads>(
            backend, user->token, "/rest/v1/rpc/v2_check_shared_device_password", 3,
            jsonText(
                {{"p_shop_id", user->shopId}, {"p_account_id", user->shopId + "-staff"}, {"p_password", "secret1"}})));
    const auto answered = [&] {
        int done = 0;
        for (const auto& batch : checks) done += batch->finished();
        return done;
    };

    // The derivations run two at once (a quarter of the workers' count) on threads of
    // their own; every worker stays free for the others.
    ShopUser other(backend);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workerLoad(other).value("costly_busy").toInt() == 2; }, 10000))
        << QJsonDocument(workerLoad(other)).toJson().constData();
    const QJsonObject load = workerLoad(other);
    EXPECT_EQ(load.value("busy").toInt(), 0) << QJsonDocument(load).toJson().constData();
    EXPECT_EQ(load.value("status").toString(), "ok");
    const BackendResponse select = other.client.get("/rest/v1/v2_shops?select=id");
    EXPECT_EQ(select.status, 200);
    EXPECT_EQ(select.json().array().size(), 1);
    EXPECT_LT(answered(), 18);

    // Every check is answered in the end, each with the right password accepted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered() == 18; }, 120000));
    for (const auto& batch : checks) EXPECT_EQ(batch->answers(), QList<QByteArray>(3, "true"));
}

// A gateway of two workers, one per user.
class GatewayStarvationTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            backend.start({"--workers", "2"});
        } catch (const std::exception& e) {
            FAIL() << "backend stand-in could not start: " << e.what();
        }
    }
    BackendStandIn backend;
};

TEST_F(GatewayStarvationTest, HealthReportsAPoolWhoseWorkersAreAllTakenWhileRequestsWait) {
    ShopUser first(backend), second(backend), third(backend);
    EXPECT_EQ(workerLoad(third), (QJsonObject{{"http_status", 200},
                                              {"status", "ok"},
                                              {"workers", 2},
                                              {"busy", 0},
                                              {"waiting", 0},
                                              {"held", 0},
                                              {"costly_busy", 0},
                                              {"longest_wait_ms", 0}}));
    backend.armFault(
        QJsonObject{{"mode", "sleep"}, {"path", "/rest/v1/v2_categories"}, {"sleep_ms", 10000}, {"times", 2}});
    SlowReads firstReads(backend, first.token, "/rest/v1/v2_categories", 1);
    SlowReads secondReads(backend, second.token, "/rest/v1/v2_categories", 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workerLoad(third).value("busy").toInt() == 2; }, 10000));
    SlowReads waiting(backend, third.token, "/rest/v1/v2_shops", 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return workerLoad(third).value("http_status").toInt() == 503; }, 10000));
    const QJsonObject starved = workerLoad(third);
    EXPECT_EQ(starved.value("status").toString(), "starved");
    EXPECT_EQ(starved.value("waiting").toInt(), 1);
    EXPECT_GE(starved.value("longest_wait_ms").toInt(), 1000);
    EXPECT_EQ(waiting.finished() + firstReads.finished() + secondReads.finished(), 0);
}

} // namespace
