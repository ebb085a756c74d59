#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class GuidedTargetRegistry;
class PageHelpTours;
class QWidget;

// A button on the help card; its host reads `id` (usually the section a help preview opens).
struct PageHelpAction {
    QString id;
    QString label;
};

// One step of a tour.
struct PageHelpStep {
    QString id; // unique within its tour
    QString title;
    QString body;
    QString targetKey; // the control the step points at; empty: the whole page
    QString section;   // the group the step belongs to; may be empty
    QList<PageHelpAction> actions;
};

// The state of one tour: its steps, those whose control is on screen, the
// step shown and whether the tour runs. A host lays the overlay over its page
// while `active()` and ends the tour with exit().
class PageHelpController : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString title = QStringLiteral("دليل الرئيسية");
        // Keep steps whose control is not on screen (shown without an outline).
        bool includeMissingTargets = false;
        // Time a page gets to lay out a switched tab before the target is scrolled to.
        std::chrono::milliseconds settleDuration{0};
        std::function<void(const PageHelpStep&)> onStepChanged;
    };

    explicit PageHelpController(QList<PageHelpStep> steps, Options options, QObject* parent = nullptr);
    explicit PageHelpController(QList<PageHelpStep> steps, QObject* parent = nullptr);

    // All steps in tour order; a host may refill them, then call refreshAfterLayout().
    QList<PageHelpStep>& steps() { return m_steps; }
    QString title() const { return m_options.title; }
    bool includeMissingTargets() const { return m_options.includeMissingTargets; }

    // A tour does not start while this answers false (a sheet busy saving).
    std::function<bool()> canStart;
    // A card action pressed: its id and the card.
    std::function<void(const QString& actionId, QWidget* card)> onAction;

    const QList<PageHelpStep>& availableSteps() const { return m_available; }
    int index() const { return m_index; }
    bool active() const { return m_active; }
    // The shown step; only while active.
    const PageHelpStep& currentStep() const { return m_available.at(m_index); }
    int geometry() const { return m_geometry; }

    void start();
    void next();
    void previous();
    void goTo(int i);
    void exit();

    void registerTarget(const QString& id, QWidget* key);
    void unregisterTarget(const QString& id, const QWidget* key);
    // Re-filters the available steps once, after the next frame.
    void refreshAfterLayout();
    // The shown target moved: the overlay measures it again.
    void geometryChanged();
    // Where the control registered under `id` is, in global coordinates, cut by its ancestors.
    std::optional<QRect> targetRect(const QString& id) const;
    QWidget* target(const QString& id) const { return m_targets.value(id); }
    // How many times the available steps were recomputed by a refresh.
    int refreshCount() const { return m_refreshCount; }
    // The subtree the tour is published on (see PageHelpScope): the running-tours
    // list it tells is found above it, else above the controller's parent.
    void setScope(QWidget* subtree) { m_scope = subtree; }

signals:
    // The tour started, moved, was re-filtered or ended.
    void changed();
    void geometryCounterChanged(int geometry);

private:
    QList<PageHelpStep> filtered() const;
    bool hasMountedTarget(const QString& id) const;
    void revealTarget();
    void revealAfterSettling(const QString& shown, QElapsedTimer settle);
    void afterRegistrationChange();
    void tellRunning(bool running);

    QList<PageHelpStep> m_steps;
    Options m_options;
    QList<PageHelpStep> m_available;
    int m_index = 0;
    bool m_active = false;
    bool m_refreshPending = false;
    int m_geometry = 0;
    int m_refreshCount = 0;
    QHash<QString, QPointer<QWidget>> m_targets;
    QPointer<QWidget> m_scope;
    QPointer<PageHelpTours> m_tours; // the list told this tour runs
};

// Publishes a tour to the widgets under one ancestor: pages and sheets ask it
// whether a tour runs before doing real work.
namespace PageHelpScope {
void publish(QWidget* subtree, PageHelpController* controller);
// The tour published nearest above `widget`, or null.
PageHelpController* maybeOf(const QWidget* widget);
// Whether that tour runs now; false without one.
bool isActive(const QWidget* widget);
} // namespace PageHelpScope

// Marks a control with its dotted help id: the guided registry and the tour of
// the nearest scope find it by that id, and the permission rule of the same id
// hides it or makes it view-only. Lives as long as the control.
class PageHelpTarget : public QObject {
    Q_OBJECT
public:
    // `popupOnly`: an item of a drop-down or pop-up menu whose id carries its
    // name; it is found only while it lies in the open menu, never as the copy
    // a closed drop-down shows.
    static PageHelpTarget* attach(QWidget* control, const QString& id, bool popupOnly = false);
    ~PageHelpTarget() override;

    QString id() const { return m_id; }
    // The control now answers to `id`.
    void setId(const QString& id);
    // The help target of `control`, or null.
    static PageHelpTarget* of(const QWidget* control);
    // Finds the route and the tour above the control again (they may have changed).
    void resolve();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PageHelpTarget(QWidget* control, const QString& id, bool popupOnly);
    // Leaves the registry and the tour (a menu item whose menu closed or never opened).
    void withdraw();

    QWidget* m_control;
    QString m_id;
    bool m_popupOnly;
    bool m_enlisted = false;
    QPointer<QWidget> m_route;
    QPointer<GuidedTargetRegistry> m_registry;
    QPointer<PageHelpController> m_controller;
};
