#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <utility>

class QWidget;

// Makes a control view-only: still shown, but it takes no pointer input, is
// left out of keyboard focus and shows the tooltip "عرض فقط" on hover. Used
// for controls whose editing the user's permissions do not allow; turning it
// off restores the control as it was.
class ViewOnlyControl : public QObject {
    Q_OBJECT
public:
    static void setViewOnly(QWidget* control, bool viewOnly);
    static bool isViewOnly(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ViewOnlyControl(QWidget* control);
    void restore();

    QPointer<QWidget> m_control;
    QString m_tooltip;
    QList<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> m_focusPolicies;
};
