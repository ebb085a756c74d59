// The template editor's live preview: the render of the working copy on the
// kind's sample data, and the same followed by rasterising it into the
// preview control at the wide layout's width.
#include "bench_home.h"
#include "features/settings/print_preview_view.h"
#include "printing/print_document.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTemporaryDir>

namespace {

void BM_PreviewRenderDefaultInvoice(benchmark::State& state) {
    const PrintTemplate working = PrintTemplate::defaults(PrintKind::invoice);
    const QList<PrintDocumentData> sample = PrintDocument::sample(PrintKind::invoice);
    for (auto _ : state) benchmark::DoNotOptimize(PrintDocument::render(PrintKind::invoice, sample, working.copy()));
}
BENCHMARK(BM_PreviewRenderDefaultInvoice)->Unit(benchmark::kMillisecond);

void BM_PreviewRenderAndShowDefaultInvoice(benchmark::State& state) {
    const PrintTemplate working = PrintTemplate::defaults(PrintKind::invoice);
    PrintPreviewView view;
    view.resize(640, 760);
    view.show();
    for (auto _ : state) {
        const RenderedPrintDocument rendered =
            PrintDocument::render(PrintKind::invoice, PrintDocument::sample(PrintKind::invoice), working.copy());
        view.setDocument(rendered.bytes, rendered.pageFormat);
        benchmark::DoNotOptimize(view.pageCount());
    }
}
BENCHMARK(BM_PreviewRenderAndShowDefaultInvoice)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    keepUserFoldersIn(home.path());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
