/*
 * Finds out how to open the cash drawer and turns each outcome into a result with a message.
 * Opening tries the remote station first when allowed, then the local channel with a given,
 * confirmed or guessed profile. The guess rests on scoring the channel's printers by words in
 * their names, drivers and ports. Confirmed profiles live in the application preferences, so they
 * are read afresh at every opening that resolves one.
 */
#include "services/cash_drawer_service.h"

#include "errors/tavlem_error.h"
#include "services/cash_drawer_channel.h"
#include "utils/app_preferences.h"

#include <QVariantList>

// These names are both stored in the preferences and sent to the channel, so changing one makes
// saved profiles fall back to escPos on loading.
QString cashDrawerProtocolName(CashDrawerProtocol protocol) {
    switch (protocol) {
    case CashDrawerProtocol::escPos:
        return QStringLiteral("escPos");
    case CashDrawerProtocol::escPosAscii:
        return QStringLiteral("escPosAscii");
    case CashDrawerProtocol::starPrnt:
        return QStringLiteral("starPrnt");
    }
    return {};
}

namespace {
QString textOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
} // namespace

CashDrawerPrinterInfo CashDrawerPrinterInfo::fromMap(const QVariantMap& map) {
    // Only a real boolean marks the default printer; the text "true" does not.
    return {textOf(map.value("name")), textOf(map.value("driverName")), textOf(map.value("portName")),
            map.value("isDefault").typeId() == QMetaType::Bool && map.value("isDefault").toBool()};
}

bool CashDrawerPrinterInfo::isVirtual() const {
    const QString text = (name + ' ' + driverName + ' ' + portName).toLower();
    for (const char* word : {"microsoft print to pdf", "microsoft xps", "onenote", "fax", "adobe pdf"})
        if (text.contains(QLatin1String(word))) return true;
    return false;
}

bool CashDrawerPrinterInfo::isStar() const { return (name + ' ' + driverName).toLower().contains("star"); }

// A printer "POS80 Thermal" with driver "Xprinter" on port "USB001" matches three words for 60,
// gains 30 for USB and 5 as the default: 95. Having "label" in its name as well would bring it to
// 70. Virtual printers get -1000, far below the -25 that is the lowest score otherwise.
int CashDrawerPrinterInfo::receiptPrinterScore() const {
    if (isVirtual()) return -1000;
    const QString text = (name + ' ' + driverName + ' ' + portName).toLower();
    int score = 0;
    for (const char* word : {"rongta", "epson tm", "star", "posprinter", "pos80", "pos58", "receipt", "thermal", "80mm",
                             "58mm", "xprinter", "bixolon", "citizen", "gprinter", "hprt"})
        if (text.contains(QLatin1String(word))) score += 20;
    if (portName.toLower().contains("usb")) score += 30;
    if (isDefault) score += 5;
    if (text.contains("label") || text.contains("barcode")) score -= 25;
    return score;
}

QList<CashDrawerPrinterInfo> CashDrawerService::listPrinters() {
    QList<CashDrawerPrinterInfo> out;
    for (const QVariant& element : m_channel.listPrinters()) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const CashDrawerPrinterInfo info = CashDrawerPrinterInfo::fromMap(element.toMap());
        if (info.name.trimmed().isEmpty() || info.isVirtual()) continue;
        out.append(info);
    }
    // Highest score first, then by name; the stable sort keeps the channel's order for printers
    // equal in both.
    std::stable_sort(out.begin(), out.end(), [](const CashDrawerPrinterInfo& a, const CashDrawerPrinterInfo& b) {
        const int sa = a.receiptPrinterScore(), sb = b.receiptPrinterScore();
        return sa != sb ? sa > sb : a.name < b.name;
    });
    return out;
}

// The order matters, as resolveProfileForInvoice takes the first entry: pin 0 with starPrnt for a
// Star printer, pin 0 with escPos otherwise. The list is never empty. Times are in milliseconds;
// the CUPS channel turns 20 into 2 units of 10 ms, and 25 and 250 into 12 and 125 units of 2 ms.
QList<CashDrawerProfile> CashDrawerService::commonProfilesFor(const CashDrawerPrinterInfo& printer) {
    using P = CashDrawerProtocol;
    QList<CashDrawerProfile> out;
    if (printer.isStar()) {
        out.append({printer.name, P::starPrnt, 0, 20, 20});
        out.append({printer.name, P::starPrnt, 1, 20, 20});
    }
    out.append({printer.name, P::escPos, 0, 25, 250});
    out.append({printer.name, P::escPos, 1, 25, 250});
    out.append({printer.name, P::escPosAscii, 0, 25, 250});
    out.append({printer.name, P::escPosAscii, 1, 25, 250});
    return out;
}

std::optional<CashDrawerProfile> CashDrawerService::loadConfirmedProfile() const {
    const AppPreferences& p = AppPreferences::instance();
    const QString printer = p.getString("cash_drawer_profile_printer").trimmed();
    // The flag alone is not enough: without a printer name the profile counts as unconfirmed.
    if (!p.getBool("cash_drawer_profile_confirmed").value_or(false) || printer.isEmpty()) return std::nullopt;
    CashDrawerProfile profile{printer};
    const QString protocol = p.getString("cash_drawer_protocol");
    // An unknown or missing name matches no candidate and leaves the default, escPos.
    for (CashDrawerProtocol candidate :
         {CashDrawerProtocol::escPos, CashDrawerProtocol::escPosAscii, CashDrawerProtocol::starPrnt})
        if (cashDrawerProtocolName(candidate) == protocol) profile.protocol = candidate;
    profile.pin = int(p.getInt("cash_drawer_pin").value_or(0));
    profile.pulseOn = int(p.getInt("cash_drawer_pulse_on").value_or(25));
    profile.pulseOff = int(p.getInt("cash_drawer_pulse_off").value_or(250));
    return profile;
}

void CashDrawerService::saveConfirmedProfile(const CashDrawerProfile& profile) {
    AppPreferences& p = AppPreferences::instance();
    // The general printer choice follows the drawer's. resetProfile leaves this key alone, so
    // after a reset the same printer is still used, with default protocol, pin and times.
    p.setString("printer_name", profile.printerName);
    p.setString("cash_drawer_profile_printer", profile.printerName);
    p.setString("cash_drawer_protocol", cashDrawerProtocolName(profile.protocol));
    p.setInt("cash_drawer_pin", profile.pin);
    p.setInt("cash_drawer_pulse_on", profile.pulseOn);
    p.setInt("cash_drawer_pulse_off", profile.pulseOff);
    // Set last, so that a first save is not taken as confirmed before its values are stored.
    p.setBool("cash_drawer_profile_confirmed", true);
}

void CashDrawerService::resetProfile() {
    AppPreferences& p = AppPreferences::instance();
    for (const char* key : {"cash_drawer_profile_confirmed", "cash_drawer_profile_printer", "cash_drawer_protocol",
                            "cash_drawer_pin", "cash_drawer_pulse_on", "cash_drawer_pulse_off"})
        p.remove(QLatin1String(key));
}

// Goes from the surest source to the weakest: the confirmed profile, the chosen printer with
// default settings, then the best-scoring printer found. Printers are listed only when the first
// two give nothing.
std::optional<CashDrawerProfile> CashDrawerService::resolveProfileForInvoice() {
    if (auto confirmed = loadConfirmedProfile()) return confirmed;
    const QString printer = AppPreferences::instance().getString("printer_name").trimmed();
    if (!printer.isEmpty()) return CashDrawerProfile{printer};
    const QList<CashDrawerPrinterInfo> printers = listPrinters();
    if (printers.isEmpty()) return std::nullopt;
    return commonProfilesFor(printers.first()).first();
}

QCoro::Task<CashDrawerOpenResult> CashDrawerService::openDrawer(std::optional<CashDrawerProfile> given,
                                                                bool routeRemote) {
    // A given profile names a printer of this computer, so it skips the station. A station
    // answering false leads on to the local drawer, while an exception ends the attempt with a
    // failure and no local pulse.
    if (routeRemote && !given && m_remote) {
        // The copy keeps the callable alive across the suspension, even if setRemoteDrawer
        // replaces the member meanwhile.
        const RemoteDrawer remote = m_remote;
        try {
            if (co_await remote())
                co_return CashDrawerOpenResult{true, QStringLiteral("تم إرسال أمر فتح الدرج إلى الجهاز المحدد.")};
        } catch (const std::exception& e) {
            co_return CashDrawerOpenResult{false, QStringLiteral("تعذر فتح الدرج على الجهاز المحدد: ") + errorText(e)};
        }
    }
    co_return openLocalDrawer(given);
}

CashDrawerOpenResult CashDrawerService::openLocalDrawer(const std::optional<CashDrawerProfile>& given) {
    try {
        const std::optional<CashDrawerProfile> profile = given ? given : resolveProfileForInvoice();
        if (!profile) return {false, QStringLiteral("لم يتم العثور على طابعة إيصالات متصلة.")};
        const QVariantMap reply = m_channel.openDrawer({{"printerName", profile->printerName},
                                                        {"protocol", cashDrawerProtocolName(profile->protocol)},
                                                        {"pin", profile->pin},
                                                        {"pulseOn", profile->pulseOn},
                                                        {"pulseOff", profile->pulseOff}});
        const QVariant success = reply.value("success");
        // A missing or non-boolean "success" counts as failure.
        if (success.typeId() == QMetaType::Bool && success.toBool())
            return {true, QStringLiteral("تم إرسال أمر فتح الدرج إلى ") + profile->printerName + QStringLiteral(".")};
        // A null message is treated like a missing one and gets the general text.
        QString message = reply.contains("message") && !reply.value("message").isNull()
                              ? reply.value("message").toString()
                              : QStringLiteral("تعذر إرسال أمر فتح الدرج إلى الطابعة.");
        if (reply.contains("errorCode") && !reply.value("errorCode").isNull())
            message += QStringLiteral(" (Windows: ") + reply.value("errorCode").toString() + QStringLiteral(")");
        return {false, message};
    } catch (const CashDrawerPlatformError& e) {
        // This type derives from std::runtime_error, so it must be caught before the general
        // handler. Its message is shown without a prefix.
        return {false, e.message().isEmpty() ? QStringLiteral("تعذر فتح درج الكاشير.") : e.message()};
    } catch (const std::exception& e) {
        return {false, QStringLiteral("تعذر فتح درج الكاشير: ") + errorText(e)};
    }
}
