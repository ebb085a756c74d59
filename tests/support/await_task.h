#pragma once

#include "errors/tavlem_error.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

// QCoro::waitFor never returns when the task throws (its nested loop is never
// quit); awaitTask runs the task the same way and rethrows its exception.
template <typename T>
T awaitTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr* e) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                *e = std::current_exception();
            }
        }(std::move(task), &error));
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor([](QCoro::Task<T> t, std::optional<T>* r, std::exception_ptr* e) -> QCoro::Task<void> {
            try {
                r->emplace(co_await std::move(t));
            } catch (...) {
                *e = std::current_exception();
            }
        }(std::move(task), &result, &error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

// What a task left running came to: its value, or the text of what it threw.
template <typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    QString error;
};

// A task of no value leaves only whether and how it ended.
template <>
struct TaskOutcome<void> {
    bool done = false;
    QString error;
};

// Runs a task on its own and keeps its outcome; the test waits on `done`. The
// outcome is shared with the task, so a test that stops early (a failed ASSERT)
// leaves the task writing into the outcome, never into the test's gone frame.
template <typename T>
std::shared_ptr<TaskOutcome<T>> startTask(QCoro::Task<T> task) {
    auto outcome = std::make_shared<TaskOutcome<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<TaskOutcome<T>> out) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                out->value.emplace(co_await std::move(t));
        } catch (const std::exception& e) {
            out->error = errorText(e);
        }
        out->done = true;
    }(std::move(task), outcome);
    return outcome;
}
