/*
 * Builds the visible pieces of the transactions page: the texts for amounts and times, the parts
 * its bottom sheets share, the search field, the buttons, the customer cards and the totals
 * footer. The widgets hold no business logic; a card or the footer takes figures, formats them
 * through AccountsText and Money, and passes clicks on as its own signals for the owner to act on.
 * Sheet contents start from TransactionsSheet::content, which hands back the column that the other
 * helpers fill from top to bottom. FirstCardMark is the one piece that moves, changing its parent
 * to lie over whichever card it is given.
 */
#include "features/transactions/transactions_widgets.h"

#include "money/money.h"
#include "ui/help/page_help.h"
#include "ui/help/sheet_help_frame.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/right_to_left_text.h"
#include "ui/widgets/tavlem_raised_surface.h"
#include "utils/arabic_count.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Plain text is forced because QLabel otherwise guesses, and a customer name that looks like
// markup would be rendered instead of shown as typed. The transparent background lets the label
// take the colour of the surface it lies on, such as the white boxes of the footer.
QLabel* plainLabel(const QString& text, QWidget* parent, int size, QFont::Weight weight, const QColor& color) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TavlemTheme::font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return label;
}

// The tip doubles as the accessible name, since a lone glyph tells a screen reader little. The
// 40-pixel size is a default that a caller may override afterwards, as the footer does with 48.
TavlemRaisedButton* roundAction(const QString& glyph, const QString& tip, QWidget* parent) {
    auto* button = new TavlemRaisedButton(glyph, parent);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFixedSize(40, 40);
    button->setPadding(2);
    button->setFont(TavlemTheme::font(20, QFont::Bold));
    return button;
}
} // namespace

// Mixes 4.5% of the colour into white and returns an opaque result, so it looks the same on any
// background. A channel at 0 becomes 0.955 and a channel at 1 stays 1.
QColor TransactionColors::tint(const QColor& color) {
    const qreal a = 0.045;
    return QColor::fromRgbF(1 - a + color.redF() * a, 1 - a + color.greenF() * a, 1 - a + color.blueF() * a);
}

// The sign is decided by the settled bound and the digits come from the absolute value, so a
// rounding remainder just under zero shows without a minus and a real debit shows exactly one.
QString AccountsText::signedAmount(double value) {
    return (value < -Money::kSettledBound ? QStringLiteral("-") : QString()) + Money::text(std::abs(value));
}

// Hours 0 and 12 both leave a remainder of 0 and are written as 12; the suffix tells them apart.
// 00:05 gives 12:05 with ص, 12:05 gives 12:05 with م, and 13:05 gives 01:05 with م.
QString AccountsText::time12(const QDateTime& at) {
    const int hour = at.time().hour() % 12 == 0 ? 12 : at.time().hour() % 12;
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(at.time().minute(), 2, 10, QLatin1Char('0')) +
           (at.time().hour() < 12 ? QStringLiteral("ص") : QStringLiteral("م"));
}

// Without a time the text ends in a dash and has no day label. Otherwise both moments are cut to
// local midnight before they are compared, so the label counts calendar days and not spans of 24
// hours: 23:50 seen twenty minutes later is already yesterday.
QString AccountsText::latestInteraction(const std::optional<QDateTime>& at, const QDateTime& now) {
    const QString lead = QStringLiteral("آخر تعامل: ");
    if (!at) return lead + QStringLiteral("—");
    const QDateTime local = at->toLocalTime();
    const QDateTime today(now.toLocalTime().date(), QTime(0, 0), Qt::LocalTime);
    const QDateTime day(local.date(), QTime(0, 0), Qt::LocalTime);
    // msecsTo is negative for an earlier day, so the sign is turned to make past days positive.
    const qint64 days = today.msecsTo(day) * -1 / 86'400'000;
    // The wording follows Arabic counting: two days have a dual form, 3 to 10 take the plural
    // أيام, and from 11 on the singular يوم returns.
    QString label;
    if (days == 0)
        label = QStringLiteral("(اليوم)");
    else if (days == 1)
        label = QStringLiteral("(أمس)");
    else if (days == 2)
        label = QStringLiteral("(منذ يومين)");
    else if (days >= 3 && days <= 10)
        label = QStringLiteral("(منذ %1 أيام)").arg(days);
    else
        label = QStringLiteral("(منذ %1 يوم)").arg(days);
    return lead + local.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" | ") + time12(local) +
           QLatin1Char(' ') + label;
}

TavlemSheetOptions TransactionsSheet::options() {
    TavlemSheetOptions options;
    options.maxWidth = 520;
    options.topRadius = 24;
    return options;
}

TavlemSheetOptions TransactionsSheet::formOptions() {
    // The class name is needed here, because the new variable already hides the method of the same
    // name in its own initializer.
    TavlemSheetOptions options = TransactionsSheet::options();
    options.heightFactor = 0.88;
    return options;
}

QWidget* TransactionsSheet::grabber(QWidget* parent) {
    auto* pill = new QWidget(parent);
    pill->setObjectName(QStringLiteral("transactions-grabber"));
    pill->setFixedSize(44, 5);
    pill->setStyleSheet(QStringLiteral("background: #BDBDBD; border-radius: 2px;"));
    return pill;
}

// Starts a sheet's content and sets `column`, which must not be null, to its layout. The grabber
// is already in it, so whatever the caller adds comes below. The content is a child of the sheet
// and is deleted with it.
QWidget* TransactionsSheet::content(TavlemBottomSheet* sheet, const QString& name, QVBoxLayout** column) {
    auto* content = new QWidget(sheet);
    content->setObjectName(name);
    content->setLayoutDirection(Qt::RightToLeft);
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(16, 10, 16, 12);
    (*column)->setSpacing(6);
    (*column)->addWidget(grabber(content), 0, Qt::AlignHCenter);
    return content;
}

QLabel* TransactionsSheet::label(const QString& text, QWidget* parent, int size, QFont::Weight weight,
                                 const QColor& color) {
    return plainLabel(text, parent, size, weight, color);
}

// Resolves to true only when the delete button was pressed. The strings are taken by value and
// copied again into the builder, so they stay valid while the coroutine waits. `name` is the
// prefix of the object names in the sheet, which keeps two kinds of confirmation apart.
QCoro::Task<bool> TransactionsSheet::confirmDeletion(QWidget* context, QString name, QString title, QString text) {
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [name, title,
                                                                 text](TavlemBottomSheet* sheet) -> QWidget* {
        QVBoxLayout* column = nullptr;
        QWidget* content = TransactionsSheet::content(sheet, name + QStringLiteral("-confirm"), &column);
        // The captured text `title` hides the method, hence the full name.
        column->addWidget(TransactionsSheet::title(title, content));
        QLabel* question = plainLabel(text, content, 14, QFont::Normal, QColor(0x21, 0x21, 0x21));
        question->setObjectName(name + QStringLiteral("-question"));
        question->setWordWrap(true);
        column->addWidget(question);
        QBoxLayout* actions = sheet->pinActions(QBoxLayout::RightToLeft, QMargins(20, 4, 20, 14));
        auto* cancel = new TavlemRaisedButton(QStringLiteral("إلغاء"), content);
        cancel->setObjectName(name + QStringLiteral("-cancel"));
        auto* confirm = new TavlemRaisedButton(QStringLiteral("حذف"), content);
        confirm->setObjectName(name + QStringLiteral("-confirm-button"));
        confirm->setStyleSheet(QStringLiteral("color: #C62828;"));
        actions->addWidget(cancel);
        actions->addWidget(confirm);
        QObject::connect(cancel, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(false); });
        QObject::connect(confirm, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(true); });
        // Focus starts on cancel, so a key that presses the focused button does not delete.
        cancel->setFocus();
        return content;
    };
    const QVariant answer = co_await showTavlemModalBottomSheet(context, builder, TransactionsSheet::options());
    // A sheet that closes without an answer yields an empty variant, which reads as false and so
    // as a refusal.
    co_return answer.toBool();
}

QLabel* TransactionsSheet::title(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent, 18, QFont::Bold, TransactionColors::blue);
    label->setObjectName(QStringLiteral("transactions-sheet-title"));
    label->setAlignment(Qt::AlignCenter);
    SheetHelpFrame::markOwnTitle(label);
    return label;
}

// Adds the caption and the input to the column in that order, so the order of calls is the order
// on the sheet. The caption is also the placeholder. The returned field belongs to `parent`; the
// caller only reads and fills it.
QLineEdit* TransactionsSheet::field(const QString& name, const QString& caption, QVBoxLayout* column, QWidget* parent) {
    column->addWidget(plainLabel(caption, parent, 13, QFont::Bold, QColor(0x21, 0x21, 0x21)));
    auto* line = new QLineEdit(parent);
    line->setObjectName(name);
    line->setPlaceholderText(caption);
    line->setMinimumHeight(40);
    ManualEntryOwner::attach(line);
    column->addWidget(line);
    return line;
}

QPlainTextEdit* TransactionsSheet::noteField(const QString& name, QVBoxLayout* column, QWidget* parent) {
    const QString caption = QStringLiteral("ملاحظة");
    column->addWidget(plainLabel(caption, parent, 13, QFont::Bold, QColor(0x21, 0x21, 0x21)));
    auto* note = new QPlainTextEdit(parent);
    note->setObjectName(name);
    note->setPlaceholderText(caption);
    // By default a plain text edit takes Tab as a character, which would trap keyboard users in
    // the note.
    note->setTabChangesFocus(true);
    setRightToLeftText(note);
    // Room for two lines plus 18 pixels for the frame and margins: a line spacing of 20 gives a
    // height of 58. Longer notes scroll inside it.
    note->setFixedHeight(note->fontMetrics().lineSpacing() * 2 + 18);
    ManualEntryOwner::attach(note);
    column->addWidget(note);
    return note;
}

// The button goes into the actions pinned to the sheet and not into the content column. Nothing is
// connected here; the caller listens to its click and switches it with setSaving.
TavlemRaisedButton* TransactionsSheet::saveButton(TavlemBottomSheet* sheet, const QString& name,
                                                  const QString& permissionTarget, QWidget* parent) {
    QBoxLayout* actions = sheet->pinActions(QBoxLayout::RightToLeft, QMargins(20, 4, 20, 14));
    auto* save = new TavlemRaisedButton(QStringLiteral("حفظ"), parent);
    save->setObjectName(name);
    save->setPrimary(true);
    save->setFixedHeight(50);
    PageHelpTarget::attach(save, permissionTarget);
    actions->addWidget(save);
    return save;
}

// Disabling the button keeps a second click from starting another save while the first one runs,
// so the caller has to switch it back when a save fails and the sheet stays open. The restored
// text must match the one given in saveButton.
void TransactionsSheet::setSaving(TavlemRaisedButton* button, bool saving) {
    button->setEnabled(!saving);
    button->setText(saving ? QStringLiteral("…") : QStringLiteral("حفظ"));
}

TransactionsTopSearch::TransactionsTopSearch(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("transactions-search"));
    PageHelpTarget::attach(this, QStringLiteral("transactions.search"));
    setPlaceholderText(QStringLiteral("ابحث عن عميل..."));
    // The magnifier is only a picture: its action is connected to nothing.
    addAction(GlyphIcons::glyph(QStringLiteral("⌕"), QColor(0x61, 0x61, 0x61)), QLineEdit::TrailingPosition);
    setFixedHeight(50);
    ManualEntryOwner::attach(this);
    KeyboardScannerInput::mark(this);
}

TransactionChoiceButton::TransactionChoiceButton(const QString& label, int height, int fontSize, QWidget* parent)
    : TavlemRaisedButton(label, parent) {
    setFixedHeight(height);
    // The font comes before the measuring below, because fontMetrics() follows the current font
    // and the minimum width would otherwise fit the old one. The width is that of the label passed
    // in, plus 24 pixels.
    setFont(TavlemTheme::font(fontSize, QFont::Bold));
    setMinimumWidth(fontMetrics().horizontalAdvance(label) + 24);
}

// The description says in words what the primary look shows by colour, so a screen reader can tell
// the selected choice.
void TransactionChoiceButton::setSelected(bool selected) {
    setPrimary(selected);
    setAccessibleDescription(selected ? QStringLiteral("محدد") : QString());
}

AccountFilterButton::AccountFilterButton(QWidget* parent) : TavlemRaisedButton(QStringLiteral("⚙"), parent) {
    setObjectName(QStringLiteral("transactions-filter"));
    PageHelpTarget::attach(this, QStringLiteral("transactions.filter"));
    setToolTip(QStringLiteral("ترتيب وفلترة الحسابات"));
    setAccessibleName(QStringLiteral("ترتيب وفلترة الحسابات"));
    setFixedSize(44, 38);
    setPadding(2);
    setFont(TavlemTheme::font(18, QFont::Bold));
}

void AccountFilterButton::setMarked(bool marked) {
    m_marked = marked;
    update();
}

// The base class paints first, so the outline and the dot end up on top of the button's face. The
// outline is always drawn, faint while unmarked and full when marked; the red dot appears only
// when marked.
void AccountFilterButton::paintEvent(QPaintEvent* event) {
    TavlemRaisedButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = TransactionColors::blue;
    if (!m_marked) border.setAlphaF(0.25);
    painter.setPen(QPen(border, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The inset keeps the 1.5-pixel pen inside the widget and leaves more room at the bottom. On
    // the 44 by 38 button the outline runs from (1, 1) to (43, 33), and the dot below covers x 34
    // to 41 and y 3 to 10.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -5), 10, 10);
    if (m_marked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(TransactionColors::red);
        painter.drawEllipse(QRectF(width() - 10, 3, 7, 7));
    }
}

// Fills the labels once from the account it is given. The colour is settled in the initializer
// list because both the side strip and the net label use it; a net of zero is green.
CustomerSummaryCard::CustomerSummaryCard(const CustomerGroupInfo& account, QWidget* parent)
    : QWidget(parent), m_account(account),
      m_color(account.net() >= 0 ? TransactionColors::green : TransactionColors::red) {
    setObjectName(QStringLiteral("transactions-card"));
    KeyboardNavigationItem::mark(this, account.customerId);
    PageHelpTarget::attach(this, QStringLiteral("coach.customer.") + account.name);
    setLayoutDirection(Qt::RightToLeft);
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so. The rule below names the card's object, so the border does not spread to the child
    // widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#transactions-card { background: white; border-radius: 14px; border: 1px solid #D6E3F3; }"));
    // The options and add buttons sit beside the raised face, not in it: the
    // keyboard reaches each of the three on its own.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 8, 4);
    row->setSpacing(8);
    auto* strip = new QWidget(this);
    strip->setFixedWidth(8);
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(m_color.name()));
    row->addWidget(strip);
    m_options = roundAction(QStringLiteral("⋮"), QStringLiteral("خيارات العميل"), this);
    m_options->setObjectName(QStringLiteral("transactions-card-options"));
    row->addWidget(m_options);

    m_surface = new TavlemRaisedSurface(this);
    m_surface->setObjectName(QStringLiteral("transactions-card-surface"));
    m_surface->setAccessibleName(account.name);
    row->addWidget(m_surface, 1);
    auto* face = new QHBoxLayout(m_surface);
    face->setContentsMargins(10, 4, 10, 4);
    face->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = plainLabel(account.name, m_surface, 17, QFont::Bold, QColor(0x21, 0x21, 0x21));
    name->setObjectName(QStringLiteral("transactions-card-name"));
    name->setToolTip(account.name);
    name->setMinimumWidth(60);
    // With the width hint ignored, a long name cannot widen the card. It gets the space that is
    // left, at least 60 pixels, and the tooltip holds the full name.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    auto* line = new QHBoxLayout;
    m_latest = plainLabel(AccountsText::latestInteraction(account.lastTimestamp), m_surface, 11, QFont::Normal,
                          QColor(0x61, 0x61, 0x61));
    m_latest->setObjectName(QStringLiteral("transactions-card-latest"));
    // Ignored as well, so that this line gives way and the movement count beside it keeps its full
    // width.
    m_latest->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_count = plainLabel(arabicCount(account.transactionCount, ArabicCounts::kMovements), m_surface, 11, QFont::Bold,
                         QColor(0x61, 0x61, 0x61));
    m_count->setObjectName(QStringLiteral("transactions-card-count"));
    line->addWidget(m_latest, 1);
    line->addWidget(m_count);
    texts->addLayout(line);
    face->addLayout(texts, 1);
    m_net = plainLabel(AccountsText::signedAmount(account.net()), m_surface, 18, QFont::Black, m_color);
    m_net->setObjectName(QStringLiteral("transactions-card-net"));
    m_net->setAlignment(Qt::AlignCenter);
    m_net->setMinimumWidth(46);
    m_net->setMaximumWidth(120);
    face->addWidget(m_net);

    m_add = roundAction(QStringLiteral("+"), QStringLiteral("إضافة معاملة"), this);
    m_add->setObjectName(QStringLiteral("transactions-card-add"));
    row->addWidget(m_add);

    // The three click areas are passed on as separate signals; the card itself opens nothing.
    connect(m_surface, &TavlemRaisedSurface::tapped, this, &CustomerSummaryCard::openRequested);
    connect(m_options, &QAbstractButton::clicked, this, &CustomerSummaryCard::optionsRequested);
    connect(m_add, &QAbstractButton::clicked, this, &CustomerSummaryCard::addRequested);
}

// `home` is the parent it returns to whenever it covers no card. Clicks pass through the mark, so
// the card beneath still gets them.
FirstCardMark::FirstCardMark(QWidget* home) : QWidget(home), m_home(home) {
    setObjectName(QStringLiteral("transactions-first-card"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    PageHelpTarget::attach(this, QStringLiteral("transactions.card"));
}

// Moves the mark onto `card`, or back home and out of sight when it is null. Qt deletes children
// along with their parent, so the mark must be sent home before the card it lies on is deleted.
// Covering the same card again only refreshes the geometry and shows the mark.
void FirstCardMark::cover(QWidget* card) {
    QWidget* from = parentWidget();
    // Stops watching the card being left, or its later resizes would still arrive here. Home is
    // skipped because the filter goes only on cards.
    if (from != card && from != m_home) from->removeEventFilter(this);
    if (!card) {
        // Back home: the card it lay on may be on its way out.
        if (from != m_home) setParent(m_home);
        hide();
        return;
    }
    if (from != card) {
        setParent(card);
        card->installEventFilter(this);
    }
    setGeometry(card->rect());
    // Needed after each move, since setParent hides a widget, and also after the mark was hidden
    // at home.
    show();
}

// Keeps the mark as large as its card. It returns false so that the card still handles its own
// resize.
bool FirstCardMark::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
}

QString CustomerSummaryCard::netText() const { return m_net->text(); }
QString CustomerSummaryCard::countText() const { return m_count->text(); }
QString CustomerSummaryCard::latestText() const { return m_latest->text(); }

TransactionsTotalsFooter::TransactionsTotalsFooter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("transactions-totals"));
    PageHelpTarget::attach(this, QStringLiteral("transactions.totals"));
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#transactions-totals { background: #0D47A1; border-radius: 14px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    m_addTransaction = roundAction(QStringLiteral("+"), QStringLiteral("إضافة معاملة"), this);
    m_addTransaction->setObjectName(QStringLiteral("transactions-add-transaction"));
    m_addTransaction->setFixedSize(48, 48);
    row->addWidget(m_addTransaction);
    // Makes one captioned box and hands its value label back through `value`, which is why the
    // object names are set after each call. The equal stretch gives the three boxes the same
    // width, and the order of the calls is their order from the right.
    const auto box = [this, row](const QString& label, const QColor& color, QLabel** value) {
        auto* frame = new QWidget(this);
        frame->setAttribute(Qt::WA_StyledBackground);
        frame->setStyleSheet(QStringLiteral("background: white; border-radius: 10px;"));
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(6, 4, 6, 4);
        column->setSpacing(0);
        auto* caption = plainLabel(label, frame, 11, QFont::Black, color);
        caption->setAlignment(Qt::AlignCenter);
        column->addWidget(caption);
        *value = plainLabel(QStringLiteral("0.00"), frame, 15, QFont::Black, color);
        (*value)->setAlignment(Qt::AlignCenter);
        column->addWidget(*value);
        row->addWidget(frame, 1);
    };
    box(QStringLiteral("أعطيت له"), TransactionColors::red, &m_debit);
    m_debit->setObjectName(QStringLiteral("transactions-total-debit"));
    box(QStringLiteral("أخذت منه"), TransactionColors::green, &m_credit);
    m_credit->setObjectName(QStringLiteral("transactions-total-credit"));
    box(QStringLiteral("الصافي الكلي"), TransactionColors::green, &m_net);
    m_net->setObjectName(QStringLiteral("transactions-total-net"));
    m_addCustomer = roundAction(QStringLiteral("👤"), QStringLiteral("إضافة عميل"), this);
    m_addCustomer->setObjectName(QStringLiteral("transactions-add-customer"));
    m_addCustomer->setFixedSize(48, 48);
    row->addWidget(m_addCustomer);
    connect(m_addTransaction, &QAbstractButton::clicked, this, &TransactionsTotalsFooter::addTransactionRequested);
    connect(m_addCustomer, &QAbstractButton::clicked, this, &TransactionsTotalsFooter::addCustomerRequested);
}

// Takes both totals as positive sums: credit 500 and debit 200 show -200, 500 and a net of 300. A
// debit within the settled bound gets no minus.
void TransactionsTotalsFooter::setTotals(double credit, double debit) {
    // The debit total is shown on its side with the minus of a debit.
    m_debit->setText(AccountsText::signedAmount(-std::abs(debit)));
    m_credit->setText(Money::text(std::abs(credit)));
    const double net = credit - debit;
    m_net->setText(AccountsText::signedAmount(net));
    // Uses the same bound as signedAmount, so red and the minus sign appear together, and a
    // settled net is green without a sign.
    const QColor color = net >= -Money::kSettledBound ? TransactionColors::green : TransactionColors::red;
    m_net->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    // Stored as a property so that netColor can return the colour without parsing the style sheet.
    m_net->setProperty("netColor", color);
}

QString TransactionsTotalsFooter::debitText() const { return m_debit->text(); }
QString TransactionsTotalsFooter::creditText() const { return m_credit->text(); }
QString TransactionsTotalsFooter::netText() const { return m_net->text(); }
// Invalid until setTotals has run for the first time, because the property does not exist before
// that.
QColor TransactionsTotalsFooter::netColor() const { return m_net->property("netColor").value<QColor>(); }
