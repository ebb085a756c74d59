#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// A displayed period of the history: whole days, from 00:00:00 of the first to
// the last moment of the last. No range: all of the history.
struct HistoryRange {
    QDateTime start;
    QDateTime end;

    static HistoryRange days(QDate first, QDate last);
    bool contains(const QDateTime& time) const { return time >= start && time <= end; }
};

// What the period sheet answers: the range and the text of the period bar.
struct HistoryFilterResult {
    std::optional<HistoryRange> range;
    QString label;
};

namespace HistoryPeriods {
HistoryRange today(const QDateTime& now);
// The calendar day of the moment 24 hours before now.
HistoryRange yesterday(const QDateTime& now);
// Monday to Sunday of the current week.
HistoryRange thisWeek(const QDateTime& now);
HistoryRange thisMonth(const QDateTime& now);
// "الفترة المعروضة: 1/3/2025 → 9/3/2025"
QString customLabel(QDate first, QDate last);

inline const QString kAllLabel = QStringLiteral("الفترة المعروضة: كل السجل");
} // namespace HistoryPeriods
