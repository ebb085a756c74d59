#pragma once

#include <QColor>
#include <QToolButton>
#include <QWidget>

#include <functional>

class UpdateService;

// The 10 x 10 dot on the top end corner of `host` while an update is pending:
// `ready` once the package is ready to install, `pending` before.
class UpdateDot : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor ready;
        QColor pending;
        qreal ring; // width of the white ring
        int inset;  // distance from the top and end edges
    };

    UpdateDot(UpdateService& service, Look look, QWidget* host);

    QColor color() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    UpdateService& m_service;
    Look m_look;
};

// The title bar's button to the updates page: nothing unless an update is
// pending; "جاهز للتثبيت" or "يوجد تحديث" (the text only when wide enough).
class UpdateTopBarButton : public QToolButton {
    Q_OBJECT
public:
    UpdateTopBarButton(UpdateService& service, std::function<void()> onPressed, QWidget* parent = nullptr);

    void setShowLabel(bool show);

private:
    void sync();

    UpdateService& m_service;
    bool m_showLabel = true;
};
