/*
 * Holds the realtime endpoint to its limits: subscriptions per channel and per socket, message
 * size, unread answers, sockets per address, and what a socket without a signed-in user receives.
 * Most checks go through a probe and a join helper that returns the server's reply, while the test
 * of unread answers speaks the websocket protocol over a plain TCP socket. After a socket is
 * dropped, the tests also check that the server goes on serving others.
 */
#include "backend_test_client.h"
#include "realtime_probe.h"
#include "support/backend_stand_in.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <memory>
#include <vector>

namespace {

// Makes one subscription per entry, so a table named 50 times counts as 50. Without a filter the
// key is left out entirely, and the subscription is not narrowed to a shop.
QJsonArray subscriptionsTo(const QStringList& tables, const QString& filter = {}) {
    QJsonArray changes;
    for (const QString& table : tables) {
        QJsonObject change{{"event", "*"}, {"schema", "public"}, {"table", table}};
        if (!filter.isEmpty()) change.insert("filter", filter);
        changes.append(change);
    }
    return changes;
}

// Joins topic with these subscriptions; the join's reply payload.
QJsonObject joinWith(RealtimeProbe& probe, const QString& topic, const QByteArray& token, const QJsonArray& changes) {
    // The counter lives across calls and tests, so each join has its own reference. That lets the
    // reply be matched to this very join even when a topic is joined a second time.
    static int ref = 0;
    const QString joinRef = QStringLiteral("j%1").arg(++ref);
    probe.send({{"topic", topic},
                {"event", "phx_join"},
                {"ref", joinRef},
                {"join_ref", joinRef},
                {"payload", QJsonObject{{"access_token", QString::fromUtf8(token)},
                                        {"config", QJsonObject{{"postgres_changes", changes}}}}}});
    return probe.next("phx_reply", joinRef).value("payload").toObject();
}

// A websocket frame as a client sends it: final, text, masked.
QByteArray clientTextFrame(const QByteArray& payload) {
    // The first byte marks a final frame (0x80) holding text (0x01). The explicit length makes the
    // array exactly one byte long.
    QByteArray frame("\x81", 1);
    // The high bit says that the payload is masked, the other seven hold its length. Lengths of
    // 126 and 127 announce a longer length field in the websocket protocol, so a larger payload
    // would make a broken frame.
    frame.append(char(0x80 | payload.size())); // up to 125 bytes
    const QByteArray mask("\x11\x22\x33\x44", 4);
    frame.append(mask);
    // The four mask bytes repeat over the payload: byte 5 is combined with mask[1]. The server
    // undoes this with the same XOR.
    for (qsizetype i = 0; i < payload.size(); ++i) frame.append(char(payload[i] ^ mask[i % 4]));
    return frame;
}

using RealtimeLimitsTest = BackendStandInTest;

TEST_F(RealtimeLimitsTest, WhatOneSocketMayAskForIsCappedWithAReason) {
    ShopUser a(backend);
    RealtimeProbe probe(backend);
    ASSERT_TRUE(probe.waitConnected());
    const QJsonArray fifty = subscriptionsTo(QStringList(50, "v2_products"), "shop_id=eq." + a.shopId);
    struct Case {
        QString topic;
        QJsonArray changes;
        QString status;
        QString reasonNames; // a number the reason gives
    };
    // The order matters. The first case asks for 51 on one channel and is refused, taking up
    // nothing. Channels a to d then hold 4 x 50 = 200, so a single subscription on e would be the
    // 201st. Joining a again swaps 50 for 50 and still fits.
    const QList<Case> cases{
        {"realtime:big", fifty + fifty.at(0), "error", "50"},
        {"realtime:a", fifty, "ok", {}},
        {"realtime:b", fifty, "ok", {}},
        {"realtime:c", fifty, "ok", {}},
        {"realtime:d", fifty, "ok", {}},
        {"realtime:e", subscriptionsTo({"v2_products"}), "error", "200"},
        // Joining a channel again replaces its subscriptions.
        {"realtime:a", fifty, "ok", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic.toStdString());
        const QJsonObject reply = joinWith(probe, c.topic, a.token, c.changes);
        EXPECT_EQ(reply.value("status").toString(), c.status) << QJsonDocument(reply).toJson().constData();
        if (!c.reasonNames.isEmpty()) {
            EXPECT_TRUE(reply.value("response").toObject().value("reason").toString().contains(c.reasonNames))
                << QJsonDocument(reply).toJson().constData();
        }
    }

    // A message past the limit closes the socket, saying why, and only that socket.
    probe.send({{"topic", "phoenix"},
                {"event", "heartbeat"},
                {"ref", "big"},
                {"payload", QJsonObject{{"pad", QString(64 * 1024, QChar('x'))}}}});
    // The padding alone is 65,536 characters, so with the JSON around it the message is longer
    // than 64 KiB.
    ASSERT_TRUE(probe.waitClosed());
    EXPECT_EQ(probe.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_FALSE(probe.closeReason().isEmpty());
    EXPECT_EQ(a.client.get("/health").status, 200);
    RealtimeProbe next(backend);
    ASSERT_TRUE(next.waitConnected());
    // The new socket gets its 50 although the closed one held 200, so the allowance belongs to the
    // socket and not to the user.
    EXPECT_EQ(joinWith(next, "realtime:a", a.token, fifty).value("status").toString(), "ok");
}

TEST_F(RealtimeLimitsTest, AClientThatNeverReadsItsAnswersIsDroppedRatherThanBufferedFor) {
    ShopUser a(backend);
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(QUrl(backend.baseUrl()).port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /realtime/v1/websocket?vsn=1.0.0&apikey=" + backend.anonKey() +
                 " HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                 "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    // The answer may come in pieces, so it is gathered up to the blank line that ends the headers.
    // If nothing more comes in time, the loop ends and the check below fails with what was
    // received.
    QByteArray handshake;
    while (!handshake.contains("\r\n\r\n") && socket.waitForReadyRead(10000)) handshake += socket.read(4096);
    ASSERT_TRUE(handshake.startsWith("HTTP/1.1 101")) << handshake.constData();

    // Heartbeats, a thousand at a time, sent without ever reading an answer.
    QByteArray frames;
    // The JSON is 67 bytes long, which fits the short frame form. With 2 header and 4 mask bytes a
    // frame is 73 bytes, and the batch is 73,000.
    for (int i = 0; i < 1000; ++i)
        frames += clientTextFrame(R"({"topic":"phoenix","event":"heartbeat","ref":"unread","payload":{}})");
    qint64 sent = 0;
    // An upper bound for a server that never drops the client: after 64 MiB, about 920 batches,
    // the loop ends and the state check fails instead of the test running forever.
    constexpr qint64 kSendAtMost = 64LL * 1024 * 1024;
    while (socket.state() == QAbstractSocket::ConnectedState && sent < kSendAtMost) {
        if (socket.write(frames) < 0) break;
        sent += frames.size();
        // write() only queues the data. This call moves it to the network and lets the socket
        // notice a disconnect, as no event loop runs here.
        socket.waitForBytesWritten(1000);
    }
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState) << sent << " bytes sent";
    EXPECT_EQ(a.client.get("/health").status, 200);
}

TEST_F(RealtimeLimitsTest, SocketsFromOneAddressAreCappedWithAReason) {
    ShopUser a(backend);
    constexpr int kMostSockets = 50;
    std::vector<std::unique_ptr<RealtimeProbe>> open;
    for (int i = 0; i < kMostSockets; ++i) {
        // Each probe is owned by pointer, so the list keeps all 50 sockets open and pop_back()
        // below destroys exactly one.
        open.push_back(std::make_unique<RealtimeProbe>(backend));
        ASSERT_TRUE(open.back()->waitConnected()) << i;
    }
    ASSERT_TRUE(open.back()->heartbeat("all-open"));

    RealtimeProbe refused(backend);
    // The refusal comes as a websocket close with a code and a reason, not as a failed TCP
    // connection.
    ASSERT_TRUE(refused.waitClosed());
    EXPECT_EQ(refused.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_TRUE(refused.closeReason().contains(QString::number(kMostSockets))) << refused.closeReason().toStdString();

    // A socket that goes makes room for another.
    open.pop_back();
    std::unique_ptr<RealtimeProbe> another;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Connecting is not enough as proof, because a socket over the cap may connect before
            // it is closed. An answered heartbeat shows that it was kept. The attempt is repeated
            // because the server may notice the departed socket a little later.
            another = std::make_unique<RealtimeProbe>(backend);
            return another->waitConnected() && another->heartbeat("room");
        },
        10000));
    EXPECT_EQ(
        joinWith(*open.front(), "realtime:p", a.token, subscriptionsTo({"v2_products"})).value("status").toString(),
        "ok");
}

TEST_F(RealtimeLimitsTest, ASocketWithoutASignedInUserReceivesNothingOfAShop) {
    ShopUser owner(backend);
    // The member is added before any channel is joined, so the rows written for the invitation are
    // not among the changes counted below.
    InvitedMember member(backend, owner, {{"role", "cashier"}, {"p_home", true}});
    const QStringList shopTables{"v2_products", "v2_shop_members", "v2_invoices"};
    // The publishable key alone, and an anonymous token that names the member.
    const QByteArray anonymousNamingMember = BackendStandIn::signHs256(
        {{"sub", member.userId}, {"role", "anon"}, {"exp", double(QDateTime::currentSecsSinceEpoch() + 600)}},
        backend.jwtSecret());
    struct Listener {
        const char* name;
        QByteArray token;
        std::unique_ptr<RealtimeProbe> probe;
    };
    std::vector<Listener> listeners;
    listeners.push_back({"the publishable key", backend.anonKey(), nullptr});
    listeners.push_back({"an anonymous token naming a member", anonymousNamingMember, nullptr});
    listeners.push_back({"the owner", owner.token, nullptr});
    // Each listener joins twice: one channel takes whole tables, v2_shops included, the other only
    // rows of the owner's shop. The joins succeed for the anonymous ones too, so the difference
    // must show in what is delivered.
    for (Listener& l : listeners) {
        l.probe = std::make_unique<RealtimeProbe>(backend);
        ASSERT_TRUE(l.probe->waitConnected());
        ASSERT_EQ(joinWith(*l.probe, "realtime:all", l.token, subscriptionsTo(shopTables + QStringList{"v2_shops"}))
                      .value("status")
                      .toString(),
                  "ok");
        ASSERT_EQ(
            joinWith(*l.probe, "realtime:shop", l.token, subscriptionsTo(shopTables, "shop_id=eq." + owner.shopId))
                .value("status")
                .toString(),
            "ok");
    }

    ASSERT_EQ(
        owner.client.post("/rest/v1/v2_products", jsonText({{"id", "p1"}, {"shop_id", owner.shopId}, {"name", "x"}}))
            .status,
        201);
    ASSERT_EQ(owner.client
                  .post("/rest/v1/v2_invoices",
                        jsonText({{"id", "i1"}, {"shop_id", owner.shopId}, {"invoice_type", "CASH_AUDIT"}}))
                  .status,
              201);
    backend.sql("UPDATE v2_shops SET shop_name = 'renamed' WHERE id = $1", {owner.shopId});
    backend.sql("UPDATE v2_shop_members SET role = 'manager' WHERE user_id = $1", {member.userId});

    // The owner's socket sees the four changes, three of them on both channels; the others none.
    RealtimeProbe& ownerProbe = *listeners.back().probe;
    // The product, the invoice and the membership arrive on both channels, 3 x 2 = 6. The renamed
    // shop arrives only on the unfiltered one, which makes 7.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ownerProbe.pending("postgres_changes").size() >= 7; }, 10000))
        << ownerProbe.pending("postgres_changes").size();
    for (Listener& l : listeners) {
        if (l.probe.get() == &ownerProbe) continue;
        SCOPED_TRACE(l.name);
        // By now the owner has been waited for, so the changes have gone through the server. The
        // answered heartbeat then shows that this socket is alive and its empty queue is not a
        // lost connection.
        ASSERT_TRUE(l.probe->heartbeat("after"));
        EXPECT_EQ(l.probe->pending("postgres_changes").size(), 0);
    }
}

} // namespace
