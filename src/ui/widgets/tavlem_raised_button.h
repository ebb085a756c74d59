#pragma once

#include <QAbstractButton>

// A push button with the raised face: light, or blue when primary. Disabled
// (no action) it shows the grey face and grey text and says so to accessibility.
class TavlemRaisedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TavlemRaisedButton(const QString& text = {}, QWidget* parent = nullptr);

    void setPrimary(bool primary);
    bool isPrimary() const { return m_primary; }
    void setPadding(int padding);
    QColor contentColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_primary = false;
    int m_padding = 10;
};
