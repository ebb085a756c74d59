#include "ui/widgets/manual_entry_owner.h"

#include "services/barcode_scanner.h"

#include <QEvent>
#include <QWidget>

void ManualEntryOwner::attach(QWidget* field) { new ManualEntryOwner(field); }

ManualEntryOwner::ManualEntryOwner(QWidget* field) : QObject(field), m_field(field) {
    field->installEventFilter(this);
    if (field->hasFocus()) BarcodeScanner::instance().setManualEntryActive(m_field, true);
}

ManualEntryOwner::~ManualEntryOwner() {
    // Destroyed with its field: a forgotten owner would suspend recognition for good.
    BarcodeScanner::instance().setManualEntryActive(m_field, false);
}

bool ManualEntryOwner::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        BarcodeScanner::instance().setManualEntryActive(m_field, true);
    else if (event->type() == QEvent::FocusOut)
        BarcodeScanner::instance().setManualEntryActive(m_field, false);
    return QObject::eventFilter(watched, event);
}
