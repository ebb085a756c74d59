#include "remote/backend_client.h"
#include "errors/tavlem_error.h"
#include "support/silent_backend.h"
#include "support/temp_app_dir.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace {

using ClientCall = QCoro::Task<void> (*)(BackendClient&);

// Runs `call` and keeps how it ended: the error's text, or "no error".
QCoro::Task<void> keepOutcome(ClientCall call, BackendClient& client, std::optional<QString>* outcome) {
    try {
        QCoro::Task<void> running = call(client);
        co_await std::move(running);
        outcome->emplace(QStringLiteral("no error"));
    } catch (const std::exception& e) {
        outcome->emplace(errorText(e));
    }
}

class BackendClientTest : public TempAppDirTest {};

// A call waiting on a server that never answers ends with an error once its
// client is destroyed, instead of waiting forever with its request.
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SilentBackend server;
        auto client = std::make_unique<BackendClient>(
            BackendConfig{.url = server.url(), .publishableKey = QStringLiteral("test-key")});
        std::optional<QString> outcome;
        const QCoro::Task<void> running = keepOutcome(c.call, *client, &outcome);
        ASSERT_TRUE(waitUntil([&] { return server.connections() > 0; }));
        processEvents();
        EXPECT_FALSE(outcome) << outcome->toStdString();
        client.reset();
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, QStringLiteral("BackendClient is gone."));
    }
}

} // namespace
