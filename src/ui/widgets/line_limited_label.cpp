/*
 * Wraps a label's text to a limited number of lines and paints them itself in place of QLabel.
 * visibleLines does the breaking for both measuring and painting, so the height asked for at a
 * width matches the lines drawn there. Nothing is cached: each call lays out the current text and
 * font again.
 */
#include "ui/widgets/line_limited_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

LineLimitedLabel::LineLimitedLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(text, parent), m_maxLines(std::max(1, maxLines)) {
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList LineLimitedLabel::visibleLines(int width) const {
    const QString whole = text();
    if (whole.isEmpty() || width <= 0) return {};
    QTextLayout layout(whole, font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With m_maxLines 3, two lines are taken as wrapped and the third runs from its start to
        // the end of the text; elidedText leaves it whole when it fits.
        if (lines.size() == m_maxLines - 1) {
            // The last line allowed takes the rest of the text, cut with an ellipsis.
            const QString rest = whole.mid(line.textStart()).trimmed();
            lines << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << whole.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int LineLimitedLabel::heightForWidth(int width) const {
    const int lines =
        std::max<qsizetype>(1, visibleLines(width - contentsMargins().left() - contentsMargins().right()).size());
    // Empty text or no usable width yields no lines but still counts as one, so the label keeps a
    // line's height.
    return lines * fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
}

QSize LineLimitedLabel::sizeHint() const {
    const int width = std::max(QLabel::sizeHint().width(), 1);
    return {width, heightForWidth(width)};
}

// One line high, so a layout may squeeze the label below its wanted height; paintEvent then draws
// fewer lines.
QSize LineLimitedLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing()};
}

void LineLimitedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QStringList lines = visibleLines(area.width());
    const int lineHeight = fontMetrics().lineSpacing();
    // Only whole lines are drawn: the ones the height holds.
    const int shown = std::min<int>(lines.size(), std::max(1, area.height() / lineHeight));
    int top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - shown * lineHeight) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - shown * lineHeight;
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    for (int i = 0; i < shown; ++i) {
        QString line = lines.at(i);
        // With three lines in a height for two, the second is a plain wrapped line; the added
        // ellipsis shows that text is missing, and eliding again keeps it within the width.
        if (i == shown - 1 && shown < lines.size())
            line = fontMetrics().elidedText(line + QChar(0x2026), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, QRect(area.left(), top + i * lineHeight, area.width(), lineHeight),
                              int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), palette(), isEnabled(), line,
                              foregroundRole());
    }
}
