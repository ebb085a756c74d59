/*
 * Brings a database up to the SQL files of a folder: it makes sure the record table exists, then
 * walks the files in name order, skips the recorded ones and runs each other file together with
 * its own record. The first failure stops the walk, and files applied before it stay applied.
 */
#include "migrator.h"

#include "pg_connection.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

int Migrator::apply(PgConnection& db, const QString& folder) {
    // Names sort as text, so 10_x.sql would run before 2_x.sql.
    const QStringList files = QDir(folder).entryList({"*.sql"}, QDir::Files, QDir::Name);
    if (files.isEmpty()) throw std::runtime_error(("no migrations in " + folder).toStdString());
    if (const auto error = db.runScript("SET client_min_messages = warning;"
                                        "CREATE TABLE IF NOT EXISTS public.tavlem_schema_migrations ("
                                        "name text PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())"))
        throw std::runtime_error(error->message.toStdString());

    int applied = 0;
    for (const QString& name : files) {
        const PgOutcome known =
            db.run({"SELECT 1 FROM public.tavlem_schema_migrations WHERE name = $1", {name.toUtf8()}});
        if (!known.ok()) throw std::runtime_error(known.error->message.toStdString());
        // The ! binds first: one row gives false == 0, which is true, so a recorded file is
        // skipped.
        if (!known.results[0].rowCount() == 0) continue;
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(("cannot read " + name).toStdString());
        // One transaction holds both the file and its record, so neither can be stored alone.
        const QByteArray script = "BEGIN;\n" + file.readAll() +
                                  "\nINSERT INTO public.tavlem_schema_migrations (name) VALUES (" +
                                  db.escapeLiteral(name.toUtf8()) + ");\nCOMMIT;";
        if (const auto error = db.runScript(script)) {
            // The error left the session inside the aborted transaction, which would refuse
            // further statements.
            db.runScript("ROLLBACK");
            throw std::runtime_error((name + ": " + QString::fromUtf8(error->message)).toStdString());
        }
        ++applied;
    }
    return applied;
}
