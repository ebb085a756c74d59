#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QWidget;

// Whom the workshop pages work for: the owner of the shop in the context, else
// the signed-in user; empty while nobody is signed in. Tells its page when
// that changes, so the page follows the right lists or asks for a sign-in.
class MaintenancePageUser : public QObject {
    Q_OBJECT
public:
    explicit MaintenancePageUser(QObject* parent);

    QString id() const { return m_id; }
    // What a workshop page shows instead of its body while nobody is signed in.
    static QLabel* signedOutHint(QWidget* parent);

signals:
    void changed(const QString& id);

private:
    void refresh();

    QString m_id;
};
