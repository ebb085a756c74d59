/*
 * Builds a page with a toggle between naming a new category and buying goods, and saves the new
 * category. A press on the toggle stores the choice in m_action; the frame's changed signal then
 * runs refresh, which shows the matching part. The constructor does not call refresh, so the owner
 * has to call the frame's update once the page is built.
 */
#include "features/inventory/add_sheets/goods_add_sheet.h"

#include "errors/tavlem_error.h"
#include "features/inventory/add_sheets/add_sheet_frame.h"
#include "features/inventory/add_sheets/purchase_sheet.h"
#include "repositories/category_repository.h"
#include "services/guided_task_events.h"
#include "ui/window/window_services.h"

#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

using namespace AddSheetParts;

GoodsAddSheet::GoodsAddSheet(const InventoryDependencies& dependencies, AddSheetFrame* frame)
    : m_dependencies(dependencies), m_frame(frame) {
    auto* column = new QVBoxLayout(this);
    column->addWidget(sectionTitle(QStringLiteral("بضاعة"), this));
    auto* toggle = m_frame->actionToggle(
        QStringLiteral("قسم جديد"), QStringLiteral("شراء بضاعة"), [this](int chosen) { m_action = chosen; },
        &m_segments);
    markToggle(toggle, m_segments, QStringLiteral("category"));
    column->addWidget(toggle);

    m_newCategory = new QWidget(this);
    auto* categoryColumn = new QVBoxLayout(m_newCategory);
    categoryColumn->setContentsMargins(0, 0, 0, 0);
    m_category = field(QStringLiteral("اسم القسم"), QStringLiteral("add.category.name"), m_newCategory);
    categoryColumn->addWidget(m_category);
    categoryColumn->addWidget(m_frame->actionButton(QStringLiteral("حفظ"), QStringLiteral("add.category.save"),
                                                    [this] { return addCategory(); }));
    column->addWidget(m_newCategory);

    m_purchase = new PurchaseSheet(m_dependencies, m_frame);
    column->addWidget(m_purchase);
    column->addStretch();
    connect(m_frame, &AddSheetFrame::changed, this, &GoodsAddSheet::refresh);
}

void GoodsAddSheet::refresh() {
    // setChecked does not emit clicked, so this cannot run the toggle's handler and loop back
    // through update.
    if (m_segments.size() == 2) m_segments[m_action]->setChecked(true);
    m_newCategory->setVisible(m_action == NewCategory);
    m_purchase->setVisible(m_action == Purchase);
}

void GoodsAddSheet::writeDraft(QVariantMap& draft) const { draft.insert(QStringLiteral("goodsAction"), m_action); }

void GoodsAddSheet::applyDraft(const QVariantMap& draft) {
    // A missing key gives 0 and a stored 7 gives 1, so the index used in refresh stays within the
    // two segments. A value of another type throws out to restoreDraft.
    m_action = std::clamp(integerIn(draft, QStringLiteral("goodsAction")).value_or(0), 0, 1);
}

QCoro::Task<void> GoodsAddSheet::addCategory() {
    const QString name = m_category->text().trimmed();
    if (name.isEmpty()) co_return;
    QPointer<GoodsAddSheet> self(this);
    // Looked up before the wait because the page may be destroyed during it.
    const QPointer<GuidedTaskEvents> events = WindowServices::eventsOf(this);
    m_frame->beginBusy();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Named: GCC destroys a temporary of an awaited call twice when the call throws.
    const CategoryModel category{id, name};
    try {
        co_await m_dependencies.categories->upsertCategory(category, id, m_frame->scopeId());
        // Sent before the check of self, since the category has been stored even if the sheet
        // closed meanwhile.
        if (events) events->emitEvent(GuidedTaskEventType::categoryCreated, {{QStringLiteral("name"), name}});
        if (!self) co_return;
        // Cleared before the draft is rewritten; otherwise the stored draft would bring back the
        // name of a category already added.
        m_category->clear();
        m_frame->updateDraftAfterCommit();
        m_frame->endBusyWith(QStringLiteral("تم إضافة القسم ✅"));
    } catch (const std::exception& error) {
        if (!self) co_return;
        // The typed name stays in the field, so the user can press save again.
        m_frame->endBusyWith(QStringLiteral("خطأ: ") + errorText(error));
    }
}
