#include "services/cash_drawer_channel_cups.h"

#include "errors/tavlem_error.h"
#include "services/cups_jobs.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

namespace {
constexpr int kTimeoutMs = 8000;

// Runs the job on a worker thread while events keep flowing; gives up after the time-out.
template <typename T>
T runWithTimeout(std::function<T()> job) {
    QFuture<T> future = QtConcurrent::run(std::move(job));
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
    if (!future.isFinished()) throw CashDrawerPlatformError(QStringLiteral("انتهت مهلة الاتصال بالطابعة"));
    return future.result();
}
} // namespace

QByteArray CupsCashDrawerChannel::pulseCommand(const QString& protocol, int pin, int pulseOn, int pulseOff) {
    auto units = [](int ms, int unit) { return char(std::clamp(ms / unit, 1, 255)); };
    if (protocol == QLatin1String("starPrnt")) {
        // Star: ESC BEL n1 n2 sets the pulse, BEL kicks drawer 1, SUB drawer 2.
        QByteArray bytes{"\x1b\x07", 2};
        bytes.append(units(pulseOn, 10)).append(units(pulseOff, 10));
        bytes.append(pin == 0 ? '\x07' : '\x1a');
        return bytes;
    }
    // ESC p m t1 t2 with times in 2 ms units; the variant names the pin as an ASCII digit.
    QByteArray bytes{"\x1b\x70", 2};
    const char m = protocol == QLatin1String("escPosAscii") ? char('0' + (pin == 0 ? 0 : 1)) : char(pin == 0 ? 0 : 1);
    bytes.append(m).append(units(pulseOn, 2)).append(units(pulseOff, 2));
    return bytes;
}

QVariantList CupsCashDrawerChannel::listPrinters() {
    const QList<QVariantMap> printers = runWithTimeout<QList<QVariantMap>>([] { return cups_jobs::destinations(); });
    QVariantList out;
    for (const QVariantMap& p : printers) out.append(p);
    return out;
}

QVariantMap CupsCashDrawerChannel::openDrawer(const QVariantMap& a) {
    const QString printer = a.value("printerName").toString();
    const QByteArray command = pulseCommand(a.value("protocol").toString(), a.value("pin").toInt(),
                                            a.value("pulseOn").toInt(), a.value("pulseOff").toInt());
    return runWithTimeout<QVariantMap>([printer, command]() -> QVariantMap {
        try {
            cups_jobs::submit({printer, QStringLiteral("Tavlem_Drawer"), "application/vnd.cups-raw", {}}, command);
            return {{"success", true}};
        } catch (const std::exception& e) {
            return {{"success", false}, {"message", errorText(e)}};
        }
    });
}
