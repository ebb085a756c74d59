// tavlem-backend: the development and test stand-in for the hosted backend.
#include "freed_memory.h"
#include "gateway_config.h"
#include "gateway_server.h"
#include "migrator.h"
#include "pg_connection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>

namespace {
// The command line wins over the environment, even with an empty value; with neither, the result
// is empty, which the callers below take as not set.
QByteArray setting(const QCommandLineParser& parser, const QString& option, const char* env) {
    if (parser.isSet(option)) return parser.value(option).toUtf8();
    return qgetenv(env);
}
} // namespace

int main(int argc, char* argv[]) {
    FreedMemory::keepThresholdsFixed();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tavlem-backend");

    // Feeds the figures in the --max-body help, so the text follows the struct: 12 * 1024 * 1024
    // is shown as 12582912 bytes and, divided back, as 12 MiB.
    const HttpLimits defaultLimits;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Serves /rest/v1, /auth/v1 and /realtime/v1 over PostgreSQL. Secrets are best given through the "
        "environment (TAVLEM_JWT_SECRET, TAVLEM_BACKEND_KEY, TAVLEM_ID_TOKEN_KEY) so they stay out of process lists.");
    parser.addHelpOption();
    parser.addOptions({
        {"db", "PostgreSQL connection string (env TAVLEM_BACKEND_DB).", "conninfo"},
        {"port", "Port to listen on; 0 picks a free one (env TAVLEM_BACKEND_PORT, default 54321).", "port"},
        {"host", "Address to listen on (default 127.0.0.1).", "address"},
        {"jwt-secret", "HS256 secret of access tokens (env TAVLEM_JWT_SECRET).", "secret"},
        {"anon-key", "Publishable key clients send as apikey (env TAVLEM_BACKEND_KEY).", "key"},
        {"id-token-key", "HS256 key that identity tokens are verified with (env TAVLEM_ID_TOKEN_KEY).", "key"},
        {"jwt-expiry", "Access token lifetime in seconds (env TAVLEM_JWT_EXPIRY, default 3600).", "seconds"},
        {"workers", "Requests served at the same time, each on a database connection of its own (default 8).", "count"},
        {"statements-per-user",
         "Requests of one user (or of the publishable key, for anonymous callers) served at "
         "the same time; the others wait their turn without holding a worker (default: a "
         "quarter of the workers, at least 1).",
         "count"},
        {"statement-timeout",
         "Milliseconds a statement may run before it is cancelled and its request answered "
         "with an error (default 15000).",
         "ms"},
        {"max-body",
         QStringLiteral("Largest request body in bytes; a larger one is answered 413 and nothing of it is "
                        "stored (default %1, %2 MiB). URLs are limited to %3 bytes (414), headers to %4 (431).")
             .arg(defaultLimits.maxBodyBytes)
             .arg(defaultLimits.maxBodyBytes / (1024 * 1024))
             .arg(defaultLimits.maxTargetBytes)
             .arg(defaultLimits.maxHeaderBytes),
         "bytes"},
        {"max-rows",
         "Rows one read answers at most, as the hosted backend's max-rows; the answer's Content-Range "
         "tells the client where it ends, and the client asks for the next rows (default 1000; 0: no cap).",
         "count"},
        {"sql-dir", "Folder of the migrations (default: the source tree's backend/sql).", "folder"},
        {"migrate", "Apply the migrations before serving."},
        {"test-hooks", "Enable the fault-injection endpoint /__test__/faults (tests only)."},
    });
    // Ends the process itself on --help or on an unknown option, so the lines below see only a
    // command line that parsed.
    parser.process(app);

    GatewayConfig config;
    config.conninfo = setting(parser, "db", "TAVLEM_BACKEND_DB");
    config.jwtSecret = setting(parser, "jwt-secret", "TAVLEM_JWT_SECRET");
    config.publishableKey = setting(parser, "anon-key", "TAVLEM_BACKEND_KEY");
    config.idTokenKey = setting(parser, "id-token-key", "TAVLEM_ID_TOKEN_KEY");
    const QByteArray port = setting(parser, "port", "TAVLEM_BACKEND_PORT");
    // An empty setting leaves the port the config was constructed with; the same pattern holds for
    // the expiry and the options tested with isSet below.
    if (!port.isEmpty()) config.port = quint16(port.toUInt());
    if (parser.isSet("host")) config.host = QHostAddress(parser.value("host"));
    const QByteArray expiry = setting(parser, "jwt-expiry", "TAVLEM_JWT_EXPIRY");
    if (!expiry.isEmpty()) config.jwtExpirySeconds = expiry.toInt();
    // toInt() yields 0 for text that is not a number, so "0", "-3" and "abc" all end up as 1
    // worker. The two limits after it are raised to 1 in the same way.
    if (parser.isSet("workers")) config.workers = std::max(parser.value("workers").toInt(), 1);
    if (parser.isSet("statements-per-user"))
        config.statementsPerCaller = std::max(parser.value("statements-per-user").toInt(), 1);
    if (parser.isSet("statement-timeout"))
        config.statementTimeoutMs = std::max(parser.value("statement-timeout").toInt(), 1);
    // Here 0 is a permitted value and only negative numbers are raised to it. The template
    // argument is spelled out because std::max needs both operands to have one type.
    if (parser.isSet("max-body"))
        config.limits.maxBodyBytes = std::max<qsizetype>(parser.value("max-body").toLongLong(), 0);
    // 0 means no cap, so a negative or unreadable number also lifts the cap instead of falling
    // back to the default.
    if (parser.isSet("max-rows")) config.maxRows = std::max<qint64>(parser.value("max-rows").toLongLong(), 0);
    // TAVLEM_SQL_DIR is a macro set at build time and must expand to a string literal, or
    // QStringLiteral does not compile.
    config.sqlDir = parser.isSet("sql-dir") ? parser.value("sql-dir") : QStringLiteral(TAVLEM_SQL_DIR);
    config.migrate = parser.isSet("migrate");
    config.testHooks = parser.isSet("test-hooks");

    // Checked before any connection is opened. The secret's length is counted in UTF-8 bytes; 32
    // of them equal the 256 bits of an HS256 hash. The identity token key may stay empty. Exit
    // status 2 marks missing settings, 1 a failure while starting.
    if (config.conninfo.isEmpty() || config.jwtSecret.size() < 32 || config.publishableKey.isEmpty()) {
        std::fprintf(stderr,
                     "tavlem-backend: --db, --anon-key and a --jwt-secret of at least 32 characters are required\n");
        return 2;
    }

    try {
        // This connection lives only inside the block and is closed before the server is created.
        // A failing migration throws past the server, so nothing is served on a partly migrated
        // schema.
        if (config.migrate) {
            PgConnection db;
            db.open(config.conninfo);
            Migrator::apply(db, config.sqlDir);
        }
        // Declared after app and inside the try block, so the server is destroyed while the
        // application object still exists.
        GatewayServer server(config);
        const quint16 listening = server.start();
        // With port 0 this line tells whoever started the process which port was picked.
        std::printf("listening on %u\n", unsigned(listening));
        // Standard output to a pipe is buffered in full, and exec() does not return while serving,
        // so without the flush a waiting parent process would not see the line.
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavlem-backend: %s\n", e.what());
        return 1;
    }
}
