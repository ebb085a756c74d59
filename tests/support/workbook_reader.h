#pragma once

#include <QByteArray>
#include <QJsonObject>

// Reads an .xlsx back through openpyxl (the system's python3) and returns, per
// sheet name: "cells" {ref: {"v": value, "bold", "color", "fill", "format"}},
// "widths" {column letter: width}, "rtl", "frozen" and "columns" (max column).
// Fails the calling test when python3 or openpyxl cannot be run.
QJsonObject readWorkbookBack(const QByteArray& xlsx);
