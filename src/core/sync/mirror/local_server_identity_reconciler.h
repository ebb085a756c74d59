#pragma once

#include <QString>

#include <optional>

// Merges local rows that the server knows under another id into the server's
// id, and stamps the server's identity and times on the local row. Works only
// on the identity tables; any other table is left alone.
class LocalServerIdentityReconciler {
public:
    static bool isIdentityTable(const QString& table);

    // Before a server row (id, docId) is written: local rows found by the id or
    // the document id give way to the id; their dependants follow. No notice is
    // sent: the store write that follows tells the screens.
    void prepare(const QString& docId, const QString& id, const QString& shopId, const QString& table);
    // Writes the document id (else the id) and the server's times on the row;
    // a blank time keeps the stored one.
    void applyServerMetadata(const QString& docId, const QString& id, const QString& shopId, const QString& table,
                             const std::optional<QString>& updatedAt,
                             const std::optional<QString>& serverUpdatedAt = std::nullopt);
};
