#pragma once

#include <QStringList>

// The schema statement list applied, in order, on every open of the local database.
namespace LocalSchema {

QStringList statements();

// Replaces the statement list (tests of a failing statement); an empty list restores the real one.
void setStatementsOverrideForTesting(const QStringList& statements);

} // namespace LocalSchema
