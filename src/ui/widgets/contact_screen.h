#pragma once

#include "ui/widgets/tavlem_page_stack.h"

#include <QUrl>

#include <functional>

// "تواصل معنا": a WhatsApp chat with support, opened with a message that
// carries the account id so support can find the account.
class ContactScreen : public TavlemPage {
    Q_OBJECT
public:
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit ContactScreen(QWidget* parent = nullptr);

    // The shop owner's id, else the signed-in user's, else "Unknown".
    static QString accountId();
    static QUrl chatLink(const QString& accountId);
    void openWhatsApp();
    // How links leave the application (the system's handler unless replaced).
    static void setUrlOpener(UrlOpener opener);

private:
    QString m_accountId;
};
