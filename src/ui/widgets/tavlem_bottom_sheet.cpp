#include "ui/widgets/tavlem_bottom_sheet.h"

#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_relief.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/sheet_pinned_header.h"
#include "ui/widgets/top_bar_notice.h"

#include <qcorofuture.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using TavlemColors::argb;

namespace {

constexpr int kDefaultMaxWidth = 640;
constexpr qreal kDefaultTopRadius = 18;
constexpr int kHandleAreaHeight = 22;
constexpr int kTopInset = 6;
constexpr char kPinnedHeaderName[] = "tavlem-sheet-header";

// Sheets open now, oldest first; only the newest keeps the focus to itself.
QList<QPointer<TavlemBottomSheet>>& openSheetList() {
    static QList<QPointer<TavlemBottomSheet>> sheets;
    return sheets;
}

class DragHandle : public QWidget {
public:
    explicit DragHandle(QWidget* parent) : QWidget(parent) { setFixedHeight(kHandleAreaHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(argb(0xFF455A64));
        p.drawRoundedRect(QRectF((width() - 32) / 2.0, 9, 32, 4), 2, 2);
    }
};

QWidget* firstFocusableIn(QWidget* root, bool inputOnly = false) {
    for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain())
        if (root->isAncestorOf(w) && w->isVisibleTo(root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            (!inputOnly || KeyboardTargets::isInputField(w)))
            return w;
    return nullptr;
}

// Where the focus goes in a sheet: a form opens ready to type in its first
// field; else the content's first control, then the pinned actions. The
// actions lie below the content however early a builder made them (so they
// would come first in the focus chain).
QWidget* firstFocusable(const TavlemBottomSheet* sheet) {
    if (QWidget* content = sheet->content()) {
        if (QWidget* field = firstFocusableIn(content, true)) return field;
        if (QWidget* first = firstFocusableIn(content)) return first;
    }
    return firstFocusableIn(sheet->panel());
}

// The height `widget` asks for at `width`, never below its minimum.
int naturalHeight(const QWidget* widget, int width) {
    if (!widget) return 0;
    const int hint = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max(hint, widget->minimumSizeHint().height());
}

QWidget* pinnedHeader(const QWidget* panel) {
    return panel->findChild<QWidget*>(QLatin1String(kPinnedHeaderName), Qt::FindDirectChildrenOnly);
}

// A widget laid on the sheet's face: no background of its own.
void showFaceThrough(QWidget* widget) {
    widget->setAutoFillBackground(false);
    widget->setAttribute(Qt::WA_NoSystemBackground, false);
}

} // namespace

const QList<QPointer<TavlemBottomSheet>>& TavlemBottomSheet::openSheets() { return openSheetList(); }

QWidget* TavlemBottomSheet::hostFor(QWidget* context) {
    if (auto* host = TopBarNoticeHost::around(context)) return host;
    return context->window();
}

TavlemBottomSheet::TavlemBottomSheet(QWidget* host, TavlemSheetOptions options)
    : QWidget(host), m_options(options), m_previousFocus(QApplication::focusWidget()) {
    setAttribute(Qt::WA_NoSystemBackground);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("tavlem-sheet-panel"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, isTransparent() ? 0 : kTopInset, 0, 0);
    layout->setSpacing(0);
    if (m_options.showDragHandle) {
        m_handle = new DragHandle(m_panel);
        layout->addWidget(m_handle);
    }
    // The content keeps at least its minimum size; the panel scrolls it.
    m_scroll = new QScrollArea(m_panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    showFaceThrough(m_scroll->viewport());
    // Keeps the scroll bar off the panel's rounded top corners (see the event filter).
    m_barInset = new QWidget(m_scroll);
    m_barInset->setFixedHeight(0);
    m_scroll->addScrollBarWidget(m_barInset, Qt::AlignTop);
    m_scroll->installEventFilter(this);
    layout->addWidget(m_scroll, 1);
    host->installEventFilter(this);
    openSheetList().append(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocusInside(now); });
    setGeometry(host->rect());
}

TavlemBottomSheet::~TavlemBottomSheet() {
    // Children moving focus as they are deleted must not reach a sheet already half destroyed.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    openSheetList().removeAll(this);
    openSheetList().removeAll(nullptr);
    if (!m_finished) {
        m_finished = true;
        emit finished({});
    }
}

qreal TavlemBottomSheet::topRadius() const { return m_options.topRadius.value_or(kDefaultTopRadius); }

void TavlemBottomSheet::setHeaderFlush(bool flush) {
    m_panel->layout()->setContentsMargins(0, flush || isTransparent() ? 0 : kTopInset, 0, 0);
    if (m_handle) m_handle->setHidden(flush);
    relayout();
}

bool TavlemBottomSheet::isTransparent() const {
    return m_options.backgroundColor && m_options.backgroundColor->alpha() == 0;
}

void TavlemBottomSheet::setContent(QWidget* content) {
    m_content = content;
    m_scroll->setWidget(content);
    showFaceThrough(content); // after setWidget, which gives the content a background
    // A content that grows or shrinks (a row shown, a tab switched) resizes the panel.
    content->installEventFilter(this);
    relayout();
}

QBoxLayout* TavlemBottomSheet::pinActions(QBoxLayout::Direction direction, QMargins margins) {
    m_actions = new QWidget(m_panel);
    auto* layout = new QBoxLayout(direction, m_actions);
    layout->setContentsMargins(margins);
    m_panel->layout()->addWidget(m_actions);
    m_actions->installEventFilter(this);
    return layout;
}

QBoxLayout* pinSheetHeader(TavlemBottomSheet* sheet) {
    QWidget* panel = sheet->panel();
    if (QWidget* header = pinnedHeader(panel)) return static_cast<QBoxLayout*>(header->layout());
    auto* header = new QWidget(panel);
    header->setObjectName(QLatin1String(kPinnedHeaderName));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* column = static_cast<QVBoxLayout*>(panel->layout());
    column->insertWidget(column->indexOf(sheet->scrollArea()), header);
    // The sheet resizes its panel as the heading changes, as for its content.
    header->installEventFilter(sheet);
    return layout;
}

int TavlemBottomSheet::panelHeightFor(int width) const {
    if (m_options.heightFactor) return int(parentWidget()->height() * *m_options.heightFactor);
    int height =
        naturalHeight(pinnedHeader(m_panel), width) + naturalHeight(m_content, width) + naturalHeight(m_actions, width);
    height += m_panel->layout()->contentsMargins().top();
    if (m_handle && !m_handle->isHidden()) height += kHandleAreaHeight;
    // Not scroll-controlled: at most 9/16 of the window.
    return std::min(height, parentWidget()->height() * 9 / 16);
}

void TavlemBottomSheet::relayout() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    int width = std::min(this->width(), m_options.maxWidth.value_or(kDefaultMaxWidth));
    if (isTransparent() && m_content) {
        int own = m_content->sizeHint().width();
        if (m_actions) own = std::max(own, m_actions->sizeHint().width());
        width = std::min(width, own);
    }
    const int height = panelHeightFor(width);
    m_panel->setGeometry((this->width() - width) / 2, this->height() - height + m_dragOffset, width, height);
    update();
}

void TavlemBottomSheet::finish(const QVariant& result) {
    if (m_finished) return;
    m_finished = true;
    hide();
    openSheetList().removeAll(this);
    if (m_previousFocus) m_previousFocus->setFocus(Qt::OtherFocusReason);
    emit finished(result);
    deleteLater();
}

void TavlemBottomSheet::requestDismiss() {
    if (m_finished) return;
    if (m_popGuard && !m_popGuard()) return;
    finish({});
}

void TavlemBottomSheet::keepFocusInside(QWidget* now) {
    if (m_finished || !isVisible() || !now || openSheetList().isEmpty() || openSheetList().last() != this) return;
    if (isAncestorOf(now)) scrollIntoView(now);
    if (now->window() != window() || isAncestorOf(now)) return;
    if (QWidget* inside = firstFocusable(this))
        inside->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void TavlemBottomSheet::scrollIntoView(QWidget* focused) {
    // The whole field in every scrolling view around it, the innermost first
    // (a text editor's own rule would show only its cursor's line).
    for (QWidget* w = focused->parentWidget(); w && w != this; w = w->parentWidget()) {
        auto* view = qobject_cast<QScrollArea*>(w);
        if (!view || !view->widget() || !view->widget()->isAncestorOf(focused)) continue;
        const QRect at(focused->mapTo(view->widget(), QPoint(0, 0)), focused->size());
        view->ensureVisible(at.center().x(), at.center().y(), at.width() / 2 + 1, at.height() / 2 + 1);
    }
}

bool TavlemBottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    // Below a pinned header the scroll bar starts clear of the corners; at the
    // panel's top it starts a radius down.
    if (watched == m_scroll && event->type() == QEvent::Move)
        m_barInset->setFixedHeight(isTransparent() ? 0 : std::max(0, int(std::ceil(topRadius())) - m_scroll->y()));
    if (event->type() == QEvent::LayoutRequest &&
        (watched == m_content || watched == m_actions || watched == pinnedHeader(m_panel)))
        relayout();
    return QWidget::eventFilter(watched, event);
}

void TavlemBottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), argb(0x52000000));
    if (isTransparent()) return;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = m_panel->geometry();
    const qreal radius = topRadius();
    // Rounded top corners only: the shape continues below the window's edge.
    const QRectF shape = face.adjusted(0, 0, 0, radius);
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    p.save();
    p.setClipRect(face.adjusted(-12, -12, 12, 0));
    for (int i = 4; i >= 1; --i) {
        QPainterPath glow;
        glow.addRoundedRect(shape.adjusted(-i * 1.5, -i * 1.5, i * 1.5, 0), radius + i, radius + i);
        QColor c = TavlemColors::softShadow;
        c.setAlphaF(c.alphaF() / 4);
        p.fillPath(glow, c);
    }
    p.restore();
    p.save();
    p.setClipRect(face);
    TavlemReliefBorder{Qt::NoPen, radius, 1}.paintInterior(p, shape, m_options.backgroundColor.value_or(Qt::white));
    paintBevel(p, shape, radius, 1);
    p.restore();
}

void TavlemBottomSheet::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!m_panel->geometry().contains(pos)) {
        if (m_options.isDismissible) requestDismiss();
    } else if (m_options.enableDrag) {
        m_dragStartY = pos.y();
    }
    event->accept();
}

void TavlemBottomSheet::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragStartY) return;
    m_dragOffset = std::max(0, int(event->position().y()) - *m_dragStartY);
    relayout();
}

void TavlemBottomSheet::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragStartY) return;
    const bool far = m_dragOffset > m_panel->height() / 2;
    m_dragStartY.reset();
    m_dragOffset = 0;
    relayout();
    if (far) requestDismiss();
    event->accept();
}

void TavlemBottomSheet::keyPressEvent(QKeyEvent* event) {
    // A modal sheet: no key reaches the page below it. The keyboard host may
    // have acted on this Escape already.
    if (event->key() == Qt::Key_Escape && !KeyboardNavigationHost::isLastHandledEscape(event)) requestDismiss();
    event->accept();
}

QCoro::Task<QVariant> showTavlemModalBottomSheet(QWidget* context, std::function<QWidget*(TavlemBottomSheet*)> builder,
                                                 TavlemSheetOptions options) {
    auto* sheet = new TavlemBottomSheet(TavlemBottomSheet::hostFor(context), options);
    // A promise rather than awaiting the signal itself: the result must also
    // arrive when the sheet is destroyed with its window.
    auto promise = std::make_shared<QPromise<QVariant>>();
    promise->start();
    QFuture<QVariant> future = promise->future();
    QObject::connect(sheet, &TavlemBottomSheet::finished, [promise](const QVariant& result) {
        promise->addResult(result);
        promise->finish();
    });
    sheet->setContent(builder(sheet));
    sheet->show();
    sheet->raise();
    if (QWidget* first = firstFocusable(sheet)) {
        first->setFocus(Qt::OtherFocusReason);
        KeyboardNavigationHost::startOnFocus(first);
    } else {
        sheet->setFocus(Qt::OtherFocusReason);
    }
    co_return co_await qCoro(future).waitForFinished();
}
