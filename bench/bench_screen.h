#pragma once

#include "bench_home.h"
#include "local_db/local_outbox_service.h"
#include "local_db/tavlem_database_executor.h"
#include "remote/backend_client.h"
#include "services/audit_log_service.h"
#include "services/supabase_session_service.h"
#include "ui/theme/tavlem_theme.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <QApplication>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <functional>
#include <vector>

// Runs the event loop until `done` or `timeoutMs` (10 s).
inline bool spin(const std::function<bool()>& done, qint64 timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A real press and release on the button, as the cashier's click.
inline void click(QAbstractButton* button) {
    const QPointF centre = QRectF(button->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(button, &release);
}

// A signed-in session of `userId` restored from its file, as at start-up, with no backend to reach.
inline void restoreBenchSession(const QString& userId) {
    AuthSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    session.expiresAt = QDateTime::currentDateTimeUtc().addDays(1);
    session.user.id = userId;
    QFile file(BackendAuth::sessionFilePath());
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(session.toJson()).toJson());
    file.close();
    BackendConfig config;
    config.url = QStringLiteral("http://127.0.0.1:9");
    config.publishableKey = QStringLiteral("key");
    BackendClient::initialize(config);
}

// Customers "c-0".. named "عميل 0".., as the accounts benchmarks file their debts under.
inline void seedBenchCustomers(TavlemDatabaseExecutor& db, const QString& shopId, int count) {
    db.execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO v2_customers (id, shop_id, firebase_doc_id, name, phone, created_at, updated_at) "
                       "SELECT 'c-' || i, ?, 'c-' || i, 'عميل ' || i, '0100' || i, '2026-01-01T10:00:00', "
                       "'2026-01-01T10:00:00' FROM n"),
        {count - 1, shopId});
}

// A fresh application folder under `root` with the theme, the saved shop, its
// signed-in user and that user as the audit actor, as the sales screen finds them.
inline void prepareBenchShop(const QString& root, const QString& shopId, const QString& userId) {
    AppPaths::setOverrideRoot(root);
    AppPreferences::instance().reload();
    TavlemTheme::installLight(*qApp);
    SupabaseSessionService::instance().setSavedShopId(shopId);
    LocalOutboxService::instance().setSignedInUserIdProvider([userId] { return QVariant(userId); });
    AuditLogService::instance().setActorResolver(
        [userId](QString) -> QCoro::Task<AuditActor> { co_return AuditActor{userId}; });
}

// What a benchmark made on first use and must take down while the application
// object still lives (its widgets, its database, its temporary folder).
inline std::vector<std::function<void()>>& benchTeardowns() {
    static std::vector<std::function<void()>> teardowns;
    return teardowns;
}

// The program's one `T` (a benchmark's world of widgets and data), made on
// first use and taken down with the other teardowns, before the application object.
template <class T>
T& benchWorld() {
    static T* world = [] {
        auto* made = new T;
        benchTeardowns().push_back([made] { delete made; });
        return made;
    }();
    return *world;
}

// The main() of a benchmark program that drives widgets offscreen.
inline int runWidgetBenchmarks(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    keepUserFoldersIn(home.path());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto it = benchTeardowns().rbegin(); it != benchTeardowns().rend(); ++it) (*it)();
    benchTeardowns().clear();
    return 0;
}
