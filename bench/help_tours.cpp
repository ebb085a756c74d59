// The help over a busy window: 300 help targets registered across a page and a
// sheet over it. The coach asks the registry about every target each frame
// (look-ups and rectangles), and builds its layer (prompt plan, look-ups, card
// and arrow) on every frame; a page tour's "التالي" until the card and the
// outline are drawn at the next step; 100 registrations in one frame.
#include "bench_screen.h"
#include "features/training/coach_arrow.h"
#include "features/training/real_first_use_host.h"
#include "training/application_help_preferences.h"
#include "training/real_first_use_controller.h"
#include "ui/help/guided_target_registry.h"
#include "ui/help/page_help.h"
#include "ui/help/page_help_overlay.h"
#include "ui/help/page_help_tours.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/window/window_services.h"

#include <QGridLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// Targets on the page, and again on the sheet: 300 in all once the sheet has been opened.
constexpr int kPerRoute = 150;

// One window shared by the benchmarks, so its state carries over from one to the next: an opened
// sheet, an active tour and the ids gathered so far. Each benchmark first brings it to the state
// it needs.
struct HelpWorld {
    QMainWindow window;
    GuidedTargetRegistry targets;
    PageHelpTours tours;
    QWidget* page = nullptr;
    PageHelpController* tour = nullptr;
    QPointer<PageHelpOverlay> overlay;
    QList<QPushButton*> pageTargets;
    QStringList ids;

    HelpWorld() {
        TavlemTheme::installLight(*qApp);
        WindowServices::publish(&window, {.targets = &targets, .tours = &tours});
        page = new QWidget;
        tour = new PageHelpController({}, page);
        PageHelpScope::publish(page, tour);
        auto* column = new QVBoxLayout(page);
        auto* scroll = new QScrollArea(page);
        scroll->setWidgetResizable(true);
        auto* body = new QWidget;
        auto* grid = new QGridLayout(body);
        for (int i = 0; i < kPerRoute; ++i) {
            auto* button = new QPushButton(QStringLiteral("زر %1").arg(i), body);
            // Ten to a row: button 37 sits in row 3, column 7.
            grid->addWidget(button, i / 10, i % 10);
            const QString id = QStringLiteral("bench.page.%1").arg(i);
            PageHelpTarget::attach(button, id);
            pageTargets << button;
            ids << id;
            // The first 20 buttons become the tour's steps in the same order, so step n points at
            // pageTargets[n]. BM_NextToCardAndOutlineDrawn relies on that match.
            if (i < 20) tour->steps().append({id, QStringLiteral("خطوة %1").arg(i), QStringLiteral("شرح"), id, {}, {}});
        }
        scroll->setWidget(body);
        column->addWidget(scroll);
        window.setCentralWidget(page);
        window.resize(1280, 800);
        window.show();
        // The overlay is made when the tour first becomes active. The QPointer turns null if the
        // overlay is deleted, so a later start makes a new one.
        QObject::connect(tour, &PageHelpController::changed, page, [this] {
            if (tour->active() && !overlay)
                overlay = new PageHelpOverlay(tour, {.toolbar = nullptr, .surface = nullptr, .pageBorder = true}, page);
        });
        spin([this] { return window.isVisible(); });
    }

    // Adds its ids to the page's, taking the list from 150 to 300. Callers test that size before
    // calling, which keeps a second sheet from being opened over the first.
    void openSheet() {
        showTavlemModalBottomSheet(page, [this](TavlemBottomSheet*) {
            auto* content = new QWidget;
            auto* grid = new QGridLayout(content);
            for (int i = 0; i < kPerRoute; ++i) {
                auto* button = new QPushButton(QStringLiteral("بند %1").arg(i), content);
                grid->addWidget(button, i / 15, i % 15);
                const QString id = QStringLiteral("bench.sheet.%1").arg(i);
                PageHelpTarget::attach(button, id);
                ids << id;
            }
            return content;
        });
        QCoreApplication::processEvents();
    }
};

HelpWorld& world() { return benchWorld<HelpWorld>(); }

// One iteration stands for one frame: a key look-up for every id and, where that succeeds, a
// rectangle.
void BM_RegistryLookupsOfAFrame(benchmark::State& state) {
    HelpWorld& w = world();
    if (w.ids.size() < 2 * kPerRoute) w.openSheet();
    GuidedTargetRegistry& registry = w.targets;
    int found = 0;
    for (auto _ : state) {
        // Reset on each pass so that the counter shows the targets found in one frame, not a sum
        // over all iterations.
        found = 0;
        for (const QString& id : w.ids)
            if (registry.keyFor(id) && registry.rect(id)) ++found;
    }
    state.counters["targets"] = double(w.ids.size());
    state.counters["found"] = found; // the sheet's; the page's lie under it
}
BENCHMARK(BM_RegistryLookupsOfAFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_CoachLayerFrame(benchmark::State& state) {
    HelpWorld& w = world();
    if (w.ids.size() < 2 * kPerRoute) w.openSheet();
    // The preferences are pointed at a temporary directory and reloaded before any progress is
    // saved, so the saved training state goes there.
    QTemporaryDir root;
    AppPaths::setOverrideRoot(root.path());
    AppPreferences::instance().reload();
    // The training at its category task, its arrow on a control of the sheet.
    PageHelpTarget::attach(w.window.findChild<TavlemBottomSheet*>()->findChildren<QPushButton*>().first(),
                           QStringLiteral("coach.nav.inventory"));
    // Progress is written with the google task completed and category as the current stage, before
    // the coach attaches to the preferences and begins.
    FirstUseTraining category;
    category.stage = int(TrainingTask::category);
    category.completed << TrainingTaskInfo::of(TrainingTask::google).name;
    ApplicationHelpPreferences::load().saveProgress(category.toJson());
    QObject shell;
    RealFirstUseController coach;
    coach.attach(&shell, &ApplicationHelpPreferences::load());
    coach.begin(RealFirstUseController::GoogleSignIn::signedOut, false);
    // Declared after the coach it refers to, so it is destroyed first.
    RealFirstUseHost host(&w.window, {.coach = coach, .targets = w.targets, .tours = w.tours});
    host.pulse()->stop(); // frames come from the loop below only
    for (auto _ : state) host.rebuild();
    // These counters read 1 when the part is showing and 0 when it is not, so a run that timed an
    // empty layer can be told from a real one.
    state.counters["card"] = host.card() && host.card()->isVisible();
    state.counters["arrow"] = host.arrow() && host.arrow()->isVisible();
    coach.detach(&shell);
}
BENCHMARK(BM_CoachLayerFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_NextToCardAndOutlineDrawn(benchmark::State& state) {
    HelpWorld& w = world();
    // The registry benchmarks leave the sheet open over the page; it is closed here because the
    // tour's targets lie beneath it.
    if (auto* sheet = w.window.findChild<TavlemBottomSheet*>(); sheet && sheet->isVisible()) {
        sheet->finish();
        QCoreApplication::processEvents();
    }
    w.tour->start();
    // Waits for the overlay to have found its first target, so that the first timed click starts
    // from a settled step.
    spin([&] { return w.overlay && w.overlay->hole().has_value(); });
    // Drawn: the outline has been painted at its new place (the window paints only what changed).
    struct PaintCount : QObject {
        int paints = 0;
        // Adds 1 for a paint event and 0 for others. Returning false passes the event on, so the
        // outline still paints as usual.
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } outlinePaints;
    w.overlay->highlight()->installEventFilter(&outlinePaints);
    for (auto _ : state) {
        // There is no next step after the last one, so the tour goes back to the first with the
        // clock stopped. With all 20 steps available that happens after 19 timed clicks.
        if (w.tour->index() + 1 == w.tour->availableSteps().size()) {
            state.PauseTiming();
            w.tour->goTo(0);
            spin([&] { return w.overlay->hole().has_value(); });
            state.ResumeTiming();
        }
        const QWidget* next = w.pageTargets.at(w.tour->index() + 1);
        // The next button's rectangle in page coordinates, widened by 4 on each side: a 100 by 30
        // button at (10, 20) gives 108 by 38 at (6, 16). It is taken before the click, so it
        // counts on the step change not scrolling the page.
        const QRect expected = QRect(next->mapTo(w.page, QPoint(0, 0)), next->size()).adjusted(-4, -4, 4, 4);
        const int paintsBefore = outlinePaints.paints;
        click(w.overlay->card()->nextButton());
        // Both conditions are needed: the geometry can be right before the outline has been
        // painted there, and a paint alone may belong to the old place.
        spin([&] { return w.overlay->highlight()->geometry() == expected && outlinePaints.paints > paintsBefore; });
    }
    // The counter is a local object, while the outline stays with the shared overlay.
    w.overlay->highlight()->removeEventFilter(&outlinePaints);
}
BENCHMARK(BM_NextToCardAndOutlineDrawn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_HundredRegistrationsInAFrame(benchmark::State& state) {
    HelpWorld& w = world();
    // An active tour is needed, since the counter reports how often the tour refreshes in answer
    // to the new targets.
    if (!w.tour->active()) w.tour->start();
    QWidget* body = w.pageTargets.first()->parentWidget();
    int refilters = 0;
    for (auto _ : state) {
        const int before = w.tour->refreshCount();
        QList<QPushButton*> added;
        for (int i = 0; i < 100; ++i) {
            auto* button = new QPushButton(body);
            PageHelpTarget::attach(button, QStringLiteral("bench.added.%1").arg(i));
            added << button;
        }
        // Inside the timed part on purpose, so that work the registrations put off to the event
        // loop is counted too.
        QCoreApplication::processEvents();
        // Refreshes caused by one batch: 1 would mean that 100 registrations were answered
        // together. The counter reports the last iteration's figure.
        refilters = w.tour->refreshCount() - before;
        state.PauseTiming();
        // Deleted with the clock stopped, so the next batch can use the same ids. The events that
        // follow are run here as well, which keeps them out of the next iteration's time and
        // count.
        qDeleteAll(added);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["refilters"] = refilters;
}
BENCHMARK(BM_HundredRegistrationsInAFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }
