/*
 * Lets the user draw or type an unlock pattern on a 3x3 grid and paints it. Mouse events go
 * through touch(), which adds the cell near the pointer, while digit keys add cells directly; both
 * fill m_cells, whose order is the pattern. finish() ends either kind of input and is the one
 * place that emits patternChanged. Hit testing and painting share gridSize() and centreOf(), so a
 * cell reacts where it is drawn.
 */
#include "features/maintenance/pattern_lock_widget.h"

#include "ui/widgets/keyboard_navigation_markers.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cmath>

namespace {
const QColor kDot(0xB0, 0xBE, 0xC5);
const QColor kPath(0x0D, 0x47, 0xA1);
const QColor kFirst(0x16, 0xA3, 0x4A);
} // namespace

PatternLockWidget::PatternLockWidget(const QString& pattern, QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("pattern-grid"));
    // The digits, their undo and Enter are the grid's own, however the page's keys are handled.
    QList<int> ownKeys{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Backspace};
    for (int key = Qt::Key_1; key <= Qt::Key_9; ++key) ownKeys << key;
    KeyboardNavigationMarkers::markOwnKeys(this, ownKeys);
    connect(this, &PatternLockWidget::tapped, this, &PatternLockWidget::finish);
    // Pieces that are not numbers from 0 to 8 are dropped and the rest keep their order: "0,
    // 4,x,9" gives cells 0 and 4.
    for (const QString& piece : pattern.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int cell = piece.trimmed().toInt(&ok);
        if (ok && cell >= 0 && cell <= 8) m_cells.append(cell);
    }
}

void PatternLockWidget::setReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    // Read-only works by keeping input out: mouse events pass to the widget beneath, and Tab or a
    // click no longer gives the grid the focus.
    setAttribute(Qt::WA_TransparentForMouseEvents, readOnly);
    setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
}

QString PatternLockWidget::patternText() const {
    QStringList pieces;
    for (int cell : m_cells) pieces << QString::number(cell);
    return pieces.join(QLatin1Char(','));
}

QPointF PatternLockWidget::centreOf(const QSizeF& size, int cell) {
    const double w = size.width() / 3, h = size.height() / 3;
    // In a 300 by 300 grid, cell 5 is column 2 of row 1, so its centre is (250, 150).
    return {(cell % 3) * w + w / 2, (cell / 3) * h + h / 2};
}

std::optional<int> PatternLockWidget::cellAt(const QSizeF& size, const QPointF& position, const QList<int>& chosen) {
    // For a side of 300 the radius is 30 while centres lie 100 apart, so a position can match one
    // cell at most, and the gaps between match none.
    const double radius = 0.3 * size.width() / 3;
    for (int cell = 0; cell < 9; ++cell) {
        const QPointF d = position - centreOf(size, cell);
        if (std::hypot(d.x(), d.y()) < radius && !chosen.contains(cell)) return cell;
    }
    return std::nullopt;
}

QSizeF PatternLockWidget::gridSize() const {
    const double side = std::min(width(), height());
    return {side, side};
}

void PatternLockWidget::touch(const QPointF& position) {
    m_finger = position;
    // Passing m_cells as the chosen ones keeps a cell from entering twice when the drag crosses it
    // again.
    if (const auto cell = cellAt(gridSize(), position, m_cells)) m_cells.append(*cell);
    update();
}

void PatternLockWidget::finish() {
    m_finger.reset();
    update();
    // An empty pattern is not reported, so a click that hits no cell of an empty grid emits
    // nothing.
    if (!m_cells.isEmpty()) emit patternChanged(patternText());
}

void PatternLockWidget::mousePressEvent(QMouseEvent* event) { touch(event->position()); }
void PatternLockWidget::mouseMoveEvent(QMouseEvent* event) { touch(event->position()); }
void PatternLockWidget::mouseReleaseEvent(QMouseEvent*) { finish(); }

void PatternLockWidget::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Key 1 gives cell 0 and key 9 gives cell 8. Typing changes only the drawing; the pattern
        // is reported on Enter.
        const int cell = key - Qt::Key_1;
        if (!m_cells.contains(cell)) m_cells.append(cell);
        update();
        return;
    }
    if (key == Qt::Key_Backspace && !m_cells.isEmpty()) {
        m_cells.removeLast();
        update();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        finish();
        return;
    }
    // Other keys, and Backspace on an empty pattern, go to the base class, which leaves them for
    // the parent widget.
    QWidget::keyPressEvent(event);
}

void PatternLockWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = gridSize();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kDot);
    for (int cell = 0; cell < 9; ++cell) painter.drawEllipse(centreOf(size, cell), 8, 8);
    if (m_cells.isEmpty()) return;
    QColor line = kPath;
    line.setAlphaF(0.6);
    painter.setPen(QPen(line, 6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i < m_cells.size(); ++i)
        painter.drawLine(centreOf(size, m_cells.at(i - 1)), centreOf(size, m_cells.at(i)));
    if (m_finger) painter.drawLine(centreOf(size, m_cells.last()), *m_finger);
    painter.setPen(Qt::NoPen);
    // The discs come after the lines so that they cover the line ends; the first has its own
    // colour to mark the start.
    for (int i = 0; i < m_cells.size(); ++i) {
        painter.setBrush(i == 0 ? kFirst : kPath);
        painter.drawEllipse(centreOf(size, m_cells.at(i)), 12, 12);
    }
    if (m_cells.size() < 2) return;
    // The start arrow points from the first cell to the second.
    const QPointF from = centreOf(size, m_cells.at(0)), to = centreOf(size, m_cells.at(1));
    painter.save();
    painter.translate(from);
    // From cell 0 to cell 4 both differences are equal and positive, so the angle is 45 degrees,
    // down to the right, since y grows downwards.
    painter.rotate(std::atan2(to.y() - from.y(), to.x() - from.x()) * 180 / M_PI);
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF({QPointF(9, 0), QPointF(-6, 6), QPointF(-6, -6)}));
    painter.restore();
}
