#include "ui/widgets/manual_entry_owner.h"

#include <QEvent>
#include <QWidget>

void ManualEntryOwner::attach(QWidget* field) { new ManualEntryOwner(field); }

// Destroyed with its field, the owner releases its claim: a forgotten one would
// suspend recognition for good.
ManualEntryOwner::ManualEntryOwner(QWidget* field) : QObject(field), m_field(field), m_claim(field) {
    field->installEventFilter(this);
    if (field->hasFocus()) m_claim.set(m_field, true);
}

bool ManualEntryOwner::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        m_claim.set(m_field, true);
    else if (event->type() == QEvent::FocusOut)
        m_claim.set(m_field, false);
    return QObject::eventFilter(watched, event);
}
