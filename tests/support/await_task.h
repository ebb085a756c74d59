#pragma once

#include <QCoroTask>

#include <exception>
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
