#pragma once

#include <QLabel>
#include <QStringList>

// A label that wraps its text over at most `maxLines` lines and ends the last
// one with an ellipsis when the text needs more. text() stays whole: tooltips,
// the keyboard host and screen readers read the full name.
class LineLimitedLabel : public QLabel {
    Q_OBJECT
public:
    LineLimitedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    // The lines drawn at `width`.
    QStringList visibleLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maxLines;
};
