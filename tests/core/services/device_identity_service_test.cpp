/*
 * Checks that a device keeps one id, stored both in a file and in the preferences. Valid copies
 * are kept and used to restore a missing or invalid one, with the file winning when the two
 * disagree; with no valid copy a new id is made. The tests write these two places directly, load
 * the id through a service and then compare both. The remaining tests cover how random bytes
 * become an id, a failed preference write, and the device name.
 */
#include "services/device_identity_service.h"
#include "errors/tavlem_error.h"
#include "support/temp_app_dir.h"
#include "utils/app_preferences.h"
#include "utils/host_platform.h"

#include <QFile>
#include <QRegularExpression>
#include "support/await_task.h"

namespace {

// A lower-case version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b. The
// anchors also reject surrounding blanks.
const QRegularExpression kIdPattern(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

class DeviceIdentityServiceTest : public TempAppDirTest {
protected:
    QString filePath() const { return supportDir() + QStringLiteral("/tavlem_device_id"); }
    // A missing file reads as an empty string, the same as an empty one.
    QString fileContent() const {
        QFile f(filePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void writeFile(const QString& content) {
        QFile f(filePath());
        // ASSERT_TRUE leaves just this helper, not the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
    }
    static QString preference() { return AppPreferences::instance().getString(QStringLiteral("tavlem_device_id")); }
    // Builds a new service for each call, as a fresh start of the program would, so the id has to
    // come from storage and not from memory.
    static QString load() {
        DeviceIdentityService service(DeviceIdentityService::defaultCollaborators());
        return awaitTask(service.getOrCreateDeviceId());
    }
};

TEST_F(DeviceIdentityServiceTest, FirstUseCreatesOneIdInFileAndPreferenceThatLaterStartsKeep) {
    const QString id = load();
    EXPECT_TRUE(kIdPattern.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(fileContent(), id); // the whole content, no line break
    EXPECT_EQ(preference(), id);
    EXPECT_EQ(load(), id);

    // Either copy restores the other.
    QFile::remove(filePath());
    EXPECT_EQ(load(), id);
    EXPECT_EQ(fileContent(), id);
    // Now the other way round: the preference is gone and the file has to restore it.
    AppPreferences::instance().remove(QStringLiteral("tavlem_device_id"));
    EXPECT_EQ(load(), id);
    EXPECT_EQ(preference(), id);
}

TEST_F(DeviceIdentityServiceTest, FileIsTheAuthorityAndInvalidCopiesAreReplaced) {
    const QString a = QStringLiteral("0f8c3a52-6b1e-4c2d-9e7f-1a2b3c4d5e6f");
    const QString b = QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");
    struct Case {
        const char* name;
        std::optional<QString> preference;
        std::optional<QString> file;
        QString expected; // empty: a new id
    };
    // The upper-case preference becomes a once trimmed and lowered. When both copies are valid but
    // differ, the file's b wins over a.
    const Case cases[] = {
        {"upper-case preference, no file", QStringLiteral("  ") + a.toUpper() + QStringLiteral(" \n"), std::nullopt, a},
        {"invalid file, valid preference", a, QStringLiteral("not-a-device-id"), a},
        {"invalid file, no preference", std::nullopt, QStringLiteral("garbage"), {}},
        {"file differs from preference", a, b, b},
        {"valid file, invalid preference", QStringLiteral("xyz"), b, b},
        {"version 1 uuid counts as invalid", std::nullopt, QStringLiteral("0f8c3a52-6b1e-1c2d-9e7f-1a2b3c4d5e6f"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory and one set of preferences, so both copies are cleared
        // first.
        QFile::remove(filePath());
        AppPreferences::instance().remove(QStringLiteral("tavlem_device_id"));
        if (c.preference) AppPreferences::instance().setString(QStringLiteral("tavlem_device_id"), *c.preference);
        if (c.file) writeFile(*c.file);

        const QString id = load();
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(kIdPattern.match(id).hasMatch()) << id.toStdString();
            // The version 1 case differs from a in the version digit alone, so this also shows
            // that an invalid id is replaced, not patched into a valid one.
            EXPECT_NE(id, a);
            EXPECT_NE(id, b);
        } else {
            EXPECT_EQ(id, c.expected);
        }
        EXPECT_EQ(fileContent(), id);
        // Compared trimmed and lowered, so a preference that still holds the id in its original
        // spelling is accepted too.
        EXPECT_EQ(preference().trimmed().toLower(), id);
    }
}

TEST_F(DeviceIdentityServiceTest, GeneratedIdsCarryVersionAndVariantWhateverTheBytes) {
    // With all bits clear the version and variant bits have to be set, and with all bits set some
    // have to be cleared. 0x00 gives a version byte of 40 and a variant byte of 80, 0xff gives 4f
    // and bf.
    for (const char fill : {'\x00', '\xff', '\x5a'}) {
        const QString id = DeviceIdentityService::formatDeviceId(QByteArray(16, fill));
        EXPECT_TRUE(kIdPattern.match(id).hasMatch()) << id.toStdString();
    }
    const auto random = DeviceIdentityService::defaultCollaborators().randomBytes;
    for (int i = 0; i < 200; ++i) {
        const QString id = DeviceIdentityService::formatDeviceId(random(16));
        ASSERT_TRUE(kIdPattern.match(id).hasMatch()) << id.toStdString();
    }
}

TEST_F(DeviceIdentityServiceTest, FailedLoadIsNotRememberedAndLaterCallsShareTheId) {
    auto collaborators = DeviceIdentityService::defaultCollaborators();
    int failuresLeft = 1;
    // Keeps the real writer before the member is replaced, so the wrapper can still call it.
    const auto write = collaborators.writePreference;
    collaborators.writePreference = [&failuresLeft, write](const QString& id) {
        // The first call sees 1 and throws; the next sees 0 and writes.
        if (failuresLeft-- > 0) throw StateError(QStringLiteral("preferences unavailable"));
        write(id);
    };
    // One service is used throughout, unlike load(), because the test is about what it remembers.
    // The failed first call must not be cached, so the second tries again.
    DeviceIdentityService service(collaborators);
    EXPECT_THROW(awaitTask(service.getOrCreateDeviceId()), StateError);

    const QString id = awaitTask(service.getOrCreateDeviceId());
    EXPECT_EQ(awaitTask(service.getOrCreateDeviceId()), id);
    EXPECT_EQ(preference(), id);
    EXPECT_EQ(fileContent(), id);
}

TEST(DeviceName, NamesTheSystemItRunsOnBeforeTheTrimmedHostName) {
#if defined(Q_OS_LINUX)
    ASSERT_EQ(HostPlatform::key(), QStringLiteral("linux")) << "a Linux till is no Windows device";
#endif
    EXPECT_EQ(DeviceIdentityService::deviceNameFor(QStringLiteral("  shop-pc ")),
              HostPlatform::key() + QStringLiteral("-shop-pc"));
    // A blank host name leaves the system key alone, without a dangling dash.
    EXPECT_EQ(DeviceIdentityService::deviceNameFor(QStringLiteral("   ")), HostPlatform::key());
    // A key without a display name of its own, such as android, is shown as it is.
    const std::pair<const char*, const char*> shown[] = {
        {"windows", "Windows"}, {"linux", "Linux"}, {"macos", "macOS"}, {"android", "android"}};
    for (const auto& [key, name] : shown)
        EXPECT_EQ(HostPlatform::shownName(QLatin1String(key)), QLatin1String(name)) << key;
}

} // namespace
