#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// What the mirror sync is doing now, as the top bar shows it. A new value is
// published for every change; none is ever modified.
struct MirrorSyncProgress {
    QString shopId;
    QString target; // stage key, or "network" / "realtime" for a blocked connection
    bool running = false;
    bool blocked = false;
    qint64 synced = 0;
    std::optional<qint64> total;
    QString message;

    // synced / total within 0..1 when a total above 0 is known.
    std::optional<double> fraction() const;

    // The line shown for a stage and its counts.
    static QString progressMessage(qint64 synced, const QString& target, std::optional<qint64> total);

    bool operator==(const MirrorSyncProgress&) const = default;
};
Q_DECLARE_METATYPE(MirrorSyncProgress)
