#pragma once

#include <QCoroTask>
#include <QList>
#include <QVariantMap>

#include <functional>

// Reads a whole server query page by page (the server answers one read with at
// most its cap of rows). A page request returns the rows in the inclusive range
// (from, to) of the query's order; the next range starts right after the rows
// actually received, so a server that answers fewer rows than asked loses
// nothing. The read ends on an empty page.
namespace PagedRows {
constexpr int kPageSize = 500;
using PageRequest = std::function<QCoro::Task<QList<QVariantMap>>(int from, int to)>;
// Every row, in server order.
QCoro::Task<QList<QVariantMap>> readAll(PageRequest request);
} // namespace PagedRows
