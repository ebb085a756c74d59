/*
 * Starts two session renewals back to back, without awaiting the first, and checks that the later
 * caller shares the outcome of the earlier one: the new session, the same error, or an error once
 * the client has been reset. An anonymous sign-in before each test gives the session to renew, and
 * a copy of it is the baseline that tells a renewed refresh token from the old one. Faults armed
 * on the token path make a renewal fail or hang.
 */
#include "client_stand_in.h"

#include "support/await_task.h"

#include <QJsonObject>

namespace {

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
    const auto first = startTask(client().auth().refreshSession());
    const auto second = startTask(client().auth().refreshSession());
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    // One renewal only: a second one would send the refresh token the first had
    // already spent, and the server refuses a spent token.
    ASSERT_TRUE(first->value) << first->error.toStdString();
    ASSERT_TRUE(second->value) << second->error.toStdString();
    EXPECT_NE(first->value->refreshToken, signedIn.refreshToken);
    EXPECT_EQ(second->value->accessToken, first->value->accessToken);
    EXPECT_EQ(client().auth().currentSession()->refreshToken, first->value->refreshToken);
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
    // The stalled answer takes 60000 ms, so the client's own limit of 1000 ms ends that call first
    // and produces the error.
    client().setDefaultTimeout(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.armFault(c.fault);
        const auto first = startTask(client().auth().refreshSession());
        const auto second = startTask(client().auth().refreshSession());
        ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
        EXPECT_FALSE(first->value);
        EXPECT_FALSE(first->error.isEmpty());
        // The caller that waited is told the same, not handed the old session as renewed.
        EXPECT_FALSE(second->value);
        EXPECT_EQ(second->error.toStdString(), first->error.toStdString());
        // The session is kept: the server did not refuse its refresh token.
        EXPECT_EQ(client().auth().currentSession()->refreshToken, signedIn.refreshToken);
    }
    // The faults are lifted so that this renewal can succeed. A new refresh token shows that the
    // earlier failures left the kept session renewable.
    backend.clearFaults();
    EXPECT_NE(awaitTask(client().auth().refreshSession()).refreshToken, signedIn.refreshToken);
}

TEST_F(AuthRefreshTest, CallersWaitingOnARenewalAreToldWhenTheClientIsGone) {
    backend.armFault({{"mode", "stall"}, {"path", "/auth/v1/token"}, {"stall_ms", 60000}});
    const auto first = startTask(client().auth().refreshSession());
    const auto second = startTask(client().auth().refreshSession());
    // The event loop gets a turn before the reset, so that the renewal is under way and the second
    // caller is waiting on it.
    processEvents();
    BackendClient::reset();
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    EXPECT_FALSE(second->value);
    EXPECT_FALSE(second->error.isEmpty());
}

} // namespace
