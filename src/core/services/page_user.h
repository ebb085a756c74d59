#pragma once

#include <QObject>
#include <QString>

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
