#pragma once

#include "ui/window/window_services.h"

#include <QObject>

class QWidget;

// Makes a field where a person types by hand a manual-entry owner of the
// keyboard-wedge scanner: while the field has focus no key burst typed into it
// is taken for a scan (by the scanner its window publishes). The field leaves
// the owners when it loses focus or goes away.
class ManualEntryOwner : public QObject {
    Q_OBJECT
public:
    static void attach(QWidget* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ManualEntryOwner(QWidget* field);

    QWidget* m_field;
    ManualEntryClaim m_claim;
};
