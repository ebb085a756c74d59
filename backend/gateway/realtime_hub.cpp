/*
 * Serves websocket clients that join channels and passes committed row changes on to them. A
 * notification from the listening connection becomes one Change, which is offered to the channels
 * and sent where the subscriber reaches the row and a subscription matches. Reach is worked out
 * asynchronously: until applyAccess brings the answer, a channel's matching changes and the
 * socket's heartbeats wait, so order is kept. The state has no lock, so it must be touched on the
 * hub's thread alone; work given to the scheduler carries copies, and callbacks find their client
 * again by id.
 */
#include "realtime_hub.h"

#include "rest_service.h"

#include <libpq-fe.h>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>
#include <stdexcept>

namespace {
// Changes kept for a channel, and heartbeats for a socket, while access is being decided.
constexpr int kMaxHeldChanges = 1000;
constexpr int kMaxHeldHeartbeats = 100;
// Answers a client has not read past this are not kept for it: the socket is dropped.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;

// Brings JSON scalars to text so that ids and filter values compare alike whether the JSON holds a
// string or a number: 42 and "42" both give "42". Null, a missing field, an object and an array
// give an empty string, which callers treat as no value.
QString valueText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isBool()) return value.toBool() ? "true" : "false";
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return {};
}

QJsonValue optionalText(const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); }

// The shops a signed-in user reaches, as the row policies see them; none when that
// cannot be read.
QSet<QString> accessibleShops(PgPool& pool, const RequestIdentity& identity) {
    // Runs on a worker thread, so it works from its arguments and touches no hub state. An empty
    // set is a valid answer and differs from the unset `shops` of a channel that is still
    // deciding.
    QSet<QString> shops;
    try {
        const PgPool::Lease db = pool.acquire();
        const PgOutcome outcome =
            db->transaction({RestService::identityStatement(identity), {"SELECT public.v2_accessible_shop_ids()", {}}});
        // The identity statement comes first in the same transaction so that the query runs as the
        // subscriber; its result is results[0], and the shop ids are in results[1]. A failed
        // transaction leaves the set empty.
        if (outcome.ok())
            for (int row = 0; row < outcome.results[1].rowCount(); ++row)
                shops.insert(QString::fromUtf8(outcome.results[1].text(row, 0)));
    } catch (const std::runtime_error&) {
        // Nothing is delivered to a subscriber whose access is unknown.
    }
    return shops;
}

// The read rules of the tables' row policies: a shop's rows go to those who reach the
// shop; a member also sees its own membership rows once they are its own (another
// user's row naming it waits for its claim); the update row is public.
bool reaches(const QSet<QString>& shops, const QString& userId, const QString& table, const QJsonObject& row) {
    if (table == "v2_app_updates") return true;
    if (table == "v2_shops") return shops.contains(valueText(row.value("id")));
    // The empty userId check keeps subscribers who are not signed in out of this rule, since a row
    // without user_id also reads as empty text. A row with added_by_owner set falls through to the
    // shop rule below.
    if (table == "v2_shop_members" && !userId.isEmpty() && valueText(row.value("user_id")) == userId &&
        !row.value("added_by_owner").toBool())
        return true;
    return row.contains("shop_id") && shops.contains(valueText(row.value("shop_id")));
}
} // namespace

RealtimeHub::RealtimeHub(PgPool& pool, WorkerScheduler& scheduler, SchemaCatalogCache& catalogs,
                         const JwtCodec& accessTokens, QByteArray publishableKey, QObject* parent)
    : QObject(parent), m_pool(pool), m_scheduler(scheduler), m_catalogs(catalogs), m_accessTokens(accessTokens),
      m_publishableKey(std::move(publishableKey)),
      m_webSockets(QStringLiteral("tavlem-backend"), QWebSocketServer::NonSecureMode, this) {
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (m_webSockets.hasPendingConnections())
            accept(std::unique_ptr<QWebSocket>(m_webSockets.nextPendingConnection()));
    });
}

RealtimeHub::~RealtimeHub() {
    for (const Client& client : std::as_const(m_clients)) {
        // Deleting a socket can make it emit disconnected; cutting its connections to the hub
        // first keeps that handler from changing m_clients during this walk.
        client.socket->disconnect(this);
        delete client.socket;
    }
}

// Has to run on the thread whose event loop serves the hub, because a QSocketNotifier works in the
// thread it belongs to. The notifier watches the descriptor of the listening connection as it is
// now, so it is created after the connection is open.
void RealtimeHub::start(const QByteArray& conninfo) {
    m_listener.open(conninfo);
    if (const auto error = m_listener.runScript("LISTEN tavlem_changes"))
        throw std::runtime_error(error->message.toStdString());
    m_notifier = std::make_unique<QSocketNotifier>(PQsocket(m_listener.raw()), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &RealtimeHub::readNotifications);
}

void RealtimeHub::upgrade(QTcpSocket* socket) {
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    m_webSockets.handleConnection(socket);
}

// Checks run from the refusal window to path and key to the address limit, and the socket is
// counted and registered after them. A refused socket therefore has nothing to undo: it is
// released to deleteLater, which destroys it from the event loop and not in the middle of this
// call.
void RealtimeHub::accept(std::unique_ptr<QWebSocket> socket) {
    connect(socket.get(), &QObject::destroyed, &m_freedMemory, &FreedMemory::released);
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
    const QString address = socket->peerAddress().toString();
    if (m_socketsPerAddress.value(address) >= kMaxSocketsPerAddress) {
        socket->close(
            QWebSocketProtocol::CloseCodePolicyViolated,
            QStringLiteral("Too many realtime connections from one address: at most %1").arg(kMaxSocketsPerAddress));
        socket.release()->deleteLater();
        return;
    }
    // Taken once per registered socket and given back once in the disconnected handler below; the
    // two must stay paired or the address would run into its limit with no sockets open.
    ++m_socketsPerAddress[address];
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    // Handlers capture this number and not the Client: inserting into or erasing from a QHash may
    // move its entries, so a reference to a Client holds only until m_clients changes.
    const quint64 clientId = m_nextClientId++;
    Client& client = m_clients[clientId];
    client.socket = socket.release();
    client.socket->setParent(this);
    client.address = address;
    // Chooses the form of outgoing messages: an array for this version, an object otherwise.
    // Incoming messages are told apart by their own shape in onMessage.
    client.arrayFormat = query.queryItemValue("vsn") == "2.0.0";
    connect(client.socket, &QWebSocket::textMessageReceived, this,
            [this, clientId](const QString& text) { onMessage(clientId, text); });
    // Queued: a send that finds the socket broken must not remove it while the
    // clients are being walked.
    connect(
        client.socket, &QWebSocket::disconnected, this,
        [this, clientId] {
            if (const auto it = m_clients.find(clientId); it != m_clients.end()) {
                // The entry goes away with its last socket, so the map holds just the addresses
                // that have sockets open.
                if (--m_socketsPerAddress[it->address] == 0) m_socketsPerAddress.remove(it->address);
                it->socket->deleteLater();
                m_clients.erase(it);
            }
        },
        Qt::QueuedConnection);
}

void RealtimeHub::dropAllSockets(int refuseMs) {
    // accept compares this with the clock, so a refuseMs of 2000 turns away sockets that arrive in
    // the next two seconds. The initial 0 refuses nothing.
    m_refuseUntilMs = QDateTime::currentMSecsSinceEpoch() + refuseMs;
    // Disconnections are handled queued, so the walk sees every client.
    for (Client& client : m_clients) client.socket->abort();
}

// May abort the socket, but the Client stays in m_clients until the queued disconnected handler
// runs, so callers may go on using their reference and may send while walking the clients.
void RealtimeHub::send(Client& client, const QString& topic, const QString& event, const QJsonObject& payload,
                       const QJsonValue& ref, const QJsonValue& joinRef) {
    QByteArray text;
    if (client.arrayFormat)
        text = QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}).toJson(QJsonDocument::Compact);
    else
        text = QJsonDocument(
                   QJsonObject{
                       {"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}, {"join_ref", joinRef}})
                   .toJson(QJsonDocument::Compact);
    client.socket->sendTextMessage(QString::fromUtf8(text));
    // Checked after queueing, so the message just written counts too. The limit is 1048576 bytes
    // waiting for a client that reads too slowly.
    if (client.socket->bytesToWrite() > kMaxUnsentBytes) client.socket->abort();
}

// Fills role, claims and userId from the token. An empty token or the publishable key stands for
// an anonymous subscriber. On false the channel is left as it was, because nothing is assigned
// before the token has been verified.
bool RealtimeHub::claimsFromToken(const QString& token, Channel& channel) const {
    if (token.isEmpty() || token.toUtf8() == m_publishableKey) {
        channel.role = "anon";
        channel.claims = QJsonObject{{"role", "anon"}};
        channel.userId.clear();
        return true;
    }
    const auto claims = m_accessTokens.verify(token.toUtf8());
    if (!claims) return false;
    channel.claims = *claims;
    // A verified token with another role counts as anon, though its claims are kept, so its exp
    // still applies in deliver.
    channel.role = claims->value("role").toString() == "authenticated" ? "authenticated" : "anon";
    // Only a signed-in user is anyone's member.
    channel.userId = channel.role == "authenticated" ? claims->value("sub").toString() : QString();
    return true;
}

// Reads either message form into the same five fields, then acts on the event. Text that is not
// JSON, or an array that is too short, gives empty fields instead of an error and ends in the last
// branch, which answers ok.
void RealtimeHub::onMessage(quint64 clientId, const QString& text) {
    const auto found = m_clients.find(clientId);
    if (found == m_clients.end()) return;
    Client& client = *found;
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
    // A ref that is absent or not a string is sent back as JSON null.
    const QJsonValue refValue = optionalText(ref);
    const QJsonValue joinRefValue = optionalText(joinRef);

    if (topic == "phoenix" && event == "heartbeat") {
        // Changes already committed are dispatched before the answer.
        readNotifications();
        // A client sends one every half minute or so; more are not kept while access is decided.
        if (client.heldHeartbeats.size() < kMaxHeldHeartbeats) client.heldHeartbeats.append(refValue);
        // Reading the notifications may have set channels of this very client deciding again; the
        // answer then stays held until applyAccess.
        answerHeartbeats(client);
    } else if (event == "phx_join") {
        join(client, clientId, topic, ref, joinRef, payload);
    } else if (event == "phx_leave") {
        client.channels.removeIf([&](const Channel& channel) { return channel.topic == topic; });
        send(client, topic, "phx_reply", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}, refValue,
             joinRefValue);
        send(client, topic, "phx_close", QJsonObject(), refValue, joinRefValue);
        // The channel that left may have been the last one still deciding, so held heartbeats can
        // be due now. Its own decision, when it arrives, finds no channel and is dropped.
        answerHeartbeats(client);
    } else if (event == "access_token") {
        for (Channel& channel : client.channels) {
            if (channel.topic != topic) continue;
            if (!claimsFromToken(payload.value("access_token").toString(), channel)) {
                // The channel stays joined, but without subscriptions deliver finds no ids for it.
                // That covers the held changes as well, since they are matched again when they are
                // replayed.
                channel.subscriptions.clear();
                send(client, topic, "system",
                     QJsonObject{{"status", "error"}, {"message", "Invalid token"}, {"extension", "system"}},
                     QJsonValue());
                continue;
            }
            // The new token may name another user or role, so the shops found for the old one no
            // longer count.
            decideAccess(clientId, channel);
        }
    } else {
        send(client, topic, "phx_reply", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}, refValue,
             joinRefValue);
    }
}

// Builds the new channel aside and puts it in the list after the last check, so a refused rejoin
// leaves the earlier channel of that topic working. A refusal is answered here; success is
// answered in applyAccess, once the access is known.
void RealtimeHub::join(Client& client, quint64 clientId, const QString& topic, const QString& ref,
                       const QString& joinRef, const QJsonObject& payload) {
    const QJsonValue refValue = optionalText(ref);
    const QJsonValue joinRefValue = joinRef.isEmpty() ? refValue : QJsonValue(joinRef);
    const auto fail = [&](const QString& reason) {
        send(client, topic, "phx_reply",
             QJsonObject{{"status", "error"}, {"response", QJsonObject{{"reason", reason}}}}, refValue, joinRefValue);
    };
    // A rejoin replaces a channel and adds none, so it is allowed even on a socket that already
    // holds the maximum.
    const bool rejoin = std::any_of(client.channels.cbegin(), client.channels.cend(),
                                    [&](const Channel& channel) { return channel.topic == topic; });
    if (!rejoin && client.channels.size() >= kMaxChannelsPerSocket)
        return fail(QStringLiteral("Too many channels: one connection may join at most %1").arg(kMaxChannelsPerSocket));
    Channel channel;
    channel.topic = topic;
    channel.joinRef = joinRef.isEmpty() ? ref : joinRef;
    channel.joinReplyRef = refValue;
    if (!claimsFromToken(payload.value("access_token").toString(), channel)) return fail("Invalid token");

    const QJsonArray changes = payload.value("config").toObject().value("postgres_changes").toArray();
    if (changes.size() > kMaxSubscriptionsPerJoin)
        return fail(
            QStringLiteral("Too many subscriptions: one join may hold at most %1").arg(kMaxSubscriptionsPerJoin));
    // The topic's own old subscriptions are left out because this join replaces them. With 170 on
    // other topics, 30 new ones make 200 and pass; with 180 they make 210 and are refused.
    qsizetype elsewhere = 0;
    for (const Channel& other : std::as_const(client.channels))
        if (other.topic != topic) elsewhere += other.subscriptions.size();
    if (elsewhere + changes.size() > kMaxSubscriptionsPerSocket)
        return fail(QStringLiteral("Too many subscriptions: one connection may hold at most %1")
                        .arg(kMaxSubscriptionsPerSocket));

    // Holding the shared pointer keeps this catalog alive while the loop uses pointers into it,
    // even if the cache moves on to another.
    const std::shared_ptr<const SchemaCatalog> catalog = m_catalogs.current();
    for (const QJsonValue& value : changes) {
        const QJsonObject config = value.toObject();
        Subscription sub;
        // A missing event means every kind of change, and case does not matter: "insert" becomes
        // "INSERT".
        sub.event = config.value("event").toString("*").toUpper();
        sub.table = config.value("table").toString();
        const QString schema = config.value("schema").toString("public");
        const TableInfo* table = catalog->table(sub.table);
        if (schema != "public" || !table)
            return fail(QStringLiteral("Unable to subscribe to changes of %1.%2").arg(schema, sub.table));
        if (!QStringList{"*", "INSERT", "UPDATE", "DELETE"}.contains(sub.event))
            return fail("Invalid event " + sub.event);
        const QString filter = config.value("filter").toString();
        if (!filter.isEmpty()) {
            // column=op.value
            const int eq = filter.indexOf('=');
            const int dot = filter.indexOf('.', eq + 1);
            // For "shop_id=eq.42", eq is 7 and dot is 10, which gives the column "shop_id", the
            // operator "eq" and the value "42". The dot is searched after the equals sign and the
            // value runs to the end, so "price=eq.1.5" keeps "1.5". Without either sign the
            // operator stays empty and the join is refused below.
            sub.filterColumn = filter.left(eq);
            sub.filterOp = eq > 0 && dot > eq ? filter.mid(eq + 1, dot - eq - 1) : QString();
            sub.filterValue = filter.mid(dot + 1);
            if (!table->column(sub.filterColumn) || !QStringList{"eq", "neq", "in"}.contains(sub.filterOp))
                return fail("Invalid filter " + filter);
        }
        // Numbers run across the whole hub, not per channel. The client gets its own config back
        // with the id added, and later changes list the ids they matched.
        sub.id = m_nextSubscriptionId++;
        channel.subscriptions.append(sub);
        QJsonObject echo = config;
        echo.insert("id", sub.id);
        channel.accepted.append(echo);
    }
    // Drops the channel being replaced together with the changes it held; a decision still under
    // way for it carries a number the new channel will not have.
    client.channels.removeIf([&](const Channel& existing) { return existing.topic == topic; });
    client.channels.append(channel);
    decideAccess(clientId, client.channels.last());
}

// Starts a fresh decision. Clearing `shops` makes deliver hold matching changes from here on, and
// the new number outdates earlier decisions: if 7 is still running when 8 starts, the answer to 7
// matches no channel and is ignored. Changes already held stay and wait for 8.
void RealtimeHub::decideAccess(quint64 clientId, Channel& channel) {
    channel.shops.reset();
    channel.decision = m_nextDecision++;
    // Captures the client id, topic and number, not the channel, which may have moved or gone by
    // the time the answer comes.
    const auto apply = [this, clientId, topic = channel.topic, decision = channel.decision](QSet<QString> shops) {
        applyAccess(clientId, topic, decision, std::move(shops));
    };
    if (channel.role != "authenticated") {
        // No shop to look up: decided at once, and still after this message's own work.
        QMetaObject::invokeMethod(
            this, [apply] { apply({}); }, Qt::QueuedConnection);
        return;
    }
    RequestIdentity identity;
    identity.role = channel.role;
    identity.claims = QJsonDocument(channel.claims).toJson(QJsonDocument::Compact);
    identity.userId = channel.userId;
    // The work captures the pool and a copy of the identity, so a token change on the channel
    // meanwhile cannot alter a query that is running.
    m_scheduler.run<QSet<QString>>(
        {WorkerScheduler::userCaller(channel.userId)}, this,
        [pool = &m_pool, identity] { return accessibleShops(*pool, identity); }, apply);
}

// Ends a decision if the client, the topic and the number still match. The order sent is fixed:
// join reply, system message, held changes, then heartbeats, so a client learns its subscription
// ids before the first change that uses them.
void RealtimeHub::applyAccess(quint64 clientId, const QString& topic, quint64 decision, QSet<QString> shops) {
    const auto found = m_clients.find(clientId);
    if (found == m_clients.end()) return;
    Client& client = *found;
    for (Channel& channel : client.channels) {
        if (channel.topic != topic || channel.decision != decision) continue;
        channel.shops = std::move(shops);
        // Later decisions, after a new token or a membership change, go through here as well and
        // must not answer the join again.
        if (!channel.joined) {
            channel.joined = true;
            const QJsonValue joinRef(channel.joinRef);
            send(client, topic, "phx_reply",
                 QJsonObject{{"status", "ok"}, {"response", QJsonObject{{"postgres_changes", channel.accepted}}}},
                 channel.joinReplyRef, joinRef);
            if (!channel.accepted.isEmpty())
                send(client, topic, "system",
                     QJsonObject{{"channel", topic.section(':', 1)},
                                 {"extension", "postgres_changes"},
                                 {"message", "Subscribed to PostgreSQL"},
                                 {"status", "ok"}},
                     QJsonValue(), joinRef);
        }
        // `shops` is set by now, so deliver tests the held changes against the new access and
        // sends them or drops them; it does not hold them a second time.
        const QList<Change> held = std::exchange(channel.held, {});
        for (const Change& change : held) deliver(client, channel, change);
        break;
    }
    // Called even when the decision was outdated; it checks for itself whether a channel is still
    // deciding.
    answerHeartbeats(client);
}

// A socket without channels has nothing to decide, so its heartbeat is answered at once. The list
// is emptied before sending, and the refs go out in the order they came.
void RealtimeHub::answerHeartbeats(Client& client) {
    const bool deciding = std::any_of(client.channels.cbegin(), client.channels.cend(),
                                      [](const Channel& channel) { return !channel.shops; });
    if (deciding) return;
    for (const QJsonValue& ref : std::exchange(client.heldHeartbeats, {}))
        send(client, "phoenix", "phx_reply", QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}, ref);
}

// Called when the descriptor turns readable and before a heartbeat is answered. PQconsumeInput
// takes in what has arrived without waiting for more, and PQnotifies then hands over one
// notification at a time until it returns null.
void RealtimeHub::readNotifications() {
    PGconn* conn = m_listener.raw();
    if (!PQconsumeInput(conn)) return;
    while (PGnotify* notify = PQnotifies(conn)) {
        const QJsonObject notification = QJsonDocument::fromJson(QByteArray(notify->extra)).object();
        // The payload was copied and parsed above, so libpq's memory can go before the dispatch.
        PQfreemem(notify);
        dispatch(notification);
    }
}

// A change of a shop or a membership may change who reaches which shop: the
// channels of the users it names, and those that reach the shop, decide again
// before they receive anything more.
void RealtimeHub::redecideMembersOf(const QString& table, const QJsonObject& notification) {
    // Both sides of the row are read, because an update can take a shop from one user and give it
    // to another, and both must decide again. Empty values are left out; otherwise anonymous
    // channels, whose userId is empty, would match.
    QSet<QString> users;
    QSet<QString> shops;
    for (const char* side : {"record", "old_record"}) {
        const QJsonObject row = notification.value(side).toObject();
        for (const char* column : {"user_id", "firebase_user_id", "owner_id"})
            if (!valueText(row.value(column)).isEmpty()) users.insert(valueText(row.value(column)));
        const QString shop = valueText(row.value(table == "v2_shops" ? "id" : "shop_id"));
        if (!shop.isEmpty()) shops.insert(shop);
    }
    // A row too large for a notification names only its keys.
    const bool everyone = notification.value("truncated").toBool();
    // decideAccess neither adds nor removes clients or channels and its answer comes later, so the
    // walk stays valid.
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
        for (Channel& channel : it->channels)
            if (everyone || users.contains(channel.userId) || (channel.shops && channel.shops->intersects(shops)))
                decideAccess(it.key(), channel);
}

// Turns one notification into a Change that is built once and offered to every channel. For a
// deletion the old row is the one tested for access and filters, as there is no new one.
void RealtimeHub::dispatch(const QJsonObject& notification) {
    Change change;
    change.table = notification.value("table").toString();
    change.type = notification.value("type").toString();
    const QJsonObject record = notification.value("record").toObject();
    const QJsonObject oldRecord = notification.value("old_record").toObject();
    change.row = change.type == "DELETE" ? oldRecord : record;
    // Must come before the delivery below: channels set deciding here hold this very change, and
    // it is then judged by the access that results from it.
    if (change.table == "v2_shops" || change.table == "v2_shop_members") redecideMembersOf(change.table, notification);

    // Stays empty for a table the catalog does not know.
    QJsonArray columns;
    if (const TableInfo* info = m_catalogs.current()->table(change.table))
        for (const ColumnInfo& c : info->columns) columns.append(QJsonObject{{"name", c.name}, {"type", c.type}});
    // The row appears under two pairs of names with the same content: record and new, old_record
    // and old. An insertion has an empty old side and a deletion an empty new side.
    change.data = QJsonObject{
        {"schema", notification.value("schema")},
        {"table", change.table},
        {"commit_timestamp", notification.value("commit_timestamp")},
        {"type", change.type},
        {"eventType", change.type},
        {"record", change.type == "DELETE" ? QJsonObject() : record},
        {"old_record", change.type == "INSERT" ? QJsonObject() : oldRecord},
        {"new", change.type == "DELETE" ? QJsonObject() : record},
        {"old", change.type == "INSERT" ? QJsonObject() : oldRecord},
        {"columns", columns},
        {"errors", QJsonValue()},
    };
    for (Client& client : m_clients)
        for (Channel& channel : client.channels) deliver(client, channel, change);
}

// Sends a change at most once per channel, with the ids of the subscriptions it matched. Access is
// tested first when it is known; while it is being decided, a matching change is held and comes
// through here again from applyAccess.
void RealtimeHub::deliver(Client& client, Channel& channel, const Change& change) {
    // Decided first: most channels reach few of the shops whose changes pass by.
    if (channel.shops && !reaches(*channel.shops, channel.userId, change.table, change.row)) return;
    QJsonArray ids;
    for (const Subscription& sub : channel.subscriptions) {
        if (sub.table != change.table || (sub.event != "*" && sub.event != change.type)) continue;
        if (!sub.filterColumn.isEmpty()) {
            // The row here is the new one for an update, so an update that moves a row out of a
            // filter does not match that filter.
            const QString actual = valueText(change.row.value(sub.filterColumn));
            bool matches = false;
            if (sub.filterOp == "eq")
                matches = actual == sub.filterValue;
            else if (sub.filterOp == "neq")
                matches = actual != sub.filterValue;
            else if (sub.filterOp == "in")
                matches = sub.filterValue.mid(1, sub.filterValue.size() - 2).split(',').contains(actual);
            if (!matches) continue;
        }
        ids.append(sub.id);
    }
    if (ids.isEmpty()) return;
    // Tested after the matching, so changes that no subscription wants take no room in `held`.
    if (!channel.shops) {
        if (channel.held.size() < kMaxHeldChanges) channel.held.append(change);
        return;
    }
    // The token was verified when it was given, but a channel can outlive it, so exp, in seconds,
    // is compared at each delivery. The channel stays joined, and an access_token message with a
    // newer token lets changes through again. Claims without exp, as with the publishable key, set
    // no end.
    const qint64 expiry = qint64(channel.claims.value("exp").toDouble());
    if (channel.claims.contains("exp") && expiry < QDateTime::currentSecsSinceEpoch()) return;
    send(client, channel.topic, "postgres_changes", QJsonObject{{"ids", ids}, {"data", change.data}}, QJsonValue(),
         QJsonValue(channel.joinRef));
}
