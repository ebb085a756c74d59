/*
 * Keeps the help and training choices in the app's preferences. Setters store through one helper
 * that turns a failure into a StateError with its own message, and changed() follows only after
 * the storing succeeded.
 */
#include "training/application_help_preferences.h"

#include "errors/tavlem_error.h"
#include "utils/app_preferences.h"

#include <QDateTime>
#include <QJsonDocument>

// Created on first use and deliberately never deleted, so it stays valid while other static
// objects are destroyed at exit.
ApplicationHelpPreferences& ApplicationHelpPreferences::load() {
    static ApplicationHelpPreferences* preferences = new ApplicationHelpPreferences;
    return *preferences;
}

void ApplicationHelpPreferences::write(const QString& key, const QJsonValue& value, const QString& failure) {
    try {
        AppPreferences::instance().setValueOrThrow(key, value);
    } catch (const std::exception&) {
        throw StateError(failure);
    }
}

bool ApplicationHelpPreferences::showHelpButton() const {
    // A device with no stored choice shows the button.
    return AppPreferences::instance().getBool(kShowHelpButtonKey).value_or(true);
}

void ApplicationHelpPreferences::setShowHelpButton(bool value) {
    write(kShowHelpButtonKey, value, QStringLiteral("تعذر حفظ تفضيل زر الشرح على الجهاز"));
    emit changed();
}

bool ApplicationHelpPreferences::shouldOfferTraining() const {
    return !AppPreferences::instance().getBool(kSuppressedKey).value_or(false);
}

void ApplicationHelpPreferences::stopAutomaticTraining(bool completed) {
    // Completion is stored first: if the second write fails, the finished training is still
    // recorded, but the offer stays on and no signal is sent.
    if (completed) write(kCompletedKey, true, QStringLiteral("تعذر حفظ إكمال التجربة"));
    write(kSuppressedKey, true, QStringLiteral("تعذر حفظ تفضيل ظهور التجربة"));
    emit changed();
}

std::optional<QJsonObject> ApplicationHelpPreferences::progress() const {
    const QString text = AppPreferences::instance().getString(kProgressKey);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Missing or broken text parses to a null document, which is no object either.
    if (!document.isObject()) return std::nullopt;
    return document.object();
}

void ApplicationHelpPreferences::saveProgress(const QJsonObject& progress) {
    const QString text = QString::fromUtf8(QJsonDocument(progress).toJson(QJsonDocument::Compact));
    write(kProgressKey, text, QStringLiteral("تعذر حفظ تقدم التدريب على الجهاز"));
    emit changed();
}

void ApplicationHelpPreferences::recordShown() {
    write(kLastShownKey, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")),
          QStringLiteral("تعذر حفظ عرض التجربة محليًا"));
}
