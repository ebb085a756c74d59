#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

// The application-wide index of every help target on screen, across all
// routes and independent of any tour. A target registers its control under its
// dotted id; the first-use coach and the keyboard host ask by id alone whether
// the target is visible now, where it is, what it holds, and to scroll it into
// view. An id may be registered by several controls at once (the same control
// on a page and in a sheet over it): the newest usable one answers. The
// application root makes one for its window (see WindowServices).
class GuidedTargetRegistry : public QObject {
    Q_OBJECT
public:
    explicit GuidedTargetRegistry(QObject* parent = nullptr) : QObject(parent) {}

    // `route` is the route the control lay in when it registered (none: not checked).
    void registerTarget(const QString& id, QWidget* key, QWidget* route = nullptr);
    void unregisterTarget(const QString& id, const QWidget* key);

    // The usable control of `id`: alive, on the current top route, shown with a
    // size, under no hidden or fully transparent ancestor; newest first.
    QWidget* keyFor(const QString& id) const;
    bool mounted(const QString& id) const { return keyFor(id) != nullptr; }
    // The window rectangle (global coordinates) of the usable control, cut by
    // every ancestor; none when nothing of it is left.
    std::optional<QRect> rect(const QString& id) const;
    // The text held by the target's field, trimmed, as read after the last
    // frame: the first call for an id answers "" and schedules the read.
    QString text(const QString& id);
    // Scrolls the usable control into view in every enclosing scroll area.
    QCoro::Task<void> reveal(QString id);

    // The text a target's field holds: the last editor or drop-down (the key
    // its chosen entry carries, else the entry's text) in its subtree, depth
    // first; trimmed.
    static QString readText(const QWidget* target);

private:
    void readPending(const QString& id);

    struct Entry {
        const QWidget* raw;
        QPointer<QWidget> key;
    };
    QHash<QString, QList<Entry>> m_keysById;
    struct Route {
        QPointer<QWidget> route;
        bool recorded = false; // a route that went away no longer counts as on top
    };
    QHash<const QWidget*, Route> m_routeByKey;
    QHash<QString, QString> m_textById;
    QSet<QString> m_pendingReads;
};
