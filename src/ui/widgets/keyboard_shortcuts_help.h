#pragma once

#include <QWidget>

class QDialog;

// The list of keyboard shortcuts: ten rows of a key cap beside what it does,
// then a note on the frame colours and on windows.
class KeyboardShortcutsHelp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogContentWidth = 500;

    explicit KeyboardShortcutsHelp(QWidget* parent = nullptr);

    // Opens the dialog "اختصارات الكيبورد" over `context`'s window; it deletes itself when closed.
    static QDialog* show(QWidget* context);
};
