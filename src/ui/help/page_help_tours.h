#pragma once

#include <QList>
#include <QObject>

class PageHelpController;

// The tours running anywhere in the application, page and sheet tours alike:
// the first-use coach gives way to every one of them. The application root
// makes one for its window (see WindowServices).
class PageHelpTours : public QObject {
    Q_OBJECT
public:
    explicit PageHelpTours(QObject* parent = nullptr) : QObject(parent) {}
    bool anyActive() const { return !m_running.isEmpty(); }
    // Told by each tour as it starts and ends; a running tour that is deleted ends too.
    void setRunning(const PageHelpController* tour, bool running);

signals:
    void anyActiveChanged(bool active);

private:
    QList<const PageHelpController*> m_running;
};
