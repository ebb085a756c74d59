#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Pages that read a whole report again after local writes: `changed` runs with
// the table's name after each committed write to one of `tables`, while
// `context` lives.
namespace LocalTableWatch {
void start(QObject* context, QStringList tables, std::function<void(const QString& table)> changed);
} // namespace LocalTableWatch
