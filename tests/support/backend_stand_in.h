#pragma once

#include "remote/backend_config.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

// A fresh PostgreSQL database on the server named by TAVLEM_TEST_PG with the backend
// migrations applied, and a tavlem-backend process serving it on a free loopback port.
// start() throws std::runtime_error when PostgreSQL or the gateway cannot be started.
class BackendStandIn {
public:
    BackendStandIn();
    ~BackendStandIn();

    // gatewayArguments are added to the gateway's command line (e.g. a statement time-out).
    void start(const QStringList& gatewayArguments = {});
    void stop();

    QString baseUrl() const { return m_baseUrl; }
    QByteArray anonKey() const { return m_anonKey; }
    QByteArray jwtSecret() const { return m_jwtSecret; }
    QByteArray idTokenKey() const { return m_idTokenKey; }
    QByteArray databaseConninfo() const { return m_databaseConninfo; }
    qint64 gatewayProcessId() const { return m_process ? m_process->processId() : 0; }
    // What a client needs to reach this stand-in.
    BackendConfig clientConfig() const;

    // An access token for userId as the token service would issue it.
    QByteArray mintUserJwt(const QString& userId, const QJsonObject& extraClaims = {},
                           qint64 lifetimeSeconds = 3600) const;
    // An identity token (as from the sign-in provider) the gateway accepts for grant_type=id_token.
    QByteArray mintIdToken(const QString& subject, const QString& email, const QString& name = {}) const;
    static QByteArray signHs256(const QJsonObject& claims, const QByteArray& key);

    // Runs one statement as the superuser; rows with text values (SQL NULL = null QVariant).
    // Throws std::runtime_error on an SQL error.
    QList<QVariantMap> sql(const QString& statement, const QList<QVariant>& params = {}) const;

    // Test hooks of the gateway: arm a fault ({"mode": ..., "path": ..., "times": n}) or clear them.
    void armFault(const QJsonObject& fault) const;
    void clearFaults() const;
    // Every read answers at most `rows` rows (0: as many as the gateway's --max-rows).
    void capPageRows(int rows) const;
    // Drops every realtime socket at once and refuses new ones for `refuseMs`.
    void dropRealtimeSockets(int refuseMs = 0) const;

private:
    QByteArray m_serverConninfo;
    QByteArray m_databaseConninfo;
    QByteArray m_databaseName;
    QByteArray m_anonKey;
    QByteArray m_jwtSecret;
    QByteArray m_idTokenKey;
    QString m_baseUrl;
    std::unique_ptr<QProcess> m_process;
};

class BackendClient;
// Signs `client` in as a new anonymous user and returns the shop the backend
// makes for it; throws std::runtime_error when no shop comes back.
QString signInWithNewShop(BackendClient& client);

// gtest fixture: a started stand-in per test; the test fails when it cannot start.
class BackendStandInTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    BackendStandIn backend;
};
