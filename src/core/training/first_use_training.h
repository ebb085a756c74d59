#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The tasks of the first-use training; their order is the task list and a
// task's position in it is its stage number. The name is what the saved
// progress stores.
enum class TrainingTask {
    google,
    category,
    product,
    wallet,
    machine,
    opening,
    purchase,
    walletFunding,
    machineFunding,
    customer,
    debt,
    fullSale,
    partialSale,
    maintenance,
    review,
};

struct TrainingTaskInfo {
    TrainingTask task;
    QString name;
    QString title;
    QString explanation;

    static const QList<TrainingTaskInfo>& all();
    static const TrainingTaskInfo& of(TrainingTask task);
    static int count() { return int(all().size()); }
};

// One step of the maintenance page's walk-through: the guided target it points at and what it says.
struct FirstUseMaintenanceStep {
    QString id;
    QString title;
    QString body;

    // The step belongs to the receive-device form.
    bool inForm() const { return id.startsWith(QStringLiteral("form.")); }
    static const QList<FirstUseMaintenanceStep>& all();
};

// The progress of one training run: which task is current, what is done and
// what the user created on the way (matched by later tasks). It only moves forward.
class FirstUseTraining {
public:
    static constexpr int kSavedVersion = 3;

    int stage = 0;
    int maintenanceStep = 0;
    QStringList completed;
    // Opening balances set in the `opening` task: "drawer", "wallet", "machine".
    QStringList opening;
    // What was looked at in the current task: pages in `review`, "invoice" and "customer" after a training sale.
    QStringList viewed;
    QMap<QString, QString> refs;
    bool saleSaved = false;
    QString message;

    TrainingTask task() const { return TrainingTask(stage); }
    const TrainingTaskInfo& info() const { return TrainingTaskInfo::of(task()); }
    const FirstUseMaintenanceStep& currentMaintenanceStep() const;
    bool taskDone() const { return completed.contains(info().name); }
    bool hasProgress() const;
    // A reference by key, or "null" when absent (a target id built from it is then simply not found).
    QString ref(const QString& key) const { return refs.value(key, QStringLiteral("null")); }

    // Moves to the following task once the current one is done; never past `review`.
    void next();

    QJsonObject toJson() const;
    // The record of a saved form (version 3, or 2 from before the maintenance
    // task); anything unexpected gives the initial record, never an error.
    static FirstUseTraining restore(const std::optional<QJsonObject>& saved);

    bool operator==(const FirstUseTraining& other) const = default;
};

// Adds `value` when absent; answers whether it was new.
bool addOnce(QStringList& set, const QString& value);
