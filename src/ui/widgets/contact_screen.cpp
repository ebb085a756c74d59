/*
 * Builds a page with a button that opens a WhatsApp chat and a selectable label showing the
 * account id. The id is read once, at construction, so label and message agree even if the current
 * user changes later. A click runs openWhatsApp, which passes the URL from chatLink to an opener
 * shared by all screens and shows an error notice when that returns false.
 */
#include "ui/widgets/contact_screen.h"

#include "services/page_user.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/top_bar_notice.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

#ifndef TAVLEM_SUPPORT_PHONE
// A build that overrides this must define a quoted string literal, since QStringLiteral puts a u
// prefix on it.
#define TAVLEM_SUPPORT_PHONE "201000000000"
#endif

namespace {
ContactScreen::UrlOpener& opener() {
    static ContactScreen::UrlOpener open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return open;
}

// Percent-encoding of a URI component: all but letters, digits and - _ . ! ~ * ' ( ).
QString encodeComponent(const QString& text) {
    // Spaces become %20 and & becomes %26, so the text cannot end its query parameter early.
    // Arabic letters are encoded byte by byte from UTF-8, which leaves pure ASCII for fromLatin1.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArrayLiteral("-_.!~*'()")));
}
} // namespace

ContactScreen::ContactScreen(QWidget* parent) : TavlemPage(u"تواصل معنا"_s, parent), m_accountId(accountId()) {
    setObjectName(u"contact"_s);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    auto* chat = new QPushButton(u"💬  التواصل عبر واتساب"_s, page);
    chat->setObjectName(u"whatsapp"_s);
    chat->setMinimumHeight(48);
    chat->setFont(TavlemTheme::font(15, QFont::Bold));
    chat->setStyleSheet(u"QPushButton { background: #25D366; color: white; border-radius: 10px; }"_s);
    connect(chat, &QPushButton::clicked, this, &ContactScreen::openWhatsApp);
    column->addWidget(chat);
    auto* id = new QLabel(u"ID: "_s + m_accountId, page);
    id->setObjectName(u"contact-id"_s);
    id->setStyleSheet(u"color: #5B6B80;"_s);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(id);
    column->addStretch(1);
    scroll->setWidget(page);
    setBody(scroll);
}

QString ContactScreen::accountId() {
    const QString user = PageUser::currentId();
    return user.isEmpty() ? u"Unknown"_s : user;
}

QUrl ContactScreen::chatLink(const QString& accountId) {
    const QString message = u"مرحبا ... لدي استفسار بخصوص تطبيق TAVLEM هذا هو المعرف الخاص بي/"_s + accountId;
    return QUrl(u"https://api.whatsapp.com/send?phone="_s + QStringLiteral(TAVLEM_SUPPORT_PHONE) + u"&text="_s +
                    encodeComponent(message),
                QUrl::StrictMode);
}

void ContactScreen::openWhatsApp() {
    if (!opener()(chatLink(m_accountId))) TopBarNotice::of(this).showError(u"خطأ في فتح الواتساب"_s);
}

// Takes effect for screens already open too, as the opener is looked up at each click. An empty
// function would make that click throw std::bad_function_call.
void ContactScreen::setUrlOpener(UrlOpener opener_) { opener() = std::move(opener_); }
