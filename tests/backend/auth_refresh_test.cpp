#include "client_stand_in.h"
#include "errors/tavlem_error.h"

#include "support/await_task.h"

#include <QJsonObject>

#include <memory>

namespace {

// What one caller of refreshSession came to.
struct Outcome {
    bool done = false;
    std::optional<AuthSession> session;
    QString error;
};

// Runs one renewal and keeps its outcome; the caller waits on `done`, so a
// renewal that never ends shows as a caller still waiting.
std::shared_ptr<Outcome> startRefresh(BackendAuth& auth) {
    auto outcome = std::make_shared<Outcome>();
    [](QCoro::Task<AuthSession> task, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
        try {
            out->session = co_await std::move(task);
        } catch (const std::exception& e) {
            out->error = errorText(e);
        }
        out->done = true;
    }(auth.refreshSession(), outcome);
    return outcome;
}

class AuthRefreshTest : public ClientStandInTest {
protected:
    void SetUp() override {
        ClientStandInTest::SetUp();
        awaitTask(client().auth().signInAnonymously());
        signedIn = *client().auth().currentSession();
    }

    AuthSession signedIn;
};

TEST_F(AuthRefreshTest, CallersThatComeDuringARenewalShareItsSession) {
    const auto first = startRefresh(client().auth());
    const auto second = startRefresh(client().auth());
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    // One renewal only: a second one would send the refresh token the first had
    // already spent, and the server refuses a spent token.
    ASSERT_TRUE(first->session) << first->error.toStdString();
    ASSERT_TRUE(second->session) << second->error.toStdString();
    EXPECT_NE(first->session->refreshToken, signedIn.refreshToken);
    EXPECT_EQ(second->session->accessToken, first->session->accessToken);
    EXPECT_EQ(client().auth().currentSession()->refreshToken, first->session->refreshToken);
}

TEST_F(AuthRefreshTest, ARenewalThatFailsOrHangsFailsEveryCallerWithItsError) {
    struct Case {
        const char* name;
        QJsonObject fault;
    };
    const QList<Case> cases = {
        {"a server failure", {{"mode", "status_500"}, {"path", "/auth/v1/token"}}},
        {"an answer that never comes", {{"mode", "stall"}, {"path", "/auth/v1/token"}, {"stall_ms", 60000}}},
    };
    client().setDefaultTimeout(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.armFault(c.fault);
        const auto first = startRefresh(client().auth());
        const auto second = startRefresh(client().auth());
        ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
        EXPECT_FALSE(first->session);
        EXPECT_FALSE(first->error.isEmpty());
        // The caller that waited is told the same, not handed the old session as renewed.
        EXPECT_FALSE(second->session);
        EXPECT_EQ(second->error.toStdString(), first->error.toStdString());
        // The session is kept: the server did not refuse its refresh token.
        EXPECT_EQ(client().auth().currentSession()->refreshToken, signedIn.refreshToken);
    }
    backend.clearFaults();
    EXPECT_NE(awaitTask(client().auth().refreshSession()).refreshToken, signedIn.refreshToken);
}

TEST_F(AuthRefreshTest, CallersWaitingOnARenewalAreToldWhenTheClientIsGone) {
    backend.armFault({{"mode", "stall"}, {"path", "/auth/v1/token"}, {"stall_ms", 60000}});
    const auto first = startRefresh(client().auth());
    const auto second = startRefresh(client().auth());
    processEvents();
    BackendClient::reset();
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    EXPECT_FALSE(second->session);
    EXPECT_FALSE(second->error.isEmpty());
}

} // namespace
