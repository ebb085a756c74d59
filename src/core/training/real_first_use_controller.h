#pragma once

#include "services/guided_task_events.h"
#include "training/first_use_training.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class ApplicationHelpPreferences;

// Runs the first-use training: follows the guided task events of the real
// pages, completes the current task when its operation really succeeded,
// writes the result note, saves the progress after every change, and keeps
// what the coach must know about the shell (page shown, drawer, dialogs over
// the coach, the shared-device lock, a running page tour). It also tells the
// confirm-invoice sheet whether the sale about to be issued fits the task.
//
// Progress is written synchronously to the preference file, so saves are
// naturally one after another and the stored progress is always the last one.
class RealFirstUseController : public QObject {
    Q_OBJECT
public:
    explicit RealFirstUseController(QObject* parent = nullptr);
    ~RealFirstUseController() override;

    const FirstUseTraining& training() const { return m_training; }
    bool running() const { return m_running; }
    bool presenting() const { return m_presenting; }
    bool accessLocked() const { return m_accessLocked; }
    bool pageHelpActive() const { return m_pageHelpActive; }
    bool drawerOpen() const { return m_drawerOpen; }
    QString page() const { return m_page; }
    std::optional<QString> saveError() const { return m_saveError; }
    ApplicationHelpPreferences* preferences() const { return m_preferences; }

    // Keeps the shell and its preferences; a stopped coach takes the saved progress.
    void attach(QObject* shell, ApplicationHelpPreferences* preferences);
    // Only for the attached shell: the coach stops and forgets its callbacks.
    void detach(QObject* shell);
    // Where the device stands with Google when the coach starts.
    enum class GoogleSignIn { unavailable, signedOut, signedIn };
    // Starts the coach (from the saved progress, or from the first task when
    // `restart`). A failed first save is thrown; the coach runs with its save error.
    void begin(GoogleSignIn google, bool restart);
    void observe(const GuidedTaskEvent& event);
    // The navigation of the card; each does nothing while a save has failed.
    void next();
    // `isMounted` answers whether a target shows on screen now.
    void maintenanceNext(const std::function<bool(const QString&)>& isMounted);
    void maintenancePrevious();
    // Saves the current record; a failure sets `saveError` and is thrown.
    void persist();
    // Ends the run (`finished` only once the review is done); failures are thrown and the coach stays on.
    void stop(bool finished, bool suppress);

    void pageChanged(const QString& pageId);
    void setDrawer(bool open);
    void setAccessLocked(bool locked);
    void setPageHelpActive(bool active);
    void presentation(bool presenting);
    bool learningMaintenance() const;
    bool shouldOfferTraining() const;
    // A coaching text that stops the confirm-invoice sheet from issuing a sale
    // that does not fit the current sale task; none otherwise.
    std::optional<QString> salePreparationError(const QString& customerName, bool partial, double paid,
                                                double total) const;

    void setOnExit(std::function<void(bool finished)> onExit) { m_onExit = std::move(onExit); }
    void setOnShowTasks(std::function<void()> onShowTasks) { m_onShowTasks = std::move(onShowTasks); }
    void onExit(bool finished) const {
        if (m_onExit) m_onExit(finished);
    }
    void onShowTasks() const {
        if (m_onShowTasks) m_onShowTasks();
    }

    static constexpr const char* kSaveErrorText =
        "تم تنفيذ المهمة، لكن تعذر حفظ تقدم الجولة محليًا. أعد محاولة حفظ التقدم دون تكرار العملية.";

signals:
    void changed();

private:
    void markDone(const QString& message);
    void remember(const QString& kind, const QVariantMap& data);
    void saveObserved();
    void reviewSale(const GuidedTaskEvent& event);
    bool navigable() const;

    FirstUseTraining m_training;
    bool m_running = false;
    bool m_presenting = false;
    bool m_accessLocked = false;
    bool m_pageHelpActive = false;
    bool m_drawerOpen = false;
    QString m_page = QStringLiteral("home");
    std::optional<QString> m_saveError;
    ApplicationHelpPreferences* m_preferences = nullptr;
    QPointer<QObject> m_shell;
    std::function<void(bool)> m_onExit;
    std::function<void()> m_onShowTasks;
    int m_subscription = 0;
};

// An event value as the coach's texts show it: a real number always with a
// fractional part (150 as "150.0"), anything else as its text, missing as "".
QString guidedValueText(const QVariant& value);
