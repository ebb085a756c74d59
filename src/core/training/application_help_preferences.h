#pragma once

#include <QJsonObject>
#include <QObject>

#include <optional>

// This device's help choices: whether the top bar shows the help button,
// whether the first-use training is still offered at start, and the saved
// training progress. Every write goes to the preference file at once; a write
// that cannot be stored is not kept and fails with a StateError.
class ApplicationHelpPreferences : public QObject {
    Q_OBJECT
public:
    static inline const QString kShowHelpButtonKey = QStringLiteral("application_help.show_top_bar_button.v1");
    static inline const QString kSuppressedKey = QStringLiteral("application_help.first_use_suppressed.v1");
    static inline const QString kCompletedKey = QStringLiteral("application_help.first_use_completed.v1");
    static inline const QString kProgressKey = QStringLiteral("application_help.training_progress.v1");
    static inline const QString kLastShownKey = QStringLiteral("application_help.last_shown.v1");

    // The same object for the life of the process.
    static ApplicationHelpPreferences& load();

    bool showHelpButton() const;
    void setShowHelpButton(bool value);
    bool shouldOfferTraining() const;
    // Records a finished training (when `completed`) and stops the automatic offer.
    void stopAutomaticTraining(bool completed);
    // The saved progress; none when missing, not JSON or not an object.
    std::optional<QJsonObject> progress() const;
    void saveProgress(const QJsonObject& progress);
    // When the training was last shown (local time, without zone); no notification.
    void recordShown();

signals:
    void changed();

private:
    ApplicationHelpPreferences() = default;
    static void write(const QString& key, const QJsonValue& value, const QString& failure);
};
