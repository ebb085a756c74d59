#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <stdexcept>

// A failure of the drawer channel itself; the message may be empty.
class CashDrawerPlatformError : public std::runtime_error {
public:
    explicit CashDrawerPlatformError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The platform side of the cash drawer: lists the printers and sends a
// drawer pulse to one of them.
class CashDrawerChannel {
public:
    virtual ~CashDrawerChannel() = default;
    // Maps with "name", "driverName", "portName", "isDefault".
    virtual QVariantList listPrinters() = 0;
    // Arguments "printerName", "protocol", "pin", "pulseOn", "pulseOff";
    // reply "success", optional "message" and "errorCode".
    virtual QVariantMap openDrawer(const QVariantMap& arguments) = 0;
};
