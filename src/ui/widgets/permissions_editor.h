#pragma once

#include "models/user_permissions.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

// The owner's editor of one user's rights: per catalogue page a collapsible
// card with a three-state box for the whole page, a box for entering the page
// and one box per action. It keeps no rights of its own: every change hands a
// new value to `onChanged`, and the boxes move only when the caller shows that
// value with setPermissions(). The caller provides scrolling.
class PermissionsEditor : public QWidget {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(const UserPermissions&)>;

    // `pageKey` not empty: only that page, already expanded.
    PermissionsEditor(UserPermissions permissions, ChangeHandler onChanged, bool editable = true, QString pageKey = {},
                      QWidget* parent = nullptr);

    void setPermissions(const UserPermissions& permissions);
    const UserPermissions& permissions() const { return m_permissions; }

    // The page's card header (a click on it expands or collapses the card).
    QWidget* pageHeader(const QString& page) const;
    bool isExpanded(const QString& page) const;
    QCheckBox* pageBox(const QString& page) const;
    QCheckBox* viewBox(const QString& page) const;
    QCheckBox* actionBox(const QString& action) const;
    QString subtitle(const QString& page) const;
    QStringList shownPages() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct PageCard {
        QWidget* card = nullptr;
        QWidget* header = nullptr;
        QWidget* body = nullptr;
        QCheckBox* all = nullptr;
        QCheckBox* view = nullptr;
        QLabel* subtitle = nullptr;
        QLabel* arrow = nullptr;
        QHash<QString, QCheckBox*> actions;
    };

    void buildPage(const QString& page, bool expanded);
    void setExpanded(PageCard& card, bool expanded);
    void showState();
    void emitChange(const UserPermissions& next);
    const PageCard* cardOf(const QString& page) const;

    UserPermissions m_permissions;
    ChangeHandler m_onChanged;
    bool m_editable;
    QStringList m_pages;
    QHash<QString, PageCard> m_cards;
};
