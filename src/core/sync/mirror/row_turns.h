#pragma once

#include <QCoroTask>

#include <functional>

// Rows a puller writes in one turn of the event loop.
inline constexpr qsizetype kRowsPerTurn = 100;

// Calls `write` for rows 0..count-1 in slices of `rowsPerTurn`, each slice one
// transaction that does not wait for the disk (pulled rows come again with the
// next pull), with an event-loop turn between slices: however large a page,
// the window stays responsive.
QCoro::Task<void> writeRowsInTurns(qsizetype count, std::function<void(qsizetype row)> write,
                                   qsizetype rowsPerTurn = kRowsPerTurn);
