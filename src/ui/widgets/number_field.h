#pragma once

#include <QObject>

class QLineEdit;

// The one behaviour of every field that takes a number: it tells the keyboard
// navigation and the input method that it is numeric, and whoever enters it
// (arrows and typing, Tab, a click, a sheet opening on it) finds its whole text
// selected, so that typed digits replace the value it opened with instead of
// joining it.
class NumberField : public QObject {
    Q_OBJECT
public:
    // Makes `field` a number field; returns it.
    static QLineEdit* attach(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit NumberField(QLineEdit* field);

    QLineEdit* m_field;
};
