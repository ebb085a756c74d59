#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>

// Runs work on one of the worker threads and hands its result to done on the main
// thread, where receiver lives; nothing is handed over once receiver is gone.
template <typename T>
void runOffThread(QThreadPool &workers, QObject *receiver, std::function<T()> work, std::function<void(T)> done)
{
    QPointer<QObject> target(receiver);
    workers.start([target, work = std::move(work), done = std::move(done)]() mutable {
        T result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, done = std::move(done), result = std::move(result)]() mutable {
                if (target)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}
