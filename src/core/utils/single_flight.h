#pragma once

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>

// One run of an operation at a time: a caller that finds a run going waits
// for that run and shares its outcome (its failure included) instead of
// starting another.
class SingleFlight : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isRunning() const { return m_current != nullptr; }
    // Starts `body` unless a run is going; waits for the run either way.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> body);
    // Waits for the running run, if any, ignoring its failure.
    QCoro::Task<void> waitIgnoringFailure();

signals:
    void finished();

private:
    struct Outcome {
        std::exception_ptr failure;
        bool done = false;
    };
    QCoro::Task<void> await(std::shared_ptr<Outcome> outcome);

    std::shared_ptr<Outcome> m_current;
};
