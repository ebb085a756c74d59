/*
 * Runs two sheets over a job's spare parts: one searches the inventory and adds a part, the other
 * lists the used parts and returns them to stock. Both change data only through the shared
 * MaintenanceRepository and report the outcome as a top bar notice. Their work is in coroutines
 * that can outlive the widget, so each one holds a QPointer to it and checks that after a wait
 * before touching members. In the add sheet, search() fills m_results, choose() sets m_selected
 * and confirm() sends it. In the other, row indexes must stay in step with m_parts.
 */
#include "features/maintenance/maintenance_parts_sheets.h"

#include "errors/tavlem_error.h"
#include "features/maintenance/maintenance_help_body.h"
#include "features/maintenance/maintenance_job_sheets.h"
#include "repositories/maintenance_repository.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_host.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/manual_entry_owner.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_list_tile.h"
#include "ui/widgets/tavlem_raised_button.h"
#include "ui/widgets/top_bar_notice.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(ProductModel)

ProductModel MaintenanceAddPartSheet::examplePart() {
    // Sample data held in memory only. The documentId matters even here, because showResults()
    // compares it to mark the chosen row.
    ProductModel part;
    part.documentId = QStringLiteral("help-part");
    part.name = QStringLiteral("شاشة تجريبية");
    part.categoryName = QStringLiteral("قطع غيار");
    part.priceBuy = 200;
    part.priceSell = 300;
    part.count = 5;
    return part;
}

MaintenanceAddPartSheet::MaintenanceAddPartSheet(TavlemBottomSheet* sheet, QString jobId,
                                                 std::shared_ptr<MaintenanceRepository> repository,
                                                 bool educationalPreview)
    : m_sheet(sheet), m_jobId(std::move(jobId)), m_repository(std::move(repository)),
      m_educational(educationalPreview) {
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("maintenance-add-part"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("part-search"));
    m_query->setPlaceholderText(QStringLiteral("ابحث عن قطعة غيار..."));
    ManualEntryOwner::attach(m_query);
    PageHelpTarget::attach(m_query, QStringLiteral("part.search"));
    layout->addWidget(m_query);
    // Rows the arrows reach from the search field while it is being typed in.
    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("part-results"));
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFixedHeight(260);
    auto* rows = new QWidget(m_list);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    m_list->setWidget(rows);
    KeyboardSearchResults::attach(rows, {m_query});
    PageHelpTarget::attach(m_list, QStringLiteral("part.results"));
    m_list->hide();
    layout->addWidget(m_list);
    m_noResults = new QLabel(QStringLiteral("لا توجد نتائج"), this);
    m_noResults->setAlignment(Qt::AlignCenter);
    m_noResults->hide();
    layout->addWidget(m_noResults);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("part-search-progress"));
    // An equal minimum and maximum makes Qt draw a busy bar without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->hide();
    layout->addWidget(m_progress);
    // textEdited fires for typing only, not for setText(). With textChanged, choose() writing the
    // part's name into the field would start a search, and that would clear the selection just
    // made.
    connect(m_query, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto task = search(text);
        Q_UNUSED(task);
    });
    auto* confirmButton = new TavlemRaisedButton(QStringLiteral("تأكيد إضافة القطعة"), this);
    confirmButton->setObjectName(QStringLiteral("part.confirm"));
    confirmButton->setPrimary(true);
    confirmButton->setMinimumHeight(52);
    PageHelpTarget::attach(confirmButton, QStringLiteral("part.confirm"));
    m_confirm = confirmButton;
    // The button goes into the sheet's pinned action area and not into this widget's own layout.
    sheet->pinActions(QBoxLayout::TopToBottom, QMargins(16, 4, 16, 16))->addWidget(confirmButton);
    connect(confirmButton, &QAbstractButton::clicked, this, [this] {
        auto task = confirm();
        Q_UNUSED(task);
    });
    // The preview starts with its sample already found and chosen, without asking the repository.
    if (m_educational) {
        m_selected = examplePart();
        m_results = {*m_selected};
        m_query->setText(m_selected->name);
        showResults();
    }
}

bool MaintenanceAddPartSheet::blocked() const { return inventoryHelpBlocked(this, m_educational); }

// Each call takes a new serial, and only the holder of the latest may change the list. Typing "ab"
// and then "abc" gives serials 1 and 2; if the answer to 1 comes last, 1 no longer equals
// m_searchSerial and it is dropped.
QCoro::Task<void> MaintenanceAddPartSheet::search(QString text) {
    if (blocked()) co_return;
    const QPointer<MaintenanceAddPartSheet> self(this);
    // Any edit withdraws the earlier choice, so confirm() cannot add a part that the field no
    // longer names.
    m_selected.reset();
    const quint64 serial = ++m_searchSerial;
    // The serial has already moved on at this point, so an answer still on its way cannot refill
    // the list that is cleared here.
    if (text.trimmed().isEmpty()) {
        m_searching = false;
        m_results.clear();
        showResults();
        co_return;
    }
    m_searching = true;
    showState();
    // Stays empty when the search throws, which keeps a failure apart from a successful search
    // that found nothing.
    std::optional<QList<ProductModel>> found;
    try {
        found = co_await m_repository->searchInventoryParts(text);
    } catch (const std::exception& e) {
        // A failure of an outdated search is not reported, since the user has already moved on to
        // another text.
        if (self && serial == m_searchSerial)
            TopBarNotice::of(self).showError(QStringLiteral("خطأ في البحث: ") + errorText(e));
    }
    // A newer search was started while this one waited: its answer wins.
    if (!self || serial != m_searchSerial) co_return;
    m_searching = false;
    // A failed search keeps the results before it.
    if (found) m_results = std::move(*found);
    showResults();
}

// Rebuilds the tiles from m_results. Each tile remembers only its row number, so this has to
// follow every replacement of m_results; otherwise a tap would choose whatever part now sits at
// that row.
void MaintenanceAddPartSheet::showResults() {
    qDeleteAll(m_tiles);
    m_tiles.clear();
    for (int row = 0; row < m_results.size(); ++row) {
        const ProductModel& product = m_results.at(row);
        auto* tile = new TavlemListTile(product.name, m_list->widget());
        tile->setObjectName(QStringLiteral("part-result"));
        // The count is rounded to a whole number for display, with halves going away from zero:
        // 2.5 shows as 3. The buying price is formatted under the "data.cost.view" permission.
        tile->setSubtitle(QStringLiteral("المتاح: ") + QString::number(qint64(std::llround(product.count))) +
                          QStringLiteral("  |  جملة: ") +
                          PermissionAccess::money(product.priceBuy, QStringLiteral("data.cost.view"), 0));
        const bool chosen = m_selected && m_selected->documentId == product.documentId;
        tile->setSelected(chosen);
        if (chosen) tile->setTrailing(new QLabel(QStringLiteral("✓"), tile));
        connect(tile, &TavlemListTile::tapped, this, [this, row] { choose(row); });
        // Inserting at the row number keeps the tiles in result order and ahead of the stretch
        // added in the constructor, which holds them at the top.
        m_rows->insertWidget(row, tile);
        m_tiles << tile;
    }
    showState();
}

// At most one of the three is visible: the bar while searching, the list when there are results,
// or the "no results" label. With a blank field and no results, all three stay hidden.
void MaintenanceAddPartSheet::showState() {
    m_progress->setVisible(m_searching);
    m_list->setVisible(!m_searching && !m_results.isEmpty());
    m_noResults->setVisible(!m_searching && m_results.isEmpty() && !m_query->text().trimmed().isEmpty());
}

// Updates the existing tiles in place instead of calling showResults(), which would delete the
// very tile whose tapped signal is still being handled.
void MaintenanceAddPartSheet::choose(int row) {
    if (blocked() || row < 0 || row >= m_results.size()) return;
    m_selected = m_results.at(row);
    m_query->setText(m_selected->name);
    for (int i = 0; i < m_tiles.size(); ++i) {
        m_tiles.at(i)->setSelected(i == row);
        m_tiles.at(i)->setTrailing(i == row ? new QLabel(QStringLiteral("✓"), m_tiles.at(i)) : nullptr);
    }
    // The next step after choosing is confirming, so the keyboard selection moves to that button.
    KeyboardNavigationHost::preselect(m_confirm);
}

// Adds the chosen part to the job. A returned result closes the sheet even when isFailed is set,
// because the part is then already stored locally and only the sync failed. An exception leaves
// the sheet open with the choice intact.
QCoro::Task<void> MaintenanceAddPartSheet::confirm() {
    if (blocked()) co_return;
    if (!m_selected) {
        TopBarNotice::of(this).showInfo(QStringLiteral("اختر قطعة من القائمة أولاً"));
        co_return;
    }
    const QPointer<MaintenanceAddPartSheet> self(this);
    // Copied because typing during the wait runs search(), which resets m_selected, and the
    // notices below still need the name.
    const ProductModel product = *m_selected;
    try {
        const MaintenancePartResult result = co_await m_repository->addPartFromInventory(m_jobId, product);
        if (!self) co_return;
        m_sheet->finish(true);
        if (result.isFailed)
            TopBarNotice::of(self).showError(QStringLiteral("تمت الإضافة محليًا لكن فشلت المزامنة: ") +
                                             result.lastError.value_or(QStringLiteral("راجع الصلاحيات والاتصال")));
        else if (result.isSynced)
            TopBarNotice::of(self).showSuccess(QStringLiteral("تمت إضافة ") + product.name +
                                               QStringLiteral(" ومزامنتها بنجاح"));
        else
            TopBarNotice::of(self).showSuccess(QStringLiteral("تمت إضافة ") + product.name +
                                               QStringLiteral(" محليًا وستتم المزامنة عند عودة الاتصال"));
    } catch (const std::exception& e) {
        if (self) TopBarNotice::of(self).showError(QStringLiteral("خطأ: ") + errorText(e));
    }
}

QCoro::Task<void> addPartFromInventorySheet(QWidget* context, QString jobId,
                                            std::shared_ptr<MaintenanceRepository> repository,
                                            MaintenanceHelpOptions help) {
    // Built before the co_await: g++ 12 destroys temporaries of a co_await expression twice.
    const bool preview = help.educationalPreview;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [jobId, repository,
                                                                 preview](TavlemBottomSheet* sheet) -> QWidget* {
        // The builder captures by value, so it does not depend on this function's parameters.
        return new MaintenanceAddPartSheet(sheet, jobId, repository, preview);
    };
    const QString section = QStringLiteral("addPart");
    co_await showMaintenanceHelpSheet(context, builder, section, help);
}

MaintenanceUsedPartsSheet::MaintenanceUsedPartsSheet(TavlemBottomSheet* sheet, QString jobId, QStringList parts,
                                                     std::shared_ptr<MaintenanceRepository> repository,
                                                     bool educationalPreview)
    : m_sheet(sheet), m_jobId(std::move(jobId)), m_parts(std::move(parts)), m_repository(std::move(repository)),
      m_educational(educationalPreview) {
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("maintenance-used-parts"));
    auto* layout = new QVBoxLayout(this);
    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("إدارة قطع الغيار (اضغط لحذف/إرجاع)"), column);
    title->setFont(TavlemTheme::font(17, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: #E65100;"));
    columnLayout->addWidget(title);
    auto* list = new QWidget(column);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(list);
    PageHelpTarget::attach(column, QStringLiteral("parts.list"));
    layout->addWidget(column);
    showParts();
}

// Rebuilds every row, since each one carries its index. After removing B from A, B, C, part C
// moves from index 2 to 1, and its old row would still ask for 2.
void MaintenanceUsedPartsSheet::showParts() {
    qDeleteAll(m_partRows);
    m_partRows.clear();
    for (int index = 0; index < m_parts.size(); ++index) {
        auto* row = new TavlemRaisedButton(m_parts.at(index), m_rows->parentWidget());
        row->setObjectName(QStringLiteral("used-part-%1").arg(index));
        m_rows->addWidget(row);
        m_partRows << row;
        connect(row, &QAbstractButton::clicked, this, [this, index] {
            auto task = removeAt(index);
            Q_UNUSED(task);
        });
    }
}

// Asks first, then returns one copy to stock. The index goes to the repository along with the
// name, because the same part can be listed more than once and the name alone would not tell which
// copy is meant.
QCoro::Task<void> MaintenanceUsedPartsSheet::removeAt(int index) {
    if (inventoryHelpBlocked(this, m_educational) || m_returning || index < 0 || index >= m_parts.size()) co_return;
    const QPointer<MaintenanceUsedPartsSheet> self(this);
    const QString name = m_parts.at(index);
    const QString question = QStringLiteral("هل تريد حذف هذه النسخة من ") + name + QStringLiteral(" وإعادتها للمخزن؟");
    // Set before the question opens, so a tap on another row is ignored until this return ends.
    // Every path that leaves the sheet open must clear it again, or no further part could be
    // returned.
    m_returning = true;
    const bool confirmed =
        co_await confirmDanger(this, question, QStringLiteral("نعم، حذف"), QStringLiteral("تأكيد المرتجع"));
    if (!self) co_return;
    if (!confirmed) {
        m_returning = false;
        co_return;
    }
    try {
        co_await m_repository->returnUsedPartToInventory(m_jobId, index, name);
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_returning = false;
        TopBarNotice::of(self).showError(QStringLiteral("خطأ: ") + errorText(e));
        co_return;
    }
    if (!self) co_return;
    m_returning = false;
    // The local list shrinks only after the repository call has succeeded; a failed return leaves
    // its row in place.
    m_parts.removeAt(index);
    showParts();
    TopBarNotice::of(self).showSuccess(QStringLiteral("تم إرجاع ") + name + QStringLiteral(" للمخزن ✅"));
    if (m_parts.isEmpty())
        m_sheet->finish();
    else
        KeyboardNavigationHost::preselect(m_partRows.at(std::min<int>(index, int(m_partRows.size()) - 1)));
}

QCoro::Task<void> manageUsedPartsSheet(QWidget* context, QString jobId,
                                       std::shared_ptr<MaintenanceRepository> repository, MaintenanceHelpOptions help) {
    // The page behind `context` may be gone by the time the snapshot arrives; then neither the
    // error notice nor the sheet is shown.
    const QPointer<QWidget> alive(context);
    QStringList parts;
    try {
        const QList<MaintenanceModel> jobs = co_await repository->getMaintenanceSnapshot();
        // An id that matches no job leaves `parts` empty, and showUsedPartsSheet() then answers
        // with its "no parts" notice.
        for (const MaintenanceModel& job : jobs)
            if (job.documentId == jobId) parts = job.usedParts;
    } catch (const std::exception& e) {
        if (alive) TopBarNotice::of(alive).showError(QStringLiteral("خطأ: ") + errorText(e));
        co_return;
    }
    if (alive) co_await showUsedPartsSheet(context, jobId, parts, repository, help);
}

QCoro::Task<void> showUsedPartsSheet(QWidget* context, QString jobId, QStringList parts,
                                     std::shared_ptr<MaintenanceRepository> repository, MaintenanceHelpOptions help) {
    // With nothing to return, a notice takes the place of an empty sheet.
    if (parts.isEmpty()) {
        if (context) TopBarNotice::of(context).showInfo(QStringLiteral("لا توجد قطع غيار لهذا الجهاز"));
        co_return;
    }
    const bool preview = help.educationalPreview;
    const std::function<QWidget*(TavlemBottomSheet*)> builder = [jobId, parts, repository,
                                                                 preview](TavlemBottomSheet* sheet) -> QWidget* {
        return new MaintenanceUsedPartsSheet(sheet, jobId, parts, repository, preview);
    };
    const QString section = QStringLiteral("parts");
    co_await showMaintenanceHelpSheet(context, builder, section, help);
}
