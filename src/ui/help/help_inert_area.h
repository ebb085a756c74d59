#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

// Keeps an area of controls from the user while a tour runs over it or a
// preview shows it: no pointer input reaches it and none of its controls takes
// the focus (so the keyboard skips them too). Released, every control gets its
// own focus policy back.
class HelpInertArea {
public:
    explicit HelpInertArea(QWidget* area = nullptr) : m_area(area) {}
    HelpInertArea(const HelpInertArea&) = delete;
    HelpInertArea& operator=(const HelpInertArea&) = delete;

    // The area this keeps; a new one takes the current state.
    void setArea(QWidget* area);
    void setInert(bool inert);
    bool isInert() const { return m_inert; }

private:
    QPointer<QWidget> m_area;
    bool m_inert = false;
    QList<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> m_focusPolicies;
};
