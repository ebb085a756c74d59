#pragma once

#include "pg_connection.h"

#include <QByteArray>
#include <QString>

// Writes rows PostgreSQL returned as text into the JSON PostgreSQL's own json_agg
// would give for them: the same keys, value forms and layout. Building the text here
// spares the database the per-value JSON conversion of a large page.
class RowJson {
public:
    // Whether values of a column of this type (as format_type() spells it) come out
    // right from their text form; others (arrays, composites, ranges...) need the database.
    static bool handles(const QString& formatType);

    // All rows as a JSON array ("[]" without rows).
    static QByteArray array(const PgResult& result);
    // One row as a JSON object.
    static QByteArray object(const PgResult& result, int row);
};
