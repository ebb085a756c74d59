#include "backend_test_client.h"
#include "support/backend_stand_in.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Requests of one user sent at once, each on a connection of its own, left running.
class SlowReads {
public:
    SlowReads(const BackendStandIn& backend, const QByteArray& token, const QString& path, int count) {
        for (int i = 0; i < count; ++i) {
            auto manager = std::make_unique<QNetworkAccessManager>();
            QNetworkRequest request(QUrl(backend.baseUrl() + path));
            request.setRawHeader("apikey", backend.anonKey());
            request.setRawHeader("Authorization", "Bearer " + token);
            m_replies.push_back(manager->get(request));
            m_managers.push_back(std::move(manager));
        }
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
