/*
 * Turns customer accounts into a summary PDF, from the choice of accounts to the preview. A caller
 * gets a filter from showSummaryPdfOptions, makes rows out of the accounts, hands both to build
 * and gives the resulting bytes to the preview screen. On the way, document filters and sorts the
 * rows first and then draws the table and the totals from that one kept list, so both cover the
 * same accounts. A single bound, Money::kSettledBound, decides which side an account falls on,
 * when filtering and when adding up.
 */
#include "features/transactions/transactions_summary_pdf.h"

#include "features/transactions/transactions_widgets.h"
#include "money/money.h"
#include "printing/print_document.h"
#include "printing/print_kind.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/routed_pdf_preview.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One tile of the options sheet. `target` serves as the tile's object name and as its help target;
// it is a bare pointer, so it has to point at text that outlives the sheet, as a string literal
// does.
struct SummaryChoice {
    TransactionsSummaryPdfFilter filter;
    const char* target;
    QString subtitle;
    QColor color;
    QString glyph;
};
} // namespace

// The braces fill the row by position, so the order must follow the fields of the struct. Credit
// becomes `received` and debit becomes `given`; swapping the two would still compile and would
// turn the sign of every net.
CustomerAccountPdfRow CustomerAccountPdfRow::of(const CustomerGroupInfo& account) {
    return {account.name, account.phone, account.totalCredit, account.totalDebit, account.transactionCount};
}

// Used by the sheet's tile and by the document's number line, so a new wording shows in both. The
// switch has no default, which lets a compiler warn when a new filter is left out; a value outside
// the enum gives an empty string.
QString TransactionsSummaryPdf::label(TransactionsSummaryPdfFilter filter) {
    switch (filter) {
    case TransactionsSummaryPdfFilter::GaveToCustomer:
        return QStringLiteral("أعطيت له");
    case TransactionsSummaryPdfFilter::ReceivedFromCustomer:
        return QStringLiteral("أخذت منه");
    case TransactionsSummaryPdfFilter::All:
        return QStringLiteral("الكل");
    }
    return {};
}

// Kept apart from label: this part goes into file names in Latin letters, so rewording the Arabic
// label leaves the names as they are.
QString TransactionsSummaryPdf::fileNamePart(TransactionsSummaryPdfFilter filter) {
    switch (filter) {
    case TransactionsSummaryPdfFilter::GaveToCustomer:
        return QStringLiteral("gave-to-customers");
    case TransactionsSummaryPdfFilter::ReceivedFromCustomer:
        return QStringLiteral("received-from-customers");
    case TransactionsSummaryPdfFilter::All:
        return QStringLiteral("all-accounts");
    }
    return {};
}

// Both comparisons are strict, so a net at the bound or closer to zero counts as settled and is
// kept by All alone. Received 500 and given 200 is a net of 300, kept by ReceivedFromCustomer;
// received 80 and given 200 is -120, kept by GaveToCustomer.
bool TransactionsSummaryPdf::keeps(TransactionsSummaryPdfFilter filter, const CustomerAccountPdfRow& row) {
    switch (filter) {
    case TransactionsSummaryPdfFilter::GaveToCustomer:
        return row.net() < -Money::kSettledBound;
    case TransactionsSummaryPdfFilter::ReceivedFromCustomer:
        return row.net() > Money::kSettledBound;
    case TransactionsSummaryPdfFilter::All:
        return true;
    }
    return false;
}

// The time is exact to the minute, on a 24-hour clock: a file made at 14:07 ends in -1407.pdf.
QString TransactionsSummaryPdf::fileName(TransactionsSummaryPdfFilter filter, const QDateTime& at) {
    return QStringLiteral("customer-accounts-") + fileNamePart(filter) + QLatin1Char('-') +
           at.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmm")) + QStringLiteral(".pdf");
}

QList<CustomerAccountPdfRow> TransactionsSummaryPdf::keptRows(const QList<CustomerAccountPdfRow>& rows,
                                                              TransactionsSummaryPdfFilter filter) {
    QList<CustomerAccountPdfRow> kept;
    for (const CustomerAccountPdfRow& row : rows)
        if (keeps(filter, row)) kept.append(row);
    // Names compare by character code, not by the rules of a language. The sort is stable, so
    // accounts with the same name stay in the order they came in.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return kept;
}

PrintDocumentData TransactionsSummaryPdf::document(const QList<CustomerAccountPdfRow>& rows,
                                                   TransactionsSummaryPdfFilter filter, const QDateTime& at) {
    const QList<CustomerAccountPdfRow> kept = keptRows(rows, filter);
    double received = 0;
    double given = 0;
    PrintTableData table;
    for (const CustomerAccountPdfRow& row : kept) {
        // The totals add up nets, while the table's received and given columns show each account's
        // full sums. With accounts of 500/200 and 80/200 the nets are 300 and -120, so the totals
        // are 300 received and 120 given, and the overall net is 180. A settled account is listed
        // under All but adds to neither total.
        if (row.net() > Money::kSettledBound) received += row.net();
        if (row.net() < -Money::kSettledBound) given += std::abs(row.net());
        table.rows.append({{QStringLiteral("name"), row.name},
                           {QStringLiteral("phone"), row.phone.value_or(QString())},
                           {QStringLiteral("count"), QString::number(row.count)},
                           {QStringLiteral("received"), Money::text(row.received)},
                           {QStringLiteral("given"), Money::text(row.given)},
                           {QStringLiteral("balance"), Money::text(row.net())}});
    }
    QStringList summary;
    // A one-sided filter leaves out the opposite total, which would be zero because no kept row
    // adds to it. Only All has both sides, so only there does an overall net follow.
    if (filter != TransactionsSummaryPdfFilter::GaveToCustomer)
        summary << QStringLiteral("إجمالي أخذت منه: ") + printMoney(received);
    if (filter != TransactionsSummaryPdfFilter::ReceivedFromCustomer)
        summary << QStringLiteral("إجمالي أعطيت له: ") + printMoney(given);
    if (filter == TransactionsSummaryPdfFilter::All)
        summary << QStringLiteral("الصافي الكلي: ") + printMoney(received - given);
    PrintDocumentData document;
    document.values = {
        {QStringLiteral("title"), QStringLiteral("كشف إجمالي حسابات العملاء")},
        {QStringLiteral("number"), label(filter) + QStringLiteral(" | عدد الحسابات: ") + QString::number(kept.size())},
        {QStringLiteral("date"), printDate(at)},
        {QStringLiteral("summary"), summary.join(QLatin1Char('\n'))}};
    document.tables = {table};
    return document;
}

// Passes no time, so the printed date is the moment of the call. To date the document otherwise,
// call document with a time of its own.
QByteArray TransactionsSummaryPdf::build(const QList<CustomerAccountPdfRow>& rows,
                                         TransactionsSummaryPdfFilter filter) {
    return PrintDocument::build(PrintKind::accountsSummary, {document(rows, filter)});
}

// `fileName` is moved into the member before the body runs, so the body must read m_fileName and
// not the parameter.
TransactionsSummaryPdfPreviewScreen::TransactionsSummaryPdfPreviewScreen(QByteArray bytes, QString fileName,
                                                                         QString title, PdfPrintRouter& printRouter,
                                                                         QWidget* parent)
    : TavlemPage(title, parent), m_fileName(std::move(fileName)) {
    setObjectName(QStringLiteral("transactions-summary-preview"));
    // The page format is ignored: the document is already laid out, and each request gets the same
    // bytes. The lambda holds its own copy of them, so the caller's array may go away.
    m_preview = new RoutedPdfPreview([bytes](PdfPageFormat) -> QCoro::Task<QByteArray> { co_return bytes; }, m_fileName,
                                     PdfPageFormat::a4(), RoutedPdfPreview::routedPrinter(printRouter), this);
    setBody(m_preview);
}

// Suspends until the sheet closes. The chosen filter travels through the sheet's result as its
// integer value and is checked before it is turned back into the enum.
QCoro::Task<std::optional<TransactionsSummaryPdfFilter>> showSummaryPdfOptions(QWidget* context,
                                                                               TransactionsHelpBody::Config help) {
    const QList<SummaryChoice> choices = {
        {TransactionsSummaryPdfFilter::GaveToCustomer, "summary.gaveToCustomer",
         QStringLiteral("الحسابات ذات الرصيد السالب فقط"), TransactionColors::red, QStringLiteral("↑")},
        {TransactionsSummaryPdfFilter::ReceivedFromCustomer, "summary.receivedFromCustomer",
         QStringLiteral("الحسابات ذات الرصيد الموجب فقط"), TransactionColors::green, QStringLiteral("↓")},
        {TransactionsSummaryPdfFilter::All, "summary.all", QStringLiteral("كل الحسابات مع الإجماليات والصافي"),
         TransactionColors::blue, QStringLiteral("👥")}};
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [choices, help](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* column = nullptr;
        QWidget* content = TransactionsSheet::content(sheet, QStringLiteral("summary-pdf-options"), &column);
        auto* heading = new QLabel(QStringLiteral("اختر كشف الحساب المطلوب"), content);
        heading->setFont(TavlemTheme::font(17, QFont::Bold));
        column->addWidget(heading);
        auto* hint = new QLabel(QStringLiteral("سيتم فتح صفحة المعاينة قبل الطباعة"), content);
        hint->setStyleSheet(QStringLiteral("color: #616161;"));
        column->addWidget(hint);
        for (const SummaryChoice& choice : choices) {
            auto* tile = new TavlemListTile(TransactionsSummaryPdf::label(choice.filter), content);
            tile->setObjectName(QString::fromLatin1(choice.target));
            PageHelpTarget::attach(tile, QString::fromLatin1(choice.target));
            tile->setSubtitle(choice.subtitle);
            auto* icon = new QLabel(choice.glyph, tile);
            icon->setFixedSize(36, 36);
            icon->setAlignment(Qt::AlignCenter);
            QColor faint = choice.color;
            faint.setAlphaF(0.10);
            // The background needs the HexArgb form, since plain name() drops the alpha and would
            // paint the circle in the full colour of the glyph.
            icon->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 18px; font-size: 18px;")
                                    .arg(choice.color.name(), faint.name(QColor::HexArgb)));
            tile->setLeading(icon);
            auto* chevron = new QLabel(QStringLiteral("‹"), tile);
            chevron->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 20px;"));
            tile->setTrailing(chevron);
            column->addWidget(tile);
            const int value = int(choice.filter);
            QObject::connect(tile, &TavlemListTile::tapped, sheet,
                             [sheet, tile, value, preview = help.educationalPreview] {
                                 // When the help check blocks the tap, the sheet stays open and no
                                 // choice is made.
                                 if (!inventoryHelpBlocked(tile, preview)) sheet->finish(value);
                             });
        }
        return new TransactionsHelpBody(QStringLiteral("summaryPdf"), content, help);
    };
    const TavlemSheetOptions options = TransactionsSheet::options();
    const QVariant chosen = co_await showTavlemModalBottomSheet(context, builder, options);
    bool ok = false;
    const int value = chosen.toInt(&ok);
    // A missing answer must not pass for a choice: toInt gives 0 for it, which is GaveToCustomer,
    // so null and failed conversions are turned away first. The upper limit relies on All being
    // the last enumerator; a filter added after it would be rejected here.
    if (chosen.isNull() || !ok || value < 0 || value > int(TransactionsSummaryPdfFilter::All)) co_return std::nullopt;
    co_return TransactionsSummaryPdfFilter(value);
}
