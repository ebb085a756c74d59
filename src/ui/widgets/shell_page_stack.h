#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

// Full pages laid over the shell (the warehouses page and the pages it opens):
// the newest page covers the shell's top bar, page and bottom bar, so the
// keyboard host and the page help see that page alone. Each page has a back
// button labelled "رجوع" (what Escape presses) that pops it through the
// page's own guard.
class ShellPageStack : public QWidget {
    Q_OBJECT
public:
    // Answers false to keep the page (e.g. unsaved changes).
    using Guard = std::function<bool()>;

    // The stack over the shell `context` lies in (made on first use): one more
    // view of the shell's stacked views, or a cover of the window.
    static ShellPageStack* of(QWidget* context);

    // Shows `page` on top; it is deleted when popped.
    void push(QWidget* page, Guard guard = {});
    // Pops `page` (the top one) when its guard allows; true when it went.
    bool pop(QWidget* page);
    QWidget* top() const;
    int depth() const { return static_cast<int>(m_pages.size()); }

signals:
    // `page` left the stack (deleted later).
    void popped(QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ShellPageStack(QStackedLayout* host, QWidget* parent);
    void showTop();

    struct Entry {
        QPointer<QWidget> page;
        Guard guard;
    };
    QStackedLayout* m_host;
    QPointer<QWidget> m_under;  // what the shell showed before the first page
    QStackedLayout* m_pagesLayout;
    QList<Entry> m_pages;
};
