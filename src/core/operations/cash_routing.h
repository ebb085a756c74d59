#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// A cash move the local apply booked on a linked treasury account: the account
// and the note its movement carries.
struct LinkedMove {
    QString treasuryId;
    QString note;
};

// Where an operation's cash moves went, by the move's document id: the moves
// booked on a linked account (the routing rule runs once, on the device, at the
// local apply); every other move went to the drawer. The payload carries it so
// that the upload books what the device booked.
class TavlemDatabaseExecutor;

class CashRouting {
public:
    void add(const QString& docId, const LinkedMove& move) { m_moves.insert(docId, move); }
    std::optional<LinkedMove> find(const QString& docId) const;

    // The payload key and its value: {docId: {"treasury_id", "note"}}.
    static const QString kPayloadKey;
    QVariantMap toPayload() const;
    // None when the payload was queued before it carried the routing.
    static std::optional<CashRouting> fromPayload(const QVariantMap& payload);
    // For such a payload: the moves of `docIds` the device stored as an
    // account's movement, on the account of the link their note names.
    static CashRouting fromLocalRows(TavlemDatabaseExecutor& database, const QString& shopId,
                                     const QStringList& docIds);

private:
    QHash<QString, LinkedMove> m_moves;
};
