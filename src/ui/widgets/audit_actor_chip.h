#pragma once

#include "services/audit_log_entry.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

class AuditLogReaderService;
class SupabaseSessionService;

// Where a chip reads a record's entries: the saved shop's, through the audit
// reader. Both outlive the chip; left empty, the chip reads nothing (a help
// preview's example record).
struct AuditActorSource {
    SupabaseSessionService* session = nullptr;
    AuditLogReaderService* auditLog = nullptr;
};

// The strip under a record's details that names who last acted on it: the
// newest audit entry of the record (any of its ids), its actor and time. With
// more than one entry a tap opens the record's whole history in a sheet. It
// takes no space while loading, after a failure or without entries.
class AuditActorChip : public QWidget {
    Q_OBJECT
public:
    AuditActorChip(AuditActorSource source, QString entity, QString entityId, QStringList entityIds = {},
                   QWidget* parent = nullptr);

    // Loads again when the record differs from the one shown.
    void setRecord(QString entity, QString entityId, QStringList entityIds = {});

    bool isLoading() const { return m_loading; }
    const QList<AuditLogEntry>& entries() const { return m_entries; }
    bool isTappable() const { return m_entries.size() > 1; }
    // The two lines and the time as drawn.
    QString headline() const;
    QString actorLine() const;
    QString timeText() const;

    // The whole history, newest first, in a bottom sheet.
    QCoro::Task<void> showHistorySheet();

    QSize sizeHint() const override;

signals:
    // A load finished (also when it failed or found nothing).
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<void> load();
    void present(QList<AuditLogEntry> entries);

    AuditActorSource m_source;
    QString m_entity;
    QString m_entityId;
    QStringList m_entityIds;
    QList<AuditLogEntry> m_entries;
    bool m_loading = false;
    quint64 m_generation = 0;
};
