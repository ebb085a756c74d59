/*
 * Builds the settings card that lists the print kinds as tappable tiles and opens a template
 * editor for the one tapped. The constructor lays out the heading, a hint and the grid, then adds
 * one tile for each entry of PrintKindInfo::all(). Each tile takes its object name from its kind,
 * and tile() finds it again by that name, so no separate list of tiles is kept. A tap runs
 * openEditor(), which puts a new editor on the page stack and hands on the router reference held
 * by the section.
 */
#include "features/settings/printing_templates_section.h"

#include "features/settings/print_template_editor.h"
#include "features/settings/settings_widgets.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_page_stack.h"
#include "ui/widgets/tavlem_raised_surface.h"
#include "ui/widgets/tavlem_wrap_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without an icon. A value outside the cases falls through to the empty string, which leaves the
// tile's badge blank.
QString kindIcon(PrintKind kind) {
    switch (kind) {
    case PrintKind::invoice:
        return u"🧾"_s;
    case PrintKind::barcode:
        return u"🔳"_s;
    case PrintKind::maintenanceReceipt:
        return u"🔧"_s;
    case PrintKind::maintenanceLabel:
        return u"🏷️"_s;
    case PrintKind::customerStatement:
        return u"👤"_s;
    case PrintKind::accountsSummary:
        return u"👥"_s;
    case PrintKind::inventory:
        return u"📦"_s;
    case PrintKind::maintenanceReport:
        return u"🛠️"_s;
    case PrintKind::shortages:
        return u"📋"_s;
    }
    return {};
}

// Label kinds announce a label size where the other kinds announce paper, elements and fonts.
QString kindDetails(PrintKind kind) {
    return PrintKindInfo::isLabel(kind) ? u"مقاس الملصق • بيانات • معاينة"_s : u"ورق • عناصر • خطوط • معاينة"_s;
}

} // namespace

// Both comparisons are strict, so the limits belong to the narrower layout: 850 gives 2 columns
// and 851 gives 3, 500 gives 1 and 501 gives 2.
int printingTemplateColumns(int width) { return width > 850 ? 3 : width > 500 ? 2 : 1; }

PrintingTemplatesSection::PrintingTemplatesSection(PdfPrintRouter& router, QWidget* parent)
    : QWidget(parent), m_router(router) {
    setObjectName(u"printing-templates-section"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* card = SettingsWidgets::card(this);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(u"🖨️"_s, card);
    icon->setFont(TavlemTheme::font(20));
    heading->addWidget(icon);
    auto* title = new QLabel(u"مركز الطباعة"_s, card);
    title->setFont(TavlemTheme::font(16, QFont::Bold));
    heading->addWidget(title, 1);
    column->addLayout(heading);
    auto* line = new QLabel(u"اختر الورقة لتنسيقها. لكل نوع إعدادات مستقلة محفوظة على هذا الجهاز."_s, card);
    line->setWordWrap(true);
    line->setStyleSheet(u"color: #5B6B80;"_s);
    column->addWidget(line);
    auto* tiles = new QWidget(card);
    tiles->setObjectName(u"printing-templates-grid"_s);
    // The layout receives the function itself, not a count computed here, because the section's
    // final width is not known during construction.
    m_grid = new TavlemWrapLayout(tiles, 12, printingTemplateColumns);
    for (PrintKind kind : PrintKindInfo::all()) m_grid->addWidget(buildTile(kind, tiles));
    column->addWidget(tiles);
}

QWidget* PrintingTemplatesSection::buildTile(PrintKind kind, QWidget* parent) {
    auto* tile = new TavlemRaisedSurface(parent);
    // This name must stay built the same way as in tile(), which searches for it.
    tile->setObjectName(u"print-kind-"_s + PrintKindInfo::name(kind));
    tile->setAccessibleName(PrintKindInfo::title(kind));
    tile->setPadding(10);
    tile->setRadius(12);
    tile->setMinimumWidth(200);
    auto* row = new QHBoxLayout(tile);
    row->setSpacing(10);
    auto* badge = new QLabel(kindIcon(kind), tile);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(40, 40);
    badge->setFont(TavlemTheme::font(20));
    badge->setStyleSheet(u"background: #E6EFFB; border-radius: 10px;"_s);
    row->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(PrintKindInfo::title(kind), tile);
    title->setFont(TavlemTheme::font(14, QFont::Bold));
    texts->addWidget(title);
    auto* details = new QLabel(kindDetails(kind), tile);
    details->setFont(TavlemTheme::font(12));
    details->setStyleSheet(u"color: #7A889A;"_s);
    texts->addWidget(details);
    // The stretch gives the texts all spare width, which keeps the chevron at the far edge of the
    // tile.
    row->addLayout(texts, 1);
    auto* chevron = new QLabel(u"‹"_s, tile);
    chevron->setLayoutDirection(Qt::LeftToRight); // a right-to-left line would mirror it
    chevron->setFont(TavlemTheme::font(20, QFont::Bold));
    chevron->setStyleSheet(u"color: #8A99AD;"_s);
    row->addWidget(chevron);
    // The kind is captured by value because the lambda runs long after this call has returned.
    // With the section as context, the connection ends when the section is destroyed.
    connect(tile, &TavlemRaisedSurface::tapped, this, [this, kind] { openEditor(kind); });
    return tile;
}

// Searches all descendants, since the tiles sit inside the card's grid widget. Gives null for a
// kind that has no tile.
QWidget* PrintingTemplatesSection::tile(PrintKind kind) const {
    return findChild<QWidget*>(u"print-kind-"_s + PrintKindInfo::name(kind));
}

// The editor is created only after a stack was found; without one the tap does nothing and no
// parentless page is left behind.
void PrintingTemplatesSection::openEditor(PrintKind kind) {
    if (TavlemPageStack* stack = TavlemPageStack::of(this)) stack->push(new PrintTemplateEditor(kind, m_router));
}
