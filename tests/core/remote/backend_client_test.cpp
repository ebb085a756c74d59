#include "remote/backend_client.h"
#include "errors/tavlem_error.h"
#include "support/await_task.h"
#include "support/silent_backend.h"
#include "support/temp_app_dir.h"

#include <QCoroTask>

#include <memory>

namespace {

using ClientCall = QCoro::Task<void> (*)(BackendClient&);

class BackendClientTest : public TempAppDirTest {};

// A call waiting on a server that never answers ends with an error once its
// client is destroyed, instead of waiting forever with its request. Destroyed
// at once, the client goes before its request has left: nothing may start that
// request later on the gone manager (a sanitizer run shows it).
TEST_F(BackendClientTest, CallsInFlightEndWithAnErrorWhenTheirClientIsDestroyed) {
    const struct {
        const char* name;
        ClientCall call;
    } cases[] = {
        {"procedure",
         [](BackendClient& client) -> QCoro::Task<void> {
             QCoro::Task<QVariant> answer = client.rpc(QStringLiteral("v2_print_command"));
             co_await std::move(answer);
         }},
        {"table read",
         [](BackendClient& client) -> QCoro::Task<void> {
             const TableQuery products = client.from(QStringLiteral("v2_products"));
             QCoro::Task<QList<QVariantMap>> rows = products.rows();
             co_await std::move(rows);
         }},
        {"anonymous sign-in",
         [](BackendClient& client) -> QCoro::Task<void> {
             QCoro::Task<AuthResponse> signIn = client.auth().signInAnonymously();
             co_await std::move(signIn);
         }},
    };
    for (const auto& c : cases)
        for (const bool reachedServer : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(reachedServer ? "destroyed while the server holds the request" : "destroyed at once");
            SilentBackend server;
            auto client = std::make_unique<BackendClient>(
                BackendConfig{.url = server.url(), .publishableKey = QStringLiteral("test-key")});
            const auto outcome = startTask(c.call(*client));
            if (reachedServer) {
                ASSERT_TRUE(waitUntil([&] { return server.connections() > 0; }));
                processEvents();
            }
            EXPECT_FALSE(outcome->done) << outcome->error.toStdString();
            client.reset();
            ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
            EXPECT_EQ(outcome->error, QStringLiteral("BackendClient is gone."));
        }
}

// The same silent server with the client kept: the call ends once its time is
// up, with the time-out error, and the client reports the server unreached.
TEST_F(BackendClientTest, ACallToAServerThatNeverAnswersEndsWhenItsTimeIsUp) {
    SilentBackend server;
    QList<bool> reachedServer;
    BackendClient client(BackendConfig{.url = server.url(), .publishableKey = QStringLiteral("test-key")});
    client.setDefaultTimeout(200);
    QObject::connect(&client, &BackendClient::requestOutcome, &client,
                     [&reachedServer](bool reached) { reachedServer << reached; });
    const auto answer = startTask(client.rpc(QStringLiteral("v2_print_command")));
    ASSERT_TRUE(waitUntil([&] { return answer->done; }));
    EXPECT_EQ(answer->error, QStringLiteral("The request timed out after 200 ms: POST /rest/v1/rpc/v2_print_command"));
    EXPECT_EQ(reachedServer, QList<bool>{false});
}

} // namespace
