#pragma once

#include "http_connection.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

// Settings of one gateway process, from the command line and the environment.
struct GatewayConfig {
    QByteArray conninfo;
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 54321;
    QByteArray jwtSecret;
    QByteArray publishableKey;
    QByteArray idTokenKey;
    int jwtExpirySeconds = 3600;
    // Requests run concurrently on this many worker threads, each with a database
    // connection of its own while it runs.
    int workers = 8;
    // Statements one caller (a user, or the publishable key for anonymous requests)
    // may run at once; 0: a quarter of the workers, at least one.
    int statementsPerCaller = 0;
    // Rows one read answers at most, as the hosted backend's max-rows; 0: no cap.
    qint64 maxRows = 1000;
    // A statement running longer is cancelled and its request answered with an error.
    int statementTimeoutMs = 15000;
    HttpLimits limits;
    bool migrate = false;
    bool testHooks = false;
    QString sqlDir;
};
