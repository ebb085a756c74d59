/*
 * Finds the live control that stands for a help id and reads what it shows. Registration fills two
 * tables: the controls under each id in order of arrival, and the route recorded for each control.
 * keyFor sifts them by route and visibility, and rect, reveal and readPending all go through it,
 * so they judge a control by the same tests. Text comes from a cache that a queued read fills, so
 * text() lags behind the field.
 */
#include "ui/help/guided_target_registry.h"

#include "ui/help/help_routes.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

void GuidedTargetRegistry::registerTarget(const QString& id, QWidget* key, QWidget* route) {
    QList<Entry>& keys = m_keysById[id];
    const bool known = std::any_of(keys.begin(), keys.end(), [key](const Entry& e) { return e.raw == key; });
    if (!known) keys.append(Entry{key, QPointer<QWidget>(key)});
    // Registering a known control again keeps its place in the list but replaces its route. The
    // flag tells a control given no route from one whose route has since been destroyed: both hold
    // null, but only the second is refused in keyFor.
    m_routeByKey.insert(key, {route, route != nullptr});
}

// The key is only compared, not dereferenced, so a control may pass itself in while it is being
// destroyed.
void GuidedTargetRegistry::unregisterTarget(const QString& id, const QWidget* key) {
    m_routeByKey.remove(key);
    const auto it = m_keysById.find(id);
    if (it == m_keysById.end()) return;
    it->removeIf([key](const Entry& e) { return e.raw == key; });
    if (it->isEmpty()) {
        m_keysById.erase(it);
        m_textById.remove(id);
    }
}

QWidget* GuidedTargetRegistry::keyFor(const QString& id) const {
    const auto it = m_keysById.constFind(id);
    if (it == m_keysById.constEnd()) return nullptr;
    for (auto entry = it->crbegin(); entry != it->crend(); ++entry) {
        QWidget* key = entry->key;
        if (!key) continue;
        const Route route = m_routeByKey.value(entry->raw);
        if (route.recorded && !HelpRoutes::isCurrentRoute(route.route)) continue;
        if (HelpRoutes::isMounted(key)) return key;
    }
    return nullptr;
}

std::optional<QRect> GuidedTargetRegistry::rect(const QString& id) const {
    const QWidget* key = keyFor(id);
    if (!key) return std::nullopt;
    return HelpRoutes::clippedGlobalRect(key);
}

QString GuidedTargetRegistry::text(const QString& id) {
    // Calls made before the queued read runs share it, since the id stays in the pending set until
    // then.
    if (!m_pendingReads.contains(id)) {
        m_pendingReads.insert(id);
        QTimer::singleShot(0, this, [this, id] { readPending(id); });
    }
    return m_textById.value(id);
}

void GuidedTargetRegistry::readPending(const QString& id) {
    m_pendingReads.remove(id);
    if (const QWidget* key = keyFor(id))
        m_textById.insert(id, readText(key));
    else
        m_textById.remove(id);
}

QCoro::Task<void> GuidedTargetRegistry::reveal(QString id) {
    co_await HelpRoutes::reveal(QPointer<QWidget>(keyFor(id)));
}

namespace {
// Depth first, children in order; an editor or drop-down is read and not entered.
void readInto(const QObject* object, QString& result) {
    if (auto* line = qobject_cast<const QLineEdit*>(object)) {
        result = line->text();
        return;
    }
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(object)) {
        result = spin->text();
        return;
    }
    if (auto* combo = qobject_cast<const QComboBox*>(object)) {
        // The chosen entry's value: the key it carries (a wallet's id), else its text.
        const QVariant value = combo->currentData();
        // Index -1 clears even text found earlier in the walk. An entry with the string "w1"
        // behind the label "Cash" gives "w1"; one with the number 7 gives "Cash".
        if (combo->currentIndex() < 0)
            result.clear();
        else
            result = value.typeId() == QMetaType::QString ? value.toString() : combo->currentText();
        return;
    }
    if (auto* text = qobject_cast<const QTextEdit*>(object)) {
        result = text->toPlainText();
        return;
    }
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(object)) {
        result = plain->toPlainText();
        return;
    }
    for (const QObject* child : object->children())
        if (child->isWidgetType()) readInto(child, result);
}
} // namespace

QString GuidedTargetRegistry::readText(const QWidget* target) {
    QString result;
    if (target) readInto(target, result);
    return result.trimmed();
}
