#pragma once

#include "money/money.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// One scheduled payment of an installment plan.
struct InstallmentPayment {
    qint64 number = 0;
    double amount = 0.0;
    QDateTime dueDate;
    std::optional<QDateTime> paidAt;
    bool isPaid = false;
    double paidAmount = 0.0;
    QList<QVariantMap> paymentHistory; // entries {amount, paid_at}

    // Throws InvalidArgumentError for a strict key of the wrong kind or a negative amount.
    static InstallmentPayment fromMap(const QVariantMap& map);
    QVariantMap toMap() const;

    // Below this remaining amount a payment counts as paid.
    static constexpr double kSettledBelow = Money::kHalfCent;

    double remainingAmount() const;
    double progress() const;
    // Marked paid, or less than kSettledBelow left to pay.
    bool isSettled() const;
    bool isOverdue() const;
};

// A device sold on installments with its payment schedule.
struct InstallmentModel {
    QString id;
    QString deviceName;
    std::optional<QString> imei;
    QString customerId;
    QString customerName;
    std::optional<QString> customerPhone;
    std::optional<QString> financierId;
    QString financierName;
    std::optional<QString> financierPhone;
    double totalAmount = 0.0;
    double downPayment = 0.0;
    bool interestEnabled = false;
    double interestRate = 0.0;
    double interestAmount = 0.0;
    double financedAmount = 0.0;
    double installmentValue = 0.0;
    qint64 monthsCount = 0;
    qint64 collectionDay = 0;
    std::optional<QString> notes;
    QString collectionType; // "SHOP" or "FINANCIER_DIRECT"
    bool isCompleted = false;
    std::optional<QDateTime> createdAt;
    QList<InstallmentPayment> payments;

    // `id` is the fallback when the map holds none. Throws InvalidArgumentError
    // when a strict key holds a value of the wrong kind.
    static InstallmentModel fromMap(const QVariantMap& map, const QString& id);
    // Reads a list of plan rows; a row that cannot be read is logged and skipped
    // so that one bad row does not hide the others.
    static QList<InstallmentModel> listFromRows(const QList<QVariantMap>& rows);
    // The row inserting a new plan; the id and creation time are left to the backend.
    QVariantMap toInsertMap(const QString& shopId, const QString& userId) const;

    double paidTotal() const;
    double remainingTotal() const;
    double progress() const;
    // The progress in whole percent, its fraction dropped, so the card and the
    // details agree and 100 means paid in full. 29 paid of 100 is 29, although
    // 0.29 x 100 is a hair below 29 in binary.
    int progressPercent() const;
    std::optional<InstallmentPayment> nextDuePayment() const;
    int overduePaymentsCount() const;
    bool hasOverduePayments() const;
    double overdueAmount() const;
    bool isFullyPaid() const;
};
