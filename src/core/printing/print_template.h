#pragma once

#include "printing/print_field.h"
#include "printing/print_kind.h"

#include <QJsonObject>
#include <QList>

// The layout of one print kind: paper, margins, scale, printer offset, logo
// and barcode sizes, label rotation, flags, free texts and the ordered
// elements (blocks grouped into rows, then the report table columns).
// Lengths are mm, text sizes and gaps points.
class PrintTemplate {
public:
    explicit PrintTemplate(PrintKind kind = PrintKind::invoice) : kind(kind) {}

    // The factory template of a kind; a new one on every call.
    static PrintTemplate defaults(PrintKind kind);
    // Reads the stored JSON form (version 1) over the kind's defaults.
    static PrintTemplate fromJson(PrintKind kind, const QJsonObject& json);
    QJsonObject toJson() const;
    PrintTemplate copy() const { return fromJson(kind, toJson()); }

    // The Arabic reason the template cannot be printed, or an empty text.
    QString validate() const;

    QList<PrintField*> blocks();
    QList<const PrintField*> blocks() const;
    QList<const PrintField*> columns() const;
    QList<QList<PrintField*>> rows();
    QList<QList<const PrintField*>> rows() const;
    // The first field with this id; throws StateError when there is none.
    PrintField& field(const QString& id);
    const PrintField& field(const QString& id) const;
    const PrintField* findField(const QString& id) const;

    static bool isFixedBlock(const PrintField& field);
    static bool isStandalone(const PrintField& field);

    // Editor operations on the block order; direction is -1 (up) or +1 (down).
    bool canMoveBlock(const PrintField& field, int direction) const;
    void moveBlock(const PrintField& field, int direction);
    QString blockMoveLabel(const PrintField& field, int direction) const;
    void swapInRow(const PrintField& a, const PrintField& b);

    double printableWidthMm() const { return width - left - right; }

    PrintKind kind;
    double width = 80;
    double height = 0; // 0 = continuous roll
    double left = 3, right = 3, top = 3, bottom = 3;
    double scale = 100;
    double offsetX = 0, offsetY = 0;
    double logoWidth = 18, logoHeight = 18;
    double barcodeHeight = 9;
    double barcodeWidth = 90;
    int rotation = 0;
    bool borders = true;
    bool striped = true;
    bool pageNumbers = true;
    QString header;
    QString footer;
    QList<PrintField> fields;

private:
    int rowIndexOf(const QList<QList<const PrintField*>>& rows, const PrintField& field) const;
    void rebuildFromRows(const QList<QList<PrintField>>& rows);
};
