/*
 * Writes the workbook to a temporary file, has a Python script dump it as JSON on standard output,
 * and parses that. A failed write or script run is recorded on the running test and gives an empty
 * object.
 */
#include "support/workbook_reader.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The sheet order goes under "_order" beside the sheets. A width is a triple of width, first and
// last column, given only for columns with a custom width; fill is null unless solid.
const char kReader[] = R"PY(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
out = {"_order": book.sheetnames}
for ws in book.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            fill = c.fill.fgColor.rgb if c.fill and c.fill.fill_type == "solid" else None
            color = c.font.color.rgb if c.font and c.font.color is not None else None
            cells[c.coordinate] = {"v": c.value, "bold": bool(c.font.b), "color": color,
                                   "fill": fill, "format": c.number_format}
    widths = {k: [v.width, v.min, v.max] for k, v in ws.column_dimensions.items() if v.customWidth}
    out[ws.title] = {"cells": cells, "widths": widths, "rtl": bool(ws.sheet_view.rightToLeft),
                     "frozen": ws.freeze_panes, "columns": ws.max_column, "rows": ws.max_row}
print(json.dumps(out))
)PY";

} // namespace

QJsonObject readWorkbookBack(const QByteArray& xlsx) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xlsx) != xlsx.size()) {
        ADD_FAILURE() << "could not write the workbook";
        return {};
    }
    // Closing flushes the buffered bytes before Python opens the file.
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kReader), path});
    // waitForFinished is also false when Python did not start.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << "openpyxl could not read the workbook: " << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}
