#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

// The writing a puller does in one turn of the event loop: rows are written
// until this much time has passed, so a turn stays short on a slow machine and
// a fast one commits many rows at once. The commit and the change notices
// that follow take about as long again.
inline constexpr std::chrono::milliseconds kWriteTurn{6};

// Calls `write` for rows 0..count-1 in slices of about kWriteTurn, each slice
// one transaction that does not wait for the disk (pulled rows come again with
// the next pull), with an event-loop turn between slices: however large a
// page, the window stays responsive.
// What comes between two turns of writing: an event-loop turn, and a wait
// while the write-ahead log is over its bound (it is copied back meanwhile).
QCoro::Task<void> betweenWriteTurns();

// `beginTurn`, when given, runs in each slice's transaction before its first
// row, and `endTurn` after its last (to write what `write` held back).
QCoro::Task<void> writeRowsInTurns(qsizetype count, std::function<void(qsizetype row)> write,
                                   std::function<void(qsizetype firstRow)> beginTurn = {},
                                   std::function<void()> endTurn = {});
