#pragma once

#include "ui/widgets/tavlem_raised_surface.h"

#include <QString>

#include <functional>

// A headline figure of the statistics overview in a narrow window: white, or the
// leading figure large on a blue gradient. Tapping (or Enter) opens its details.
class StatisticsPhoneMetric : public TavlemRaisedSurface {
    Q_OBJECT
public:
    struct Spec {
        QString label;
        QString value;
        QString help;       // a tooltip of the info icon, when given
        QString changeText; // the comparison with the previous period, when known
        QString icon;
        std::function<void()> onTap;
        bool featured = false;
        bool compact = false; // smaller figure, no comparison line
        bool positive = true; // the change is for the better
        bool phoneInline = false;
    };

    StatisticsPhoneMetric(const Spec& spec, QWidget* parent);
    bool isInline() const { return m_inline; }
    // The one-line form needs the user's text at most 125 % of the theme's.
    static bool inlineAllowed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildInline(const Spec& spec);
    void buildStacked(const Spec& spec);
    class QLabel* valueLabel(const Spec& spec);
    class QLabel* iconBox(const Spec& spec);
    class QLabel* chevron();
    class QLabel* text(const QString& text, int size, const QString& color = {});

    bool m_featured = false;
    bool m_inline = false;
};
