#include "realtime_hub.h"

#include "rest_query.h"
#include "rest_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <libpq-fe.h>
#include <stdexcept>

RealtimeHub::RealtimeHub(PgConnection &db, SchemaCatalog &catalog, const JwtCodec &accessTokens,
                         QByteArray publishableKey, QObject *parent)
    : QObject(parent), m_db(db), m_catalog(catalog), m_accessTokens(accessTokens),
      m_publishableKey(std::move(publishableKey))
{
}

RealtimeHub::~RealtimeHub()
{
    for (Client *client : m_clients) {
        client->socket->disconnect(this);
        delete client->socket;
        delete client;
    }
}

void RealtimeHub::start(const QByteArray &conninfo)
{
    m_listener.open(conninfo);
    if (const auto error = m_listener.runScript("LISTEN tavlem_changes"))
        throw std::runtime_error(error->message.toStdString());
    m_notifier = std::make_unique<QSocketNotifier>(PQsocket(m_listener.raw()), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &RealtimeHub::readNotifications);
}

void RealtimeHub::accept(std::unique_ptr<QWebSocket> socket)
{
    const QUrlQuery query(socket->requestUrl());
    if (QDateTime::currentMSecsSinceEpoch() < m_refuseUntilMs) {
        socket->abort();
        socket.release()->deleteLater();
        return;
    }
    if (socket->requestUrl().path() != "/realtime/v1/websocket" ||
        query.queryItemValue("apikey").toUtf8() != m_publishableKey) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "invalid api key");
        socket.release()->deleteLater();
        return;
    }
    auto *client = new Client;
    client->socket = socket.release();
    client->socket->setParent(this);
    client->arrayFormat = query.queryItemValue("vsn") == "2.0.0";
    m_clients.append(client);
    connect(client->socket, &QWebSocket::textMessageReceived, this,
            [this, client](const QString &text) { onMessage(client, text); });
    connect(client->socket, &QWebSocket::disconnected, this, [this, client] {
        m_clients.removeOne(client);
        client->socket->deleteLater();
        delete client;
    });
}

void RealtimeHub::dropAllSockets(int refuseMs)
{
    m_refuseUntilMs = QDateTime::currentMSecsSinceEpoch() + refuseMs;
    const QList<Client *> clients = m_clients;
    for (Client *client : clients)
        client->socket->abort();
}

void RealtimeHub::send(Client *client, const QString &topic, const QString &event, const QJsonObject &payload,
                       const QJsonValue &ref, const QJsonValue &joinRef)
{
    QByteArray text;
    if (client->arrayFormat)
        text = QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}).toJson(QJsonDocument::Compact);
    else
        text = QJsonDocument(QJsonObject{{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref},
                                         {"join_ref", joinRef}})
                   .toJson(QJsonDocument::Compact);
    client->socket->sendTextMessage(QString::fromUtf8(text));
}

bool RealtimeHub::claimsFromToken(const QString &token, Channel &channel) const
{
    if (token.isEmpty() || token.toUtf8() == m_publishableKey) {
        channel.role = "anon";
        channel.claims = QJsonObject{{"role", "anon"}};
        return true;
    }
    const auto claims = m_accessTokens.verify(token.toUtf8());
    if (!claims)
        return false;
    channel.claims = *claims;
    channel.role = claims->value("role").toString() == "authenticated" ? "authenticated" : "anon";
    return true;
}

void RealtimeHub::onMessage(Client *client, const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    QString topic, event, ref, joinRef;
    QJsonObject payload;
    if (doc.isArray()) {
        const QJsonArray a = doc.array();
        joinRef = a.at(0).toString();
        ref = a.at(1).toString();
        topic = a.at(2).toString();
        event = a.at(3).toString();
        payload = a.at(4).toObject();
    } else {
        const QJsonObject o = doc.object();
        topic = o.value("topic").toString();
        event = o.value("event").toString();
        payload = o.value("payload").toObject();
        ref = o.value("ref").toString();
        joinRef = o.value("join_ref").toString();
    }
    const QJsonValue refValue = ref.isEmpty() ? QJsonValue() : QJsonValue(ref);
    const QJsonValue joinRefValue = joinRef.isEmpty() ? QJsonValue() : QJsonValue(joinRef);

    if (topic == "phoenix" && event == "heartbeat") {
        send(client, topic, "phx_reply", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}, refValue);
    } else if (event == "phx_join") {
        join(client, topic, ref, joinRef, payload);
    } else if (event == "phx_leave") {
        for (int i = 0; i < client->channels.size(); ++i)
            if (client->channels[i].topic == topic)
                client->channels.removeAt(i--);
        send(client, topic, "phx_reply", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}, refValue, joinRefValue);
        send(client, topic, "phx_close", QJsonObject(), refValue, joinRefValue);
    } else if (event == "access_token") {
        for (Channel &channel : client->channels)
            if (channel.topic == topic && !claimsFromToken(payload.value("access_token").toString(), channel)) {
                channel.subscriptions.clear();
                send(client, topic, "system",
                     QJsonObject{{"status", "error"}, {"message", "Invalid token"}, {"extension", "system"}}, QJsonValue());
            }
    } else {
        send(client, topic, "phx_reply", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}, refValue, joinRefValue);
    }
}

void RealtimeHub::join(Client *client, const QString &topic, const QString &ref, const QString &joinRef,
                       const QJsonObject &payload)
{
    const QJsonValue refValue = ref.isEmpty() ? QJsonValue() : QJsonValue(ref);
    const QJsonValue joinRefValue = joinRef.isEmpty() ? QJsonValue(refValue) : QJsonValue(joinRef);
    const auto fail = [&](const QString &reason) {
        send(client, topic, "phx_reply", QJsonObject{{"status", "error"}, {"response", QJsonObject{{"reason", reason}}}},
             refValue, joinRefValue);
    };
    Channel channel;
    channel.topic = topic;
    channel.joinRef = joinRef.isEmpty() ? ref : joinRef;
    if (!claimsFromToken(payload.value("access_token").toString(), channel))
        return fail("Invalid token");

    QJsonArray accepted;
    for (const QJsonValue &value : payload.value("config").toObject().value("postgres_changes").toArray()) {
        const QJsonObject config = value.toObject();
        Subscription sub;
        sub.event = config.value("event").toString("*").toUpper();
        sub.table = config.value("table").toString();
        const QString schema = config.value("schema").toString("public");
        const TableInfo *table = m_catalog.table(sub.table);
        if (schema != "public" || !table)
            return fail(QStringLiteral("Unable to subscribe to changes of %1.%2").arg(schema, sub.table));
        if (!QStringList{"*", "INSERT", "UPDATE", "DELETE"}.contains(sub.event))
            return fail("Invalid event " + sub.event);
        const QString filter = config.value("filter").toString();
        if (!filter.isEmpty()) {
            // column=op.value
            const int eq = filter.indexOf('=');
            const int dot = filter.indexOf('.', eq + 1);
            sub.filterColumn = filter.left(eq);
            sub.filterOp = eq > 0 && dot > eq ? filter.mid(eq + 1, dot - eq - 1) : QString();
            sub.filterValue = filter.mid(dot + 1);
            if (!table->column(sub.filterColumn) || !QStringList{"eq", "neq", "in"}.contains(sub.filterOp))
                return fail("Invalid filter " + filter);
        }
        sub.id = m_nextSubscriptionId++;
        channel.subscriptions.append(sub);
        QJsonObject echo = config;
        echo.insert("id", sub.id);
        accepted.append(echo);
    }
    for (int i = 0; i < client->channels.size(); ++i)
        if (client->channels[i].topic == topic)
            client->channels.removeAt(i--);
    client->channels.append(channel);
    send(client, topic, "phx_reply",
         QJsonObject{{"status", "ok"}, {"response", QJsonObject{{"postgres_changes", accepted}}}}, refValue, joinRefValue);
    if (!accepted.isEmpty())
        send(client, topic, "system",
             QJsonObject{{"channel", topic.section(':', 1)}, {"extension", "postgres_changes"},
                         {"message", "Subscribed to PostgreSQL"}, {"status", "ok"}},
             QJsonValue(), joinRefValue);
}

void RealtimeHub::readNotifications()
{
    PGconn *conn = m_listener.raw();
    if (!PQconsumeInput(conn))
        return;
    while (PGnotify *notify = PQnotifies(conn)) {
        const QJsonObject change = QJsonDocument::fromJson(QByteArray(notify->extra)).object();
        PQfreemem(notify);
        dispatch(change);
    }
}

static QString valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return {};
}

bool RealtimeHub::mayRead(const Channel &channel, const QString &tableName, const QJsonObject &record, const QString &type)
{
    const qint64 expiry = qint64(channel.claims.value("exp").toDouble());
    if (channel.claims.contains("exp") && expiry < QDateTime::currentSecsSinceEpoch())
        return false;
    RequestIdentity identity;
    identity.role = channel.role;
    identity.claims = QJsonDocument(channel.claims).toJson(QJsonDocument::Compact);
    const TableInfo *table = m_catalog.table(tableName);
    if (!table)
        return false;

    PgStatement check;
    if (type != "DELETE" && !table->primaryKey.isEmpty()) {
        // The row as it stands, read under the subscriber's row-level security.
        SqlParams params;
        QStringList keys;
        for (const QString &key : table->primaryKey)
            keys.append("_t0." + quoteIdent(key) + " = " + params.bind(valueText(record.value(key)).toUtf8()) +
                        "::" + table->column(key)->type);
        check = {("SELECT count(*) FROM public." + quoteIdent(table->name) + " AS _t0 WHERE " + keys.join(" AND "))
                     .toUtf8(), params.values()};
    } else {
        // A removed row can no longer be read; its shop decides.
        const QString shop = valueText(record.value(table->column("shop_id") ? "shop_id" : "id"));
        check = {"SELECT CASE WHEN public.v2_user_can_access_shop($1) THEN 1 ELSE 0 END", {shop.toUtf8()}};
    }
    const PgOutcome outcome = m_db.transaction({RestService::identityStatement(identity), check});
    return outcome.ok() && outcome.results.value(1).text(0, 0).toLongLong() > 0;
}

void RealtimeHub::dispatch(const QJsonObject &change)
{
    const QString table = change.value("table").toString();
    const QString type = change.value("type").toString();
    const QJsonObject record = change.value("record").toObject();
    const QJsonObject oldRecord = change.value("old_record").toObject();
    const QJsonObject row = type == "DELETE" ? oldRecord : record;

    QJsonArray columns;
    if (const TableInfo *info = m_catalog.table(table))
        for (const ColumnInfo &c : info->columns)
            columns.append(QJsonObject{{"name", c.name}, {"type", c.type}});

    for (Client *client : std::as_const(m_clients)) {
        for (const Channel &channel : std::as_const(client->channels)) {
            QJsonArray ids;
            for (const Subscription &sub : channel.subscriptions) {
                if (sub.table != table || (sub.event != "*" && sub.event != type))
                    continue;
                if (!sub.filterColumn.isEmpty()) {
                    const QString actual = valueText(row.value(sub.filterColumn));
                    bool matches = false;
                    if (sub.filterOp == "eq")
                        matches = actual == sub.filterValue;
                    else if (sub.filterOp == "neq")
                        matches = actual != sub.filterValue;
                    else if (sub.filterOp == "in")
                        matches = sub.filterValue.mid(1, sub.filterValue.size() - 2).split(',').contains(actual);
                    if (!matches)
                        continue;
                }
                ids.append(sub.id);
            }
            if (ids.isEmpty() || !mayRead(channel, table, row, type))
                continue;
            const QJsonObject data{
                {"schema", change.value("schema")},
                {"table", table},
                {"commit_timestamp", change.value("commit_timestamp")},
                {"type", type},
                {"eventType", type},
                {"record", type == "DELETE" ? QJsonObject() : record},
                {"old_record", type == "INSERT" ? QJsonObject() : oldRecord},
                {"new", type == "DELETE" ? QJsonObject() : record},
                {"old", type == "INSERT" ? QJsonObject() : oldRecord},
                {"columns", columns},
                {"errors", QJsonValue()},
            };
            send(client, channel.topic, "postgres_changes", QJsonObject{{"ids", ids}, {"data", data}}, QJsonValue(),
                 QJsonValue(channel.joinRef));
        }
    }
}
