#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// The cells of one row, given left to right as they are made.
class WorkbookCells {
public:
    virtual void text(const QString& text) = 0;
    // Written as its text when not finite.
    virtual void number(double value) = 0;
    virtual void integer(qint64 value) = 0;

protected:
    ~WorkbookCells() = default;
};

// One named sheet of a workbook: rows of cell values (numbers stay numbers,
// anything else is written as its text). A long sheet gives its rows on demand
// instead: `moreRows` rows after `rows`, the r-th made by `rowAt(r)`, or cell
// by cell straight into the sheet by `cellsAt(r, cells)` when that is given,
// only while the workbook is written, so it is never held whole as values or
// as text. They are called on a worker thread, one row at a time, while
// build() waits.
struct WorkbookSheet {
    QString name;
    QList<QVariantList> rows;
    qsizetype moreRows = 0;
    std::function<QVariantList(qsizetype)> rowAt;
    std::function<void(qsizetype, WorkbookCells&)> cellsAt;
};

// Writes an Office Open XML spreadsheet (.xlsx) by hand: right-to-left sheets
// with a frozen, styled header row, columns A to P widened, numbers in
// "#,##0.00". Never fails on the data; does no file input or output.
class SpreadsheetWorkbook {
public:
    static QByteArray build(const QList<WorkbookSheet>& sheets);

    // Column letters of the n-th value of a row (1 is A, 27 is AA).
    static QString columnName(int n);
    // The number's text in a value cell; none for values written as text.
    static std::optional<QString> numberText(const QVariant& value);
    static QString escape(const QString& text);
    // The XML parts in the order they are packed, each held whole, for measuring the packer alone.
    static QList<QPair<QString, QByteArray>> parts(const QList<WorkbookSheet>& sheets);
};
