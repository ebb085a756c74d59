#pragma once

#include <QCoroTask>
#include <QCoroTimer>

#include <chrono>

// Gives the event loop one turn before a long piece of work goes on.
inline QCoro::Task<void> yieldToEventLoop() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }
