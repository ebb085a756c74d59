/*
 * Shows a shop's history as a page with a search field, a list that grows as it is scrolled and a
 * bar for choosing the period. Loads go through attachInvoices(), which reads the records of
 * m_range, prepares a search over them and passes both to showRecords(). m_all and m_searchIndex
 * belong together: m_shown holds positions in m_all found by that search, so both are replaced
 * before applyFilter() makes rows from them. Loads may overlap, and m_loadGeneration decides whose
 * result is shown. The page can be gone after an await, so its own coroutines test a QPointer
 * before touching members again.
 */
#include "features/history/history_screen.h"

#include "errors/tavlem_error.h"
#include "features/history/history_filter_sheet.h"
#include "features/history/history_records.h"
#include "features/history/invoice_details_sheet.h"
#include "repositories/local_table_watch.h"
#include "repositories/report_repository.h"
#include "services/shop_scope.h"
#include "ui/help/page_help.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_icon_badge.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/tavlem_raised_surface.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/release_beside.h"

#include <QCoroFuture>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <utility>

namespace {
const QColor kOrange(0xE6, 0x51, 0x00);

void styleRowLabel(QLabel* label, const QString& text, const QColor& color, bool bold) {
    label->setText(text);
    // Names and numbers are shown as typed: without this, a text that looks like HTML would be
    // drawn as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(TavlemTheme::font(14, bold ? QFont::Bold : QFont::Normal));
    // A palette, not a style sheet: styling each label took half of a row's making.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* rowLabel(const QString& text, QWidget* parent, const QColor& color, bool bold = false) {
    auto* label = new QLabel(parent);
    styleRowLabel(label, text, color, bold);
    return label;
}

// The reference chip: its tint painted under its text. A style sheet per
// chip, each parsed and polished apart, was the longest part of making a row.
class ReferenceChip final : public QLabel {
public:
    ReferenceChip(const QColor& colour, QWidget* parent) : QLabel(parent), m_tint(colour) {
        m_tint.setAlphaF(0.10);
        // The margins count in the label's size and keep the text off the rounded ends of the
        // tint.
        setContentsMargins(8, 3, 8, 3);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        // Ended before QLabel paints, because a widget can have only one active painter at a time.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor m_tint;
};

// Makes the records on the thread that reads the rows, as each row comes:
// the rows of a long history never pile up beside its records.
HistoryRowsReader recordsBy(std::shared_ptr<HistoryRecords::RecordReader> reader) {
    // Both callbacks share ownership of the reader, so it lives as long as either of them. A line
    // goes to the invoice given just before it.
    return {[reader](const HistoryRow& row) { reader->invoice(row); },
            [reader](const HistoryRow& row) { reader->line(row); }};
}
} // namespace

HistoryOperationRow::HistoryOperationRow(const InvoiceLite& invoice, QWidget* parent)
    : QWidget(parent), m_invoice(invoice) {
    setObjectName(QStringLiteral("history-row"));
    KeyboardNavigationItem::mark(this, invoice.id);
    setLayoutDirection(Qt::RightToLeft);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_surface = new TavlemRaisedSurface(this);
    m_surface->setObjectName(QStringLiteral("history-row-surface"));
    // The full title is for assistive tools, since the chip may show the reference cut short.
    m_surface->setAccessibleName(invoice.titleLine(invoice.displayId()));
    QColor border = invoice.deepTheme();
    border.setAlphaF(0.45);
    m_surface->setBorderColor(border);
    outer->addWidget(m_surface);
    // The first-use coach looks the sale it leads to up by its id or by its number.
    PageHelpTarget::attach(this, QStringLiteral("coach.invoice.") + invoice.id);
    // The number goes on the surface because the row itself already carries the id. An invoice
    // with the same id and number gets one target, not two under one name.
    if (const QString number = invoice.invoiceNumber.trimmed(); !number.isEmpty() && number != invoice.id)
        PageHelpTarget::attach(m_surface, QStringLiteral("coach.invoice.") + number);
    auto* row = new QHBoxLayout(m_surface);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    // A second copy, because the border colour above has been made partly transparent.
    const QColor colour = invoice.deepTheme();

    auto* chip = new ReferenceChip(colour, m_surface);
    styleRowLabel(chip, invoice.displayId(), colour, true);
    chip->setObjectName(QStringLiteral("history-reference"));
    chip->setMaximumWidth(140);
    // The chip is at most 140 wide and has 8 of margin on either side, which leaves 124 for the
    // text. Elided here, since a QLabel would simply cut it off.
    chip->setText(chip->fontMetrics().elidedText(invoice.displayId(), Qt::ElideRight, 124));
    row->addWidget(chip);
    row->addWidget(
        new TavlemIconBadge(GlyphIcons::glyph(HistoryRecords::kindSymbol(invoice), colour), colour, m_surface));
    m_type = rowLabel(HistoryRecords::typeLabel(invoice), m_surface, colour, true);
    m_type->setObjectName(QStringLiteral("history-type"));
    row->addWidget(m_type);
    if (HistoryRecords::showsReturnMark(invoice)) {
        auto* mark =
            rowLabel(invoice.isFullyReturned() ? QStringLiteral("☑") : QStringLiteral("↩"), m_surface, kOrange, true);
        // The two names let a full return be told from a partial one without reading the symbol.
        mark->setObjectName(invoice.isFullyReturned() ? QStringLiteral("history-return-full")
                                                      : QStringLiteral("history-return-partial"));
        row->addWidget(mark);
    }
    // Takes up the free width, so that amount and date stand at the left end of a right-to-left
    // row.
    row->addStretch(1);
    m_amount = rowLabel(HistoryRecords::amountText(invoice), m_surface, QColor(0x21, 0x21, 0x21), true);
    m_amount->setObjectName(QStringLiteral("history-amount"));
    row->addWidget(m_amount);
    auto* date = rowLabel(HistoryRecords::dateText(invoice), m_surface, QColor(0x61, 0x61, 0x61));
    date->setObjectName(QStringLiteral("history-date"));
    // Room for the widest usual date, so the dates of all rows form one column, even where a row
    // shows only a dash.
    date->setMinimumWidth(date->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 8);
    date->setAlignment(Qt::AlignCenter);
    row->addWidget(date);
    connect(m_surface, &TavlemRaisedSurface::tapped, this, &HistoryOperationRow::tapped);
}

QString HistoryOperationRow::typeText() const { return m_type->text(); }
QString HistoryOperationRow::amountText() const { return m_amount->text(); }

HistoryPeriodBar::HistoryPeriodBar(std::function<void()> openFilter, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("history-period-bar"));
    setLayoutDirection(Qt::RightToLeft);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 8);
    m_pill = new TavlemRaisedButton(HistoryPeriods::kAllLabel, this);
    m_pill->setObjectName(QStringLiteral("history-period"));
    m_pill->setPrimary(true);
    m_pill->setMinimumHeight(46);
    m_pill->setFont(TavlemTheme::font(15, QFont::Bold));
    m_round = new TavlemRaisedButton(QStringLiteral("🕘"), this);
    m_round->setObjectName(QStringLiteral("history-filter"));
    m_round->setToolTip(QStringLiteral("تغيير الفترة"));
    m_round->setAccessibleName(QStringLiteral("تغيير الفترة"));
    m_round->setFixedSize(52, 46);
    // Right to left: the pill first, the round button at the left end.
    row->addWidget(m_pill, 1);
    row->addWidget(m_round);
    // Both buttons call the same function; with the bar as context, the connections end when it is
    // destroyed.
    connect(m_pill, &QAbstractButton::clicked, this, openFilter);
    connect(m_round, &QAbstractButton::clicked, this, openFilter);
}

void HistoryPeriodBar::setLabel(const QString& label) { m_pill->setText(label); }
QString HistoryPeriodBar::label() const { return m_pill->text(); }

HistoryScreen::HistoryScreen(HistoryInvoiceSource source, std::shared_ptr<ReturnRepository> returns,
                             HistoryServices services, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_returns(std::move(returns)), m_services(services) {
    setObjectName(QStringLiteral("history-screen"));
    setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 0);
    layout->setSpacing(6);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("history-search"));
    m_search->setPlaceholderText(QStringLiteral("بحث برقم الفاتورة أو اسم العميل..."));
    m_search->addAction(GlyphIcons::glyph(QStringLiteral("⌕"), QColor(0x61, 0x61, 0x61)), QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(42);
    ManualEntryOwner::attach(m_search);
    layout->addWidget(m_search);
    m_suggestions = new QScrollArea(this);
    m_suggestions->setObjectName(QStringLiteral("history-suggestions"));
    // The panel's body takes the width of the view; showSuggestions() later fixes the panel's own
    // size to suit its tiles.
    m_suggestions->setWidgetResizable(true);
    m_suggestions->setMaximumWidth(600);
    m_suggestions->setMaximumHeight(260);
    m_suggestions->setFrameShape(QFrame::StyledPanel);
    auto* suggestionBody = new QWidget(m_suggestions);
    m_suggestionColumn = new QVBoxLayout(suggestionBody);
    m_suggestionColumn->setContentsMargins(4, 4, 4, 4);
    m_suggestionColumn->setSpacing(2);
    m_suggestions->setWidget(suggestionBody);
    m_suggestions->hide();
    layout->addWidget(m_suggestions, 0, Qt::AlignRight);
    KeyboardSearchResults::attach(suggestionBody, {m_search});
    // Runs for typing and for a text set by chooseSuggestion() alike, so a chosen suggestion
    // filters the list with no call of its own.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        applyFilter();
        showSuggestions();
    });

    m_progress = new QProgressBar(this);
    // Equal ends make Qt show a moving busy bar, as the length of a read is not known beforehand.
    m_progress->setRange(0, 0);
    m_progress->setFixedHeight(2);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);

    m_errorBanner = new QWidget(this);
    m_errorBanner->setObjectName(QStringLiteral("history-error"));
    // The selector names the banner, so its label and button do not take on the red background and
    // the round corners.
    m_errorBanner->setStyleSheet(QStringLiteral("#history-error { background: #FDECEA; border-radius: 10px; }"));
    auto* bannerRow = new QHBoxLayout(m_errorBanner);
    m_errorLabel = new QLabel(m_errorBanner);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #B71C1C;"));
    bannerRow->addWidget(m_errorLabel, 1);
    auto* retry = new TavlemRaisedButton(QStringLiteral("إعادة المحاولة"), m_errorBanner);
    retry->setObjectName(QStringLiteral("history-retry"));
    bannerRow->addWidget(retry);
    connect(retry, &QAbstractButton::clicked, this, [this] {
        // The task is not awaited: a QCoro coroutine goes on after its handle is dropped, and
        // attachInvoices() reports failures through setError().
        auto task = attachInvoices(true);
        Q_UNUSED(task);
    });
    m_errorBanner->hide();
    layout->addWidget(m_errorBanner);
    auto* errorNotice = new TopBarErrorNotice(this);
    // Follows loaded() rather than setError(), so the notice changes once a load has ended and not
    // when the next one clears the error.
    connect(this, &HistoryScreen::loaded, errorNotice, [this, errorNotice] { errorNotice->setMessage(m_error); });

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("history-list"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_listBody = new QWidget(m_scroll);
    m_listColumn = new QVBoxLayout(m_listBody);
    m_listColumn->setContentsMargins(2, 2, 2, 12);
    m_listColumn->setSpacing(6);
    m_empty = new QLabel(QStringLiteral("لا توجد فواتير في هذه الفترة."), m_listBody);
    m_empty->setObjectName(QStringLiteral("history-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    m_empty->setFont(TavlemTheme::font(15));
    m_empty->hide();
    m_listColumn->addWidget(m_empty);
    // The stretch stays last and keeps a short list at the top; addRowsUpTo() relies on it when it
    // places new rows.
    m_listColumn->addStretch(1);
    m_scroll->setWidget(m_listBody);
    layout->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Starts the next rows 200 pixels before the end: with a maximum of 1000, from 800 on. The
        // new rows raise the maximum, so scrolling can go on.
        if (value >= m_scroll->verticalScrollBar()->maximum() - 200) addMoreRows();
    });

    m_periodBar = new HistoryPeriodBar(
        [this] {
            auto task = openFilterSheet();
            Q_UNUSED(task);
        },
        this);
    layout->addWidget(m_periodBar);
    PageHelpTarget::attach(m_search, QStringLiteral("history.search"));
    PageHelpTarget::attach(m_scroll, QStringLiteral("history.list"));
    PageHelpTarget::attach(m_periodBar->roundButton(), QStringLiteral("history.filter"));
    PageHelpTarget::attach(m_periodBar->pillButton(), QStringLiteral("history.period"));

    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(kReloadDelayMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, [this] {
        auto task = attachInvoices(false);
        Q_UNUSED(task);
    });
    // Both tables are watched because a record is made from an invoice and its lines, and a change
    // in either can alter it.
    LocalTableWatch::start(this, {QStringLiteral("v2_invoices"), QStringLiteral("v2_invoice_items")},
                           [this](const QString&) { scheduleRealtimeReload(); });
    // The first load waits for the event loop, so whoever makes the page can connect to loaded()
    // before it starts. Nothing runs if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        auto task = attachInvoices(true);
        Q_UNUSED(task);
    });
}

// A long history takes a while to free: leaving the page only hands it over.
HistoryScreen::~HistoryScreen() { releaseBeside(std::move(m_all), std::move(m_searchIndex)); }

HistoryInvoiceSource HistoryScreen::storeSource() {
    HistoryInvoiceSource source;
    source.read = [](QString shopId, std::optional<HistoryRange> range) -> QCoro::Task<HistoryRecords::RecordList> {
        ReportPeriod period;
        // Asks for one day more on either side, and the readers, which hold the exact range, drop
        // what lies outside. For 1 to 9 March 2025 the read covers 28 February to 10 March.
        // Without a range the period keeps no dates.
        if (range) {
            period.start = range->start.addDays(-1);
            period.end = range->end.addDays(1);
        }
        const auto parts = std::make_shared<HistoryRecords::RecordParts>(range);
        // A part's reader holds all of the parts (a pointer sharing their ownership).
        const HistoryRowsReaders read{
            [parts] { return recordsBy(std::shared_ptr<HistoryRecords::RecordReader>(parts, &parts->add())); }};
        co_await ReportRepository::history(std::move(shopId), std::move(period), read);
        // A long history is sorted beside the interface, which only takes the result.
        const auto sorted = [parts] { return parts->take(); };
        co_return co_await QtConcurrent::run(sorted);
    };
    source.newest = [](QString shopId, qsizetype count) -> QCoro::Task<HistoryRecords::RecordList> {
        // No range, so undated records are kept too. One reader is enough here, and its few
        // records are sorted without a worker thread.
        const auto reader = std::make_shared<HistoryRecords::RecordReader>(std::nullopt);
        const HistoryRowsReader read = recordsBy(reader);
        co_await ReportRepository::newestHistory(std::move(shopId), count, read);
        co_return reader->take();
    };
    return source;
}

// Starting a running timer begins its wait anew, so a burst of changes leads to one reload, after
// kReloadDelayMs without another change.
void HistoryScreen::scheduleRealtimeReload() { m_reloadTimer.start(); }

void HistoryScreen::setLoading(bool loading) {
    m_loading = loading;
    m_progress->setVisible(loading);
    // The empty text waits for the end of the load, or the page would claim there are no invoices
    // before it knows.
    m_empty->setVisible(!loading && m_shown.isEmpty());
}

void HistoryScreen::setError(const QString& error) {
    m_error = error;
    m_errorLabel->setText(error);
    m_errorBanner->setVisible(!error.isEmpty());
}

// Reads the records of the chosen period. With showLoading the page is emptied and shows its
// progress; without it the present rows stay until the new records replace them.
QCoro::Task<void> HistoryScreen::attachInvoices(bool showLoading) {
    // One silent load runs at a time. Requests made meanwhile leave a single flag: three changes
    // during a load bring one more reload, not three.
    if (!showLoading && m_silentRunning) {
        m_silentAgain = true;
        co_return;
    }
    const QPointer<HistoryScreen> self(this);
    // The newest started load wins: an older one that ends later is dropped.
    const quint64 generation = ++m_loadGeneration;
    // Copied, because setPeriod() can change m_range while this load is waiting.
    const std::optional<HistoryRange> range = m_range;
    if (showLoading) {
        // Comes before applyFilter(), which reads m_loading through rebuildRows(): otherwise the
        // emptied list would briefly show the empty text.
        setLoading(true);
        setError({});
        m_all = {};
        m_searchIndex = HistorySearch();
        applyFilter();
        showSuggestions();
    } else {
        m_silentRunning = true;
        // The banner is left alone, so an earlier failure stays readable until this load has its
        // own result.
        m_error.clear();
    }
    QString failure;
    HistoryRecords::RecordList records;
    HistorySearch search;
    try {
        const QString shopId = co_await ShopScope::requireShopId();
        if (!self) co_return;
        // The whole history is long to read: its newest operations show first,
        // the rest joins them below when it is read.
        if (showLoading && !range && m_source.newest) {
            HistoryRecords::RecordList newest = co_await m_source.newest(shopId, kFirstRecords);
            if (!self) co_return;
            // A newer load may have started during the read; these records would then replace its
            // rows with those of another period.
            if (generation == m_loadGeneration) {
                // Built right here, unlike the search over the full read, because it covers at
                // most the first kFirstRecords.
                HistorySearch newestSearch(newest);
                showRecords(std::move(newest), std::move(newestSearch));
            }
        }
        records = co_await m_source.read(shopId, range);
        if (!self) co_return;
        // The search over a long history is prepared beside the interface, which then only swaps it in.
        if (generation == m_loadGeneration) {
            // The copy of the list shares its records, so handing it to the worker costs no second
            // history.
            const auto prepare = [records] { return HistorySearch(records); };
            search = co_await QtConcurrent::run(prepare);
            if (!self) co_return;
        }
    } catch (const std::exception& e) {
        // The failure is kept as text and shown below. Records already on the page, such as the
        // newest ones, stay there under the banner.
        failure = QStringLiteral("خطأ تحميل السجل من السيرفر:\n") + errorText(e);
    }
    if (!self) co_return;
    // Done before the generation test: a silent load that was overtaken must still clear its flag,
    // or every later silent reload would stop at the top.
    if (!showLoading) {
        m_silentRunning = false;
        if (std::exchange(m_silentAgain, false)) scheduleRealtimeReload();
    }
    // If load 4 is waiting when a new period starts load 5, then 4 ends here with both its records
    // and its error dropped.
    if (generation != m_loadGeneration) co_return;
    if (failure.isEmpty()) showRecords(std::move(records), std::move(search));
    // Follows showRecords(), so the empty text is decided by the new m_shown and not by the one
    // before.
    setLoading(false);
    setError(failure);
    // Sent after setError(), because the notice reads m_error when it gets this signal.
    emit loaded();
    if (failure.isEmpty()) {
        emit pageViewed();
    }
}

void HistoryScreen::setPeriod(const HistoryFilterResult& result) {
    // Set before the load starts, which copies it at once. The bar changes right away too and
    // keeps its new label even if the load fails.
    m_range = result.range;
    m_periodBar->setLabel(result.label);
    auto task = attachInvoices(true);
    Q_UNUSED(task);
}

void HistoryScreen::showRecords(HistoryRecords::RecordList records, HistorySearch search) {
    // Both members get their new values here and the old pair goes to releaseBeside(). Until
    // applyFilter() runs, m_shown still holds positions in the old records, so nothing that uses
    // it may come between.
    releaseBeside(std::exchange(m_all, std::move(records)), std::exchange(m_searchIndex, std::move(search)));
    applyFilter();
    showSuggestions();
}

void HistoryScreen::applyFilter() {
    m_shown = m_searchIndex.matching(m_search->text());
    rebuildRows();
}

QList<InvoiceLite> HistoryScreen::shownRecords() const {
    QList<InvoiceLite> records;
    records.reserve(m_shown.size());
    // Turns positions into copies of the records, in the order in which the page lists them.
    for (qsizetype at : m_shown) records.append(m_all.at(at));
    return records;
}

void HistoryScreen::showSuggestions() {
    // Taken from the prepared index and not from m_shown, so suggestions come from the whole
    // loaded period.
    QStringList offered = m_searchIndex.offered(m_search->text());
    // A suggestion equal to the text is already chosen.
    if (offered.size() == 1 && offered.first() == m_search->text()) offered.clear();
    // The same suggestions keep their tiles, and a tile's focus with them.
    if (offered == m_offered && m_suggestions->isHidden() == offered.isEmpty()) return;
    m_offered = offered;
    qDeleteAll(m_suggestionTiles);
    m_suggestionTiles.clear();
    if (offered.isEmpty()) {
        m_suggestions->hide();
        return;
    }
    for (const QString& text : offered) {
        auto* tile = new TavlemListTile(text, m_suggestions->widget());
        tile->setObjectName(QStringLiteral("history-suggestion"));
        m_suggestionColumn->addWidget(tile);
        // Shown now, not from the event loop as a tile added to a shown panel
        // is: the panel is measured below, and a hidden tile has no height.
        tile->show();
        connect(tile, &TavlemListTile::tapped, this, [this, text] { chooseSuggestion(text); });
        m_suggestionTiles.append(tile);
    }
    const QSize tiles = m_suggestions->widget()->sizeHint();
    // The 4 extra pixels are for the frame. Tiles 100 high give a panel of 104; at 300 it stops at
    // 260 and scrolls.
    m_suggestions->setFixedHeight(std::min(260, tiles.height() + 4));
    // As wide as the tiles and the scroll bar beside them: no bar across them.
    m_suggestions->setFixedWidth(std::min(
        600, tiles.width() + m_suggestions->verticalScrollBar()->sizeHint().width() + 2 * m_suggestions->frameWidth()));
    m_suggestions->show();
}

void HistoryScreen::chooseSuggestion(const QString& text) {
    m_search->setText(text);
    m_search->setCursorPosition(text.size());
    m_search->setFocus();
}

void HistoryScreen::rebuildRows() {
    // Rows still showing the same operation in the same place stay, and with
    // them the focus and the scroll position.
    qsizetype same = 0;
    // Rows are compared by the whole record, not by id, so a changed amount is seen. If the fifth
    // record differs, four rows stay; a new operation at the top changes the first place and
    // remakes them all.
    while (same < m_rows.size() && same < m_shown.size() && m_rows.at(same)->invoice() == m_all.at(m_shown.at(same)))
        ++same;
    qDeleteAll(m_rows.sliced(same));
    m_rows.resize(same);
    // Fills up to one page, or keeps the matching rows if they are more; rows beyond that come
    // back through scrolling.
    addRowsUpTo(std::max<qsizetype>(same, kRowsPerPage));
    m_empty->setVisible(!m_loading && m_shown.isEmpty());
}

void HistoryScreen::addMoreRows() { addRowsUpTo(m_rows.size() + kRowsPerPage); }

void HistoryScreen::addRowsUpTo(qsizetype count) {
    // `count` is the total wanted, not the number to add. With all records shown the loop does not
    // run, so scrolling at the end adds nothing.
    const qsizetype until = std::min(m_shown.size(), count);
    for (qsizetype i = m_rows.size(); i < until; ++i) {
        const InvoiceLite& invoice = m_all.at(m_shown.at(i));
        auto* row = new HistoryOperationRow(invoice, m_listBody);
        // The parts are found by the object names given in HistoryOperationRow, such as
        // "history-amount"; a name changed there alone would leave that step without its target.
        if (i == 0) // the tour reads the parts of the first operation
            for (const QString& part : {QStringLiteral("reference"), QStringLiteral("type"), QStringLiteral("amount"),
                                        QStringLiteral("date")})
                if (auto* shown = row->findChild<QWidget*>(QStringLiteral("history-") + part))
                    PageHelpTarget::attach(shown, QStringLiteral("history.") + part);
        // Puts the row just before the closing stretch: with the empty label, two rows and the
        // stretch the count is 4, and the new row goes to 3.
        m_listColumn->insertWidget(m_listColumn->count() - 1, row);
        // The lambda keeps its own copy of the invoice, because m_all can be replaced while this
        // row stays on the page.
        connect(row, &HistoryOperationRow::tapped, this, [this, invoice] {
            auto task = openInvoiceDetails(invoice);
            Q_UNUSED(task);
        });
        m_rows.append(row);
    }
}

QCoro::Task<void> HistoryScreen::openFilterSheet() {
    const QPointer<HistoryScreen> self(this);
    const HistoryFilterSheetOptions options{.initialRange = m_range};
    const std::optional<HistoryFilterResult> result = co_await showHistoryFilterSheet(this, options);
    // No result leaves the period as it is. A result without a range is something else: it asks
    // for all of the history.
    if (!self || !result) co_return;
    setPeriod(*result);
}

// Taken by value, so the coroutine owns the invoice while the sheet is open, even if the tapped
// row is remade by a reload.
QCoro::Task<void> HistoryScreen::openInvoiceDetails(InvoiceLite invoice) {
    if (m_detailsOpen) co_return;
    const QPointer<HistoryScreen> self(this);
    // Set before the await, so a second tap on any row is ignored until the first sheet has
    // closed.
    m_detailsOpen = true;
    InvoiceDetailsOptions options;
    options.returns = m_returns;
    options.printer = &m_services.printer;
    options.audit = m_services.audit;
    co_await showInvoiceDetailsSheet(this, invoice, options);
    if (self) m_detailsOpen = false;
}
