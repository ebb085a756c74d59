#pragma once

#include "models/installment_model.h"
#include "services/supabase_realtime_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class BackendClient;

// What a plan sheet hands over on create and update; stored as given.
struct InstallmentInput {
    qint64 collectionDay = 0;
    std::optional<QString> collectionType;
    QString customerName;
    std::optional<QString> customerPhone;
    QString deviceName;
    double downPayment = 0.0;
    double financedAmount = 0.0;
    QString financierName;
    std::optional<QString> financierPhone;
    std::optional<QString> imei;
    double installmentValue = 0.0;
    double interestAmount = 0.0;
    bool interestEnabled = false;
    double interestRate = 0.0;
    qint64 monthsCount = 0;
    std::optional<QString> notes;
    double totalAmount = 0.0;
};

// The shop's plans as the server holds them, whole again after every change.
// failed() carries the text of a read that could not be made (no saved shop, no
// network, a refusal); a row that cannot be read is left out.
class InstallmentsWatch : public QObject {
    Q_OBJECT
public:
    explicit InstallmentsWatch(QObject* parent = nullptr);

signals:
    void plansChanged(const QList<InstallmentModel>& plans);
    void failed(const QString& message);

private:
    QCoro::Task<void> start();
    SupabaseRealtimeService m_realtime;
    QPointer<ShopRowsStream> m_rows;
    // The rows last handed on: a read that finds them unchanged (a channel rejoining) is not passed on.
    std::optional<QList<QVariantMap>> m_lastRows;
};

// Installment plans, kept only in the backend table `v2_installments`: nothing is
// stored on the device, queued or audited, so every operation needs the server.
// Each write checks its right here first; the server checks it again.
class InstallmentRepository {
public:
    // `now` gives the local time (tests fix it).
    explicit InstallmentRepository(std::function<QDateTime()> now = &QDateTime::currentDateTime);

    QCoro::Task<void> createInstallment(InstallmentInput input);
    // Rebuilds the schedule keeping what was paid on each payment number; a
    // payment collected meanwhile on another device is read again, never lost.
    QCoro::Task<void> updateInstallment(QString installmentId, InstallmentInput input);
    // Adds `amount`, rounded to the cent, to payment `number` in one locked step on the server,
    // once per `operationId` (a new one when empty): a retry under the same id pays nothing again.
    QCoro::Task<void> recordPayment(QString installmentId, qint64 number, double amount, QString operationId = {});
    // Whether a write failed without an answer (the server may have applied it):
    // sent again under the same operation id, it applies once.
    static bool answerWasLost(const std::exception& error);
    QCoro::Task<void> deleteInstallment(QString installmentId);

    static InstallmentsWatch* watchInstallments(QObject* parent);
    // The plan with `installmentId` among `plans`, or none (a plan deleted meanwhile).
    static std::optional<InstallmentModel> planWithId(const QList<InstallmentModel>& plans,
                                                      const QString& installmentId);

    static inline const QString kTable = QStringLiteral("v2_installments");

private:
    static QString requireUserId();

    std::function<QDateTime()> m_now;
};
