/*
 * Frames a sheet's content under a header that is a plain title or, during a tour, the help
 * toolbar. The constructor builds the column, the first show ties the frame to an enclosing
 * TavlemBottomSheet if there is one, and from then on the controller's changed signal drives
 * onControllerChanged, which brings header, titles, inertness, height limit and overlay in line
 * with the tour. A preview starts its tour on the first show and closes its sheet when the tour
 * ends. The help orb button is drawn here as well.
 */
#include "ui/help/sheet_help_frame.h"

#include "ui/help/help_routes.h"
#include "ui/help/help_scroll_relay.h"
#include "ui/help/page_help.h"
#include "ui/help/page_help_overlay.h"
#include "ui/help/window_key_handler.h"
#include "ui/theme/tavlem_relief.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/sheet_pinned_header.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr char kOwnTitleProperty[] = "sheetHelpOwnTitle";

// Begins with `widget` itself and takes the nearest sheet; null means the frame stands on a page,
// and callers then fall back to the window.
TavlemBottomSheet* sheetAround(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* sheet = qobject_cast<TavlemBottomSheet*>(w)) return sheet;
    return nullptr;
}
} // namespace

SheetHelpFrame::SheetHelpFrame(PageHelpController* controller, QWidget* child, Options options, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_options(std::move(options)) {
    setObjectName(QStringLiteral("sheet-help-frame"));
    setLayoutDirection(Qt::RightToLeft);
    PageHelpScope::publish(this, controller);
    // The controller can outlive the frame, so the closure holds a QPointer and answers false once
    // the frame is gone.
    controller->canStart = [self = QPointer<SheetHelpFrame>(this)] { return self && self->m_canStart; };
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(2, 2, 2, 2);
    m_column->setSpacing(0);
    // The header holds the title, or the toolbar while the tour runs. In a
    // sheet it moves to the sheet's pinned header and stays put as the body scrolls.
    m_headerSlot = new QWidget(this);
    m_headerSlot->setObjectName(QStringLiteral("sheet-help-header"));
    auto* headerColumn = new QVBoxLayout(m_headerSlot);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_headerSlot);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("sheet-help-body"));
    auto* bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    // From here the content belongs to m_body and is deleted with the frame.
    child->setParent(m_body);
    bodyColumn->addWidget(child);
    rebuildHeader();
    m_column->addWidget(m_body, 1);
    m_bodyInert.setArea(m_body);
    m_scrollRelay = new HelpScrollRelay(m_body, controller);
    // Needed before any change is signalled: a preview's content must be inert even before its
    // tour starts.
    applyInertness();
    applyBodyLimits();
    connect(controller, &PageHelpController::changed, this, &SheetHelpFrame::onControllerChanged);
    new WindowKeyHandler(this, [this](QKeyEvent* event) { return handleKey(event); });
}

SheetHelpFrame::~SheetHelpFrame() {
    // The overlay's parent is the sheet's parent or the window, not the frame, so it would
    // otherwise outlive the frame.
    delete m_overlay;
    // Moved into the sheet, the header is the frame's all the same.
    delete m_headerSlot.data();
}

void SheetHelpFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done on show because the frame may be put into its sheet after construction. Once m_sheet is
    // set, later shows skip this, so the guard and the pinned header are installed once.
    if (!m_sheet && (m_sheet = sheetAround(this))) {
        // The sheet goes back only while no tour runs; a refused back ends the tour.
        m_sheet->setPopGuard([self = QPointer<SheetHelpFrame>(this)] {
            if (!self) return true;
            if (self->m_controller && self->m_controller->active()) {
                self->m_controller->exit();
                return false;
            }
            return !self->m_popGuard || self->m_popGuard();
        });
        // The sheet's pinned actions lie outside m_body and need an inert area of their own. It is
        // new here, so the current state is applied again.
        m_actionsInert.setArea(m_sheet->actions());
        applyInertness();
        pinSheetHeader(m_sheet)->addWidget(m_headerSlot);
        m_scrollRelay->followAround(m_sheet->scrollArea());
    }
    if (m_started) return;
    m_started = true;
    if (m_options.autoStart)
        QTimer::singleShot(0, this, [this] {
            if (!isVisible() || !m_controller) return;
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            m_controller->start();
        });
}

// The outer layers leave first, then this tour. With no callback set, only this tour ends.
void SheetHelpFrame::exitAll() {
    if (m_options.onExitAllHelp) m_options.onExitAllHelp();
    if (m_controller) m_controller->exit();
}

// Keeps the present header when its kind already fits, toolbar for a running tour and title
// otherwise, and then only refreshes the toolbar's subtitle. That is the path of a plain step
// change; a start or an end replaces the header.
void SheetHelpFrame::rebuildHeader() {
    const bool active = m_controller && m_controller->active();
    if (m_header && ((active && m_toolbar) || (!active && !m_toolbar))) {
        if (m_toolbar) {
            QString subtitle;
            // In a preview with parent title A, title B and section C the line ends in "A ← B ←
            // C"; outside a preview it is "B ← C", or just B for a step without a section.
            if (m_options.educationalPreview)
                subtitle = QStringLiteral("معاينة تعليمية • شرح ") + m_options.parentTitle + QStringLiteral(" ← ");
            subtitle += m_options.title;
            if (const QString section = m_controller->currentStep().section; !section.isEmpty())
                subtitle += QStringLiteral(" ← ") + section;
            m_toolbar->setSubtitle(subtitle);
        }
        return;
    }
    if (m_header) {
        // Later: the toolbar's own button may have ended the tour.
        m_header->hide();
        m_header->deleteLater();
    }
    m_toolbar = nullptr;
    if (active) {
        PageHelpToolbar::Options options;
        options.onExit = [this] { exitAll(); };
        // Back ends this preview's tour alone, and onControllerChanged then closes its sheet; the
        // exit button goes through exitAll and leaves the outer layers too.
        if (m_options.educationalPreview)
            options.onBack = [self = QPointer<SheetHelpFrame>(this)] {
                if (self && self->m_controller) self->m_controller->exit();
            };
        options.backLabel = QStringLiteral("الرجوع لشرح ") + m_options.parentTitle;
        options.subtitle = m_options.title;
        m_toolbar = new PageHelpToolbar(m_controller, options, m_headerSlot);
        if (m_sheet && !m_sheet->isTransparent()) m_toolbar->setTopRadius(m_sheet->topRadius());
        m_header = m_toolbar;
        m_headerSlot->layout()->addWidget(m_header);
        // Adds the step's section to the subtitle. Header and toolbar are both set now, so this
        // second pass takes the early return and goes no deeper.
        rebuildHeader();
    } else {
        auto* title = new QLabel(m_options.title, m_headerSlot);
        title->setObjectName(QStringLiteral("sheet-help-title"));
        title->setFont(TavlemTheme::font(18, QFont::Bold));
        title->setStyleSheet(QStringLiteral("color: #0D47A1; padding: 10px 12px 0 12px;"));
        title->setAlignment(Qt::AlignCenter);
        m_header = title;
        m_headerSlot->layout()->addWidget(m_header);
    }
}

// In a narrow window a running tour caps the body at the window height less 400, but never below
// 120: a height of 700 gives 300, a height of 500 gives 120. Without a tour the cap is lifted.
void SheetHelpFrame::applyBodyLimits() {
    const bool active = m_controller && m_controller->active();
    const QWidget* top = window();
    if (active && top->width() < kNarrowWidth)
        m_body->setMaximumHeight(std::max(120, top->height() - 400));
    else
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
}

void SheetHelpFrame::markOwnTitle(QWidget* title) { title->setProperty(kOwnTitleProperty, true); }

// Hides the content's marked titles during a tour and later shows exactly those again. A title the
// content had hidden itself is not recorded, so it stays hidden afterwards. Repeated calls during
// a tour add no duplicates, since a title hidden here no longer counts as visible.
void SheetHelpFrame::showOwnTitles(bool shown) {
    if (shown) {
        for (const QPointer<QWidget>& title : std::as_const(m_hiddenTitles))
            if (title) title->show();
        m_hiddenTitles.clear();
        return;
    }
    for (QWidget* w : m_body->findChildren<QWidget*>())
        if (w->property(kOwnTitleProperty).toBool() && w->isVisibleTo(m_body)) {
            w->hide();
            m_hiddenTitles.append(w);
        }
}

// A preview is inert with or without a tour, since its content is only an example.
void SheetHelpFrame::applyInertness() {
    const bool inert = (m_controller && m_controller->active()) || m_options.educationalPreview;
    m_bodyInert.setInert(inert);
    m_actionsInert.setInert(inert);
}

// Runs for step changes as well as for start and end, so each part must bear being repeated.
// m_wasActive still holds the previous state until the last line, which is how the start and the
// end are told from a step.
void SheetHelpFrame::onControllerChanged() {
    if (!m_controller) return;
    const bool active = m_controller->active();
    // Must come before the overlay is made, which takes m_header as the toolbar to leave undimmed.
    rebuildHeader();
    // The toolbar fills the sheet's whole title band, up to its top edge.
    if (m_sheet && active != m_wasActive) m_sheet->setHeaderFlush(active);
    showOwnTitles(!active);
    applyInertness();
    applyBodyLimits();
    update();
    if (active && !m_overlay) {
        m_scrollRelay->refresh();
        // Hosted by the sheet's parent, the overlay can cover the area around the sheet, where the
        // card is to go.
        QWidget* host = m_sheet ? m_sheet->parentWidget() : window();
        // The card goes beside the whole sheet: header, body and pinned buttons.
        QWidget* surface = m_sheet ? m_sheet->panel() : this;
        m_overlay =
            new PageHelpOverlay(m_controller, {.toolbar = m_header, .surface = surface, .pageBorder = false}, host);
        // The card lies above the sheet, outside its route: the keys reach it from the sheet.
        if (m_sheet) KeyboardFloatingControls::attach(m_overlay->card(), m_sheet);
    } else if (!active && m_overlay) {
        // The press that ended the tour may have come from the overlay's own card, so it is hidden
        // at once but deleted only from the event loop.
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
    m_manualEntry.set(this, active || m_options.educationalPreview);
    // A preview lives no longer than its tour. Closing waits for the event loop, so the sheet does
    // not finish inside the controller's signal, and the flag keeps it from being scheduled twice.
    if (m_wasActive && !active && m_options.educationalPreview && !m_closingScheduled) {
        m_closingScheduled = true;
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && m_sheet) m_sheet->finish();
        });
    }
    m_wasActive = active;
}

// Escape ends the tour only when this frame's route is the current one and the keyboard host has
// not already handled the same event; otherwise one press could close two layers. False leaves the
// key to others.
bool SheetHelpFrame::handleKey(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || !isVisible() || !m_controller || !m_controller->active()) return false;
    if (!HelpRoutes::isCurrentRoute(HelpRoutes::routeOf(this)) || KeyboardNavigationHost::isLastHandledEscape(event))
        return false;
    m_controller->exit();
    return true;
}

void SheetHelpFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool active = m_controller && m_controller->active();
    painter.setPen(QPen(active ? QColor(0xFF, 0xC9, 0x28) : QColor(0xB8, 0xCF, 0xEA), 2));
    painter.setBrush(QColor(0xE3, 0xF2, 0xFD));
    // Inset by half the 2 px pen, so the whole stroke falls inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
}

// The button's own size is fixed; `size` only scales the orb drawn in it.
HelpOrbButton::HelpOrbButton(const QString& tooltip, qreal size, QWidget* parent)
    : QAbstractButton(parent), m_size(size) {
    setToolTip(tooltip);
    setAccessibleName(QStringLiteral("شرح التطبيق"));
    setText(QStringLiteral("شرح التطبيق"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(132, 44);
    setFocusPolicy(Qt::StrongFocus);
}

void HelpOrbButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    TavlemRelief::blue(12).paint(painter, QRectF(rect()));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With a size of 38 the orb is 30 wide. Right to left it spans 94 to 124 of the 132 px width
    // and the caption 8 to 87; left to right the orb spans 8 to 38 and the caption 45 to 124.
    const qreal orb = m_size - 8;
    const qreal margin = 8;
    const QRectF orbRect(rtl ? width() - margin - orb : margin, (height() - orb) / 2, orb, orb);
    // The light sits up and to the left of the middle: for an orb of 30 it is moved by 6 and 9,
    // with a radius of 16.5.
    QRadialGradient glow(orbRect.center() + QPointF(-0.4 * orb / 2, -0.6 * orb / 2), 1.1 * orb / 2);
    glow.setColorAt(0, QColor(0xFF, 0xF9, 0xC4));
    glow.setColorAt(0.55, QColor(0xFF, 0xD5, 0x35));
    glow.setColorAt(1.0, QColor(0xF3, 0xB9, 0x00));
    painter.setBrush(glow);
    painter.setPen(QPen(QColor(0xFF, 0xF4, 0xAE), 1.4));
    painter.drawEllipse(orbRect);
    QFont mark = TavlemTheme::font(int(0.72 * orb), QFont::Bold);
    mark.setFamilies({QStringLiteral("Cairo"), mark.family()});
    painter.setFont(mark);
    painter.setPen(QColor(0x17, 0x36, 0x53));
    painter.drawText(orbRect, Qt::AlignCenter, QStringLiteral("؟"));
    // The caption shrinks to the width left beside the orb.
    const QRectF caption = rtl ? QRectF(margin, 0, orbRect.left() - 7 - margin, height())
                               : QRectF(orbRect.right() + 7, 0, width() - orbRect.right() - 7 - margin, height());
    QFont font = TavlemTheme::font(12, QFont::Bold);
    // Stops at 8 px even if the text is still too wide.
    while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(text()) > caption.width())
        font.setPixelSize(font.pixelSize() - 1);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(caption, Qt::AlignCenter, text());
    // Drawn last so that the focus ring lies over the button's face.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0xFF, 0xC9, 0x28), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
}
