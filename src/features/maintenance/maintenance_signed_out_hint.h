#pragma once

class QLabel;
class QWidget;

// What a workshop page shows instead of its body while nobody is signed in.
QLabel* maintenanceSignedOutHint(QWidget* parent);
