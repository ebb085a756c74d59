/*
 * Resolves the user a page works for and renews the page's reads when that user changes. A new
 * shop owner and a new sign-in both lead to refresh(), which signals only when the resulting id
 * differs; PageUserReads then swaps the object that owns the reads.
 */
#include "services/page_user.h"

#include "services/shop_context.h"
#include "services/signed_in_user.h"

PageUser::PageUser(QObject* parent) : QObject(parent), m_id(currentId()) {
    connect(&ShopContext::instance(), &ShopContext::bossUidChanged, this, &PageUser::refresh);
    SignedInUser::watch(this, [this](std::optional<QString>) { refresh(); });
}

QString PageUser::currentId() { return forSignedIn(SignedInUser::currentId().value_or(QString())); }

QString PageUser::forSignedIn(const QString& signedInId) {
    const QString boss = ShopContext::instance().bossUid();
    return boss.isEmpty() ? signedInId : boss;
}

void PageUser::refresh() {
    const QString id = currentId();
    if (id == m_id) return;
    m_id = id;
    emit changed(m_id);
}

PageUserReads::PageUserReads(QObject* page, Follow follow) : QObject(page), m_follow(std::move(follow)) {
    auto* user = new PageUser(this);
    connect(user, &PageUser::changed, this, &PageUserReads::follow);
    this->follow(user->id());
}

void PageUserReads::follow(const QString& userId) {
    // The old object goes first, so its reads end before the new ones start. The callback receives
    // nullptr when no user is known.
    delete m_reads;
    m_reads = userId.isEmpty() ? nullptr : new QObject(this);
    m_follow(m_reads);
}
