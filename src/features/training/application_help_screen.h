#pragma once

#include "ui/widgets/tavlem_page_stack.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class ApplicationHelpPreferences;
class QCheckBox;
class QLabel;
class TavlemRaisedButton;

// The page "شرح التطبيق": the top bar's help button, the first-use training
// (resume where it stopped, or start again) and the keyboard shortcuts.
class ApplicationHelpScreen : public TavlemPage {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>()>;

    ApplicationHelpScreen(ApplicationHelpPreferences& preferences, Action onRestart, Action onResume,
                          QWidget* parent = nullptr);

    QCheckBox* helpButtonSwitch() const { return m_switch; }
    TavlemRaisedButton* resumeButton() const { return m_resume; }
    TavlemRaisedButton* restartButton() const { return m_restart; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* offerLabel() const { return m_offer; }
    bool isBusy() const { return m_busy; }

private:
    QWidget* buildHelpButtonCard(QWidget* parent);
    QWidget* buildTrainingCard(QWidget* parent);
    QWidget* buildKeyboardCard(QWidget* parent);
    // Follows the preferences and the saved progress.
    void refresh();
    // Runs one action at a time; a failure shows the page's error line.
    QCoro::Task<void> guarded(Action action);

    ApplicationHelpPreferences& m_preferences;
    Action m_onRestart;
    Action m_onResume;
    bool m_busy = false;
    std::optional<QString> m_errorText;
    QLabel* m_error = nullptr;
    QCheckBox* m_switch = nullptr;
    QLabel* m_offer = nullptr;
    TavlemRaisedButton* m_resume = nullptr;
    TavlemRaisedButton* m_restart = nullptr;
};
