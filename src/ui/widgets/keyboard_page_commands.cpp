// The page commands of the keyboard navigation host: Escape goes back, F1
// shows the shortcuts, F2 goes to the search field, F3 toggles the menu.
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/keyboard_shortcuts_help.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QDialog>
#include <QLineEdit>

#include <algorithm>

namespace {

bool isBackLabel(const QString& label) {
    return label == QStringLiteral("رجوع") || label == QStringLiteral("Back") ||
           label.startsWith(QStringLiteral("العودة")) || label.startsWith(QStringLiteral("رجوع إلى")) ||
           label.startsWith(QStringLiteral("الرجوع"));
}

bool isMenuLabel(const QString& label) {
    return label == QStringLiteral("القائمة") || label == QStringLiteral("القائمة الجانبية") ||
           label == QStringLiteral("القائمة الرئيسية") || label == QStringLiteral("Menu");
}

bool mentionsSearch(const QString& text) {
    return text.contains(QStringLiteral("بحث")) || text.toLower().contains(QStringLiteral("search"));
}

// What a field says about itself: its name, its hint and its tooltip.
QString fieldTexts(const QWidget* field) {
    QString texts = field->accessibleName() + QLatin1Char(' ') + field->toolTip();
    if (auto* line = qobject_cast<const QLineEdit*>(field)) texts += QLatin1Char(' ') + line->placeholderText();
    return texts;
}

} // namespace

bool KeyboardNavigationHost::back() {
    QPointer<QWidget> route = m_route;
    bool asked = false;
    if (auto* sheet = qobject_cast<TavlemBottomSheet*>(route.data())) {
        sheet->requestDismiss(); // through the sheet's own guard
        asked = true;
    } else if (auto* dialog = qobject_cast<QDialog*>(route.data())) {
        dialog->reject();
        asked = true;
    }
    // A route that refused to go (its guard said no) has still handled the back.
    if (asked && (!route || !route->isVisible())) return true;
    for (const KeyboardTarget& t : targets())
        if (t.tap && isBackLabel(t.label())) {
            KeyboardTargets::tap(t.widget);
            return true;
        }
    return asked;
}

void KeyboardNavigationHost::showShortcuts() {
    if (m_shortcutsOpen) return;
    m_shortcutsOpen = true;
    QDialog* dialog = KeyboardShortcutsHelp::show(m_window);
    connect(dialog, &QDialog::finished, this, [this] { m_shortcutsOpen = false; });
    connect(dialog, &QObject::destroyed, this, [this] { m_shortcutsOpen = false; });
}

void KeyboardNavigationHost::focusSearch() {
    QList<KeyboardTarget> candidates;
    const QList<KeyboardTarget> all = targets();
    for (const KeyboardTarget& t : all)
        if (t.textField && !t.readOnly &&
            (t.inScannerField || mentionsSearch(t.label()) || mentionsSearch(fieldTexts(t.widget))))
            candidates << t;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const KeyboardTarget& a, const KeyboardTarget& b) { return a.rect.top() < b.rect.top(); });
    if (!candidates.isEmpty()) {
        select(candidates.first());
        // The whole query is selected, so typing replaces it.
        beginEditing(candidates.first(), true);
        return;
    }
    for (const KeyboardTarget& t : all) {
        const QString label = t.label().toLower();
        if (t.tap &&
            (label == QStringLiteral("بحث") || label == QStringLiteral("البحث") || label == QStringLiteral("search"))) {
            select(t);
            KeyboardTargets::tap(t.widget);
            return;
        }
    }
    TopBarNotice::of(m_window).showInfo(QStringLiteral("لا يوجد بحث في الصفحة أو النافذة الحالية"));
}

void KeyboardNavigationHost::toggleMenu() {
    if (m_route) {
        // The newest menu action of the route.
        const QList<KeyboardMenuAction*>& menus = KeyboardMenuAction::all();
        for (auto it = menus.rbegin(); it != menus.rend(); ++it)
            if (QWidget* control = (*it)->control();
                (control == m_route || m_route->isAncestorOf(control)) && control->isVisible()) {
                (*it)->toggle();
                return;
            }
    }
    // Without a menu action, the menu button is found by its help target or its label.
    std::optional<KeyboardTarget> smallest;
    for (const KeyboardTarget& t : targets()) {
        if (!t.tap || (t.identifier != QStringLiteral("coach.menu") && !isMenuLabel(t.label()))) continue;
        if (!smallest || t.rect.width() * t.rect.height() < smallest->rect.width() * smallest->rect.height())
            smallest = t;
    }
    if (smallest) {
        select(*smallest);
        KeyboardTargets::tap(smallest->widget);
        return;
    }
    TopBarNotice::of(m_window).showInfo(QStringLiteral("لا توجد قائمة جانبية في الصفحة أو النافذة الحالية"));
}
