/*
 * Tests sign-in on a device that several staff accounts share, from password hashing up to the
 * permissions each account brings. The fixture opens a local database, learns the device id and
 * inserts accounts that allow this device; initialize then lets the service load them without the
 * network. After that login decides, using the stored hash and the count of failed tries, and
 * writes the result to ShopContext. The service, database and context are singletons, so the order
 * of these steps matters.
 */
#include "local_db/tavlem_local_database.h"
#include "services/device_identity_service.h"
#include "services/shared_device_account_service.h"
#include "services/shared_device_password.h"
#include "services/shop_context.h"
#include "support/temp_app_dir.h"
#include "utils/app_preferences.h"

#include <QCoroTask>
#include <QPasswordDigestor>

namespace {

// The text says that the user name or the password is wrong, without telling which.
const QString kWrong = QStringLiteral("اسم المستخدم أو كلمة المرور غير صحيحة");

QString b64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Lets a case build a hash that truly belongs to its password but has a chosen length or number of
// rounds, so that a refusal must come from that property.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations, int length) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, length);
}

// A shop whose local staff table holds accounts allowing this device; the
// service has run once for it without the network.
class SharedDeviceLoginTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        // The database is opened after the base class has set up the temporary directory, and the
        // device id is fetched before accounts are added, because each account row names it.
        TavlemLocalDatabase::instance().openedDatabase();
        m_deviceId = QCoro::waitFor(DeviceIdentityService::instance().getOrCreateDeviceId());
    }

    void addAccount(const QString& username, const SharedDevicePassword::Hash& hash) {
        TavlemLocalDatabase::instance().database().execute(
            "INSERT INTO v2_shared_device_accounts (id, shop_id, display_name, username, username_normalized, "
            "password_salt, password_hash, password_iterations, role, p_home, permissions, allowed_device_ids) "
            "VALUES (?, 'shop-1', ?, ?, ?, ?, ?, ?, 'employee', 1, '{\"version\": 2, \"actions\": {\"sale.create\": true}}', ?)",
            {"acc-" + username, username, username, username.toLower(), hash.salt, hash.hash, hash.iterations,
             QString("[\"%1\"]").arg(m_deviceId)});
    }

    // The number of accounts the service then offers for sign-in.
    qsizetype initialize() {
        // Full access is set first, so the locked permissions seen after this call must be the
        // work of the service.
        ShopContext::instance().setPermissions(UserPermissions::fullAccess());
        QCoro::waitFor(SharedDeviceAccountService::instance().initializeForShop(
            "shop-1", {.refreshBasePermissions = true, .syncRemote = false}));
        EXPECT_EQ(SharedDeviceAccountService::instance().deviceId(), m_deviceId);
        return SharedDeviceAccountService::instance().loadAuthorizedAccounts().size();
    }

    // A null string means success; otherwise the result is the text to show. Mind the order: the
    // password comes before the user name.
    QString login(const QString& password, const QString& username) {
        return QCoro::waitFor(SharedDeviceAccountService::instance().login(password, username));
    }

    QString m_deviceId;
};

} // namespace

TEST_F(SharedDeviceLoginTest, VerifyAcceptsOnlyAWellFormedMatchingHash) {
    const QByteArray salt(16, 's');
    const auto created = QCoro::waitFor(SharedDevicePassword::create("كلمة سر"));
    // These sizes are the standard for the cases below: 120000 rounds, a 32-byte hash and a
    // 16-byte salt.
    EXPECT_EQ(created.iterations, 120000);
    EXPECT_EQ(QByteArray::fromBase64(created.hash.toLatin1()).size(), 32);
    EXPECT_EQ(QByteArray::fromBase64(created.salt.toLatin1()).size(), 16);
    struct Case {
        const char* name;
        QString hash;
        int iterations;
        QString password;
        QString salt;
        bool accepted;
    };
    // The short hash, short salt and weak iterations are correct derivations for "pw", so a plain
    // comparison would accept them; verify has to refuse them for their form. The wrong password
    // differs by one trailing space, which shows that passwords aren't trimmed. Two billion rounds
    // still fit an int, but running them would stall the sign-in.
    const Case cases[] = {
        {"created hash", created.hash, 120000, "كلمة سر", created.salt, true},
        {"wrong password", created.hash, 120000, "كلمة سر ", created.salt, false},
        {"empty hash", "", 120000, "anything", created.salt, false},
        {"short hash", b64(derive("pw", salt, 120000, 16)), 120000, "pw", b64(salt), false},
        {"short salt", b64(derive("pw", salt.left(8), 120000, 32)), 120000, "pw", b64(salt.left(8)), false},
        {"weak iterations", b64(derive("pw", salt, 1000, 32)), 1000, "pw", b64(salt), false},
        {"absurd iterations", created.hash, 2000000000, "كلمة سر", created.salt, false},
        {"bad base64", "***", 120000, "pw", b64(salt), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QCoro::waitFor(SharedDevicePassword::verify(c.hash, c.iterations, c.password, c.salt)), c.accepted)
            << c.name;
}

TEST_F(SharedDeviceLoginTest, SignInAppliesTheAccountsPermissions) {
    addAccount("Sara", QCoro::waitFor(SharedDevicePassword::create("1234")));
    // One account on offer shows that the device id in its row matched this device.
    ASSERT_EQ(initialize(), 1);
    auto& service = SharedDeviceAccountService::instance();
    EXPECT_TRUE(service.isSharedDeviceMode());
    // In shared mode nobody is signed in at first, so everything stays locked until login
    // succeeds.
    EXPECT_EQ(ShopContext::instance().permissions(), UserPermissions::lockedAccess());
    EXPECT_EQ(login("", "sara"), QStringLiteral("اكتب اسم المستخدم وكلمة المرور"));
    // The user name is trimmed and compared without case, so "  SARA " finds the account stored as
    // "Sara".
    EXPECT_TRUE(login("1234", "  SARA ").isNull());
    ASSERT_TRUE(service.currentAccount());
    EXPECT_EQ(service.currentAccount()->id, "acc-Sara");
    EXPECT_TRUE(ShopContext::instance().permissions().allowsAction("sale.create"));
    // sale.credit isn't in the account's JSON, so the full access set by initialize must not shine
    // through.
    EXPECT_FALSE(ShopContext::instance().permissions().allowsAction("sale.credit"));
    // Locking has to clear both the current account and its permissions; leaving either would let
    // the next person work under the previous one's name or rights.
    service.lock();
    EXPECT_FALSE(service.currentAccount());
    EXPECT_EQ(ShopContext::instance().permissions(), UserPermissions::lockedAccess());
}

TEST_F(SharedDeviceLoginTest, FiveWrongPasswordsLockSignInEvenAcrossARestart) {
    addAccount("sara", QCoro::waitFor(SharedDevicePassword::create("1234")));
    ASSERT_EQ(initialize(), 1);
    ASSERT_TRUE(SharedDeviceAccountService::instance().isSharedDeviceMode());
    // The fifth failure still gets the ordinary message; the lock shows from the next try on.
    for (int attempt = 1; attempt <= 5; ++attempt) EXPECT_EQ(login("wrong", "sara"), kWrong) << attempt;
    const QString waiting = QStringLiteral("محاولات كثيرة غير صحيحة. حاول بعد 30 ثانية.");
    // The password is now the right one, so the refusal comes from the lock and not from the
    // comparison.
    EXPECT_EQ(login("1234", "sara"), waiting);
    AppPreferences::instance().reload(); // what the next start reads
    EXPECT_EQ(login("1234", "sara"), waiting);
    EXPECT_FALSE(SharedDeviceAccountService::instance().currentAccount());
}

// A device whose user may not read the secrets holds none: only the server can
// check the password, so without it nobody signs in and no attempt counts.
TEST_F(SharedDeviceLoginTest, AccountWithoutAStoredHashNeverSignsInWithoutTheServer) {
    // The salt length and the number of rounds match what create produces, so neither of them can
    // be the reason for the refusal.
    addAccount("empty", {QString(""), 120000, QString::fromLatin1(QByteArray(16, 'x').toBase64())});
    ASSERT_EQ(initialize(), 1);
    // Six tries: past the five that would lock the device had they counted.
    for (const char* password : {"x", "anything", "again", "and again", "fifth", "sixth"})
        EXPECT_EQ(login(password, "empty"),
                  QStringLiteral("يتحقق السيرفر من كلمة مرور هذا الحساب: تأكد من الاتصال بالإنترنت ثم حاول مرة أخرى"))
            << password;
    EXPECT_FALSE(SharedDeviceAccountService::instance().currentAccount());
}
