#pragma once

#include "ledger/ledger_snapshot.h"
#include "ledger/movement_ledger.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// One row of the server's movement journal as the ledger reads it. Texts are
// trimmed as the ledger compares them; times stay texts (absent when the
// server sent none) until the ledger needs the moment.
struct LedgerJournalRow {
    double number = 0; // the id as a number: journal order
    QString id;
    QString sourceTable;
    QString sourceId;
    LedgerAccount account;
    double delta = 0;
    QString action;
    QString description;
    QString operationId;
    QString actorUserId;
    std::optional<QString> happenedAt;
    std::optional<QString> createdAt;
    std::optional<QString> clientHappenedAt;
    bool checkpoint = false;
    // The source row after the change, else before it.
    LedgerSnapshot snapshot;

    // A journal row as the server sends it (the snapshot may be a map or its JSON text).
    static LedgerJournalRow fromMap(const QVariantMap& row);
    // The happening time, else the creation time, in local time; the epoch when neither reads.
    QDateTime time() const;
};
