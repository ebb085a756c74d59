/*
 * Times the building of print documents from ready data, without a printer: a receipt of 30 lines
 * and a run of 100 labels. The data and the template are made before the loop, so an iteration
 * covers PrintDocument::build alone, and DoNotOptimize keeps its result from being dropped.
 */
#include "bench_home.h"
#include "printing/print_document.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

PrintDocumentData receipt(int lines) {
    PrintDocumentData doc;
    doc.values = {{"title", "فاتورة بيع"},   {"number", "رقم: S-1024"}, {"date", "2026/10/09 12:30"},
                  {"customer", "عميل نقدي"}, {"totalValue", "1500.00"}, {"paidValue", "1500.00"},
                  {"debtValue", "0.00"}};
    PrintTableData table;
    for (int i = 0; i < lines; ++i)
        table.rows.append({{"name", QStringLiteral("شاحن سريع أصلي %1").arg(i)},
                           {"qty", "2.00"},
                           {"price", "25.00"},
                           {"total", "50.00"}});
    doc.tables = {table};
    return doc;
}

void BM_Receipt80mm30Lines(benchmark::State& state) {
    PrintTemplate t = PrintTemplate::defaults(PrintKind::invoice);
    // Set over the default template, so the receipt has this width whatever the default is.
    t.width = 80;
    const QList<PrintDocumentData> docs{receipt(30)};
    for (auto _ : state) benchmark::DoNotOptimize(PrintDocument::build(PrintKind::invoice, docs, t));
}
BENCHMARK(BM_Receipt80mm30Lines)->Unit(benchmark::kMillisecond);

void BM_Labels100(benchmark::State& state) {
    PrintDocumentData label;
    label.values = {{"product", "شاحن سريع"},
                    {"price", "50.00 ج.م"},
                    {"barcode", "6221234567890"},
                    {"barcodeText", "6221234567890"}};
    // One document asking for 100 copies, not 100 documents.
    label.copies = 100;
    const PrintTemplate t = PrintTemplate::defaults(PrintKind::barcode);
    for (auto _ : state) benchmark::DoNotOptimize(PrintDocument::build(PrintKind::barcode, {label}, t));
}
BENCHMARK(BM_Labels100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must be set before QGuiApplication is made, which picks its platform then; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    keepUserFoldersIn(home.path());
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
