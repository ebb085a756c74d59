#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Whom a page works for: the owner of the shop in the context, else the
// signed-in user; empty while neither is known. An instance tells its page
// when that changes, for the pages that follow their lists per user.
class PageUser : public QObject {
    Q_OBJECT
public:
    explicit PageUser(QObject* parent);

    // The page's user now.
    static QString currentId();
    // The page's user while `signedInId` is signed in.
    static QString forSignedIn(const QString& signedInId);

    QString id() const { return m_id; }

signals:
    void changed(const QString& id);

private:
    void refresh();

    QString m_id;
};

// Follows a page's user for the page's live reads, made per user: at once and
// on every change, the previous user's reads end with their context object and
// the page is handed a fresh one to own the new user's (none without a user).
class PageUserReads : public QObject {
public:
    using Follow = std::function<void(QObject* reads)>;

    PageUserReads(QObject* page, Follow follow);

private:
    void follow(const QString& userId);

    Follow m_follow;
    QObject* m_reads = nullptr;
};
