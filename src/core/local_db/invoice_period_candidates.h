#pragma once

#include <QString>
#include <QStringList>

// The invoices of a shop that a report period may keep, found through
// indexes rather than by reading every invoice of the shop: those whose
// stored time lies in a range or cannot be compared as text, those named by
// nearby events (operation ids; invoice ids or document ids), and the repair
// deliveries (de-duplication compares them all).
namespace InvoicePeriodCandidates {

// The indexes the candidates are found by (part of the local schema).
QStringList indexStatements();
// A query of the candidates' rowids. ?1: the shop; ?2, ?3: the bounds of the
// stored time, ISO date texts (`from` / `to` false: that bound is open);
// ?4: operation ids, ?5: invoice ids or document ids, JSON lists of texts
// without surrounding blanks.
QString rowIds(bool from, bool to);
// A query of the rowids of the shop's (?1) repair deliveries.
QString repairDeliveryRowIds();

} // namespace InvoicePeriodCandidates
