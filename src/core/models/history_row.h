#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// One row a history read hands over, an invoice or one of its lines, looked
// up by column name: a null value for a column the row lacks. Valid only
// inside the call that hands it: a streamed row reads its query in place.
class HistoryRow {
public:
    virtual QVariant value(const QString& column) const = 0;

protected:
    ~HistoryRow() = default;
};

// A row held as a column -> value map (a stored row read whole, a server row).
class HistoryMapRow final : public HistoryRow {
public:
    explicit HistoryMapRow(const QVariantMap& row) : m_row(row) {}
    QVariant value(const QString& column) const override { return m_row.value(column); }

private:
    const QVariantMap& m_row;
};
