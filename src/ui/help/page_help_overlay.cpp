/*
 * Shows help mode over a page: a dimming scrim with a hole around the shown control, a card with
 * the step's text and a toolbar for leaving or choosing a step. The card's and toolbar's buttons
 * call the controller or the host, and the views follow its signals. Those signals queue a
 * measurement, which brings target, toolbar and surface into overlay coordinates, rebuilds the
 * mask, places the card and repaints the changed parts of the scrim. The card must be refreshed
 * before it is placed, because its height depends on the text it holds.
 */
#include "ui/help/page_help_overlay.h"

#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/fitted_scroll_area.h"
#include "ui/widgets/keyboard_navigation_host.h"

#include <QAccessible>
#include <QActionGroup>
#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {
const QColor kHelpYellow(0xFF, 0xC9, 0x28);
const QColor kHelpText(0x44, 0x33, 0x00);
// A region smaller than this cannot take the card. The width gives way on an overlay under 322
// pixels, whose safe area, 32 narrower, is itself below 290.
constexpr int kRegionMinWidth = 290;
constexpr int kRegionMinHeight = 120;
constexpr int kGap = 12;
constexpr int kToolbarAppearMs = 200;

// QRect's right() and bottom() name the last pixel inside, so one is added to get the edge.
// Rectangles that merely touch do not overlap: one spanning 0 to 9 and one starting at 10 compare
// 10 > 10.
bool overlaps(const QRect& a, const QRect& b) {
    return a.right() + 1 > b.left() && b.right() + 1 > a.left() && a.bottom() + 1 > b.top() && b.bottom() + 1 > a.top();
}

// The qualifying regions around `r` inside `safe`, best first (ties keep above, below, left, right).
QList<QRect> candidatesFor(const QRect& safe, const QRect& r) {
    // Both corners of these rectangles are included, hence the extra 1 beside the gap. With a safe
    // area of 768 by 568 at (16, 16) and `r` 200 by 40 at (100, 200), the region above runs from y
    // 16 to 187 and is 172 high, the one below from 252 to 583 and is 332 high. The one on the
    // left is only 72 wide and is dropped below; the one on the right is 472 wide.
    const QList<QRect> all = {
        QRect(QPoint(safe.left(), safe.top()), QPoint(safe.right(), r.top() - kGap - 1)),
        QRect(QPoint(safe.left(), r.bottom() + 1 + kGap), QPoint(safe.right(), safe.bottom())),
        QRect(QPoint(safe.left(), safe.top()), QPoint(r.left() - kGap - 1, safe.bottom())),
        QRect(QPoint(r.right() + 1 + kGap, safe.top()), QPoint(safe.right(), safe.bottom())),
    };
    QList<QRect> result;
    for (const QRect& region : all)
        if (region.width() >= std::min(kRegionMinWidth, safe.width()) && region.height() >= kRegionMinHeight)
            result.append(region);
    // Room the card cannot use earns nothing: heights of 332 and 568 both count as 330, so a tall
    // narrow strip does not beat a region that fits the card better.
    std::stable_sort(result.begin(), result.end(), [](const QRect& a, const QRect& b) {
        auto score = [](const QRect& q) {
            return qint64(std::min(q.width(), PageHelpLayout::kCardMaxWidth)) * std::min(q.height(), 330);
        };
        return score(a) > score(b);
    });
    return result;
}

QPushButton* cardButton(const QString& text, const QString& name, bool filled, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(TavlemTheme::font(14, QFont::Bold));
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    // The filled look has no disabled state: the card gives it to the next button alone, which
    // refresh() never disables.
    button->setStyleSheet(
        filled
            ? QStringLiteral(
                  "QPushButton { background: #FFC928; color: #443300; border: none; border-radius: 10px; padding: 6px 12px; }"
                  "QPushButton:focus { border: 2px solid #443300; }")
            : QStringLiteral(
                  "QPushButton { background: white; color: #173653; border: 1px solid #9FB3C8; border-radius: 10px; padding: 6px 12px; }"
                  "QPushButton:disabled { color: #A0AAB5; border-color: #D5DCE3; }"));
    return button;
}

// The outline of the shown control.
class HelpHighlight : public QWidget {
public:
    explicit HelpHighlight(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("help-highlight"));
        // Pointer events fall through to the overlay, which swallows them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kHelpYellow, 3));
        // The inset is half the pen's width, so the whole stroke lies inside the widget instead of
        // being clipped at its edge. The radius of 9 is that of the hole the overlay cuts in the
        // scrim.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 9, 9);
    }
};

class HelpPageBorder : public QWidget {
public:
    explicit HelpPageBorder(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("help-page-border"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(kHelpYellow, 4));
        // Half of the 4 pixel pen again, to keep the full line inside.
        painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
};

// The open-book mark of help mode.
class BookIcon : public QWidget {
public:
    // The size is fixed because the path below uses plain pixel coordinates and does not scale.
    explicit BookIcon(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kHelpText, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath book;
        book.moveTo(12, 7);
        book.cubicTo(9, 5, 5, 5, 3, 6);
        book.lineTo(3, 19);
        book.cubicTo(5, 18, 9, 18, 12, 20);
        book.cubicTo(15, 18, 19, 18, 21, 19);
        book.lineTo(21, 6);
        book.cubicTo(19, 5, 15, 5, 12, 7);
        // The last stroke runs down the middle as the spine between the two pages.
        book.lineTo(12, 20);
        painter.drawPath(book);
    }
};
} // namespace

namespace PageHelpLayout {

// Picks where the card may lie, from best to last resort: around the surface, around the hole
// clear of the toolbar, around the toolbar, around the hole even if the toolbar is touched, and
// finally the whole safe area, where the card may cover the control. A case is passed over when
// its rectangle is absent or none of its four sides is large enough.
QRect cardRegion(QSize overlay, std::optional<QRect> hole, std::optional<QRect> surface, std::optional<QRect> toolbar) {
    // A margin of 16 on each side: an overlay of 800 by 600 leaves 768 by 568. The lower limit of
    // 0 keeps a tiny overlay from giving a negative size.
    const QRect safe(16, 16, std::max(0, overlay.width() - 32), std::max(0, overlay.height() - 32));
    if (surface)
        if (const QList<QRect> around = candidatesFor(safe, *surface); !around.isEmpty()) return around.first();
    const QList<QRect> aroundHole = hole ? candidatesFor(safe, *hole) : QList<QRect>();
    for (const QRect& region : aroundHole)
        if (!toolbar || !overlaps(region, *toolbar)) return region;
    if (toolbar)
        if (const QList<QRect> around = candidatesFor(safe, *toolbar); !around.isEmpty()) return around.first();
    if (!aroundHole.isEmpty()) return aroundHole.first();
    return safe;
}

// Cuts the clear area out of the bounds as up to four strips that do not overlap: full-width ones
// above and below, and ones beside it of its own height. For bounds of 800 by 600 and a clear bar
// 46 high across the top, only the strip below remains, 800 by 554 from y 46.
QList<QRect> blockingRects(QRect bounds, std::optional<QRect> clear) {
    if (!clear) return {bounds};
    // Only the part inside the bounds counts; a clear area wholly outside leaves everything
    // blocked.
    const QRect c = *clear & bounds;
    if (c.isEmpty()) return {bounds};
    const QList<QRect> all = {
        QRect(QPoint(bounds.left(), bounds.top()), QPoint(bounds.right(), c.top() - 1)),
        QRect(QPoint(bounds.left(), c.bottom() + 1), QPoint(bounds.right(), bounds.bottom())),
        QRect(QPoint(bounds.left(), c.top()), QPoint(c.left() - 1, c.bottom())),
        QRect(QPoint(c.right() + 1, c.top()), QPoint(bounds.right(), c.bottom())),
    };
    QList<QRect> result;
    for (const QRect& r : all)
        if (r.width() > 0 && r.height() > 0) result.append(r);
    return result;
}

} // namespace PageHelpLayout

PageHelpCard::PageHelpCard(PageHelpController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("help-card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);
    m_scroll = new FittedScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Kept out of the focus order, so that the keys move among buttons and do not stop on the
    // text.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The viewport and the content stay unfilled to let the face drawn in paintEvent() show
    // through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setContentsMargins(0, 0, 0, 0);
    m_contentColumn->setSpacing(0);
    m_progress = new QLabel(m_content);
    m_progress->setObjectName(QStringLiteral("help-progress"));
    m_progress->setFont(TavlemTheme::font(12));
    m_progress->setStyleSheet(QStringLiteral("color: #443300;"));
    m_title = new QLabel(m_content);
    m_title->setObjectName(QStringLiteral("help-title"));
    m_title->setFont(TavlemTheme::font(19, QFont::Bold));
    m_title->setStyleSheet(QStringLiteral("color: #173653;"));
    m_title->setWordWrap(true);
    m_body = new QLabel(m_content);
    m_body->setObjectName(QStringLiteral("help-body"));
    m_body->setFont(TavlemTheme::font(14));
    m_body->setStyleSheet(QStringLiteral("color: #34465A;"));
    m_body->setWordWrap(true);
    // refresh() wraps the body in markup to set the line height. It escapes the step's own text
    // first, so characters such as < appear as written, and turns line breaks into tags only after
    // that.
    m_body->setTextFormat(Qt::RichText);
    m_contentColumn->addWidget(m_progress);
    m_contentColumn->addSpacing(8);
    m_contentColumn->addWidget(m_title);
    m_contentColumn->addSpacing(10);
    m_contentColumn->addWidget(m_body);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false); // after setWidget, which gives it a background of its own
    // The text takes all spare height and scrolls when there is too little; the buttons lie
    // outside the scroll area and stay in view.
    column->addWidget(m_scroll, 1);

    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(10);
    m_previous = cardButton(QStringLiteral("السابق"), QStringLiteral("help-previous"), false, this);
    m_next = cardButton(QStringLiteral("التالي"), QStringLiteral("help-next"), true, this);
    m_buttons->addWidget(m_previous, 1);
    m_buttons->addWidget(m_next, 1);
    column->addLayout(m_buttons);
    connect(m_previous, &QPushButton::clicked, controller, &PageHelpController::previous);
    connect(m_next, &QPushButton::clicked, controller, &PageHelpController::next);
    // Fills the card if the tour already runs; otherwise the first changed() after the start does
    // it.
    refresh();
}

// Runs on every changed(), which also comes when the steps are filtered again. Progress and
// buttons are therefore set each time, as the count may differ, while the texts are rebuilt only
// for another step, so a reader's scroll position survives a refresh.
void PageHelpCard::refresh() {
    // There is no current step to read once the tour has ended; the card keeps its last contents.
    if (!m_controller->active()) return;
    const PageHelpStep& step = m_controller->currentStep();
    const int count = int(m_controller->availableSteps().size());
    const int index = m_controller->index();
    m_progress->setText(m_controller->title() + QStringLiteral(" • ") + QString::number(index + 1) +
                        QStringLiteral(" من ") + QString::number(count));
    // A disabled "السابق" drops out of the keys' reach: the selection on it moves to "التالي".
    if (index == 0 && m_previous->isEnabled())
        if (const KeyboardNavigationHost* host = KeyboardNavigationHost::forWidget(this);
            host && host->selected() == m_previous)
            KeyboardNavigationHost::preselect(m_next);
    m_previous->setEnabled(index > 0);
    // On the last step the button's press ends the tour, through next(), and its label says so.
    m_next->setText(index + 1 == count ? QStringLiteral("إنهاء الشرح") : QStringLiteral("التالي"));
    if (step.id == m_stepId) return;
    m_stepId = step.id;
    m_content->setObjectName(QStringLiteral("help-content-") + step.id);
    m_title->setText(step.title);
    // Line height 1.65; blank lines part the paragraphs.
    m_body->setText(QStringLiteral("<div style=\"line-height: 165%;\">") +
                    step.body.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                    QStringLiteral("</div>"));
    qDeleteAll(m_actions);
    m_actions.clear();
    for (const PageHelpAction& action : step.actions) {
        auto* button = cardButton(QStringLiteral("⧉  ") + action.label, QStringLiteral("help-action-") + action.id,
                                  false, m_content);
        button->setFont(TavlemTheme::font(13, QFont::Bold));
        // Decided when the step is filled in, so a host has to set onAction before the step is
        // shown.
        button->setEnabled(bool(m_controller->onAction));
        // The id is copied into the handler, because the step it comes from lies in a list that a
        // later refresh replaces.
        connect(button, &QPushButton::clicked, this, [this, id = action.id] {
            if (m_controller->onAction) m_controller->onAction(id, this);
        });
        m_contentColumn->addSpacing(8);
        m_contentColumn->addWidget(button);
        m_actions.append(button);
    }
    // A new step starts at its top even if the last one was left scrolled down.
    m_scroll->verticalScrollBar()->setValue(0);
    // The texts change while the focus may stay on a button, so accessibility tools are told
    // explicitly.
    QAccessibleEvent announce(m_content, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&announce);
}

// Adds up the height the card wants at `width`. With texts 200 high and a button row of 40, the
// margins of 16 and the spacing of 12 make 16 + 200 + 12 + 40 + 16 = 284. Beyond `maxHeight` the
// result is cut, and the texts scroll.
int PageHelpCard::heightFor(int width, int maxHeight) const {
    const QMargins margins = layout()->contentsMargins();
    // Styles and fonts must be applied before the texts are measured, or the height would be that
    // of the unstyled labels.
    m_content->ensurePolished();
    // The texts at the full inner width, as the scroll area lays them out when
    // they fit; the buttons at their minimum height, which exceeds their hint.
    const int content = m_contentColumn->totalHeightForWidth(width - margins.left() - margins.right());
    const int wanted =
        margins.top() + content + layout()->spacing() + m_buttons->sizeHint().height() + margins.bottom();
    return std::min(wanted, maxHeight);
}

void PageHelpCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A soft shadow drawn in a few fading steps: a blur effect would render the
    // whole card off screen on every repaint.
    const QRectF face = QRectF(rect()).adjusted(0, 0, 0, -4);
    // The face ends 4 pixels above the widget's bottom, which leaves room for the copies shifted
    // by 1, 2 and 3 pixels. They are nearly transparent and overlap, so the shadow is darkest next
    // to the face and fades outwards.
    for (int step = 1; step <= 3; ++step) {
        painter.setBrush(QColor(0x33, 0x44, 0x55, 0x14));
        painter.drawRoundedRect(face.translated(0, step), 16, 16);
    }
    painter.setBrush(QColor(0xFF, 0xFD, 0xF4));
    painter.drawRoundedRect(face, 16, 16);
}

PageHelpOverlay::PageHelpOverlay(PageHelpController* controller, Options options, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_options(std::move(options)) {
    setObjectName(QStringLiteral("help-overlay"));
    setGeometry(parent->rect());
    if (m_options.pageBorder) m_border = new HelpPageBorder(this);
    // Created between the border and the card, since later siblings lie on top: the outline must
    // not cover the card.
    m_highlight = new HelpHighlight(this);
    m_highlight->hide();
    m_card = new PageHelpCard(controller, this);
    parent->installEventFilter(this);
    // The toolbar's place follows the widgets around it (a sheet's panel grows as its
    // title gives way to the toolbar): the undimmed area goes with it.
    for (QWidget* w = m_options.toolbar; w && w != parent; w = w->parentWidget()) w->installEventFilter(this);
    connect(controller, &PageHelpController::changed, this, [this] {
        m_card->refresh();
        // The card's height follows the shown step's text.
        placeCard();
        scheduleMeasure();
    });
    connect(controller, &PageHelpController::geometryCounterChanged, this, &PageHelpOverlay::scheduleMeasure);
    raise();
    show();
    // Comes after show(), as measure() does nothing while the overlay is hidden. It gives the
    // first frame its places, and the queued one below picks up what the page's layout still
    // moves.
    measure();
    scheduleMeasure();
    // The keys start on the card, not on the toolbar above it.
    KeyboardNavigationHost::preselect(m_card->nextButton());
}

PageHelpOverlay::~PageHelpOverlay() {
    if (parentWidget()) parentWidget()->removeEventFilter(this);
}

bool PageHelpOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // Another size may bring controls on screen or take them away, so the available steps are
        // worked out again.
        if (m_controller) m_controller->refreshAfterLayout();
        scheduleMeasure();
    } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched->isWidgetType() &&
               m_options.toolbar && static_cast<QWidget*>(watched)->isAncestorOf(m_options.toolbar)) {
        scheduleMeasure();
    }
    // The overlay only listens; the watched widgets still get their events.
    return false;
}

void PageHelpOverlay::scheduleMeasure() {
    // A layout pass can move several ancestors of the toolbar and report geometry as well; all of
    // it ends in one measurement.
    if (m_measurePending) return;
    m_measurePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before measuring, so that a change reported during measure() queues another
        // round.
        m_measurePending = false;
        measure();
    });
}

std::optional<QRect> PageHelpOverlay::rectFor(const QWidget* widget) const {
    if (!widget || !widget->isVisible()) return std::nullopt;
    // Taken as the difference of two global positions, since the widget need not be a relative of
    // the overlay and mapping along parents would not reach it.
    return QRect(widget->mapToGlobal(QPoint(0, 0)) - mapToGlobal(QPoint(0, 0)), widget->size());
}

void PageHelpOverlay::measure() {
    if (!m_controller || !m_controller->active() || !isVisible()) return;
    std::optional<QRect> hole;
    const QString key = m_controller->currentStep().targetKey;
    if (!key.isEmpty())
        if (const std::optional<QRect> target = m_controller->targetRect(key)) {
            // The hole stands 4 pixels off the control and is cut at the overlay's edge: a control
            // of 100 by 30 at (0, 50) grows to 108 by 38 at (-4, 46) and ends as 104 by 38 at (0,
            // 46). If nothing is left inside, the step is shown without a hole.
            const QRect local = target->translated(-mapToGlobal(QPoint(0, 0))).adjusted(-4, -4, 4, 4) & rect();
            if (!local.isEmpty()) hole = local;
        }
    const std::optional<QRect> toolbar = rectFor(m_options.toolbar);
    const std::optional<QRect> surface = rectFor(m_options.surface);
    if (hole == m_hole && toolbar == m_toolbarRect && surface == m_surfaceRect && m_card->isVisible()) return;
    // Only the scrim around the old and the new hole and toolbar changes; the
    // rest of the page under it is not drawn again.
    QRegion dirty;
    // The old places are included to dim them again. The toolbar counts only when it moved, and
    // the 2 pixels around each area take in its smoothed edges.
    for (const std::optional<QRect>& area : {m_hole, hole, m_toolbarRect == toolbar ? std::nullopt : m_toolbarRect,
                                             m_toolbarRect == toolbar ? std::nullopt : toolbar})
        if (area) dirty += area->adjusted(-2, -2, 2, 2);
    m_hole = hole;
    // Has to be stored before the mask is built, because toolbarShape() reads it.
    m_toolbarRect = toolbar;
    // The surface is not drawn in any way; it only steers the card's place.
    m_surfaceRect = surface;
    // The toolbar stays usable: the overlay leaves its area alone.
    QRegion catching;
    for (const QRect& blocker : PageHelpLayout::blockingRects(rect(), m_toolbarRect)) catching += blocker;
    // Rounded corners of the toolbar leave the page beside them dimmed.
    if (m_toolbarRect) catching += QRegion(*m_toolbarRect) - QRegion(toolbarShape().toFillPolygon().toPolygon());
    // A mask limits input as well as painting: over the toolbar, clicks reach the widgets beneath
    // as if the overlay were not there.
    setMask(catching);
    if (m_border) m_border->setGeometry(rect());
    m_highlight->setVisible(bool(m_hole));
    if (m_hole) m_highlight->setGeometry(*m_hole);
    placeCard();
    update(dirty);
}

// Requires m_toolbarRect to be set, which both callers check first.
QPainterPath PageHelpOverlay::toolbarShape() const {
    // As the bar is drawn: with its top corners rounded when they are.
    const auto* bar = qobject_cast<const PageHelpToolbar*>(m_options.toolbar.data());
    // A toolbar of another class gets radius 0, which makes the shape its plain rectangle.
    return PageHelpToolbar::faceShape(QRectF(*m_toolbarRect), bar ? bar->topRadius() : 0);
}

// Centres the card in the chosen region, no larger than its limits. In a region 472 wide from x
// 312, a card 400 wide starts at 312 + 36 = 348.
void PageHelpOverlay::placeCard() {
    const QRect region = PageHelpLayout::cardRegion(size(), m_hole, m_surfaceRect, m_toolbarRect);
    const int width = std::min(region.width(), PageHelpLayout::kCardMaxWidth);
    const int height = m_card->heightFor(width, std::min(region.height(), PageHelpLayout::kCardMaxHeight));
    m_card->setGeometry(region.left() + (region.width() - width) / 2, region.top() + (region.height() - height) / 2,
                        width, height);
    // A region without any width or height leaves no card to show; it comes back once there is
    // room.
    m_card->setVisible(width > 0 && height > 0);
    m_card->raise();
}

void PageHelpOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath scrim;
    scrim.addRect(QRectF(rect()));
    // The hole and the toolbar are taken out of the path, so a single translucent fill dims the
    // rest evenly and leaves both at full brightness.
    if (m_hole) {
        QPainterPath hole;
        hole.addRoundedRect(QRectF(*m_hole), 9, 9);
        scrim = scrim.subtracted(hole);
    }
    if (m_toolbarRect) scrim = scrim.subtracted(toolbarShape());
    // An alpha of 0x66 is 102 of 255, so the page stays readable at 40 percent dimming.
    painter.fillPath(scrim, QColor(0x0B, 0x16, 0x28, 0x66));
}

// The page under the overlay, the outlined control included, takes no pointer input.
void PageHelpOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void PageHelpOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void PageHelpOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
// An event not accepted here would travel on to the parent and could scroll the page under the
// card.
void PageHelpOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }

PageHelpToolbar::PageHelpToolbar(PageHelpController* controller, Options options, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_options(std::move(options)) {
    setObjectName(QStringLiteral("help-toolbar-host"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("help-toolbar"));
    // A plain QBoxLayout, because resizeEvent() turns the row into a column on a narrow bar.
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight, m_bar); // right to left by the widget's direction
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(7);
    row->addWidget(new BookIcon(m_bar));
    m_titleText = new QLabel(QStringLiteral("أنت الآن في وضع الشرح"), m_bar);
    m_titleText->setObjectName(QStringLiteral("help-toolbar-title"));
    m_titleText->setStyleSheet(QStringLiteral("color: #443300;"));
    row->addWidget(m_titleText, 1);
    const QString flat = QStringLiteral(
        "QPushButton { color: #443300; background: rgba(255,255,255,140); border: none; border-radius: 8px; padding: 5px 10px; }"
        "QPushButton:focus { border: 2px solid #443300; }");
    m_menu = new QPushButton(QStringLiteral("قائمة الشرح  ▾"), m_bar);
    m_menu->setObjectName(QStringLiteral("help-step-menu"));
    m_menu->setToolTip(QStringLiteral("قائمة الشرح"));
    m_menu->setFont(TavlemTheme::font(12, QFont::Bold));
    m_menu->setStyleSheet(flat);
    connect(m_menu, &QPushButton::clicked, this, &PageHelpToolbar::openStepMenu);
    row->addWidget(m_menu);
    auto* exit = new QPushButton(QStringLiteral("✕  الخروج من وضع الشرح"), m_bar);
    exit->setObjectName(QStringLiteral("help-exit"));
    exit->setFont(TavlemTheme::font(12, QFont::Bold));
    exit->setStyleSheet(flat);
    connect(exit, &QPushButton::clicked, this, [this] {
        // The host's handler replaces the call to exit(), so a host that sets it has to end the
        // tour itself.
        if (m_options.onExit)
            m_options.onExit();
        else
            m_controller->exit();
    });
    row->addWidget(exit);
    column->addWidget(m_bar);

    // The second row exists only if there is a subtitle or a way back at construction; without it,
    // setSubtitle() has no effect.
    if (!m_options.subtitle.isEmpty() || m_options.onBack) {
        auto* second = new QWidget(this);
        second->setObjectName(QStringLiteral("help-toolbar-second"));
        second->setAttribute(Qt::WA_StyledBackground);
        second->setStyleSheet(QStringLiteral("#help-toolbar-second { background: #FFF3C4; }"));
        auto* secondRow = new QHBoxLayout(second);
        secondRow->setContentsMargins(12, 4, 12, 4);
        // With a back button but no subtitle, the tour's title fills the row.
        m_subtitle = new QLabel(m_options.subtitle.isEmpty() ? controller->title() : m_options.subtitle, second);
        m_subtitle->setObjectName(QStringLiteral("help-subtitle"));
        m_subtitle->setFont(TavlemTheme::font(11));
        m_subtitle->setStyleSheet(QStringLiteral("color: #443300;"));
        m_subtitle->setWordWrap(true);
        secondRow->addWidget(m_subtitle, 1);
        if (m_options.onBack) {
            auto* back = new QPushButton(m_options.backLabel, second);
            back->setObjectName(QStringLiteral("help-back-to-home"));
            back->setFont(TavlemTheme::font(11, QFont::Bold));
            back->setStyleSheet(flat);
            connect(back, &QPushButton::clicked, this, [this] { m_options.onBack(); });
            secondRow->addWidget(back);
        }
        column->addWidget(second);
    }
    // Help mode comes in with a short fade rather than a jump; once in, the bar is drawn directly again.
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    // The widget owns the effect, so setting null at the end of the animation also deletes it.
    setGraphicsEffect(fade);
    auto* appear = new QPropertyAnimation(fade, "opacity", this);
    appear->setObjectName(QStringLiteral("help-toolbar-appear"));
    appear->setDuration(kToolbarAppearMs);
    appear->setStartValue(0.0);
    appear->setEndValue(1.0);
    connect(appear, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    appear->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageHelpToolbar::setSubtitle(const QString& subtitle) {
    if (m_subtitle) m_subtitle->setText(subtitle);
}

void PageHelpToolbar::setTopRadius(qreal radius) {
    m_topRadius = radius;
    update();
}

// Rounds the top corners only. The rounded rectangle reaches below the face by the radius, so its
// lower curves fall outside and the intersection cuts them off: for a face 46 high and a radius of
// 16 it is 62 high and its lower curves begin at 46. The overlay uses the same shape for its mask
// and scrim, which keeps them in line with the drawn bar.
QPainterPath PageHelpToolbar::faceShape(const QRectF& face, qreal topRadius) {
    QPainterPath rounded;
    rounded.addRoundedRect(face.adjusted(0, 0, 0, topRadius), topRadius, topRadius);
    QPainterPath band;
    band.addRect(face);
    return rounded.intersected(band);
}

void PageHelpToolbar::paintEvent(QPaintEvent*) {
    // The bar's face, drawn here so that its top corners can follow a sheet's.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Covers the first row only; the second has a background of its own.
    painter.fillPath(faceShape(QRectF(m_bar->geometry()), m_topRadius), QColor(0xFF, 0xC9, 0x28));
}

void PageHelpToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The choice rests on the width alone. The changes below may alter the height and cause
    // another resize, but that one reaches the same answer, so the layout settles.
    const bool narrow = width() < 600;
    auto* row = static_cast<QBoxLayout*>(m_bar->layout());
    row->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    row->setContentsMargins(12, narrow ? 6 : 0, 12, narrow ? 6 : 0);
    row->setSpacing(narrow ? 3 : 7);
    // The wide bar is held at exactly 46 by equal limits; the stacked one is as tall as its parts
    // need.
    m_bar->setMinimumHeight(narrow ? 0 : 46);
    m_bar->setMaximumHeight(narrow ? QWIDGETSIZE_MAX : 46);
    m_titleText->setFont(TavlemTheme::font(narrow ? 13 : 16, QFont::Bold));
}

// Presses and drags on the bar go no further (a sheet under it is not dragged away).
void PageHelpToolbar::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PageHelpToolbar::openStepMenu() {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("help-step-menu-list"));
    menu.setLayoutDirection(Qt::RightToLeft);
    menu.setMinimumWidth(260);
    menu.setMaximumWidth(360);
    menu.setFont(TavlemTheme::font(14));
    menu.setStyleSheet(QStringLiteral("QMenu::item { min-height: 40px; padding: 4px 14px; }"));
    // The group is exclusive, so a single entry, the shown step, carries the check mark.
    auto* group = new QActionGroup(&menu);
    const QList<PageHelpStep>& steps = m_controller->availableSteps();
    QAction* shown = nullptr;
    for (int i = 0; i < steps.size(); ++i) {
        QAction* action = menu.addAction(QString::number(i + 1) + QStringLiteral(". ") + steps.at(i).title);
        action->setCheckable(true);
        action->setChecked(i == m_controller->index());
        // The entry carries its index in the available steps, since titles need not be unique; the
        // printed number is one higher.
        action->setData(i);
        group->addAction(action);
        if (i == m_controller->index()) shown = action;
    }
    menu.setActiveAction(shown);
    // exec() blocks until the menu closes and returns null when nothing was chosen, which leaves
    // the tour where it is. Passing the shown entry lines it up with the button, so a long list
    // opens at the current step.
    if (QAction* chosen = menu.exec(m_menu->mapToGlobal(QPoint(0, m_menu->height())), shown))
        m_controller->goTo(chosen->data().toInt());
}
