#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// One audit row as the activity log and the per-record history show it.
struct AuditLogEntry {
    QString action;
    QString summary;
    QString actorName;
    QString actorEmail;
    QString actorRole;
    std::optional<QDateTime> happenedAt;

    static AuditLogEntry fromRow(const QVariantMap& row);

    // The Arabic label of the action; unknown codes show with blanks for "_".
    QString actionLabel() const;
    QString roleLabel() const;
    // The actor's name, else e-mail, else "غير معروف".
    QString displayActor() const;

    static QString labelForAction(const QString& action);
};
