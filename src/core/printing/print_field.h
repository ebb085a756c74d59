#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One element of a print template: a block printed down the page, or a
// report table column when its id starts with "col.".
struct PrintField {
    PrintField() = default;
    PrintField(QString id, QString label, double size, bool bold = false, bool visible = true, double weight = 1);

    QString id;
    QString label;
    double size = 7;   // points, before scale
    double gap = 2;    // points after the block's row, before scale
    double weight = 1; // relative width of a column
    bool visible = true;
    bool bold = false;
    bool boxed = false;
    bool shaded = false;
    QString align = QStringLiteral("center"); // "right", "center" or "left"
    std::optional<QString> row;               // blocks sharing a key print in one row
    std::optional<double> positionMm;         // fixed place from the right edge, mm

    bool isColumn() const { return id.startsWith(QStringLiteral("col.")); }
    QString columnKey() const { return id.mid(4); }

    // Applies one stored element object, clamping numbers to their ranges.
    void restore(const QJsonObject& entry);
    QJsonObject toJson() const;
};

// Where the layout placed a block in its row, in mm from the right edge of
// the printable width.
struct PrintFieldPosition {
    double x = 0;
    double min = 0;
    double max = 0;
    double width = 0;
};

// Reads a JSON number (finite) clamped to [lo, hi]; anything else gives the fallback unclamped.
double readPrintNumber(const QJsonValue& value, double fallback, double lo, double hi);
