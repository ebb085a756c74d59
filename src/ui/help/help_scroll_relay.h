#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class PageHelpController;
class QAbstractScrollArea;
class QWidget;

// Passes every scroll of a toured area on to its tour (`geometryChanged`), so
// the outline follows the shown control as it scrolls: the scroll areas inside
// the area, and those around it that move it (a sheet's own).
class HelpScrollRelay : public QObject {
    Q_OBJECT
public:
    HelpScrollRelay(QWidget* area, PageHelpController* controller);

    void followAround(QAbstractScrollArea* around);
    // Takes in the scroll areas the area has made since; called as a tour starts.
    void refresh();

private:
    void follow(QAbstractScrollArea* scrollArea);
    void relay();

    QPointer<QWidget> m_area;
    QPointer<PageHelpController> m_controller;
};
