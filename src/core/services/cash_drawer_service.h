#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

enum class CashDrawerProtocol { escPos, escPosAscii, starPrnt };
QString cashDrawerProtocolName(CashDrawerProtocol protocol);

// One way of opening the drawer.
struct CashDrawerProfile {
    QString printerName;
    CashDrawerProtocol protocol = CashDrawerProtocol::escPos;
    int pin = 0;
    int pulseOn = 25;
    int pulseOff = 250;
    bool operator==(const CashDrawerProfile&) const = default;
};

// One printer of this computer that may carry the drawer.
struct CashDrawerPrinterInfo {
    QString name, driverName, portName;
    bool isDefault = false;
    static CashDrawerPrinterInfo fromMap(const QVariantMap& map);
    bool isVirtual() const;
    bool isStar() const;
    int receiptPrinterScore() const;
};

struct CashDrawerOpenResult {
    bool success = false;
    QString message;
};

class CashDrawerChannel;

// Lists and ranks receipt printers, keeps the confirmed drawer profile and
// opens the drawer (through the shop's drawer station when one is linked).
class CashDrawerService {
public:
    // Asks the shop's drawer station to open and waits for it; false when
    // none is linked.
    using RemoteDrawer = std::function<QCoro::Task<bool>()>;

    explicit CashDrawerService(CashDrawerChannel& channel) : m_channel(channel) {}

    // Never throws: every failure comes back as a result without success.
    // Without a profile it goes to the shop's drawer station when one is linked.
    QCoro::Task<CashDrawerOpenResult> openDrawer(std::optional<CashDrawerProfile> profile = std::nullopt,
                                                 bool routeRemote = true);
    // This computer's drawer only, with the given or the resolved profile.
    CashDrawerOpenResult openLocalDrawer(const std::optional<CashDrawerProfile>& profile);
    QList<CashDrawerPrinterInfo> listPrinters();
    static QList<CashDrawerProfile> commonProfilesFor(const CashDrawerPrinterInfo& printer);
    std::optional<CashDrawerProfile> loadConfirmedProfile() const;
    void saveConfirmedProfile(const CashDrawerProfile& profile);
    void resetProfile();

    void setRemoteDrawer(RemoteDrawer remote) { m_remote = std::move(remote); }

private:
    std::optional<CashDrawerProfile> resolveProfileForInvoice();
    CashDrawerChannel& m_channel;
    RemoteDrawer m_remote;
};
