#pragma once

#include <QScrollArea>

// A scroll area for a column of wrapped text whose vertical bar shows exactly
// when the content, laid out at the area's full width, is taller than the
// area. A plain QScrollArea decides at the width it has now: once a bar has
// narrowed the content (while a longer text was shown, or while the area was
// still small before its first layout) the narrower text needs one more line
// and the bar stays, cutting that line.
class FittedScrollArea : public QScrollArea {
public:
    explicit FittedScrollArea(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
};
