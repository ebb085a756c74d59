#pragma once

#include <QWidget>

class QBoxLayout;
class QIcon;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;

// Small building blocks the settings pages share.
namespace SettingsWidgets {

// A centred busy bar (a page that is loading).
QWidget* progressView(QWidget* parent);
// A centred grey text (an empty or unavailable page).
QLabel* centredText(const QString& text, QWidget* parent);
// A translucent layer with a busy bar that covers `parent` while a write runs (hidden at first).
QWidget* busyLayer(QWidget* parent);
// A frameless vertical scroll area whose column (16 px margins) is returned in `column`.
QScrollArea* scrollList(QWidget* parent, QVBoxLayout** column, int spacing);
// A white rounded card with a light border.
QWidget* card(QWidget* parent);
QLabel* sectionTitle(const QString& text, QWidget* parent);
// An 18 x 18 arc with a 2 px stroke, turned by `angle` degrees: one frame of a spinner.
QIcon spinnerIcon(int angle);
// A labelled line edit added to `column`.
QLineEdit* field(const QString& label, const QString& hint, QWidget* parent, QBoxLayout* column);

// A card that reacts to a click or to the keyboard's Enter (tapped()).
class TapCard : public QWidget {
    Q_OBJECT
public:
    explicit TapCard(QWidget* parent = nullptr);

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace SettingsWidgets
