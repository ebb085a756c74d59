// One till of a shop for the two-device tests: its own application folder and
// SQLite file, its own backend session and the real mirror sync, driven by
// one command per line on standard input. Every command answers "done <name>"
// or "error <name> <message>"; the mirror sync's progress and the counts of
// the shop's products are reported as they change.
//
//   test_device <folder> <backend url> <publishable key>
//
// Commands: login | own-shop | use-shop <id> | sync-start | sync-stop | online | offline
//           | sell <product id> <quantity> <paid> [customer] | price <product id> <price>
//           | customer <name> | flush | quit
#include "app/application_services.h"
#include "app/repository_registry.h"
#include "features/pos/pos_controller.h"
#include "local_db/local_outbox_service.h"
#include "local_db/local_product_store.h"
#include "remote/backend_client.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "services/audit_log_service.h"
#include "services/cash_drawer_channel_cups.h"
#include "services/cash_drawer_service.h"
#include "services/supabase_session_service.h"
#include "sync/mirror/connectivity_monitor.h"
#include "sync/mirror/local_mirror_sync_service.h"
#include "sync/mirror/mirror_pullers.h"
#include "sync/outbox_sync_service.h"
#include "sync/upload/outbox_uploaders.h"
#include "utils/app_paths.h"
#include "utils/app_preferences.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QSocketNotifier>

#include <unistd.h>
#include <cstdio>
#include <deque>
#include <memory>

namespace {

// Flushed at once, because a reader on a pipe would otherwise wait until the buffer filled.
void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Connection reports the test decides.
class ScriptedConnectivity : public ConnectivityMonitor {
public:
    // The sync service receives its monitor through a factory as a unique_ptr, so this pointer is
    // how the online and offline commands reach the latest one.
    static ScriptedConnectivity* current;
    ScriptedConnectivity() { current = this; }
    ~ScriptedConnectivity() override {
        // A newer monitor may already have taken the pointer; the old one must not clear it.
        if (current == this) current = nullptr;
    }
    void report(const QString& kind) { emit changed({kind}); }
};
ScriptedConnectivity* ScriptedConnectivity::current = nullptr;

// Runs the commands one at a time on the event loop. enqueue() starts a command when none is
// running; next() takes the oldest and runs it as a coroutine, which may suspend in execute()
// while other events are handled, and starts the following one when it has answered. Answers
// therefore come in the order of the commands, with progress and product lines possibly in
// between.
class Device : public QObject {
public:
    Device() {
        m_registry.registerLocalEntries(m_drain, m_cashDrawer, m_pullers);
        LocalOutboxService::instance().setFlush([this](int limit) { return m_drain.flushPending(limit); });
        LocalMirrorSyncService& sync = m_sync;
        sync.setTimings({.deferredPassDelay = std::chrono::milliseconds(300),
                         .flushInterval = std::chrono::milliseconds(2000),
                         .targetDebounce = std::chrono::milliseconds(250),
                         .reconnectBase = std::chrono::milliseconds(300),
                         .reconnectMax = std::chrono::milliseconds(3000)});
        sync.setConnectivityFactory([] { return std::make_unique<ScriptedConnectivity>(); });
        connect(&sync, &LocalMirrorSyncService::progressChanged, this, [this] {
            const auto progress = m_sync.progress();
            if (!progress) return say(QStringLiteral("progress none"));
            say(QStringLiteral("progress %1 %2 %3")
                    .arg(progress->blocked ? QStringLiteral("blocked") : QStringLiteral("running"), progress->target,
                         progress->message));
        });
    }

    void enqueue(const QString& line) {
        m_commands.push_back(line);
        if (!m_busy) next();
    }

private:
    void next() {
        if (m_commands.empty()) return;
        m_busy = true;
        const QString line = m_commands.front();
        m_commands.pop_front();
        // Device and command are parameters, not captures: parameters are kept in the coroutine's
        // frame, while the lambda object is gone once this statement ends, perhaps with the
        // command still suspended.
        [](Device* self, QString command) -> QCoro::Task<void> {
            const QString name = command.section(QLatin1Char(' '), 0, 0);
            try {
                co_await self->execute(command.split(QLatin1Char(' ')));
                say(QStringLiteral("done ") + name);
            } catch (const std::exception& e) {
                // A failed command answers with an error and the queue goes on.
                say(QStringLiteral("error %1 %2").arg(name, errorText(e)));
            }
            // Cleared before next(), which returns at once on an empty queue and would otherwise
            // leave the device busy for good.
            self->m_busy = false;
            self->next();
        }(this, line);
    }

    QCoro::Task<void> execute(QStringList words) {
        const QString command = words.value(0);
        LocalMirrorSyncService& sync = m_sync;
        if (command == QLatin1String("login")) {
            auto& auth = BackendClient::instance().auth();
            // An existing session is kept, so a repeated login does not sign in as another user.
            if (!auth.currentSession()) co_await auth.signInAnonymously();
            say(QStringLiteral("user ") + auth.currentUser()->id);
        } else if (command == QLatin1String("own-shop")) {
            // Only reports the id; m_shopId is set by use-shop, which must come before the
            // commands that work on a shop.
            say(QStringLiteral("shop ") + co_await SupabaseSessionService::instance().ensureSessionAndShop());
        } else if (command == QLatin1String("use-shop")) {
            m_shopId = words.value(1);
            SupabaseSessionService::instance().setSavedShopId(m_shopId);
            // Every change of a product's count is reported, so a test can see each state the list went through.
            delete m_watch;
            m_watch = new QObject(this);
            LocalProductStore::instance().watchProducts(m_shopId, m_watch,
                                                        [](const QList<ProductModel>& products, const LiveListPatch&) {
                                                            // Prints the whole list on each delivery, including
                                                            // products whose count is the same as before.
                                                            for (const ProductModel& product : products)
                                                                say(QStringLiteral("product %1 %2")
                                                                        .arg(product.documentId.value_or(QString()))
                                                                        .arg(product.count));
                                                        });
        } else if (command == QLatin1String("sync-start")) {
            co_await sync.startAutoSync(m_shopId);
        } else if (command == QLatin1String("sync-stop")) {
            co_await sync.stopAutoSyncAndWait();
        } else if (command == QLatin1String("online") || command == QLatin1String("offline")) {
            // Until the sync has made a monitor there is nothing to report to, and the command
            // still answers done.
            if (ScriptedConnectivity::current)
                ScriptedConnectivity::current->report(command == QLatin1String("online") ? QStringLiteral("ethernet")
                                                                                         : QStringLiteral("none"));
        } else if (command == QLatin1String("sell")) {
            const auto found = LocalProductStore::instance().fetchProductsByIds(m_shopId, {words.value(1)});
            if (found.isEmpty()) throw InvalidArgumentError(QStringLiteral("no product ") + words.value(1));
            auto& pos = m_registry.get<PosController>();
            pos.addResolvedItem(QStringLiteral("بيع_بضاعة"), found.first(), words.value(2).toDouble());
            const auto sold = co_await pos.checkoutSale(std::nullopt, words.mid(4).join(QLatin1Char(' ')), std::nullopt,
                                                        m_shopId, words.value(3).toDouble());
            // checkoutSale() signals failure by an empty result; the throw turns that into an
            // error answer.
            if (!sold) throw BusinessError(pos.state().errorMessage.value_or(QStringLiteral("checkout failed")));
        } else if (command == QLatin1String("price")) {
            const auto found = LocalProductStore::instance().fetchProductsByIds(m_shopId, {words.value(1)});
            if (found.isEmpty()) throw InvalidArgumentError(QStringLiteral("no product ") + words.value(1));
            // Changes a copy of the stored product, so the upsert carries its other fields as they
            // were read.
            ProductModel product = found.first();
            product.priceSell = words.value(2).toDouble();
            co_await m_registry.get<ProductRepository>().upsertProduct(words.value(1), product);
        } else if (command == QLatin1String("customer")) {
            CustomerModel customer;
            customer.name = words.mid(1).join(QLatin1Char(' '));
            co_await m_registry.get<CustomerRepository>().upsertCustomer(customer, QString());
        } else if (command == QLatin1String("flush")) {
            co_await m_drain.flushPending(50, m_shopId);
        } else if (command == QLatin1String("quit")) {
            // Waited for while the event loop still runs, since a suspended stop could not resume
            // after it.
            co_await sync.stopAutoSyncAndWait();
            QCoreApplication::quit();
        } else {
            throw InvalidArgumentError(QStringLiteral("unknown command"));
        }
    }

    // Members are built in this order and destroyed in reverse: the drain needs the pullers, the
    // drawer service its channel, the sync both the drain and the pullers.
    MirrorPullers m_pullers;
    OutboxSyncService m_drain{OutboxUploaders::all(m_pullers.products), applicationDrainSources()};
    CupsCashDrawerChannel m_drawerChannel;
    CashDrawerService m_cashDrawer{m_drawerChannel};
    RepositoryRegistry m_registry;
    QString m_shopId;
    LocalMirrorSyncService m_sync{m_drain, m_pullers};
    QObject* m_watch = nullptr;
    std::deque<QString> m_commands;
    bool m_busy = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    AppPaths::setOverrideRoot(QString::fromLocal8Bit(argv[1]));
    AppPreferences::instance().reload();
    BackendConfig config;
    config.url = QString::fromLocal8Bit(argv[2]);
    config.publishableKey = QString::fromLocal8Bit(argv[3]);
    BackendClient::initialize(config);
    installCoreWiring();
    // The user is looked up at each call, so a login made later is picked up; before one the id is
    // empty.
    AuditLogService::instance().setActorResolver([](QString) -> QCoro::Task<AuditActor> {
        const auto user = BackendClient::instance().auth().currentUser();
        co_return AuditActor{user ? user->id : QString()};
    });

    Device device;
    QByteArray pending;
    QSocketNotifier notifier(0, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &device, [&] {
        char buffer[4096];
        const ssize_t read = ::read(0, buffer, sizeof buffer);
        // End of input or a read error ends the program; the notifier is switched off because a
        // closed input stays readable.
        if (read <= 0) {
            notifier.setEnabled(false);
            return QCoreApplication::quit();
        }
        pending.append(buffer, read);
        // A read may end inside a line: from "flush", a newline and "qu", the flush is queued and
        // "qu" waits for the next read. Decoding only whole lines also keeps a UTF-8 character
        // split between two reads intact.
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty()) device.enqueue(line);
        }
    });
    say(QStringLiteral("ready"));
    return app.exec();
}
