#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The shell's six main pages and how each one is built. A feature plugs its
// page in with setPageFactory (the sales screen: setPageFactory("home", ...));
// a page without a factory shows its title alone.
class ShellPages {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    struct Spec {
        QString key;
        QString label;
        bool (*allowedBy)(const class UserPermissions&);
    };

    // home, history, maintenance, inventory, transactions, statistics, in bar order.
    static const QList<Spec>& all();

    static void setPageFactory(const QString& key, Factory factory);
    // Builds the page of `key` (the fallback "no-permissions" page included).
    static QWidget* build(const QString& key, QWidget* parent);
    static QString labelOf(const QString& key);
    // Whether the sales screen is saving an invoice now (its page tour waits for it).
    static void setSaleSavingTest(std::function<bool()> saving);
    static bool saleSaving();

    static inline const QString kNoPermissionsKey = QStringLiteral("no-permissions");
    static inline const QString kNoPermissionsLabel = QStringLiteral("لا صلاحية");
};
