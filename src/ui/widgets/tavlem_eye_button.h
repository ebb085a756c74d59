#pragma once

#include <QAbstractButton>

// The flat circular show/hide button of password and hidden-amount fields: an
// open eye while the guarded text is hidden, a struck eye while it is shown.
class TavlemEyeButton : public QAbstractButton {
    Q_OBJECT
public:
    TavlemEyeButton(bool visible, const QString& tooltip, QWidget* parent = nullptr);
    void setGuardedVisible(bool visible);
    bool isGuardedVisible() const { return m_visible; }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_visible;
};
