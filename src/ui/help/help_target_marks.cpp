/*
 * Lays marker widgets over tabs and drop-down entries, which are not widgets of their own, so that
 * help ids can be attached to them. The tab side keeps its marks in a list and places them itself
 * when the bar changes. The combo side hands its marks to the popup's view as index widgets, adds,
 * renames or drops them as the model changes, and places them again when the list opens.
 */
#include "ui/help/help_target_marks.h"

#include "ui/help/page_help.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QTabBar>

HelpTargetMark::HelpTargetMark(const QString& id, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("help-target-mark"));
    // The part under the mark keeps every press and key; the keyboard host skips the mark.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    PageHelpTarget::attach(this, id);
}

TabHelpTargets* TabHelpTargets::attach(QTabBar* bar, const QStringList& ids) { return new TabHelpTargets(bar, ids); }

TabHelpTargets::TabHelpTargets(QTabBar* bar, const QStringList& ids) : QObject(bar), m_bar(bar) {
    // An empty id leaves a null in the list so that positions still match: ids "a", "", "b" mark
    // tabs 0 and 2.
    for (const QString& id : ids) m_marks.append(id.isEmpty() ? nullptr : new HelpTargetMark(id, bar));
    bar->installEventFilter(this);
    connect(bar, &QTabBar::currentChanged, this, &TabHelpTargets::place);
    connect(bar, &QTabBar::tabMoved, this, &TabHelpTargets::place);
    place();
}

bool TabHelpTargets::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        // The bar lays its tabs out again while it handles the event: the marks follow after it.
        QMetaObject::invokeMethod(this, &TabHelpTargets::place, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TabHelpTargets::place() {
    for (int i = 0; i < m_marks.size(); ++i) {
        HelpTargetMark* mark = m_marks.at(i);
        if (!mark) continue;
        // A mark with no tab at its position gets an invalid rectangle and is hidden. Ids go by
        // position, so after a tab is moved the mark covers whatever tab now stands there.
        const QRect tab = i < m_bar->count() ? m_bar->tabRect(i) : QRect();
        mark->setGeometry(tab);
        mark->setVisible(tab.isValid());
    }
}

ComboEntryHelpTargets* ComboEntryHelpTargets::attach(QComboBox* box, IdOf idOf) {
    return new ComboEntryHelpTargets(box, std::move(idOf));
}

ComboEntryHelpTargets::ComboEntryHelpTargets(QComboBox* box, IdOf idOf)
    : QObject(box), m_box(box), m_idOf(std::move(idOf)) {
    // The signals and the filter bind to the model and view the box has now, so both must be set
    // before attaching.
    QAbstractItemModel* model = box->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { mark(first, last); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { mark(from.row(), to.row()); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { mark(0, m_box->count() - 1); });
    box->view()->installEventFilter(this);
    // Entries already present emit no signal, so they are marked here; an empty box gives the
    // range 0 to -1, which runs no round.
    mark(0, box->count() - 1);
}

bool ComboEntryHelpTargets::eventFilter(QObject* watched, QEvent* event) {
    // The list opens laid out afresh: each mark goes over its entry's place now.
    if (event->type() == QEvent::Show) place(0, m_box->count() - 1);
    return QObject::eventFilter(watched, event);
}

void ComboEntryHelpTargets::place(int first, int last) {
    QAbstractItemView* list = m_box->view();
    for (int row = first; row <= last; ++row) {
        const QModelIndex entry = m_box->model()->index(row, m_box->modelColumn(), m_box->rootModelIndex());
        if (QWidget* shown = list->indexWidget(entry)) shown->setGeometry(list->visualRect(entry));
    }
}

void ComboEntryHelpTargets::mark(int first, int last) {
    // The list's view lays each mark over its entry and moves it as the list scrolls.
    QAbstractItemView* list = m_box->view();
    const QAbstractItemModel* model = m_box->model();
    for (int row = first; row <= last; ++row) {
        const QModelIndex entry = model->index(row, m_box->modelColumn(), m_box->rootModelIndex());
        const QString id = m_idOf(entry);
        QWidget* shown = list->indexWidget(entry);
        PageHelpTarget* target = shown ? PageHelpTarget::of(shown) : nullptr;
        if (id.isEmpty()) {
            // Setting null takes the mark off an entry that has lost its id.
            if (shown) list->setIndexWidget(entry, nullptr);
        } else if (target) {
            // An existing mark is renamed in place, so repeated dataChanged signals do not build a
            // new widget each time.
            target->setId(id);
        } else {
            list->setIndexWidget(entry, new HelpTargetMark(id, list->viewport()));
        }
    }
    place(first, last);
}
