#include "ui/widgets/number_field.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QTimer>

QLineEdit* NumberField::attach(QLineEdit* field) {
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (!field->findChild<NumberField*>(QString(), Qt::FindDirectChildrenOnly)) new NumberField(field);
    return field;
}

NumberField::NumberField(QLineEdit* field) : QObject(field), m_field(field) { field->installEventFilter(this); }

bool NumberField::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
            // After the press that gave the focus: it places the cursor and would undo the selection.
            QTimer::singleShot(0, m_field, &QLineEdit::selectAll);
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            // Focus coming back to a field left mid-typing keeps what was typed.
            break;
        default:
            // At once, so that keys typed right after land on the selection.
            m_field->selectAll();
        }
    }
    return QObject::eventFilter(watched, event);
}
