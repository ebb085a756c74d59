// The paper, elements and texts tabs of the template editor.
#include "features/settings/print_template_editor.h"

#include "features/settings/settings_widgets.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/number_field.h"
#include "ui/widgets/right_to_left_text.h"
#include "ui/widgets/tavlem_wrap_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// As a bound it lets any finite number through, since accepts() tests for finiteness separately,
// and it makes message() use its general wording.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();
// Largest length of the header and footer texts, counted in QString's UTF-16 units.
constexpr int kTextLimit = 500;

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

QLabel* hint(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(12));
    label->setStyleSheet(u"color: #5B6B80;"_s);
    return label;
}

// Takes the children over as its own, so callers may create them under another parent first.
QWidget* wrapRow(const QList<QWidget*>& children, QWidget* parent, int gap = 10) {
    auto* row = new QWidget(parent);
    auto* layout = new TavlemWrapLayout(row, gap);
    for (QWidget* child : children) {
        child->setParent(row);
        layout->addWidget(child);
    }
    return row;
}

QToolButton* moveButton(const QString& glyph, const QString& id, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(id);
    button->setText(glyph);
    button->setFont(TavlemTheme::font(13, QFont::Bold));
    button->setFixedSize(32, 28);
    return button;
}

// Returns the scroll area to use as a tab page and hands back through column the layout to fill;
// that layout's parent widget is the right parent for the contents.
QScrollArea* tabList(QWidget* parent, QVBoxLayout** column) { return SettingsWidgets::scrollList(parent, column, 14); }

QWidget* elementFrame(const QString& id, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(id);
    card->setAttribute(Qt::WA_StyledBackground);
    // The rule names the card's id, so the border and background stay on the card and do not
    // spread to the widgets inside it.
    card->setStyleSheet(u"#%1 { background: white; border: 1px solid #D6E2F3; border-radius: 12px; }"_s.arg(id));
    return card;
}

} // namespace

// Reflects a value within its range: with 10 to 50, a value of 20 becomes 40, and 40 becomes 20
// again. Positions are measured from the paper's right edge while the slider grows towards the
// right, so syncPosition() needs this to place the handle.
double mirroredPrintSliderValue(double min, double max, double value) {
    const double c = std::clamp(value, min, max);
    return std::clamp(max + min - c, min, max);
}

std::optional<double> readTypedPrintNumber(const QString& text) {
    static const QRegularExpression pattern(u"^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"_s);
    // Accepts the Arabic decimal separator by turning it into a point, so "12٫5" reads as 12.5.
    // Spaces around the number are ignored.
    const QString plain = QString(text).replace(u'٫', u'.').trimmed();
    if (!pattern.match(plain).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Both ends of the range are allowed. Text that could not be read arrives as an empty optional and
// is refused, and the finiteness test still matters when the bounds themselves are infinite.
bool PrintNumberBounds::accepts(const std::optional<double>& value) const {
    return value && std::isfinite(*value) && *value >= min && *value <= max;
}

QString PrintNumberBounds::message() const {
    // A range is worth showing only when both ends are finite: bounds of 20 and 420 read "20.0 -
    // 420.0".
    if (std::isfinite(min) && std::isfinite(max)) return oneDecimal(min) + u" - "_s + oneDecimal(max);
    return u"أدخل رقمًا صالحًا"_s;
}

// Finds a field of the tabs built last by its key, which is the input id or, without one, the
// label. An unknown key gives a null pointer.
QLineEdit* PrintTemplateEditor::numberField(const QString& key) const {
    for (const NumberInput& input : m_numbers)
        if (input.key == key) return input.edit;
    return nullptr;
}

// Discards the three tabs and builds them again from the current template, staying on the same
// tab. The lists of fields and cards are emptied first because they refer to widgets of the old
// pages. Typed texts and expanded states live in other members and are picked up again while
// building.
void PrintTemplateEditor::rebuildTabs() {
    // The index is -1 before the first build, when there are no tabs; the first tab is then
    // chosen.
    const int current = std::max(0, m_tabs->currentIndex());
    m_numbers.clear();
    m_cards.clear();
    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(0);
        // Removing a tab does not delete its page, so the page is hidden and deleted separately.
        m_tabs->removeTab(0);
        page->hide();
        page->deleteLater(); // a chip or button of it may be running its handler
    }
    m_tabs->setProperty("resetCount", m_resetCount);
    m_tabs->addTab(paperTab(), u"الورقة"_s);
    m_tabs->addTab(elementsTab(), u"العناصر"_s);
    m_tabs->addTab(textsTab(), u"النصوص"_s);
    m_tabs->setCurrentIndex(current);
    // The cards are built without row captions, swap buttons or slider ranges; this fills them in.
    syncElements();
}

QWidget* PrintTemplateEditor::section(const QString& title, const QList<QWidget*>& children, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    auto* heading = new QLabel(title, group);
    heading->setFont(TavlemTheme::font(14, QFont::Bold));
    column->addWidget(heading);
    for (QWidget* child : children) {
        child->setParent(group);
        column->addWidget(child);
    }
    return group;
}

// Builds a captioned number field with its own error line and records it in m_numbers. The key
// identifies the field in the typed texts, the invalid inputs and the object names, so two fields
// must not share one; repeated labels such as the font size therefore get an id per element.
QWidget* PrintTemplateEditor::number(const QString& label, std::function<void(PrintTemplate&, double)> onValue,
                                     double current, PrintNumberBounds bounds, const QString& inputId,
                                     QWidget* parent) {
    const QString key = inputId.isEmpty() ? label : inputId;
    auto* box = new QWidget(parent);
    box->setFixedWidth(148);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = new QLabel(label, box);
    caption->setFont(TavlemTheme::font(12));
    column->addWidget(caption);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(u"number-"_s + key);
    edit->setAccessibleName(label);
    NumberField::attach(edit);
    edit->setMinimumHeight(34);
    // Text the user has typed wins over the template's value, so a rebuild keeps unfinished or
    // invalid input as it was typed. Otherwise the value is shown with one decimal.
    edit->setText(m_inputTexts.value(key, oneDecimal(current)));
    column->addWidget(edit);
    auto* error = new QLabel(box);
    error->setObjectName(u"number-error-"_s + key);
    error->setFont(TavlemTheme::font(11));
    error->setStyleSheet(u"color: #BA1A1A;"_s);
    error->setFixedHeight(error->fontMetrics().height()); // kept, so a message does not move the fields
    column->addWidget(error);
    m_numbers.append({key, bounds, edit, error});
    if (m_inputTexts.contains(key)) showNumberMessage(m_numbers.last()); // validates from the first interaction on
    // textEdited reports typing only, not setText(), so filling the field does not mark it as
    // touched.
    connect(edit, &QLineEdit::textEdited, this, [this, key, bounds, onValue](const QString& text) {
        m_inputTexts.insert(key, text);
        const std::optional<double> value = readTypedPrintNumber(text);
        if (bounds.accepts(value)) {
            m_invalidInputs.remove(key);
            // The number is copied into the inner function, which receives the template to change
            // as its argument instead of holding a pointer to one.
            change([onValue, v = *value](PrintTemplate& t) { onValue(t, v); });
        } else {
            m_invalidInputs.insert(key);
            // Invalid text leaves the template at its last accepted value. The edit passed on does
            // nothing, but change() still runs, so typing bad input goes the same way as typing a
            // good number.
            change([](PrintTemplate&) {});
        }
        // The entry is looked up again by key after the change, so the handler keeps no pointer
        // into m_numbers.
        for (const NumberInput& input : m_numbers)
            if (input.key == key) showNumberMessage(input);
    });
    return box;
}

void PrintTemplateEditor::showNumberMessage(const NumberInput& input) const {
    // Entries can outlive their widgets; one whose widget is gone is skipped.
    if (!input.edit || !input.error) return;
    const bool valid = input.bounds.accepts(readTypedPrintNumber(input.edit->text()));
    input.error->setText(valid ? QString() : input.bounds.message());
}

// Visits the whole list instead of stopping at the first bad field, so each invalid field shows
// its message at once. Unlike number(), it also checks fields that the user has not touched.
bool PrintTemplateEditor::validateNumbers() {
    bool valid = true;
    for (const NumberInput& input : m_numbers) {
        if (!input.edit) continue;
        showNumberMessage(input);
        valid = valid && input.bounds.accepts(readTypedPrintNumber(input.edit->text()));
    }
    return valid;
}

QCheckBox* PrintTemplateEditor::templateSwitch(const QString& text, bool value,
                                               std::function<void(PrintTemplate&, bool)> write, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    // Set before connecting, so showing the stored value is not taken for a change by the user.
    box->setChecked(value);
    connect(box, &QCheckBox::toggled, this,
            [this, write](bool on) { change([write, on](PrintTemplate& t) { write(t, on); }); });
    return box;
}

// Builds the paper size, margins and calibration fields, then a switch for page numbers or, for
// labels, the rotation and frame. It needs a loaded template, as it reads m_template without
// testing it.
QWidget* PrintTemplateEditor::paperTab() {
    QVBoxLayout* column = nullptr;
    QScrollArea* list = tabList(m_tabs, &column);
    list->setObjectName(u"printing-paper"_s);
    QWidget* parent = column->parentWidget();
    const PrintTemplate& t = *m_template;
    const bool label = PrintKindInfo::isLabel(m_kind);
    const bool receipt = PrintKindInfo::isReceipt(m_kind);

    struct Preset {
        QString text;
        double width, height;
    };
    // A height of 0 stands for a roll of automatic length. Reports get 297 on the narrow papers
    // instead, so their presets have a fixed page height.
    const double rollHeight = PrintKindInfo::isReport(m_kind) ? 297 : 0;
    const QList<Preset> presets = label
                                      ? QList<Preset>{{u"38×25"_s, 38, 25}, {u"50×30"_s, 50, 30}, {u"60×40"_s, 60, 40}}
                                      : QList<Preset>{{u"58 مم"_s, 58, rollHeight},
                                                      {u"80 مم"_s, 80, rollHeight},
                                                      {u"A4"_s, 210, 297},
                                                      {u"A4 أفقي"_s, 297, 210}};
    QList<QWidget*> chips;
    for (const Preset& preset : presets) {
        auto* chip = new QPushButton(preset.text, parent);
        chip->setObjectName(u"paper-preset-"_s + preset.text);
        // Comparing the numbers exactly works because a preset writes these same values. A width
        // changed from 80 to 80.5 leaves no chip highlighted.
        const bool current = t.width == preset.width && t.height == preset.height;
        chip->setStyleSheet(
            current
                ? u"QPushButton { background: #DCEAFB; border: 1px solid #0D47A1; border-radius: 14px; padding: 5px 14px; }"_s
                : u"QPushButton { background: white; border: 1px solid #B8CFEA; border-radius: 14px; padding: 5px 14px; }"_s);
        // The sizes are captured by value, since the list of presets ends with this method. A chip
        // goes through reset() and not change(): the width and height fields take their text only
        // when they are built.
        connect(chip, &QPushButton::clicked, this, [this, w = preset.width, h = preset.height] {
            reset([w, h](PrintTemplate& t) {
                t.width = w;
                t.height = h;
            });
        });
        chips.append(chip);
    }
    QList<QWidget*> size{
        wrapRow(chips, parent, 8),
        wrapRow({number(
                     u"العرض"_s, [](PrintTemplate& t, double v) { t.width = v; }, t.width, {20, 420}, {}, parent),
                 number(
                     u"الارتفاع"_s, [](PrintTemplate& t, double v) { t.height = v; }, t.height,
                     {receipt ? 0.0 : 15.0, 1200}, {}, parent)},
                parent)};
    if (receipt) size.append(hint(u"ارتفاع 0 = رول بطول تلقائي. الارتفاع المحدد يقسّم المحتوى إلى صفحات."_s, parent));
    column->addWidget(section(u"مقاس الورق بالملليمتر"_s, size, parent));

    column->addWidget(section(
        u"الهوامش"_s,
        {wrapRow({number(
                      u"يمين"_s, [](PrintTemplate& t, double v) { t.right = v; }, t.right, {0, 40}, {}, parent),
                  number(
                      u"يسار"_s, [](PrintTemplate& t, double v) { t.left = v; }, t.left, {0, 40}, {}, parent),
                  number(
                      u"أعلى"_s, [](PrintTemplate& t, double v) { t.top = v; }, t.top, {0, 40}, {}, parent),
                  number(
                      u"أسفل"_s, [](PrintTemplate& t, double v) { t.bottom = v; }, t.bottom, {0, 40}, {}, parent)},
                 parent)},
        parent));

    // The scale is limited to 50 to 150 percent, but the two offsets accept any finite number,
    // negative ones included, because content may be pushed past the paper's edge without blocking
    // the save.
    column->addWidget(section(
        u"معايرة المحتوى"_s,
        {wrapRow(
             {number(
                  u"حجم المحتوى %"_s, [](PrintTemplate& t, double v) { t.scale = v; }, t.scale, {50, 150}, {}, parent),
              number(
                  u"إزاحة أفقية مم"_s, [](PrintTemplate& t, double v) { t.offsetX = v; }, t.offsetX,
                  {-kUnbounded, kUnbounded}, {}, parent),
              number(
                  u"إزاحة رأسية مم"_s, [](PrintTemplate& t, double v) { t.offsetY = v; }, t.offsetY,
                  {-kUnbounded, kUnbounded}, {}, parent)},
             parent),
         hint(
             u"الإزاحة الموجبة: يمين / أسفل. يمكن تجاوز حدود الورقة دون منع الحفظ؛ قد يختفي جزء من الطباعة. جرّب ورقة لضبط طابعتك."_s,
             parent)},
        parent));

    if (!label) {
        QCheckBox* pages = templateSwitch(
            u"ترقيم الصفحات"_s, t.pageNumbers, [](PrintTemplate& t, bool on) { t.pageNumbers = on; }, parent);
        pages->setObjectName(u"page-numbers-switch"_s);
        column->addWidget(pages);
        column->addWidget(hint(u"للمقاسات ذات الارتفاع المحدد"_s, parent));
    } else {
        column->addWidget(new QLabel(u"اتجاه الملصق"_s, parent));
        auto* rotation = new QComboBox(parent);
        rotation->setObjectName(u"label-rotation"_s);
        rotation->setAccessibleName(u"اتجاه الملصق"_s);
        // The item data is the number of quarter turns, which is also what the template stores: 3
        // is shown as 270°.
        for (int quarter = 0; quarter < 4; ++quarter)
            rotation->addItem(QString::number(quarter * 90) + u"°"_s, quarter);
        // The clamp keeps a stored rotation outside 0 to 3 from leaving the box without an entry.
        // It happens before the connection below, so the template itself is not altered by showing
        // it.
        rotation->setCurrentIndex(std::clamp(t.rotation, 0, 3));
        connect(rotation, &QComboBox::currentIndexChanged, this, [this, rotation] {
            // Without a current entry the data is invalid, and the label falls back to no
            // rotation.
            const int quarter = rotation->currentData().isValid() ? rotation->currentData().toInt() : 0;
            change([quarter](PrintTemplate& t) { t.rotation = quarter; });
        });
        column->addWidget(rotation);
        QCheckBox* frame = templateSwitch(
            u"إطار الملصق"_s, t.borders, [](PrintTemplate& t, bool on) { t.borders = on; }, parent);
        frame->setObjectName(u"label-frame-switch"_s);
        column->addWidget(frame);
        column->addWidget(
            hint(u"قد يُصغّر المحتوى ليلائم الملصق. تأكد من وضوح الباركود بالمسح بعد طباعة التجربة."_s, parent));
    }
    column->addStretch(1);
    return list;
}

// Adds one card per block in the template's order: a fixed card for a block whose layout cannot be
// edited, an editable card for the others. The card column is kept in a member so that
// syncElements() can reorder the cards in place.
QWidget* PrintTemplateEditor::elementsTab() {
    QVBoxLayout* column = nullptr;
    QScrollArea* list = tabList(m_tabs, &column);
    list->setObjectName(u"printing-elements"_s);
    QWidget* parent = column->parentWidget();
    column->addWidget(
        hint(u"أخفِ أو رتّب العناصر، وافتح العنصر لضبط شكله. إخفاء بيانات هنا يغيّر الورقة فقط، ولا يحذفها من التطبيق."_s,
             parent));
    column->addWidget(hint(
        u"السهم يدمج العنصر مع الصف المجاور، والضغطة التالية تفصله. افتح العنصر لتبديل مكانه داخل الصف أو تحريكه بالملّيمتر. كل عنصر يشغل مساحة محتواه فقط. التفاصيل الثابتة ورسم الباركود يبقيان في صفوف مستقلة."_s,
        parent));
    auto* cards = new QWidget(parent);
    m_cardColumn = new QVBoxLayout(cards);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(8);
    for (const PrintField* field : std::as_const(*m_template).blocks())
        m_cardColumn->addWidget(PrintTemplate::isFixedBlock(*field) ? fixedCard(*field, cards)
                                                                    : fieldCard(*field, cards));
    column->addWidget(cards);
    column->addStretch(1);
    return list;
}

// Builds the card of a block that can only be moved as a whole. Its entry has no panel, toggle or
// title, so setExpanded() skips it and syncElements() updates nothing but its two move buttons.
QWidget* PrintTemplateEditor::fixedCard(const PrintField& field, QWidget* parent) {
    QWidget* card = elementFrame(PrintKindInfo::name(m_kind) + u"-details-fixed"_s, parent);
    auto* column = new QVBoxLayout(card);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new QLabel(u"🧾"_s, card));
    auto* title = new QLabel(field.label, card);
    title->setFont(TavlemTheme::font(14, QFont::Bold));
    heading->addWidget(title, 1);
    column->addLayout(heading);
    // Invoices and maintenance receipts have their own description; the remaining kinds get the
    // wording for reports.
    const QString description =
        m_kind == PrintKind::invoice ? u"جدول الأصناف + إجمالي + مدفوع + متبقي. تصميم ثابت يُنقل كوحدة واحدة."_s
        : m_kind == PrintKind::maintenanceReceipt
            ? u"الإجمالي والعربون والمتبقي في مربعات ثابتة تُنقل معًا."_s
            : u"الجدول وإجماليات التقرير بتنسيق ثابت يُنقل كوحدة واحدة، مع الحفاظ على بيانات كل قسم."_s;
    column->addWidget(hint(description, card));
    auto* row = new QHBoxLayout;
    ElementCard entry;
    entry.card = card;
    entry.up = moveButton(u"▲"_s, u"move-up-"_s + field.id, card);
    entry.down = moveButton(u"▼"_s, u"move-down-"_s + field.id, card);
    entry.up->setToolTip(u"نقل التفاصيل لأعلى"_s);
    entry.up->setAccessibleName(u"نقل التفاصيل لأعلى"_s);
    entry.down->setToolTip(u"نقل التفاصيل لأسفل"_s);
    entry.down->setAccessibleName(u"نقل التفاصيل لأسفل"_s);
    // Pairs each button with its step, -1 for up and 1 for down, as move() expects. Copies of the
    // id and step go into the handler because the loop variables do not last.
    for (auto [button, direction] : {std::pair{entry.up.data(), -1}, std::pair{entry.down.data(), 1}}) {
        connect(button, &QToolButton::clicked, this, [this, id = field.id, d = direction] { move(id, d); });
        row->addWidget(button);
    }
    row->addSpacing(8);
    row->addWidget(new QLabel(u"🔒 تنسيق ثابت"_s, card));
    row->addStretch(1);
    column->addLayout(row);
    m_cards.insert(field.id, entry);
    return card;
}

// Builds the header of an editable element with its visibility box, move buttons and toggle, plus
// the panel that opens below. The reset count is part of the card's and toggle's names, so they
// differ from those of the cards built before a reset.
QWidget* PrintTemplateEditor::fieldCard(const PrintField& field, QWidget* parent) {
    const QString id = field.id;
    QWidget* card = elementFrame(u"field-%1-%2"_s.arg(m_resetCount).arg(id), parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 10, 8);
    ElementCard entry;
    entry.card = card;
    auto* header = new QHBoxLayout;
    auto* visible = new QCheckBox(card);
    visible->setObjectName(u"visible-"_s + id);
    visible->setAccessibleName(u"إظهار "_s + field.label);
    visible->setChecked(field.visible);
    connect(visible, &QCheckBox::toggled, this,
            [this, id](bool on) { change([id, on](PrintTemplate& t) { t.field(id).visible = on; }); });
    header->addWidget(visible, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    entry.title = new QLabel(field.label, card);
    entry.title->setFont(TavlemTheme::font(14, QFont::Bold));
    texts->addWidget(entry.title);
    auto* moves = new QHBoxLayout;
    entry.up = moveButton(u"▲"_s, u"move-up-"_s + id, card);
    entry.down = moveButton(u"▼"_s, u"move-down-"_s + id, card);
    for (auto [button, direction] : {std::pair{entry.up.data(), -1}, std::pair{entry.down.data(), 1}}) {
        connect(button, &QToolButton::clicked, this, [this, id, d = direction] { move(id, d); });
        moves->addWidget(button);
    }
    entry.rowCaption = new QLabel(card);
    entry.rowCaption->setObjectName(u"row-caption-"_s + id);
    entry.rowCaption->setFont(TavlemTheme::font(12));
    entry.rowCaption->setStyleSheet(u"color: #5B6B80;"_s);
    moves->addWidget(entry.rowCaption);
    moves->addStretch(1);
    texts->addLayout(moves);
    header->addLayout(texts, 1);
    entry.toggle = new QToolButton(card);
    entry.toggle->setObjectName(u"%1-%2"_s.arg(m_resetCount).arg(id));
    entry.toggle->setText(u"▾"_s);
    entry.toggle->setAccessibleName(u"تفاصيل "_s + field.label);
    entry.toggle->setCheckable(true);
    entry.toggle->setAutoRaise(true);
    connect(entry.toggle, &QToolButton::toggled, this, [this, id](bool open) { setExpanded(id, open); });
    header->addWidget(entry.toggle, 0, Qt::AlignTop);
    column->addLayout(header);
    // fieldPanel() also writes the slider, captions and swap container into the entry, so this has
    // to come before the entry is stored in m_cards.
    entry.panel = fieldPanel(field, entry, card);
    column->addWidget(entry.panel);
    const bool open = m_expanded.value(id, false);
    // Checking the toggle of an open card runs setExpanded(), which cannot reach this card because
    // it is not in m_cards yet. The panel's visibility is therefore set directly below.
    entry.toggle->setChecked(open);
    entry.panel->setVisible(open);
    m_cards.insert(id, entry);
    return card;
}

// Fills the panel by kind of element: the logo has a width and height in millimetres, the barcode
// a height and a relative width, and other elements a frame, shading, font size and bold switch.
// The position slider and the gap after the element are common to them. Values that depend on the
// measured preview are left to syncPosition().
QWidget* PrintTemplateEditor::fieldPanel(const PrintField& field, ElementCard& card, QWidget* parent) {
    const QString id = field.id;
    const PrintTemplate& t = *m_template;
    auto* panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(8);
    // Starts empty; syncSwaps() adds a button for each neighbour in the same row.
    card.swaps = new QWidget(panel);
    new QVBoxLayout(card.swaps);
    card.swaps->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card.swaps);
    const bool logo = id == u"logo"_s, barcode = id == u"barcode"_s;
    QList<QWidget*> numbers;
    if (!logo && !barcode) {
        column->addWidget(templateSwitch(
            u"إطار للعنصر"_s, field.boxed, [id](PrintTemplate& t, bool on) { t.field(id).boxed = on; }, panel));
        column->addWidget(templateSwitch(
            u"خلفية خفيفة"_s, field.shaded, [id](PrintTemplate& t, bool on) { t.field(id).shaded = on; }, panel));
        numbers.append(number(
            u"حجم الخط"_s, [id](PrintTemplate& t, double v) { t.field(id).size = v; }, field.size, {4, 32},
            id + u".size"_s, panel));
    } else if (logo) {
        numbers.append(number(
            u"عرض الشعار مم"_s, [](PrintTemplate& t, double v) { t.logoWidth = v; }, t.logoWidth, {4, 80}, {}, panel));
        numbers.append(number(
            u"ارتفاع الشعار مم"_s, [](PrintTemplate& t, double v) { t.logoHeight = v; }, t.logoHeight, {4, 80}, {},
            panel));
    } else {
        numbers.append(number(
            u"ارتفاع الباركود مم"_s, [](PrintTemplate& t, double v) { t.barcodeHeight = v; }, t.barcodeHeight, {3, 40},
            {}, panel));
        numbers.append(number(
            u"عرض الباركود %"_s, [](PrintTemplate& t, double v) { t.barcodeWidth = v; }, t.barcodeWidth, {30, 100}, {},
            panel));
    }
    if (!numbers.isEmpty()) column->addWidget(wrapRow(numbers, panel));
    if (!logo && !barcode)
        column->addWidget(templateSwitch(
            u"خط عريض"_s, field.bold, [id](PrintTemplate& t, bool on) { t.field(id).bold = on; }, panel));

    card.positionAbove = new QLabel(panel);
    card.positionAbove->setObjectName(u"position-caption-"_s + id);
    column->addWidget(card.positionAbove);
    card.slider = new QSlider(Qt::Horizontal, panel);
    card.slider->setObjectName(u"position-"_s + id);
    card.slider->setAccessibleName(u"الموضع"_s);
    card.slider->setLayoutDirection(Qt::LeftToRight); // its right end is the paper's right edge
    connect(card.slider, &QSlider::valueChanged, this, [this, id](int step) {
        // The limits are read when the slider moves, not when it is built, because syncPosition()
        // changes them with the measured layout.
        const ElementCard& entry = m_cards[id];
        // One slider step is 0.1 mm. The range is rounded up, so the last step can pass the limit:
        // with 0 to 12.34 there are 124 steps, and step 124 would give 12.4 without the cap.
        const double v = std::min(entry.lo + step / 10.0, entry.hi);
        // Turns the handle's place back into a distance from the right edge, rounded to 0.1 mm.
        // With limits 0 and 50, step 300 is 30 mm along the slider and stores a position of 20.
        const double position = std::round((entry.hi + entry.lo - v) * 10) / 10;
        change([id, position](PrintTemplate& t) { t.field(id).positionMm = position; });
    });
    column->addWidget(card.slider);
    card.positionBelow = hint(QString(), panel);
    column->addWidget(card.positionBelow);
    column->addWidget(wrapRow({number(
                                  u"مسافة بعد العنصر"_s, [id](PrintTemplate& t, double v) { t.field(id).gap = v; },
                                  field.gap, {0, 12}, id + u".gap"_s, panel)},
                              panel));
    return panel;
}

// Asks the template first, so a move it does not allow does not reach change() at all.
void PrintTemplateEditor::move(const QString& id, int direction) {
    if (!m_template || !m_template->canMoveBlock(m_template->field(id), direction)) return;
    change([id, direction](PrintTemplate& t) { t.moveBlock(t.field(id), direction); });
}

// Opening one element closes the others, so at most one panel is left open; closing one leaves the
// rest as they are. The states are remembered by id, which lets them survive a rebuild of the
// tabs.
void PrintTemplateEditor::setExpanded(const QString& id, bool open) {
    m_expanded.insert(id, open);
    for (auto it = m_cards.begin(); it != m_cards.end(); ++it) {
        ElementCard& card = it.value();
        if (!card.panel) continue;
        // The named card follows the request. Another card is closed when this one opens and
        // otherwise keeps its remembered state.
        const bool shown = it.key() == id ? open : (open ? false : m_expanded.value(it.key()));
        if (it.key() != id && open) m_expanded.insert(it.key(), false);
        card.panel->setVisible(shown);
        if (card.toggle && card.toggle->isChecked() != shown) {
            // Without the blocker, changing the toggle would call setExpanded() again for that
            // other card, in the middle of this loop.
            const QSignalBlocker quiet(card.toggle);
            card.toggle->setChecked(shown);
        }
    }
}

// Brings the existing cards in line with the template without rebuilding them, so the widgets stay
// alive while their own handlers are running. It corrects the order, the move buttons, the row
// captions, the swap buttons and the sliders.
void PrintTemplateEditor::syncElements() {
    if (!m_template || !m_cardColumn) return;
    const PrintTemplate& t = *m_template;
    const QList<QList<const PrintField*>> rows = t.rows();
    int index = 0;
    for (const PrintField* field : t.blocks()) {
        auto found = m_cards.find(field->id);
        if (found == m_cards.end() || !found->card) continue;
        ElementCard& card = found.value();
        // Only a card in the wrong place is moved. The index counts the cards actually found, so a
        // block without a card leaves no gap in the order.
        if (m_cardColumn->indexOf(card.card) != index) {
            m_cardColumn->removeWidget(card.card);
            m_cardColumn->insertWidget(index, card.card);
        }
        ++index;
        card.up->setEnabled(t.canMoveBlock(*field, -1));
        card.down->setEnabled(t.canMoveBlock(*field, 1));
        // A fixed card has no widgets for the steps that follow, and its tooltips were set when it
        // was built.
        if (PrintTemplate::isFixedBlock(*field)) continue;
        for (auto [button, direction] : {std::pair{card.up.data(), -1}, std::pair{card.down.data(), 1}}) {
            // What a move does depends on the neighbouring rows, so the template supplies the
            // wording again after each change.
            const QString label = t.blockMoveLabel(*field, direction);
            button->setToolTip(label);
            button->setAccessibleName(label);
        }
        // The title of an element that is switched off is greyed, while its card stays in the list
        // so it can be switched on again.
        card.title->setStyleSheet(field->visible ? QString() : u"color: #9AA7B8;"_s);
        for (int r = 0; r < rows.size(); ++r) {
            const auto& row = rows[r];
            if (std::none_of(row.begin(), row.end(), [field](const PrintField* f) { return f->id == field->id; }))
                continue;
            // Rows are numbered from 1 for the user, and the caption says whether the element
            // shares its row or stands alone.
            card.rowCaption->setText(u"الصف "_s + QString::number(r + 1) + u" • "_s +
                                     (row.size() > 1 ? u"مشترك"_s : u"مستقل"_s));
        }
        syncSwaps(*field, card);
        syncPosition(*field, card);
    }
}

// Offers one button for each other element in the same row. Elements are matched by id and not by
// address, so it does not matter which list a pointer came from.
void PrintTemplateEditor::syncSwaps(const PrintField& field, ElementCard& card) {
    QStringList others;
    for (const auto& row : m_template->rows()) {
        if (std::none_of(row.begin(), row.end(), [&field](const PrintField* f) { return f->id == field.id; })) continue;
        for (const PrintField* other : row)
            if (other->id != field.id) others.append(other->id);
    }
    // The buttons are replaced only when the neighbours or their order have changed; the usual
    // sync after an edit ends here.
    if (others == card.swapIds) return;
    card.swapIds = others;
    for (QWidget* old : card.swaps->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Deletion waits for the event loop, so the old buttons are hidden at once to keep them
        // from showing beside the new ones.
        old->hide();
        old->deleteLater(); // the pressed swap button may be among them
    }
    const QString id = field.id;
    for (const QString& otherId : others) {
        auto* swap = new QPushButton(u"تبديل المكان مع "_s + m_template->field(otherId).label, card.swaps);
        swap->setObjectName(u"swap-%1-%2"_s.arg(id, otherId));
        swap->setFlat(true);
        swap->setStyleSheet(u"QPushButton { color: #0D47A1; text-align: right; padding: 4px; }"_s);
        // Both ids are captured as copies, and the two fields are looked up in the template at the
        // time of the click.
        connect(swap, &QPushButton::clicked, this, [this, id, otherId] {
            change([id, otherId](PrintTemplate& t) { t.swapInRow(t.field(id), t.field(otherId)); });
        });
        card.swaps->layout()->addWidget(swap);
    }
    card.swaps->setVisible(!others.isEmpty());
}

// Sets the slider and captions from the last measured layout. An element that was not measured
// gets limits of 0 and a disabled slider, together with a note that the control appears once the
// preview has content for it.
void PrintTemplateEditor::syncPosition(const PrintField& field, ElementCard& card) {
    const auto measured = m_positions.find(field.id);
    const bool known = measured != m_positions.end();
    const double lo = known ? measured->min : 0;
    // The upper limit is never below the lower one, which clamp requires.
    const double hi = known ? std::max(measured->max, lo) : 0;
    // An element without a stored position shows where the layout placed it. A stored position
    // outside the present limits is shown at the nearest limit, but the template is not changed
    // here.
    const double shown = std::clamp(field.positionMm.value_or(known ? measured->x : 0), lo, hi);
    // Room of 0.01 mm or less counts as none, so an element that fills its space cannot be
    // dragged.
    const bool active = known && hi - lo > 0.01;
    card.lo = lo;
    card.hi = hi;
    card.positionAbove->setText(u"الموضع: "_s + oneDecimal(shown) + u" مم من يمين "_s + u"مساحة الطباعة"_s);
    {
        // Setting the range or value can emit valueChanged, whose handler would write a position
        // the user never chose into the template.
        const QSignalBlocker quiet(card.slider);
        card.slider->setRange(0, active ? int(std::ceil((hi - lo) * 10)) : 10);
        // With limits 0 and 50 and a position of 20, the mirrored value is 30 and the handle goes
        // to step 300 of 500. The slider's handler turns step 300 back into 20.
        card.slider->setValue(active ? int(std::lround((mirroredPrintSliderValue(lo, hi, shown) - lo) * 10)) : 0);
        card.slider->setEnabled(active);
        card.slider->setToolTip(oneDecimal(shown) + u" مم"_s);
    }
    card.positionBelow->setText(
        known ? u"عرض المحتوى "_s + oneDecimal(measured->width) +
                    u" مم. الحركة تتوقف عند حدود الورقة والعناصر المجاورة، دون فراغ إجباري بينها."_s
              : u"يظهر التحكم عند وجود محتوى لهذا العنصر في المعاينة."_s);
}

// Builds the header and footer boxes and two notes. Both boxes come from one helper that receives
// the function writing the text into the template.
QWidget* PrintTemplateEditor::textsTab() {
    QVBoxLayout* column = nullptr;
    QScrollArea* list = tabList(m_tabs, &column);
    list->setObjectName(u"printing-texts"_s);
    QWidget* parent = column->parentWidget();
    auto textBox = [this, parent](const QString& id, const QString& text, const QString& placeholder,
                                  std::function<void(PrintTemplate&, const QString&)> write) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setObjectName(id);
        edit->setAccessibleName(placeholder);
        edit->setPlaceholderText(placeholder);
        // Longer stored text is cut for display only; the signal is connected afterwards, so
        // opening the tab does not change the template.
        edit->setPlainText(text.left(kTextLimit));
        setRightToLeftText(edit);
        // Leaves room for about four lines, with 18 pixels for the frame and margins; longer text
        // scrolls.
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 4 + 18);
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, write] {
            QString typed = edit->toPlainText();
            // Typing or pasting past the limit cuts the text to its first 500 units and puts it
            // back into the box, so what is shown equals what is stored.
            if (typed.size() > kTextLimit) {
                typed.truncate(kTextLimit);
                // Replacing the text would emit textChanged again and run this handler a second
                // time inside itself.
                const QSignalBlocker quiet(edit);
                edit->setPlainText(typed);
                // Replacing the text sends the cursor to the start, so it is moved to the end,
                // where typing normally goes on.
                edit->moveCursor(QTextCursor::End);
            }
            change([write, typed](PrintTemplate& t) { write(t, typed); });
        });
        return edit;
    };
    column->addWidget(section(u"نص أعلى الورقة"_s,
                              {textBox(u"print-header-text"_s, m_template->header, u"عنوان المحل، أرقام التواصل…"_s,
                                       [](PrintTemplate& t, const QString& v) { t.header = v; })},
                              parent));
    column->addWidget(section(u"نص أسفل الورقة"_s,
                              {textBox(u"print-footer-text"_s, m_template->footer, u"رسالة شكر، سياسة الاستبدال…"_s,
                                       [](PrintTemplate& t, const QString& v) { t.footer = v; })},
                              parent));
    auto infoRow = [parent](const QString& icon, const QString& title, const QString& text) {
        auto* row = new QWidget(parent);
        row->setObjectName(u"print-info-row"_s);
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(u"#print-info-row { background: #F1F6FD; border-radius: 10px; }"_s);
        auto* layout = new QHBoxLayout(row);
        auto* glyph = new QLabel(icon, row);
        layout->addWidget(glyph, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        // An empty title leaves the heading out completely, so the note does not start with a
        // blank line.
        if (!title.isEmpty()) {
            auto* heading = new QLabel(title, row);
            heading->setFont(TavlemTheme::font(13, QFont::Bold));
            texts->addWidget(heading);
        }
        texts->addWidget(hint(text, row));
        layout->addLayout(texts, 1);
        return row;
    };
    column->addWidget(infoRow(
        u"🖼"_s, u"شعار المحل المحلي"_s,
        u"يُستخدم الشعار المحفوظ في بيانات المحل. لا يتم رفعه إلى الإنترنت. التحكم في حجمه ومكانه من تبويب العناصر."_s));
    column->addWidget(infoRow(
        u"ℹ️"_s, QString(),
        u"القالب يحكم شكل المستند فقط. اختيار الفواتير والفلاتر والمبالغ يظل من صفحة العملية الأصلية. الفواتير تشمل البيع والشراء والمرتجعات والصيانة والمعاملات."_s));
    column->addStretch(1);
    return list;
}
