#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// A full page pushed above the shell: an app bar with the back button
// ("رجوع", which Escape also finds), the title and the page's actions, then
// the body. A page with something to lose refuses the pop with its guard.
class TavlemPage : public QWidget {
    Q_OBJECT
public:
    explicit TavlemPage(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // The page's content under the app bar.
    void setBody(QWidget* body);
    // A tool button at the end of the app bar.
    QToolButton* addBarAction(const QString& text, const QString& toolTip);
    // A bar pinned under the body (the save buttons of a settings page).
    QVBoxLayout* bottomBar();
    QToolButton* backButton() const { return m_back; }

    // Answers false to stay (unsaved work, a running write); the default lets the page go.
    void setPopGuard(std::function<bool()> guard) { m_popGuard = std::move(guard); }
    bool allowsPop() const { return !m_popGuard || m_popGuard(); }
    // Pops this page from its stack through the guard.
    void requestBack();

signals:
    // The page left its stack (it is deleted afterwards).
    void closed();

private:
    QVBoxLayout* m_column;
    QLabel* m_title;
    QHBoxLayout* m_actions;
    QToolButton* m_back;
    QWidget* m_bottom = nullptr;
    std::function<bool()> m_popGuard;
};

// The stack of full pages above a base widget (the shell). The newest page is
// the only one shown, so the keyboard and the help see it as the current route.
class TavlemPageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit TavlemPageStack(QWidget* base, QWidget* parent = nullptr);

    // The stack `widget` lies in, or null.
    static TavlemPageStack* of(QWidget* widget);

    void push(TavlemPage* page);
    // Pops the top page through its guard; false when nothing was popped.
    bool pop();
    // Pops every page without asking (a sign-out, a shop deletion).
    void popAll();
    TavlemPage* top() const;
    int depth() const { return count() - 1; }

signals:
    // The shown page changed: the top page, or null for the base.
    void topChanged(TavlemPage* top);

private:
    void remove(TavlemPage* page);
};
