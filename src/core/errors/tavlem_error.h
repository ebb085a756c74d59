#pragma once

#include <QString>
#include <stdexcept>

// Base of every error the application raises. The message is the text a
// person reads (Arabic for business errors); what() gives it as UTF-8.
class TavlemError : public std::runtime_error {
public:
    explicit TavlemError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A business rule refused the operation; the message is shown to the user.
class BusinessError : public TavlemError {
public:
    using TavlemError::TavlemError;
};

// An object was used in a state that does not allow it ("... is not initialized yet.").
class StateError : public TavlemError {
public:
    using TavlemError::TavlemError;
};

// A statement failed inside SQLite; carries the engine's result code.
class DatabaseError : public TavlemError {
public:
    DatabaseError(const QString& message, int code) : TavlemError(message), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// An argument of the wrong kind was handed to a call.
class InvalidArgumentError : public TavlemError {
public:
    using TavlemError::TavlemError;
};

// The text of any exception, for logs and notices.
inline QString errorText(const std::exception& e) {
    if (auto t = dynamic_cast<const TavlemError*>(&e)) return t->message();
    return QString::fromUtf8(e.what());
}
