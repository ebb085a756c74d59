#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// [start, end) in local time; an invalid bound is open.
struct StatisticsRange {
    QDateTime start;
    QDateTime end;

    // The bounds as instants (ms since the epoch), to test many times against
    // them without converting the bounds each time.
    struct Instants {
        std::optional<qint64> start;
        std::optional<qint64> end;

        bool contains(std::optional<qint64> at) const;
    };

    bool contains(const QDateTime& time) const;
    Instants instants() const;
};

// The period a report covers and the comparison period of the same shape.
struct StatisticsPeriod {
    QString key;
    StatisticsRange current;
    std::optional<StatisticsRange> previous; // none only for "all"
    QString label;

    // Any key outside the eight known ones resolves to "today". `now` defaults
    // to the current time; `from` and `to` are read only for "custom".
    // Throws InvalidArgumentError for an incomplete or empty custom range.
    static StatisticsPeriod resolve(const QString& key, const QDateTime& from = {}, const QDateTime& to = {},
                                    const QDateTime& now = {});
    static QString labelOf(const QString& key);
};

// Tolerant readers of raw row values: they never throw.
double statisticsNumber(const QVariant& value);
// A date-time in local time, or an invalid one when the value is null or unreadable.
QDateTime statisticsDate(const QVariant& value);
// The instant of statisticsDate(value), none where that is invalid.
std::optional<qint64> statisticsInstant(const QVariant& value);
bool statisticsDeleted(const QVariantMap& row);
