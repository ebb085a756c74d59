/*
 * Edits one amount in place. A keystroke first passes the validator, which rewrites Arabic digits
 * and separators to Latin ones, and then reaches onEdited, which parses the text and commits it.
 * m_value holds the last accepted value, m_valueAtFocus the one Escape returns to, and m_valid
 * whether the typed text was acceptable.
 */
#include "features/pos/invoice_number_field.h"

#include "money/decimal_input.h"
#include "money/money.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/number_field.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <cmath>

// Each character maps to exactly one, so the cursor position stays right: "١٢٫٥" becomes "12.5".
// Refused input is left unmapped.
QValidator::State InvoiceDecimalValidator::validate(QString& input, int& pos) const {
    Q_UNUSED(pos)
    QString mapped;
    mapped.reserve(input.size());
    for (QChar c : input) {
        const ushort u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669)
            mapped += QChar('0' + (u - 0x0660));
        else if (u >= 0x06F0 && u <= 0x06F9)
            mapped += QChar('0' + (u - 0x06F0));
        else if (u == 0x066B || c == QLatin1Char(','))
            mapped += QLatin1Char('.');
        else
            mapped += c;
    }
    // Unfinished texts such as "" and "5." must pass or typing would stall; "1.234" is refused.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]*\\.?[0-9]{0,2}$"));
    if (!pattern.match(mapped).hasMatch()) return Invalid;
    input = mapped;
    return Acceptable;
}

InvoiceNumberField::InvoiceNumberField(const QString& label, double value, bool positiveOnly, QWidget* parent)
    : QLineEdit(format(value), parent), m_positiveOnly(positiveOnly), m_value(value), m_valueAtFocus(value) {
    setAccessibleName(label);
    setLayoutDirection(Qt::LeftToRight);
    setAlignment(Qt::AlignCenter);
    setValidator(new InvoiceDecimalValidator(this));
    NumberField::attach(this);
    // Escape is the field's own: it puts back the line's value.
    KeyboardNavigationMarkers::markOwnKeys(this, {Qt::Key_Escape});
    // textEdited fires for the user's edits only, so the setText calls here never commit a value.
    connect(this, &QLineEdit::textEdited, this, &InvoiceNumberField::onEdited);
    ManualEntryOwner::attach(this);
}

QString InvoiceNumberField::format(double value) { return Money::compactText(value); }

void InvoiceNumberField::setValue(double value) {
    m_value = value;
    if (!hasFocus()) setText(format(value));
}

void InvoiceNumberField::onEdited(const QString& text) {
    const std::optional<double> value = DecimalInput::parse(text);
    // With positiveOnly, "0" on the way to "0.5" is only flagged, and m_value keeps the last good
    // amount.
    const bool acceptable = value && (m_positiveOnly ? *value > 0 : *value >= 0);
    setValid(acceptable);
    if (acceptable) {
        m_value = *value;
        emit valueCommitted(*value);
    }
}

void InvoiceNumberField::setValid(bool valid) {
    if (valid == m_valid) return;
    m_valid = valid;
    emit validityChanged(valid);
}

void InvoiceNumberField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    m_valueAtFocus = m_value;
}

void InvoiceNumberField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!m_valid) {
        setText(format(m_value));
        setValid(true);
    }
}

void InvoiceNumberField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Losing focus runs focusOutEvent, which puts back m_value if the text is unacceptable.
        clearFocus();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        m_value = m_valueAtFocus;
        setText(format(m_value));
        setValid(true);
        // Keystrokes were already committed, so the old value must be committed again: 10 edited
        // to 12 is undone by emitting 10.
        emit valueCommitted(m_value);
        clearFocus();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
