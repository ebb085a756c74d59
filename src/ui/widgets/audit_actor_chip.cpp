/*
 * Shows who last acted on a record and, on a tap, its whole history. The constructor and setRecord
 * both start load(), a coroutine that empties the chip, waits for the shop id and the entries, and
 * hands the result to present(). present() stores the entries and sets visibility and cursor from
 * them; painting, texts and mouse handling then read that one list, whose first entry is taken as
 * the newest. A generation counter and a QPointer guard the time spent waiting. showHistorySheet()
 * gives a copy of the list to AuditHistoryPanel, which builds one AuditHistoryTile per entry.
 */
#include "ui/widgets/audit_actor_chip.h"

#include "services/audit_log_reader_service.h"
#include "services/supabase_session_service.h"
#include "ui/theme/figure_text.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_relief.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_bottom_sheet.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {
using namespace Qt::Literals::StringLiterals;
using TavlemColors::argb;

const QColor kChipFace = argb(0xFFEAF4FF);
const QColor kChipBorder = argb(0xFFBBDEFB);
const QColor kIconBlue = argb(0xFF004AAD);
const QColor kTitleBlue = argb(0xFF0D47A1);
const QColor kActorGrey = argb(0xFF455A64);
const QColor kPanelFace = argb(0xFFE3F2FD);
// Empty space inside the widget above the strip. sizeHint adds it, paintEvent starts below it and
// mouseReleaseEvent ignores it, so the three must agree.
constexpr int kGapAbove = 8;
constexpr int kStripHeight = 50;
constexpr qreal kSheetStart = 0.55;

enum class Icon { History, PersonPin, HistorySettings, ArrowDown };

// Small line icons drawn in `r`.
void paintIcon(QPainter& p, Icon icon, const QRectF& r, const QColor& color) {
    // Saving here lets callers keep their own pen, brush and hints.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    // Half the icon's width is the unit for the coordinates below, so shapes scale with `r` while
    // the 1.8 px pen does not.
    const qreal s = r.width() / 2;
    switch (icon) {
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. Starting at
    // 200 and sweeping 310 clockwise ends at 250, which leaves 50 degrees open for the arrow head.
    case Icon::History:
    case Icon::HistorySettings: {
        // A clock face opened at the left into a turning arrow.
        p.drawArc(QRectF(c.x() - s * 0.8, c.y() - s * 0.8, s * 1.6, s * 1.6), 200 * 16, -310 * 16);
        p.drawPolyline(
            QPolygonF({QPointF(c.x() - s * 0.95, c.y() - s * 0.05), QPointF(c.x() - s * 0.75, c.y() + s * 0.3),
                       QPointF(c.x() - s * 0.45, c.y() + s * 0.05)}));
        p.drawPolyline(QPolygonF({QPointF(c.x(), c.y() - s * 0.45), c, QPointF(c.x() + s * 0.35, c.y() + s * 0.25)}));
        // The two clocks differ only by this filled dot at the lower right: in a 20 px icon, 7 px
        // from the centre both ways.
        if (icon == Icon::HistorySettings) {
            p.setBrush(color);
            p.drawEllipse(QPointF(c.x() + s * 0.7, c.y() + s * 0.7), s * 0.18, s * 0.18);
        }
        break;
    }
    case Icon::PersonPin: {
        // Two mirrored curves run from the tip at the bottom to the top and back, and a head and a
        // half-circle of shoulders go inside.
        QPainterPath pin;
        pin.moveTo(c.x(), c.y() + s);
        pin.cubicTo(c.x() - s * 1.1, c.y() - s * 0.1, c.x() - s * 0.8, c.y() - s, c.x(), c.y() - s);
        pin.cubicTo(c.x() + s * 0.8, c.y() - s, c.x() + s * 1.1, c.y() - s * 0.1, c.x(), c.y() + s);
        p.drawPath(pin);
        p.drawEllipse(QPointF(c.x(), c.y() - s * 0.38), s * 0.2, s * 0.2);
        p.drawArc(QRectF(c.x() - s * 0.38, c.y() - s * 0.1, s * 0.76, s * 0.6), 0, 180 * 16);
        break;
    }
    case Icon::ArrowDown:
        p.drawPolyline(QPolygonF({QPointF(c.x() - s * 0.5, c.y() - s * 0.2), QPointF(c.x(), c.y() + s * 0.3),
                                  QPointF(c.x() + s * 0.5, c.y() - s * 0.2)}));
        break;
    }
    p.restore();
}

// Both values go in with one arg() call, so a name that contains "%2" stays as written instead of
// taking the role's place.
QString actorOf(const AuditLogEntry& entry) {
    return u"بواسطة: %1 (%2)"_s.arg(entry.displayActor(), entry.roleLabel());
}

QString countText(qsizetype n) { return u"%1 إجراءات"_s.arg(n); }

// The text colour is set through WindowText, the role QLabel draws with. AlignAbsolute matters in
// the alignment: without it Qt mirrors AlignRight to the left in a right-to-left layout.
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(TavlemTheme::font(pixelSize, weight));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setWordWrap(true);
    // Lines starting with digits or Latin text still start at the right.
    l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    return l;
}

// A square icon widget for the sheet's rows and header.
class IconBox : public QWidget {
public:
    // `size` is the whole box and `iconSize` the drawing centred in it: 36 and 20 leave 8 px on
    // each side. Without a `face` no background is painted.
    IconBox(Icon icon, int size, int iconSize, std::optional<QColor> face, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_iconSize(iconSize), m_face(face) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_face) {
            p.setPen(Qt::NoPen);
            p.setBrush(*m_face);
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        const QRectF r((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
        paintIcon(p, m_icon, r, kIconBlue);
    }

private:
    Icon m_icon;
    int m_iconSize;
    std::optional<QColor> m_face;
};

// One entry of the history sheet.
class AuditHistoryTile : public QWidget {
public:
    AuditHistoryTile(const AuditLogEntry& entry, QWidget* parent) : QWidget(parent) {
        setObjectName(u"audit-history-tile"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        row->addWidget(new IconBox(Icon::HistorySettings, 36, 20, kPanelFace, this), 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(3);
        lines->addWidget(label(entry.actionLabel(), 14, QFont::Black, kTitleBlue, this));
        lines->addWidget(label(actorOf(entry), 12, QFont::DemiBold, kActorGrey, this));
        // An empty summary adds no label, since even an empty one would take up a line and its
        // spacing.
        if (!entry.summary.isEmpty()) lines->addWidget(label(entry.summary, 12, QFont::Normal, kActorGrey, this));
        // The time is turned to local time for both date and clock. An entry without a time shows
        // "-".
        const QString time = entry.happenedAt ? entry.happenedAt->toLocalTime().toString(u"yyyy/MM/dd - "_s) +
                                                    clockText(entry.happenedAt->toLocalTime().time())
                                              : u"-"_s;
        QLabel* timeLabel = label(time, 12, QFont::Normal, kActorGrey, this);
        timeLabel->setObjectName(u"audit-history-time"_s);
        lines->addWidget(timeLabel);
        row->addLayout(lines, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        TavlemSurfaceDecoration{.color = QColor(Qt::white), .borderColor = kChipBorder, .borderWidth = 1, .radius = 10}
            .paint(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// The sheet's own panel: light blue with rounded top corners, a drag handle,
// the header and the scrolling list of entries.
class AuditHistoryPanel : public QWidget {
public:
    // `window` is used only to measure the sheet's height and is held weakly, because the panel
    // does not own it.
    AuditHistoryPanel(const QList<AuditLogEntry>& entries, QWidget* window, QWidget* parent)
        : QWidget(parent), m_window(window) {
        setObjectName(u"audit-history-sheet"_s);
        // Children inherit this direction, so the rows place their icons at the right whatever the
        // window uses.
        setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 12);
        column->setSpacing(10);

        auto* handle = new QWidget(this);
        handle->setFixedSize(42, 4);
        handle->setAutoFillBackground(true);
        QPalette handlePalette = handle->palette();
        handlePalette.setColor(QPalette::Window, kActorGrey);
        handle->setPalette(handlePalette);
        column->addWidget(handle, 0, Qt::AlignHCenter);

        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(new IconBox(Icon::History, 24, 22, std::nullopt, this));
        // The stretch of 1 gives the title the spare width and pushes the count to the far edge.
        header->addWidget(label(u"سجل التعديلات"_s, 18, QFont::Black, kIconBlue, this), 1);
        header->addWidget(label(countText(entries.size()), 13, QFont::DemiBold, kActorGrey, this));
        column->addLayout(header);

        auto* scroll = new QScrollArea(this);
        // The list takes the viewport's width, so long texts wrap instead of making the sheet
        // scroll sideways.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget(scroll);
        list->setAutoFillBackground(false);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        for (const AuditLogEntry& entry : entries) rows->addWidget(new AuditHistoryTile(entry, list));
        // Takes up the height left over by a short history, so that the tiles stay together at the
        // top.
        rows->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
    }

    // A window 800 px high gives 440. If the window is gone, the height falls back to 400.
    QSize sizeHint() const override {
        // As wide as the sheet allows; 55 % of the window high.
        return {QWIDGETSIZE_MAX, m_window ? int(m_window->height() * kSheetStart) : 400};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        // The shape reaches 30 px below the widget, more than the 24 px radius, so the lower round
        // corners are cut off and only the upper ones show.
        face.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 30), 24, 24);
        p.fillPath(face, kPanelFace);
    }

private:
    QPointer<QWidget> m_window;
};
} // namespace

AuditActorChip::AuditActorChip(AuditActorSource source, QString entity, QString entityId, QStringList entityIds,
                               QWidget* parent)
    : QWidget(parent), m_source(source), m_entity(std::move(entity)), m_entityId(std::move(entityId)),
      m_entityIds(std::move(entityIds)) {
    setObjectName(u"audit-actor-chip"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hide();
    // The coroutine runs at once up to its first wait, and dropping the returned task does not
    // stop it. With no session there is nothing to wait for, so the load has already ended when
    // the constructor returns.
    load();
}

void AuditActorChip::setRecord(QString entity, QString entityId, QStringList entityIds) {
    const QChar bar = u'|';
    // The same record is not read again, so this call cannot serve as a refresh. The order of the
    // ids counts: the same ids in another order start a new load.
    if (entity == m_entity && entityId == m_entityId && entityIds.join(bar) == m_entityIds.join(bar)) return;
    m_entity = std::move(entity);
    m_entityId = std::move(entityId);
    m_entityIds = std::move(entityIds);
    load();
}

QCoro::Task<void> AuditActorChip::load() {
    // Each load takes its own number. If load 1 is still waiting when setRecord starts load 2,
    // load 1 later finds 1 != 2 and drops its result.
    const quint64 generation = ++m_generation;
    // Copied because setRecord may replace the members, or the chip may be destroyed, while the
    // coroutine waits. Between the first wait and the check of `self`, no member may be touched.
    const QString entity = m_entity;
    const QString entityId = m_entityId;
    const QStringList entityIds = m_entityIds;
    m_loading = true;
    // Clears the previous record's entries before waiting, so that its actor is not shown for the
    // new record.
    present({});
    // Turns null when the chip is destroyed. It must be tested before m_generation, which is read
    // from the chip itself.
    QPointer<AuditActorChip> self(this);
    const AuditActorSource source = m_source;
    QList<AuditLogEntry> entries;
    try {
        // Not a co_await inside ?: (g++ 12 destroys that expression's temporaries twice).
        QString shopId;
        if (source.session) shopId = co_await source.session->getSavedShopId();
        // Ids made only of spaces count as missing. Without a reader, a shop or a record id the
        // list stays empty and the load still finishes normally.
        if (source.auditLog && !shopId.trimmed().isEmpty() && !entityId.trimmed().isEmpty())
            entries = co_await source.auditLog->fetchEntityHistory(entityIds, entity, entityId, shopId);
    } catch (const std::exception&) {
        // A failed load leaves the chip empty, without a message.
        entries.clear();
    }
    // A load replaced by a newer one, or outliving the chip, shows nothing.
    if (!self || generation != m_generation) co_return;
    // Reached by the newest load only; a replaced one leaves the flag set for its successor.
    // Cleared before the signal so that a slot sees isLoading() as false.
    m_loading = false;
    present(std::move(entries));
    emit loaded();
}

void AuditActorChip::present(QList<AuditLogEntry> entries) {
    // Stored first, because isTappable() and the visibility below read the new list. A hidden
    // widget takes no room in its layout, which is how an empty chip disappears.
    m_entries = std::move(entries);
    setCursor(isTappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setVisible(!m_entries.isEmpty());
    updateGeometry();
    update();
}

// No entries give an empty text, one gives its action label, and three give the history title with
// "3 إجراءات".
QString AuditActorChip::headline() const {
    if (m_entries.isEmpty()) return {};
    if (isTappable()) return u"سجل التعديلات: %1"_s.arg(countText(m_entries.size()));
    return u"آخر إجراء: "_s + m_entries.first().actionLabel();
}

// Names the first entry's actor even when the headline counts several entries.
QString AuditActorChip::actorLine() const { return m_entries.isEmpty() ? QString() : actorOf(m_entries.first()); }

QString AuditActorChip::timeText() const {
    if (m_entries.isEmpty() || !m_entries.first().happenedAt) return {};
    // The clock of the sheets it sits in (an invoice's "12:56 ص", not "00:56").
    return clockText(m_entries.first().happenedAt->toLocalTime().time());
}

QSize AuditActorChip::sizeHint() const { return {320, kGapAbove + kStripHeight}; }

void AuditActorChip::paintEvent(QPaintEvent*) {
    if (m_entries.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the hinted size of 320 by 58 the strip spans 0.5 to 319.5 across and 8.5 to 57.5 down.
    const QRectF strip(0.5, kGapAbove + 0.5, width() - 1, height() - kGapAbove - 1);
    TavlemSurfaceDecoration{.color = kChipFace, .borderColor = kChipBorder, .borderWidth = 1, .radius = 10}.paint(
        p, strip);

    // Laid out from the start edge; mirrored for right-to-left.
    const Qt::LayoutDirection direction = layoutDirection();
    const QRect area = strip.toRect().adjusted(12, 0, -12, 0);
    // Turns a distance from the start edge into a rectangle. In a right-to-left area 300 px wide,
    // start 0 with width 22 lies 278 px from the left.
    auto place = [&](int start, int width) {
        return QStyle::visualRect(direction, area, QRect(area.left() + start, area.top(), width, area.height()));
    };
    const int iconSize = 22;
    QRect icon = place(0, iconSize);
    paintIcon(p, isTappable() ? Icon::History : Icon::PersonPin,
              QRectF(icon.left(), icon.center().y() - iconSize / 2.0 + 0.5, iconSize, iconSize), kIconBlue);

    // `end` is the free width still left, used up from the far edge inwards. With 295 px, several
    // entries and a time 50 px wide, the arrow starts at 279 and the time at 223, and the text
    // keeps 32 to 213, which is 181 px.
    int end = area.width();
    if (isTappable()) {
        end -= 16;
        const QRect arrow = place(end, 16);
        paintIcon(p, Icon::ArrowDown, QRectF(arrow.left(), arrow.center().y() - 7.5, 16, 16), kActorGrey);
        end -= 6;
    }
    const QString time = timeText();
    const QFont timeFont = TavlemTheme::font(12, QFont::DemiBold);
    if (!time.isEmpty()) {
        const int w = QFontMetrics(timeFont).horizontalAdvance(time) + 2;
        end -= w;
        p.setFont(timeFont);
        p.setPen(kActorGrey);
        p.drawText(place(end, w), Qt::AlignCenter, time);
        end -= 10;
    }

    const int textStart = iconSize + 10;
    // In a very narrow chip `end` can fall below the text's start; the width then stays at 0
    // instead of going negative.
    const QRect text = place(textStart, std::max(0, end - textStart));
    const Qt::Alignment align =
        Qt::AlignVCenter | Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const QFont titleFont = TavlemTheme::font(13, QFont::ExtraBold);
    const QFont actorFont = TavlemTheme::font(12, QFont::DemiBold);
    // Two 18 px lines lie around the middle, from -19 to -1 and from +1 to +19, with 2 px between
    // them. Each is cut with an ellipsis when too wide.
    const int mid = text.center().y();
    p.setFont(titleFont);
    p.setPen(kTitleBlue);
    p.drawText(QRect(text.left(), mid - 19, text.width(), 18), align,
               QFontMetrics(titleFont).elidedText(headline(), Qt::ElideRight, text.width()));
    p.setFont(actorFont);
    p.setPen(kActorGrey);
    p.drawText(QRect(text.left(), mid + 1, text.width(), 18), align,
               QFontMetrics(actorFont).elidedText(actorLine(), Qt::ElideRight, text.width()));
}

void AuditActorChip::mousePressEvent(QMouseEvent* event) {
    // Accepting the press makes Qt send the release here too. Otherwise the base class ignores the
    // press and it goes on to the parent.
    if (isTappable())
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void AuditActorChip::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button on the strip opens the sheet: a release at y = 7 is still in the gap,
    // one at y = 8 counts.
    if (event->button() != Qt::LeftButton || !isTappable() || event->position().y() < kGapAbove) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    showHistorySheet();
}

QCoro::Task<void> AuditActorChip::showHistorySheet() {
    // The sheet works on its own copy, so a load that empties the chip meanwhile does not change
    // an open history.
    const QList<AuditLogEntry> entries = m_entries;
    QPointer<QWidget> window = this->window();
    TavlemSheetOptions options;
    // The panel paints its own face with round corners, and a coloured sheet behind it would show
    // at those corners.
    options.backgroundColor = QColor(Qt::transparent);
    // Made outside the co_await expression: g++ 12 destroys temporaries
    // created inside one twice.
    QCoro::Task<QVariant> sheet = showTavlemModalBottomSheet(
        this,
        [entries, window](TavlemBottomSheet* host) -> QWidget* { return new AuditHistoryPanel(entries, window, host); },
        options);
    // Nothing reads the chip after this wait, so it may be gone by the time the sheet closes.
    co_await sheet;
}
