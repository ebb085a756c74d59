/*
 * Builds a card of tick boxes per catalogue page and turns clicks into proposed permission values.
 * A click handler derives a changed copy from m_permissions and passes it through emitChange() to
 * the caller; the boxes move when the caller answers with setPermissions(), which stores the value
 * and lets showState() rewrite them. m_pages keeps the catalogue order, while m_cards finds a
 * card's widgets by page key. The cards are built once in the constructor, and folding them is
 * handled apart from the permissions, through an event filter on the headers.
 */
#include "ui/widgets/permissions_editor.h"

#include "models/permission_catalog.h"
#include "ui/theme/tavlem_colors.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/tavlem_card.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
using namespace Qt::Literals::StringLiterals;

const QString kCostNote = u"التكلفة صلاحية مشتركة؛ منحها من أي صفحة يتيح رؤيتها في الصفحات المسموح بها."_s;

// A box that shows only what it is told: a click reports the wish
// (clicked) but leaves the tick to the next setPermissions().
class PermissionBox : public QCheckBox {
public:
    PermissionBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

protected:
    // QCheckBox would move the tick itself here, before clicked is emitted, and a three-state box
    // would step through the partial state. Left empty, the tick stays as it was if the caller
    // turns the change down.
    void nextCheckState() override {}
};

// `identity` becomes the object name, by which findChild() can reach the box. A box that is not
// editable is disabled and so sends no clicks.
QCheckBox* makeBox(const QString& identity, const QString& text, bool editable, QWidget* parent) {
    auto* box = new PermissionBox(text, parent);
    box->setObjectName(identity);
    box->setEnabled(editable);
    box->setCursor(editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return box;
}

QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(TavlemTheme::font(pixelSize, weight));
    // Works on a copy of the label's palette, so the colour roles other than WindowText are kept.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// Counts the action rows alone; the box for entering the page adds nothing. With 2 of 5 actions
// allowed this gives 2, and the subtitle shows 2 and 5.
int allowedCount(const UserPermissions& permissions, const PermissionPage& page) {
    return int(std::count_if(page.actions.begin(), page.actions.end(),
                             [&](const PermissionAction& a) { return permissions.allowsAction(a.key); }));
}
} // namespace

PermissionsEditor::PermissionsEditor(UserPermissions permissions, ChangeHandler onChanged, bool editable,
                                     QString pageKey, QWidget* parent)
    : QWidget(parent), m_permissions(std::move(permissions)), m_onChanged(std::move(onChanged)), m_editable(editable) {
    setObjectName(u"permissions-editor"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const PermissionPage& page : PermissionCatalog::pages()) {
        // An empty pageKey lets the whole catalogue through, folded. A key the catalogue does not
        // have matches nothing and leaves the editor without cards.
        if (!pageKey.isEmpty() && page.key != pageKey) continue;
        buildPage(page.key, !pageKey.isEmpty());
    }
    // Spare height stays below the cards: each takes only what it needs.
    column->addStretch(1);
    // Comes last because buildPage() leaves the boxes unticked and the subtitles blank.
    showState();
}

void PermissionsEditor::buildPage(const QString& key, bool expanded) {
    // The result is dereferenced unchecked, so `key` must be in the catalogue; the constructor
    // passes keys taken from pages().
    const PermissionPage& page = *PermissionCatalog::page(key);
    // Creates the entry. A later insertion into the hash may move it, so this reference is for use
    // within this call, and the click handlers capture the key instead.
    PageCard& card = m_cards[key];
    m_pages.append(key);

    auto* frame = new TavlemCard(this);
    frame->setObjectName(u"permission-page-"_s + key);
    card.card = frame;
    auto* content = new QWidget(frame);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(4);

    card.header = new QWidget(content);
    card.header->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal; eventFilter() turns mouse events on the header into
    // folding.
    card.header->installEventFilter(this);
    auto* headerRow = new QHBoxLayout(card.header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    card.all = makeBox(u"permission-all-"_s + key, QString(), m_editable, card.header);
    card.all->setTristate(true);
    connect(card.all, &QCheckBox::clicked, this, [this, key] {
        // A partial page has no value here, which is not equal to true, so the click asks for the
        // whole page. Only a full page asks for false: partial gives true, empty gives true, full
        // gives false.
        const bool full = m_permissions.pageCheckState(key) == std::optional<bool>(true);
        emitChange(m_permissions.copyWithKey(key, !full));
    });
    headerRow->addWidget(card.all, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeLabel(page.label, 15, QFont::Bold, TavlemColors::brandBlue, card.header));
    card.subtitle = makeLabel(QString(), 12, QFont::Normal, TavlemColors::unselectedTab, card.header);
    titles->addWidget(card.subtitle);
    headerRow->addLayout(titles, 1);
    card.arrow = makeLabel(QString(), 14, QFont::Bold, TavlemColors::deepBlue, card.header);
    headerRow->addWidget(card.arrow, 0, Qt::AlignVCenter);
    rows->addWidget(card.header);

    card.body = new QWidget(content);
    auto* body = new QVBoxLayout(card.body);
    body->setContentsMargins(0, 6, 0, 0);
    body->setSpacing(6);
    card.view = makeBox(u"permission-view-"_s + key, u"السماح بدخول الصفحة والمشاهدة"_s, m_editable, card.body);
    card.view->setFont(TavlemTheme::font(14, QFont::Bold));
    // m_permissions is read when the click comes, not when the box is built, so the change starts
    // from the value set last.
    connect(card.view, &QCheckBox::clicked, this,
            [this, key] { emitChange(m_permissions.copyWithPageFlag(key, !m_permissions.valueFor(key))); });
    body->addWidget(card.view);
    for (const PermissionAction& action : page.actions) {
        QCheckBox* box = makeBox(u"permission-action-"_s + action.key, action.label, m_editable, card.body);
        // The handler outlives this loop, so it holds its own copy of the key.
        const QString actionKey = action.key;
        connect(box, &QCheckBox::clicked, this, [this, actionKey] {
            emitChange(m_permissions.copyWithAction(actionKey, !m_permissions.allowsAction(actionKey)));
        });
        body->addWidget(box);
        // Matched by ending, so a key such as data.cost.view gets the note that the right is
        // shared between pages.
        if (action.key.endsWith(u"cost.view"_s)) {
            // Indented under the row's text, past the box.
            auto* noteRow = new QHBoxLayout;
            noteRow->addSpacing(26);
            noteRow->addWidget(makeLabel(kCostNote, 11, QFont::Normal, TavlemColors::unselectedTab, card.body), 1);
            body->addLayout(noteRow);
        }
        card.actions.insert(action.key, box);
    }
    rows->addWidget(card.body);
    frame->setContent(content);
    layout()->addWidget(frame);
    // Needs both body and arrow, so it follows their creation.
    setExpanded(card, expanded);
}

void PermissionsEditor::setExpanded(PageCard& card, bool expanded) {
    card.body->setVisible(expanded);
    card.arrow->setText(expanded ? u"▴"_s : u"▾"_s);
}

// Does not call m_onChanged, so the caller can use it from inside the handler without starting a
// loop.
void PermissionsEditor::setPermissions(const UserPermissions& permissions) {
    m_permissions = permissions;
    showState();
}

void PermissionsEditor::showState() {
    for (const QString& key : m_pages) {
        const PermissionPage& page = *PermissionCatalog::page(key);
        PageCard& card = m_cards[key];
        // Three answers: true for the full page, false for none, no value for a mix.
        const std::optional<bool> state = m_permissions.pageCheckState(key);
        card.all->setCheckState(!state ? Qt::PartiallyChecked : *state ? Qt::Checked : Qt::Unchecked);
        // Compared with a filled optional because `if (state)` would ask whether there is a value,
        // and that also holds for false.
        if (state == std::optional<bool>(true))
            card.subtitle->setText(u"كامل صلاحيات الصفحة"_s);
        else if (!state)
            card.subtitle->setText(
                u"%1 من %2 • صلاحيات مخصصة"_s.arg(allowedCount(m_permissions, page)).arg(page.actions.size()));
        else
            card.subtitle->setText(u"الدخول غير مسموح"_s);
        // setChecked() does not emit clicked, so showing a value never comes back as a change.
        card.view->setChecked(m_permissions.valueFor(key));
        for (auto it = card.actions.begin(); it != card.actions.end(); ++it)
            it.value()->setChecked(m_permissions.allowsAction(it.key()));
    }
}

void PermissionsEditor::emitChange(const UserPermissions& next) {
    // Calling an empty std::function would throw, so an editor without a handler just ignores the
    // wish. m_permissions is left alone in either case.
    if (!m_editable || !m_onChanged) return;
    m_onChanged(next);
}

bool PermissionsEditor::eventFilter(QObject* watched, QEvent* event) {
    // Clicks on the title labels and the arrow arrive here too, since a plain QLabel leaves them
    // to its parent. The enabled page box takes its own clicks, so ticking it does not fold the
    // card.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (auto it = m_cards.begin(); it != m_cards.end(); ++it) {
            if (it->header != watched) continue;
            // isHidden() tells whether the body itself was hidden. isVisible() would also be false
            // while the editor is not on screen, and an open card would then be taken for a folded
            // one.
            setExpanded(*it, it->body->isHidden());
            return true;
        }
    }
    // Taken here because QWidget would ignore the press and Qt would pass it on to the widgets
    // behind the header.
    if (event->type() == QEvent::MouseButtonPress) {
        for (const PageCard& card : std::as_const(m_cards))
            if (card.header == watched) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Looks up without inserting, so an unknown page gives null and adds no empty card. The pointer
// leads into m_cards, which gets its entries during construction.
const PermissionsEditor::PageCard* PermissionsEditor::cardOf(const QString& page) const {
    const auto it = m_cards.constFind(page);
    return it == m_cards.constEnd() ? nullptr : &*it;
}

QWidget* PermissionsEditor::pageHeader(const QString& page) const {
    const PageCard* card = cardOf(page);
    return card ? card->header : nullptr;
}

bool PermissionsEditor::isExpanded(const QString& page) const {
    const PageCard* card = cardOf(page);
    return card && !card->body->isHidden();
}

QCheckBox* PermissionsEditor::pageBox(const QString& page) const {
    const PageCard* card = cardOf(page);
    return card ? card->all : nullptr;
}

QCheckBox* PermissionsEditor::viewBox(const QString& page) const {
    const PageCard* card = cardOf(page);
    return card ? card->view : nullptr;
}

QCheckBox* PermissionsEditor::actionBox(const QString& action) const {
    // An action key listed on two pages has a box in both cards; the one the hash reaches first is
    // returned. showState() gives such boxes the same tick.
    for (const PageCard& card : m_cards)
        if (QCheckBox* box = card.actions.value(action)) return box;
    return nullptr;
}

QString PermissionsEditor::subtitle(const QString& page) const {
    const PageCard* card = cardOf(page);
    return card ? card->subtitle->text() : QString();
}

QStringList PermissionsEditor::shownPages() const { return m_pages; }
