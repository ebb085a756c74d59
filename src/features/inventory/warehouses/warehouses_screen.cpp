/*
 * Shows the live warehouse list as a grid of cards and runs the add, edit and delete dialogs as
 * coroutines. Data goes round one way: a dialog calls the repository, and the cards change when
 * the watched list is delivered again, not when the call returns. A deletion can be refused while
 * it is awaited or later through a separate watch, and m_deleting decides which of the two reports
 * it. Coroutines that use the page after a wait check a guarded pointer first, since the page may
 * have been closed meanwhile.
 */
#include "features/inventory/warehouses/warehouses_screen.h"

#include "errors/tavlem_error.h"
#include "features/inventory/warehouses/warehouse_details_screen.h"
#include "repositories/warehouse_repository.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/dimmed_backdrop.h"
#include "ui/widgets/right_to_left_text.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/top_bar_notice.h"

#include <qcorosignal.h>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// The card menu's sheet finishes with one of these two values and showCardMenu compares its answer
// with them, so both sides have to use the same constants.
const QString kEdit = QStringLiteral("edit");
const QString kDelete = QStringLiteral("delete");
const QString kDeleteFailed = QStringLiteral("تعذر حذف المخزن: ");

// The form's widgets as guarded pointers, copied into the save handler and its coroutine. All of
// them are children of the dialog, so one check of `dialog` stands for the rest.
struct WarehouseForm {
    QPointer<QDialog> dialog;
    QPointer<QLineEdit> name;
    QPointer<QLabel> nameError;
    QPointer<QPlainTextEdit> notes;
    QPointer<QPushButton> save;
    QPointer<QPushButton> cancel;

    // The disabled save button is more than a look: submitWarehouseForm reads it as the sign that
    // a save is already running.
    void setSaving(bool saving) const {
        if (!dialog) return;
        save->setText(saving ? QStringLiteral("…") : QStringLiteral("حفظ"));
        save->setEnabled(!saving);
        cancel->setEnabled(!saving);
    }
};

// Saves the form; a failure keeps it open with what was typed.
QCoro::Task<void> submitWarehouseForm(WarehouseForm form, std::shared_ptr<WarehouseRepository> repository,
                                      std::optional<QString> warehouseId) {
    // A second submit during a running save ends here, so one form cannot add the same warehouse
    // twice.
    if (!form.dialog || !form.save->isEnabled()) co_return;
    const QString typed = form.name->text().trimmed();
    // Set on each submit, so the message also disappears once a name has been typed. A name of
    // spaces counts as empty.
    form.nameError->setVisible(typed.isEmpty());
    if (typed.isEmpty()) co_return;
    const QString text = form.notes->toPlainText().trimmed();
    // Blank notes are stored as none rather than as an empty text: "  " gives nullopt, " near the
    // gate " gives "near the gate".
    const std::optional<QString> notes = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    // Has to come before the first co_await, because the event loop runs during the wait and could
    // deliver another click.
    form.setSaving(true);
    try {
        // The id alone tells an edit from an addition; without one a new warehouse is added.
        if (warehouseId)
            co_await repository->updateWarehouse(typed, notes, *warehouseId);
        else
            co_await repository->addWarehouse(typed, notes);
    } catch (const std::exception& e) {
        TopBarNotice::of(form.dialog).showError(QStringLiteral("تعذر الحفظ: ") + errorText(e));
        form.setSaving(false);
        co_return;
    }
    TopBarNotice::of(form.dialog)
        .showSuccess(warehouseId ? QStringLiteral("تم تعديل المخزن بنجاح") : QStringLiteral("تمت إضافة المخزن بنجاح"));
    // Accepting emits finished, which resumes showWarehouseForm to delete the dialog. The cards
    // are not touched here; they follow the repository's list.
    if (form.dialog) form.dialog->accept();
}
} // namespace

WarehousesScreen::WarehousesScreen(std::shared_ptr<WarehouseRepository> repository, PdfPrintRouter& printRouter,
                                   QWidget* parent)
    : WarehousePage(QStringLiteral("المخازن"), parent), m_repository(std::move(repository)),
      m_printRouter(printRouter) {
    setObjectName(QStringLiteral("warehouses-page"));
    auto* holder = new QWidget(this);
    m_states = new QStackedLayout(holder);
    m_loading = new QProgressBar(holder);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage. The cast is needed
    // because m_loading is held as a plain QWidget.
    static_cast<QProgressBar*>(m_loading)->setRange(0, 0);
    m_empty = WarehouseUi::messageState(
        QStringLiteral("🏬"), QStringLiteral("لا توجد مخازن بعد\nاضغط على إضافة مخزن لإنشاء أول مخزن"), holder);
    m_error = WarehouseUi::messageState(QStringLiteral("⚠️"), QString(), holder);
    // showLoadError rewrites this label on each failure, so the widget from messageState has to
    // contain a label with exactly this object name.
    m_errorText = m_error->findChild<QLabel*>(QStringLiteral("message-state-text"));
    m_errorText->setTextFormat(Qt::PlainText); // the database's message, shown as written
    // Three columns when wide, one when narrow. The row height follows the card width, cut to
    // whole pixels: a wide card of 300 px gets 300 / 2.9 = 103, a narrow one of 700 px gets 700 /
    // 3.3 = 212.
    m_grid =
        new TavlemCardGrid(WarehouseUi::cardGridRule(
                               3, 1, [](int width, bool wide) { return static_cast<int>(width / (wide ? 2.9 : 3.3)); }),
                           holder);
    // QStackedLayout makes the first widget added the current one, so the page opens on the
    // progress bar and stays there until the first delivery or error.
    m_states->addWidget(m_loading);
    m_states->addWidget(m_empty);
    m_states->addWidget(m_error);
    m_states->addWidget(m_grid);
    body()->addWidget(holder, 1);

    auto* add = new QPushButton(QStringLiteral("إضافة مخزن"), this);
    add->setObjectName(QStringLiteral("add-warehouse"));
    add->setProperty(TavlemTheme::kSolidProperty, true);
    connect(add, &QPushButton::clicked, this, [this] { showWarehouseForm(std::nullopt); });
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(add);
    body()->addLayout(row);

    // Subscribed after the states exist, since both callbacks switch between them.
    m_repository->watchWarehouses(
        this, [this](const QList<WarehouseModel>& list) { show(list); },
        [this](const QString& message) { showLoadError(message); });
    // A deletion the server refuses later (it was queued while offline, or
    // behind other rows): the card is back, and this says why. A deletion
    // still awaited here reports its own refusal.
    m_repository->watchRefusedWarehouseDeletes(this, [this](const QString& warehouseId, const QString& reason) {
        if (!m_deleting.contains(warehouseId)) TopBarNotice::of(this).showError(kDeleteFailed + reason);
    });
}

// m_shown starts without a value, so the first delivery always counts as a change, even an empty
// list.
void WarehousesScreen::show(const QList<WarehouseModel>& warehouses) {
    // An unchanged list keeps its cards (and the keyboard's place on them).
    if (m_shown != warehouses) {
        m_shown = warehouses;
        QList<QWidget*> cards;
        for (const WarehouseModel& warehouse : warehouses) cards.append(card(warehouse));
        m_grid->setCards(cards);
    }
    // Outside the comparison on purpose: after a load error the same list may come again, and then
    // only the visible state has to change back while the cards stay.
    m_states->setCurrentWidget(warehouses.isEmpty() ? m_empty : m_grid);
}

void WarehousesScreen::showLoadError(const QString& message) {
    m_errorText->setText(QStringLiteral("حدث خطأ أثناء تحميل المخازن\n") + message);
    m_states->setCurrentWidget(m_error);
}

// The handlers keep their own copy of the warehouse as it was delivered. That copy does not go
// stale on a visible card, because a changed list rebuilds all cards.
QWidget* WarehousesScreen::card(const WarehouseModel& warehouse) {
    auto* tile = new TavlemListTile(warehouse.name);
    tile->setObjectName(QStringLiteral("warehouse-card"));
    tile->setAccessibleName(warehouse.name);
    tile->titleLabel()->setTextFormat(Qt::PlainText);
    auto* icon = new QLabel(QStringLiteral("🏬"));
    icon->setFont(TavlemTheme::font(22));
    tile->setLeading(icon);
    // Missing and blank notes are treated alike: the card then gets no subtitle at all.
    const QString notes = warehouse.notes.value_or(QString()).trimmed();
    if (!notes.isEmpty()) tile->setSubtitle(notes);
    auto* menu = new QPushButton(QStringLiteral("⋮"), tile);
    menu->setObjectName(QStringLiteral("warehouse-menu"));
    menu->setAccessibleName(QStringLiteral("خيارات ") + warehouse.name);
    tile->setTrailing(menu);
    connect(tile, &TavlemListTile::tapped, this, [this, warehouse] { openWarehouse(warehouse); });
    connect(menu, &QPushButton::clicked, this, [this, warehouse] { showCardMenu(warehouse); });
    // The menu button lies inside the card, where the keyboard does not go:
    // a long press (Shift+Enter) opens the same menu.
    connect(tile, &TavlemListTile::longPressed, this, [this, warehouse] { showCardMenu(warehouse); });
    return tile;
}

void WarehousesScreen::openWarehouse(const WarehouseModel& warehouse) {
    push(this, new WarehouseDetailsScreen(m_repository, warehouse, m_printRouter));
}

// The warehouse is taken by value because the coroutine outlives the click that started it, and a
// new list may replace the card while the sheet is open.
QCoro::Task<void> WarehousesScreen::showCardMenu(WarehouseModel warehouse) {
    QPointer<WarehousesScreen> self(this);
    // Built outside the awaited expression (GCC 12 frees a lambda's captures twice otherwise).
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [warehouse](TavlemBottomSheet* sheet) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* title = new QLabel(warehouse.name, content);
        title->setFont(TavlemTheme::font(16, QFont::Bold));
        title->setTextFormat(Qt::PlainText);
        column->addWidget(title);
        auto* edit = new QPushButton(QStringLiteral("تعديل"), content);
        auto* remove = new QPushButton(QStringLiteral("حذف"), content);
        remove->setStyleSheet(QStringLiteral("color: #c62828;"));
        QObject::connect(edit, &QPushButton::clicked, sheet, [sheet] { sheet->finish(kEdit); });
        QObject::connect(remove, &QPushButton::clicked, sheet, [sheet] { sheet->finish(kDelete); });
        column->addWidget(edit);
        column->addWidget(remove);
        return content;
    };
    const QVariant choice = co_await showTavlemModalBottomSheet(this, builder);
    if (!self) co_return;
    // The answer is the value passed to finish. Anything else, such as a sheet closed without a
    // choice, matches neither constant and changes nothing.
    if (choice.toString() == kEdit)
        co_await showWarehouseForm(warehouse);
    else if (choice.toString() == kDelete)
        co_await confirmDeleteWarehouse(warehouse);
}

// One form serves both cases: with a warehouse its name and notes are filled in and its id is
// passed on, without one the fields start empty.
QCoro::Task<void> WarehousesScreen::showWarehouseForm(std::optional<WarehouseModel> warehouse) {
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("warehouse-form"));
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setModal(true);
    const QString heading = warehouse ? QStringLiteral("تعديل المخزن") : QStringLiteral("إضافة مخزن");
    dialog->setWindowTitle(heading);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(heading, dialog);
    title->setFont(TavlemTheme::font(18, QFont::Bold));
    auto* name = new QLineEdit(warehouse ? warehouse->name : QString(), dialog);
    name->setObjectName(QStringLiteral("warehouse-name"));
    name->setPlaceholderText(QStringLiteral("اسم المخزن"));
    name->setAccessibleName(QStringLiteral("اسم المخزن"));
    auto* nameError = new QLabel(QStringLiteral("ادخل اسم المخزن"), dialog);
    nameError->setObjectName(QStringLiteral("warehouse-name-error"));
    nameError->setStyleSheet(QStringLiteral("color: #c62828;"));
    nameError->hide();
    auto* notes = new QPlainTextEdit(warehouse ? warehouse->notes.value_or(QString()) : QString(), dialog);
    notes->setObjectName(QStringLiteral("warehouse-notes"));
    notes->setPlaceholderText(QStringLiteral("ملاحظات اختيارية"));
    notes->setAccessibleName(QStringLiteral("ملاحظات اختيارية"));
    notes->setTabChangesFocus(true);
    setRightToLeftText(notes);
    // Room for three lines of text plus 16 px: with a line spacing of 20 px the field is 3 * 20 +
    // 16 = 76 px high.
    notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 3 + 16);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), dialog);
    auto* save = new QPushButton(QStringLiteral("حفظ"), dialog);
    save->setObjectName(QStringLiteral("warehouse-save"));
    save->setProperty(TavlemTheme::kSolidProperty, true);
    for (auto* b : {cancel, save}) {
        // Buttons in a QDialog are auto-default, so Enter in the name field would press one of
        // them. Switched off, the form is answered only by using a button itself.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addWidget(title);
    column->addWidget(name);
    column->addWidget(nameError);
    column->addWidget(notes);
    column->addLayout(buttons);
    dialog->setMinimumWidth(420);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);

    const WarehouseForm form{dialog, name, nameError, notes, save, cancel};
    const std::optional<QString> warehouseId = warehouse ? std::optional<QString>(warehouse->id) : std::nullopt;
    // The handler captures the repository's shared pointer and not the page, so a save holds what
    // it needs by itself.
    connect(save, &QPushButton::clicked, dialog,
            [form, repository = m_repository, warehouseId] { submitWarehouseForm(form, repository, warehouseId); });
    DimmedBackdrop::under(dialog);
    dialog->open();
    name->setFocus();
    // open() returns at once; the coroutine waits here until the dialog is accepted or rejected.
    co_await qCoro(dialog, &QDialog::finished);
    // Deleted through the event loop, as the coroutine may resume while the dialog is still
    // emitting finished.
    dialog->deleteLater();
}

QCoro::Task<void> WarehousesScreen::confirmDeleteWarehouse(WarehouseModel warehouse) {
    QPointer<WarehousesScreen> self(this);
    const bool yes = co_await WarehouseUi::ask(
        this, QStringLiteral("حذف المخزن"),
        QStringLiteral("هل تريد حذف مخزن \"%1\"؟\nيمكن حذف المخزن فقط إذا كان فارغًا.").arg(warehouse.name),
        QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
    if (!yes || !self) co_return;
    // Inserted before the wait, so a refusal that the watch delivers meanwhile is left to the
    // catch below and is not shown twice.
    m_deleting.insert(warehouse.id);
    try {
        co_await m_repository->deleteEmptyWarehouse(warehouse.id);
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_deleting.remove(warehouse.id);
        TopBarNotice::of(self).showError(kDeleteFailed + errorText(e));
        co_return;
    }
    // Once the id is removed, a refusal that arrives after this success is reported by the watch
    // in the constructor.
    if (self) m_deleting.remove(warehouse.id);
    if (self) TopBarNotice::of(self).showSuccess(QStringLiteral("تم حذف المخزن بنجاح"));
}
