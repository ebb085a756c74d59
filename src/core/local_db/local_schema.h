#pragma once

#include <QStringList>

// The schema statement list applied, in order, when the local database opens a
// file not yet brought up to date by this build.
namespace LocalSchema {

QStringList statements();

// The statement of the list that creates the table or index `name` (the
// upgrade steps run some of them again); empty when the list has none.
QString statementFor(const QString& name);

// Replaces the statement list (tests of a failing statement); an empty list restores the real one.
void setStatementsOverrideForTesting(const QStringList& statements);

} // namespace LocalSchema
