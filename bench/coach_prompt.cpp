// The coach's prompt plan runs on every animation frame (about sixty a
// second) over the targets mounted on a page and a sheet: it has to stay far
// below a frame. Three hundred mounted targets, answered from a hash as the
// guided target registry answers them, for tasks whose plan walks deepest.
#include "training/coach_prompt.h"

#include <QHash>
#include <QSet>

#include <benchmark/benchmark.h>

namespace {
FirstUseTraining benchRecordAt(TrainingTask task) {
    FirstUseTraining record;
    record.stage = int(task);
    for (int i = 0; i < record.stage; ++i) record.completed << TrainingTaskInfo::all().at(i).name;
    record.refs = {{QStringLiteral("categoryName"), QStringLiteral("جرابات")},
                   {QStringLiteral("productId"), QStringLiteral("p-1")},
                   {QStringLiteral("walletName"), QStringLiteral("فودافون")},
                   {QStringLiteral("customerName"), QStringLiteral("سامي")}};
    return record;
}

void BM_CoachPromptOverThreeHundredTargets(benchmark::State& state) {
    QSet<QString> shown;
    QHash<QString, QString> texts;
    for (int i = 0; i < 150; ++i) shown << QStringLiteral("coach.home.product.p-%1").arg(i + 2);
    for (int i = 0; i < 148; ++i) shown << QStringLiteral("coach.customer.عميل %1").arg(i);
    shown << QStringLiteral("home.search") << QStringLiteral("coach.nav.inventory");
    const CoachScreen screen{[&shown](const QString& id) { return shown.contains(id); },
                             [&texts](const QString& id) { return texts.value(id); }};
    const FirstUseTraining tasks[] = {benchRecordAt(TrainingTask::fullSale), benchRecordAt(TrainingTask::opening),
                                      benchRecordAt(TrainingTask::walletFunding), benchRecordAt(TrainingTask::review)};
    for (auto _ : state) {
        for (const FirstUseTraining& training : tasks)
            benchmark::DoNotOptimize(realFirstUsePrompt(CoachState{training, false, QStringLiteral("home")}, screen));
    }
    state.SetLabel("4 prompts per iteration");
}
BENCHMARK(BM_CoachPromptOverThreeHundredTargets)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
