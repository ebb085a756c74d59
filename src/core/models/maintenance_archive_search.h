#pragma once

#include "models/maintenance_model.h"

#include <QString>

// The archive's search: typed text trimmed and lowered, found in any of a
// delivered job's searched texts.
namespace MaintenanceArchiveSearch {

// The form of typed text the search compares; empty keeps every entry.
QString query(const QString& typed);
// Whether `query` is in `text` lowered: the rule for every searched text but the phone and serial.
bool inLowered(const QString& text, const QString& query);
// Whether `query` is in the lowered customer name, the phone, the lowered device
// model or problem, the serial number's decimal text or the lowered invoice number.
bool matches(const MaintenanceModel& job, const QString& invoiceNumber, const QString& query);

} // namespace MaintenanceArchiveSearch
