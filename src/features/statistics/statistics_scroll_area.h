#pragma once

#include <QCoroTask>
#include <QHash>
#include <QScrollArea>
#include <QString>

#include <functional>

class QProgressBar;
class QToolButton;

// Scroll positions of the statistics sections, kept by the page while it lives.
using StatisticsScrollPositions = QHash<QString, int>;

// The scrolling body of a statistics section: the header at full width, the body
// inset below it, the section's own scroll position, and a small floating button
// once the view is scrolled far enough (the sections list in a narrow page, else
// back to the top). Pulling the view down past its top with the pointer runs
// the section's refresh under a small progress indicator.
class StatisticsScrollArea : public QScrollArea {
    Q_OBJECT
public:
    struct Spec {
        int section = 0;
        bool helpActive = false;
        QWidget* header = nullptr;
        QWidget* body = nullptr;
        int bodyInset = 22;
        std::function<void()> onSections;             // none: the button returns to the top
        std::function<QCoro::Task<void>()> onRefresh; // none: no pull to refresh
        StatisticsScrollPositions* positions = nullptr;
    };

    StatisticsScrollArea(Spec spec, QWidget* parent);

    static QString storageKey(int section, bool helpActive);
    int threshold() const { return m_onSections ? 80 : 250; }
    QToolButton* floatingButton() const { return m_button; }
    QProgressBar* refreshIndicator() const { return m_indicator; }
    // How far past the top the view must be pulled for a refresh.
    static constexpr int kPullDistance = 70;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void scrolled(int value);
    void scheduleCheck();
    void check();
    void restore();
    void placeButton();
    void buttonPressed();
    void enablePullToRefresh();
    QCoro::Task<void> refresh();

    std::function<void()> m_onSections;
    StatisticsScrollPositions* m_positions = nullptr;
    QString m_key;
    std::function<QCoro::Task<void>()> m_onRefresh;
    QToolButton* m_button = nullptr;
    QProgressBar* m_indicator = nullptr;
    bool m_pulledFarEnough = false;
    bool m_refreshing = false;
    bool m_shown = false;
    bool m_pending = false;
    bool m_restored = false;
};
