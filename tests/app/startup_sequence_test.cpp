/*
 * Runs the foreground start-up against a temporary app directory and checks what it leaves in the
 * preferences, the shop context and the local database. Shop data can travel both ways: a saved
 * shop is copied into local_app_state, and lost preferences are filled again from that table or
 * from a single v2_shops row. The preferences, the database and the shop context are shared
 * instances, so tests that loop over cases put them back to a known state before each round.
 */
#include "app/startup_sequence.h"
#include "app/preferences_repair.h"
#include "app/root_services.h"
#include "app/shop_selection_backup.h"
#include "local_db/tavlem_local_database.h"
#include "remote/backend_client.h"
#include "services/cups_print_backend.h"
#include "services/shared_device_account_service.h"
#include "services/shop_context.h"
#include "support/no_printers_drawer_channel.h"
#include "support/silent_backend.h"
#include "support/temp_app_dir.h"
#include "utils/app_preferences.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

namespace {

// Runs the foreground start-up and answers its error text (empty on success).
QCoro::Task<QString> prepare(StartupSequence::Services services) {
    // Turning the exception into text lets a failing test print the reason, where an escaping
    // exception would just end it.
    try {
        co_await StartupSequence::prepareStartup(services);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

class StartupSequenceTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        // By default the backend address is a closed one. A test that needs a listening server
        // overwrites the variable before it calls prepare.
        qputenv("TAVLEM_BACKEND_URL", closedBackendUrl().toUtf8());
        qputenv("TAVLEM_BACKEND_KEY", "test-key");
    }
    void TearDown() override {
        // The client is held statically, so it is reset to keep one made for this test's address
        // out of the next test.
        BackendClient::reset();
        TempAppDirTest::TearDown();
    }

    StartupSequence::Services services() { return {.google = root.google, .mirror = root.mirror}; }

    // Writes the raw bytes past the preferences class, so the content may be invalid JSON. The
    // file is closed before the reload so that the reload sees all of it.
    void writePreferencesFile(const QByteArray& content) {
        QFile file(AppPreferences::filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        AppPreferences::instance().reload();
    }

    QStringList corruptCopies() const {
        const QFileInfo prefs(AppPreferences::filePath());
        // completeBaseName drops just the last suffix, so shared_preferences.json gives the
        // pattern shared_preferences.corrupt.*.json.
        return prefs.dir().entryList({prefs.completeBaseName() + QStringLiteral(".corrupt.*.json")}, QDir::Files);
    }

    void keepState(const QString& key, const QString& value) {
        TavlemLocalDatabase::instance().openedDatabase().execute(
            "INSERT INTO local_app_state (key, value, updated_at) VALUES (?, ?, '2026-01-01T00:00:00')", {key, value});
    }

    NoPrintersDrawerChannel drawerChannel;
    CupsPrintBackend printBackend;
    RootServices root{drawerChannel, printBackend};
};

TEST_F(StartupSequenceTest, CorruptPreferencesMoveAsideAndTheShopComesBackFromLocalState) {
    // An array, a cut-off object and a bare string. The first is well-formed JSON, so being
    // parseable is not enough: the root must be an object.
    for (const QByteArray& content : {QByteArray("[]"), QByteArray("{\"target_shop_id\": "), QByteArray("\"text\"")}) {
        SCOPED_TRACE(content.toStdString());
        // The rounds share one directory, so the database is closed and reset before the state
        // rows are inserted again.
        TavlemLocalDatabase::instance().close();
        TavlemLocalDatabase::instance().resetLocalDatabase();
        // A copy left by the previous round would make the count below 2 instead of 1.
        for (const QString& old : corruptCopies())
            QFile::remove(QFileInfo(AppPreferences::filePath()).dir().filePath(old));
        // The spaces around the id are deliberate: it has to come back as "shop-7".
        keepState("shop_id", " shop-7 ");
        keepState("shop_name", "محل النور");
        keepState("boss_uid", "owner-7");
        keepState("google_logged_in", "true");
        writePreferencesFile(content);

        ASSERT_EQ(QCoro::waitFor(prepare(services())), QString());
        EXPECT_TRUE(PreferencesRepair::repaired());
        ASSERT_EQ(corruptCopies().size(), 1);
        // The listing pattern accepts any text in the middle of the name, so this pins it to
        // exactly thirteen digits.
        EXPECT_TRUE(
            corruptCopies().first().contains(QRegularExpression("^shared_preferences\\.corrupt\\.\\d{13}\\.json$")))
            << corruptCopies().first().toStdString();
        EXPECT_EQ(ShopContext::instance().shopId(), "shop-7");
        EXPECT_EQ(ShopContext::instance().shopName(), QStringLiteral("محل النور"));
        const AppPreferences& prefs = AppPreferences::instance();
        // The one stored shop id is restored under two preference keys, and both have to agree.
        EXPECT_EQ(prefs.getString("target_shop_id"), "shop-7");
        EXPECT_EQ(prefs.getString("supabase_shop_id"), "shop-7");
        EXPECT_EQ(prefs.getString("shop_name"), "محل النور");
        EXPECT_EQ(prefs.getString("target_boss_uid"), "owner-7");
        // The table holds the text "true", while the preference has to come back as a boolean.
        EXPECT_EQ(prefs.getBool("auth_is_logged_in"), std::optional<bool>(true));
    }
}

TEST_F(StartupSequenceTest, AValidPreferencesObjectIsNeverTouched) {
    for (const QByteArray& content : {QByteArray("{}"), QByteArray("{\"anything\": [1, 2]}")}) {
        writePreferencesFile(content);
        // Called directly and not through prepareStartup, so the result shows whether this step
        // did anything. False means the file was left alone.
        EXPECT_FALSE(PreferencesRepair::repairCorruptWindowsPreferences()) << content.toStdString();
        EXPECT_TRUE(corruptCopies().isEmpty());
    }
}

TEST_F(StartupSequenceTest, RestoreAdoptsTheOnlyLocalShopButGuessesNothingFromTwo) {
    struct Case {
        const char* name;
        QStringList shopRows; // id|owner|name
        QString expected;
    };
    const Case cases[] = {
        {"one shop", {"shop-a|owner-a|محل أ"}, "shop-a"},
        {"two shops", {"shop-a|owner-a|محل أ", "shop-b|owner-b|محل ب"}, QString()},
        {"no shop", {}, QString()},
    };
    for (const Case& c : cases) {
        TavlemLocalDatabase::instance().close();
        TavlemLocalDatabase::instance().resetLocalDatabase();
        // Without this, the "shop-a" restored in the first case would still be there when the
        // two-shop case expects nothing.
        AppPreferences::instance().clear();
        for (const QString& row : c.shopRows) {
            const QStringList f = row.split('|');
            TavlemLocalDatabase::instance().openedDatabase().execute(
                "INSERT INTO v2_shops (id, owner_id, shop_name, updated_at) VALUES (?, ?, ?, '2026-01-01T00:00:00')",
                {f[0], f[1], f[2]});
        }
        // The case without rows never calls openedDatabase in the loop above, so the database is
        // opened explicitly before the restore reads it.
        TavlemLocalDatabase::instance().open();
        EXPECT_EQ(ShopSelectionBackup::restoreShopPreferencesFromLocalDatabase(), c.expected) << c.name;
        // In the refusing cases the preference must stay empty too. A null QString compares equal
        // to an empty one, so either form passes.
        EXPECT_EQ(AppPreferences::instance().getString("target_shop_id"), c.expected) << c.name;
    }
}

TEST_F(StartupSequenceTest, ForegroundWithASavedShopTouchesNoNetworkAndBacksTheShopUp) {
    SilentBackend backend;
    // Replaces the closed address from SetUp with a server that counts connections, so that an
    // attempt to connect would show up below.
    qputenv("TAVLEM_BACKEND_URL", backend.url().toUtf8());
    AppPreferences::instance().setString("target_shop_id", "shop-9");
    AppPreferences::instance().setString("target_shop_name", "محل الأمل");

    EXPECT_EQ(QCoro::waitFor(prepare(services())), QString());
    EXPECT_EQ(backend.connections(), 0);
    EXPECT_EQ(ShopContext::instance().shopId(), "shop-9");
    EXPECT_TRUE(SharedDeviceAccountService::instance().isInitialized());
    const QList<QVariantMap> rows =
        TavlemLocalDatabase::instance().database().select("SELECT key, value FROM local_app_state ORDER BY key");
    // Collected into a map so that the checks go by key and other rows in the table do not matter.
    QMap<QString, QString> state;
    for (const QVariantMap& row : rows) state.insert(row["key"].toString(), row["value"].toString());
    EXPECT_EQ(state.value("shop_id"), "shop-9");
    // Nobody signs in during this test, so the backup has to record the text "false".
    EXPECT_EQ(state.value("google_logged_in"), "false");
    EXPECT_TRUE(state.contains("shop_name"));
}

} // namespace
