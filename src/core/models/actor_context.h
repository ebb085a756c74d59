#pragma once

#include <QString>
#include <QVariantMap>

// Who performs an operation; its map form goes into every audit row.
// A null text stands for "none".
struct ActorContext {
    QString actorUserId;
    QString actorMemberId;
    QString actorName;
    QString actorEmail;
    QString actorRole; // "owner", "manager" or "employee"

    QVariantMap toMap() const;
};
