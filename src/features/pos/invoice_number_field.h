#pragma once

#include <QLineEdit>
#include <QValidator>

// Lets through what a cashier types as an amount of the invoice table: Arabic
// and Latin digits, "٫" or "," as the point, at most two decimals, no sign.
class InvoiceDecimalValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// An inline editor of a quantity or a price in the invoice table. Every
// acceptable keystroke is committed at once; leaving with an unacceptable text
// puts the line's value back; Escape restores the value the line had when the
// editor was entered. The keyboard-wedge scanner is paused while it has focus.
class InvoiceNumberField : public QLineEdit {
    Q_OBJECT
public:
    InvoiceNumberField(const QString& label, double value, bool positiveOnly, QWidget* parent = nullptr);

    // The line's value changed outside: rewritten only while the editor has no focus.
    void setValue(double value);
    bool isValid() const { return m_valid; }

    // A whole value without decimals (3), any other with two (2.50).
    static QString format(double value);

signals:
    void valueCommitted(double value);
    void validityChanged(bool valid);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onEdited(const QString& text);
    void setValid(bool valid);

    bool m_positiveOnly;
    double m_value;
    double m_valueAtFocus;
    bool m_valid = true;
};
