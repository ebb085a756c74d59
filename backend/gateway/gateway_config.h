#pragma once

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
    bool migrate = false;
    bool testHooks = false;
    QString sqlDir;
};
