#pragma once

#include <QString>

class PgConnection;

// Applies the ordered SQL files of a folder once each, recording them in
// public.tavlem_schema_migrations. Throws std::runtime_error naming the failing file.
class Migrator {
public:
    static int apply(PgConnection& db, const QString& folder);
};
