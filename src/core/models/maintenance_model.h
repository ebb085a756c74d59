#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

// A repair job: a customer's device taken in, its fault, parts, price and status.
struct MaintenanceModel {
    QString documentId;
    QString userId;
    qint64 serialNumber = 0;
    QString customerName;
    QString customerPhone;
    QString deviceModel;
    QString password; // unlock code, or the pattern when isPattern
    bool isPattern = false;
    QString problem;
    bool hasCase = false;
    bool hasMemory = false;
    qint64 simCount = 0;
    QStringList usedParts; // one entry per unit used
    double totalPartsWholesalePrice = 0.0;
    QString deliveryDate;
    QString note;
    double totalPrice = 0.0;
    double deposit = 0.0;
    QString status; // "REPAIRING" or "READY"
    std::optional<QDateTime> timestamp;

    // The values copyWith may replace; an unset one keeps the old field.
    struct Changes {
        std::optional<QString> documentId;
        std::optional<qint64> serialNumber;
        std::optional<QString> status;
        std::optional<QDateTime> timestamp;
        std::optional<double> totalPartsWholesalePrice;
        std::optional<QStringList> usedParts;
        std::optional<QString> userId;
    };

    static MaintenanceModel fromMap(const QVariantMap& map);
    // Snake-case form with backend column names, without null entries.
    QVariantMap toMap() const;
    MaintenanceModel copyWith(const Changes& changes) const;

    bool isDone() const;
};

// One delivered job of the archive with its delivery invoice's time and number.
// An entry read from the store keeps its two times as stored text until one is
// asked for: a list of many thousand jobs is read without a time-zone lookup
// per date. Copies share what was read.
class MaintenanceArchiveEntry {
public:
    MaintenanceArchiveEntry() : MaintenanceArchiveEntry(MaintenanceModel(), std::nullopt, QString()) {}
    MaintenanceArchiveEntry(MaintenanceModel job, std::optional<QDateTime> archivedAt, QString archiveInvoiceNumber);
    // `job` as stored, its creation time still the stored text `createdAt`.
    static MaintenanceArchiveEntry stored(MaintenanceModel job, QString createdAt, QString archivedAt,
                                          QString archiveInvoiceNumber);

    // The delivered job, its creation time read.
    const MaintenanceModel& job() const;
    // Every field of the job but its creation time, which may not be read yet.
    const MaintenanceModel& listedJob() const { return m_state->job; }
    // The time of the delivery invoice; none when unreadable.
    const std::optional<QDateTime>& archivedAt() const;
    // The delivery invoice's number; empty when unknown.
    const QString& archiveInvoiceNumber() const { return m_state->invoiceNumber; }

private:
    struct State {
        MaintenanceModel job;
        QString invoiceNumber;
        std::optional<QDateTime> archivedAt;
        QString createdText;
        QString archivedText;
        bool timesRead = true;
    };
    explicit MaintenanceArchiveEntry(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void readTimes() const;

    std::shared_ptr<State> m_state;
};
