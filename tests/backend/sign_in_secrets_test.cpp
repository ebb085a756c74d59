// Staff sign-in secrets and repair unlock codes: read only by those the shop lets read
// them, carried by no row and no realtime message, and staff sign-in still works on
// every shared device: offline from the secrets a device holds, else by the server.
#include "backend_test_client.h"
#include "client_stand_in.h"
#include "realtime_probe.h"
#include "support/await_task.h"

#include "local_db/tavlem_local_database.h"
#include "services/device_identity_service.h"
#include "services/shared_device_account_service.h"
#include "services/shared_device_password.h"
#include "services/shop_context.h"

#include <QJsonArray>
#include <QTest>
#include <QUuid>

namespace {

// Page flags such as p_home sit at the top level of the row, while the granted actions are nested
// under permissions. A caller's own pages replace the default instead of adding to it: {"p_maint",
// true} gives a member without p_home. Role and permissions are inserted last, so the same keys in
// pages would be overwritten.
QJsonObject memberWith(const QJsonObject& actions, const QJsonObject& pages = {{"p_home", true}}) {
    QJsonObject row = pages;
    row.insert("role", "cashier");
    row.insert("permissions", QJsonObject{{"version", 2}, {"actions", actions}});
    return row;
}

// Every change a probe received, as the text it arrived in.
QString changesText(const RealtimeProbe& probe) {
    // The whole message is kept as text, so a search for a secret covers every field of the
    // change, whatever key it might sit under.
    QString text;
    for (const QJsonObject& change : probe.pending("postgres_changes"))
        text += QString::fromUtf8(QJsonDocument(change).toJson(QJsonDocument::Compact));
    return text;
}

using SignInSecretsTest = BackendStandInTest;

// The owner creates an account, changes its password and then saves it with blank material.
// Afterwards three readers ask for the same material by both routes, the table row and the secrets
// procedure, while a cashier's subscription records what realtime sends.
TEST_F(SignInSecretsTest, StaffPasswordsAreReadByTheOwnerAloneAndNeverTravelInRowsOrRealtime) {
    ShopUser owner(backend);
    InvitedMember manager(backend, owner, {{"role", "manager"}});
    InvitedMember cashier(backend, owner, memberWith({{"sale.create", true}}));
    RealtimeProbe probe(backend);
    ASSERT_TRUE(probe.waitConnected());
    // The join must come before the first insert, since the test later counts exactly three
    // changes. It uses the cashier's token because the cashier may not read the material.
    ASSERT_EQ(probe.join("realtime:staff", cashier.token, "v2_shared_device_accounts", "shop_id=eq." + owner.shopId)
                  .value("payload")
                  .toObject()
                  .value("status")
                  .toString(),
              "ok");

    const BackendResponse created =
        owner.client.post("/rest/v1/v2_shared_device_accounts", jsonText({{"id", "acc-1"},
                                                                          {"shop_id", owner.shopId},
                                                                          {"display_name", "سامي"},
                                                                          {"username", "sam"},
                                                                          {"username_normalized", "sam"},
                                                                          {"password_salt", "Zmwtp1Sfv4ObrX=="},
                                                                          {"password_hash", "Zmfrp7RyvPPibF=="}}));
    ASSERT_EQ(created.status, 201) << created.body.constData();
    // A new password, and an edit that sends the empty material back: the password stays.
    ASSERT_EQ(owner.client
                  .request("PATCH", "/rest/v1/v2_shared_device_accounts?id=eq.acc-1",
                           jsonText({{"password_salt", "bmV3LXNhbHQ="}, {"password_hash", "bmV3LWhhc2g="}}))
                  .status,
              204);
    // Blank strings are what a row read returns for these columns, so a client that reads a row
    // and sends it back writes exactly this. Taking them literally would wipe the password on a
    // mere change of name.
    ASSERT_EQ(owner.client
                  .request("PATCH", "/rest/v1/v2_shared_device_accounts?id=eq.acc-1",
                           jsonText({{"display_name", "سامي ع"}, {"password_salt", ""}, {"password_hash", ""}}))
                  .status,
              204);

    struct Reader {
        const char* name;
        BackendTestClient* client;
        bool readsSecrets;
    };
    // The manager is here to show that a higher role does not open the secrets: only the owner's
    // entry is true.
    const QList<Reader> readers{
        {"owner", &owner.client, true}, {"manager", &manager.client, false}, {"cashier", &cashier.client, false}};
    const QByteArray shop = jsonText({{"p_shop_id", owner.shopId}});
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        const QJsonArray rows =
            reader.client->get("/rest/v1/v2_shared_device_accounts?select=password_salt,password_hash&id=eq.acc-1")
                .json()
                .array();
        // Each reader must find the row. Without this, blank columns could not be told from a row
        // that is hidden altogether.
        ASSERT_EQ(rows.size(), 1);
        // The whole object is compared, so both columns must be present as empty strings, neither
        // null nor left out.
        EXPECT_EQ(rows.first().toObject(), QJsonObject({{"password_salt", ""}, {"password_hash", ""}}));
        const QJsonArray secrets =
            reader.client->post("/rest/v1/rpc/v2_shared_device_account_secrets", shop).json().array();
        if (reader.readsSecrets) {
            // The second pair is expected. That proves two things at once: the first PATCH
            // replaced the original material, and the blank one that followed did not replace it
            // again.
            EXPECT_EQ(secrets,
                      QJsonArray({QJsonObject{
                          {"id", "acc-1"}, {"password_salt", "bmV3LXNhbHQ="}, {"password_hash", "bmV3LWhhc2g="}}}));
        } else {
            EXPECT_TRUE(secrets.isEmpty());
        }
    }

    // The member followed all three changes, none of them with the material.
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.pending("postgres_changes").size() >= 3; }, 10000));
    // The heartbeat goes between reaching three changes and counting them, so that a surplus
    // change already on its way can show up in the exact count below.
    ASSERT_TRUE(probe.heartbeat("hb"));
    // One insert and two updates make three. The edit with blank material counts as well, because
    // it changes display_name.
    EXPECT_EQ(probe.pending("postgres_changes").size(), 3);
    // Both the replaced pair and the current one are searched for, since a message about an update
    // could carry the earlier row as well as the new one.
    for (const char* secret : {"Zmwtp1Sfv4ObrX==", "Zmfrp7RyvPPibF==", "bmV3LXNhbHQ=", "bmV3LWhhc2g="})
        EXPECT_FALSE(changesText(probe).contains(secret)) << secret;
}

// The technician and the pricer have the same repair page and differ only in one action, so a
// difference in what they may read comes from that action and not from the page.
TEST_F(SignInSecretsTest, UnlockCodesReachOnlyThoseTheRepairScreenShowsThemTo) {
    ShopUser owner(backend);
    const QJsonObject repairPage{{"p_maint", true}};
    InvitedMember technician(backend, owner, memberWith({{"maintenance.status", true}}, repairPage));
    InvitedMember pricer(backend, owner, memberWith({{"maintenance.price.edit", true}}, repairPage));
    InvitedMember cashier(backend, owner, memberWith({{"sale.create", true}}));
    RealtimeProbe probe(backend);
    ASSERT_TRUE(probe.waitConnected());
    // Joined before the job is first saved, so that the message about the insert, when the code is
    // new, is among those searched.
    ASSERT_EQ(probe.join("realtime:jobs", cashier.token, "v2_maintenance_jobs", "shop_id=eq." + owner.shopId)
                  .value("payload")
                  .toObject()
                  .value("status")
                  .toString(),
              "ok");

    QJsonObject job{{"serial_number", "7"},
                    {"customer_name", "منى"},
                    {"device_model", "A52"},
                    {"password", "9137"},
                    {"status", "REPAIRING"}};
    // The lambda captures job by reference, so each call sends the job as it stands at that
    // moment: op-1 carries the code 9137, op-2 a blank code and the price 300. Both name job-1, so
    // the second call changes the same job.
    const auto upsert = [&](BackendTestClient& client, const QString& operation) {
        return client.post("/rest/v1/rpc/v2_upsert_maintenance", jsonText({{"p_shop_id", owner.shopId},
                                                                           {"p_doc_id", "job-1"},
                                                                           {"p_operation_id", operation},
                                                                           {"p_device_id", "d"},
                                                                           {"p_job", job}}));
    };
    ASSERT_EQ(upsert(owner.client, "op-1").status, 204);
    // A price change from a device that never held the code leaves the code as it is.
    job.insert("password", "");
    // The new price makes the second write visible. If only the blank code were sent, a kept code
    // could also mean that the write did nothing.
    job.insert("total_price", 300);
    // The pricer sends this one because that member cannot read the code and so has none to send
    // back.
    const BackendResponse priced = upsert(pricer.client, "op-2");
    ASSERT_EQ(priced.status, 204) << priced.body.constData();

    struct Reader {
        const char* name;
        BackendTestClient* client;
        bool readsCode;
    };
    const QByteArray args = jsonText({{"p_shop_id", owner.shopId}, {"p_job_ids", QJsonArray{"job-1"}}});
    for (const Reader& reader : QList<Reader>{{"owner", &owner.client, true},
                                              {"member who may change a job's status", &technician.client, true},
                                              {"member who may only price", &pricer.client, false},
                                              {"cashier", &cashier.client, false}}) {
        SCOPED_TRACE(reader.name);
        // All four readers, the cashier without the repair page included, see the price 300 and a
        // null code. Here the withheld column is null, not an empty string as in the staff account
        // rows.
        EXPECT_EQ(
            reader.client->get("/rest/v1/v2_maintenance_jobs?select=password,total_price&id=eq.job-1").json().array(),
            QJsonArray({QJsonObject{{"password", QJsonValue::Null}, {"total_price", 300}}}));
        const QJsonArray codes = reader.client->post("/rest/v1/rpc/v2_maintenance_unlock_codes", args).json().array();
        if (reader.readsCode) {
            // Read after op-2, so this also shows that the blank password sent with the price did
            // not replace 9137.
            EXPECT_EQ(codes, QJsonArray({QJsonObject{{"id", "job-1"}, {"password", "9137"}}}));
        } else {
            EXPECT_TRUE(codes.isEmpty());
        }
    }
    // The job's rows reached the cashier (inserted, written, priced), never with the code.
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.pending("postgres_changes").size() >= 3; }, 10000));
    ASSERT_TRUE(probe.heartbeat("hb"));
    // The number of changes is not pinned here as it is in the staff test: at least three must
    // arrive, and none of those received may hold the code.
    EXPECT_FALSE(changesText(probe).contains("9137"));
}

// The application's own sign-in of staff on a shared device of the shop.
class StaffSignInTest : public ClientStandInTest {
protected:
    void SetUp() override {
        ClientStandInTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this one has to
        // stop by itself before it uses what the base should have prepared.
        if (HasFatalFailure()) return;
        TavlemLocalDatabase::instance().openedDatabase();
        // Read once here because addStaffAccount() lists this id in allowed_device_ids, which ties
        // the account to the device the test runs on.
        deviceId = awaitTask(DeviceIdentityService::instance().getOrCreateDeviceId());
    }
    // Signs the application in as a new account holder; returns its user id.
    QString signIn() {
        // A fresh UUID serves as both subject and e-mail name, so the account holder is new on
        // each call and cannot meet rows left by an earlier one.
        const QString subject = QUuid::createUuid().toString(QUuid::WithoutBraces);
        awaitTask(client().auth().signInWithIdToken(
            "google", QString::fromUtf8(backend.mintIdToken(subject, subject + "@example.com"))));
        return client().auth().currentUser()->id;
    }
    // The shop's primary staff manager "Sam", allowed on this device, with the password "secret1".
    void addStaffAccount(BackendTestClient& owner, const QString& shopId) {
        // The hash is made by the application's own code. Salt, hash and iteration count must be
        // stored together, because a password can only be checked by repeating the derivation with
        // the same salt and count.
        const SharedDevicePassword::Hash made = awaitTask(SharedDevicePassword::create("secret1"));
        const BackendResponse created =
            owner.post("/rest/v1/v2_shared_device_accounts", jsonText({{"shop_id", shopId},
                                                                       {"display_name", "سامي"},
                                                                       {"username", "Sam"},
                                                                       {"username_normalized", "sam"},
                                                                       {"password_salt", made.salt},
                                                                       {"password_hash", made.hash},
                                                                       {"password_iterations", made.iterations},
                                                                       {"role", "manager"},
                                                                       {"is_primary_manager", true},
                                                                       {"allowed_device_ids", QJsonArray{deviceId}}}));
        // An ASSERT in a helper ends the helper alone: the calling test goes on, though it is
        // already marked as failed.
        ASSERT_EQ(created.status, 201) << created.body.constData();
    }
    // Both tests call this while the backend still runs, since a remote refresh is required. The
    // assertion at the end matters because the login checks that follow make sense only in
    // shared-device mode.
    void initialize(const QString& shopId) {
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        awaitTask(SharedDeviceAccountService::instance().initializeForShop(
            shopId, {.refreshBasePermissions = true, .requireRemoteRefresh = true}));
        ASSERT_TRUE(SharedDeviceAccountService::instance().isSharedDeviceMode());
    }
    // Looks at the device's own database and not at the server, which is how the tests tell
    // whether the password material reached this device.
    QString storedHash() const {
        return TavlemLocalDatabase::instance()
            .database()
            .selectOne("SELECT password_hash FROM v2_shared_device_accounts WHERE username_normalized = 'sam'")
            .value("password_hash")
            .toString();
    }
    // The account's username is "Sam" but " SAM " is typed, so each sign-in also depends on the
    // name being trimmed and lowercased to "sam". The result is an empty string on success and
    // otherwise the message for the user.
    QString login(const QString& password) {
        return awaitTask(SharedDeviceAccountService::instance().login(password, " SAM "));
    }

    QString deviceId;
    // One text covers a wrong name and a wrong password, so it does not tell which of the two
    // failed.
    const QString wrong = QStringLiteral("اسم المستخدم أو كلمة المرور غير صحيحة");
};

TEST_F(StaffSignInTest, OnTheOwnersDeviceStaffSignInWorksOfflineFromTheSecretsItHolds) {
    const QString userId = signIn();
    // The application's own user gets the shop here, which makes this the owner's device.
    const QString shopId =
        awaitTask(client().rpc("v2_ensure_current_shop", {{"p_firebase_user_id", userId}})).toString();
    BackendTestClient owner(backend);
    // The token is minted for the same user id, so the test client writes the staff account with
    // the owner's rights.
    owner.setAccessToken(backend.mintUserJwt(userId));
    addStaffAccount(owner, shopId);
    initialize(shopId);
    EXPECT_FALSE(storedHash().isEmpty());

    // Stopped before the first login, so both answers below can only come from the hash held on
    // the device.
    backend.stop();
    // The wrong password goes first: its refusal shows that offline sign-in really compares, and
    // the next line shows that one failure does not lock out the right password.
    EXPECT_EQ(login("secret2"), wrong);
    EXPECT_EQ(login("secret1"), QString());
    EXPECT_EQ(SharedDeviceAccountService::instance().currentAccount()->username_normalized, "sam");
}

TEST_F(StaffSignInTest, OnAMembersDeviceTheServerChecksEachPasswordAndOfflineSignInIsRefusedWithAReason) {
    ShopUser owner(backend);
    addStaffAccount(owner.client, owner.shopId);
    // signIn() would pick a subject of its own. The test needs this one beforehand, because the
    // invitation and the later sign-in must carry the same e-mail address.
    const QString subject = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(owner.client
                  .post("/rest/v1/v2_shop_members", jsonText({{"shop_id", owner.shopId},
                                                              {"email", subject + "@example.com"},
                                                              {"role", "cashier"},
                                                              {"p_home", true}}))
                  .status,
              201);
    awaitTask(client().auth().signInWithIdToken(
        "google", QString::fromUtf8(backend.mintIdToken(subject, subject + "@example.com"))));
    // The invitation was stored by e-mail only. Claiming it after sign-in ties it to the user, and
    // 1 is the single invitation made above.
    ASSERT_EQ(awaitTask(client().rpc("v2_claim_shop_memberships")).toInt(), 1);
    initialize(owner.shopId);
    // The account is known here, yet its hash is blank, because a member's read of the row
    // withholds it. So the device has nothing to compare a password with.
    EXPECT_TRUE(storedHash().isEmpty());

    // With no hash on the device, the different answers to secret2 and secret1 must come from the
    // server.
    EXPECT_EQ(login("secret2"), wrong);
    EXPECT_EQ(login("secret1"), QString());
    EXPECT_EQ(SharedDeviceAccountService::instance().currentAccount()->username_normalized, "sam");

    // Locking ends the staff session opened above. Otherwise currentAccount() at the end could
    // still be the one from the online sign-in.
    SharedDeviceAccountService::instance().lock();
    backend.stop();
    // The right password is used on purpose: offline, the user must be told that the server has to
    // check it and to look at the connection, not that the password is wrong.
    EXPECT_EQ(login("secret1"),
              QStringLiteral("يتحقق السيرفر من كلمة مرور هذا الحساب: تأكد من الاتصال بالإنترنت ثم حاول مرة أخرى"));
    EXPECT_FALSE(SharedDeviceAccountService::instance().currentAccount());
}

} // namespace
