// Treasury accounts: the list with its add action, and per account the
// actions sheet (rename, delete, transfer with the drawer, links).
#include "features/statistics/liquidity/liquidity_pieces.h"
#include "features/statistics/liquidity/liquidity_sheets.h"

#include "errors/tavlem_error.h"
#include "repositories/liquidity_repository.h"
#include "services/permission_access.h"
#include "ui/theme/figure_text.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One account's actions; its figures are those of the list it was opened from.
class TreasuryAccountActionsSheet : public QWidget {
public:
    // The sheet works on its own copy of the account, so id, title and balance stay as they were
    // on opening, even after saveName() leaves it open. The callback may be empty and the version
    // may go away; changed() checks both. The sheet pointer is the enclosing bottom sheet, which a
    // successful delete or transfer finishes.
    TreasuryAccountActionsSheet(TreasuryEntry account, LiquidityDataVersion* version, LiquidityChanged changed,
                                TavlemBottomSheet* sheet)
        : m_account(std::move(account)), m_version(version), m_changed(std::move(changed)), m_sheet(sheet) {
        setObjectName(QStringLiteral("liquidity-account-sheet"));
        setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(this);
        auto* header = new QHBoxLayout;
        // Created without text, because the title follows the name field; showTitle() fills it.
        m_title = liquidityHeading({}, this, 18);
        header->addWidget(m_title, 1);
        auto* remove = new QPushButton(QStringLiteral("حذف"), this);
        remove->setObjectName(QStringLiteral("liquidity-account-delete"));
        remove->setFlat(true);
        remove->setStyleSheet(QStringLiteral("color:#C62828;"));
        connect(remove, &QPushButton::clicked, this, [this] { deleteAccount(); });
        header->addWidget(remove);
        column->addLayout(header);

        m_name = liquidityField(QStringLiteral("اسم الخزنة"), this, false);
        m_name->setObjectName(QStringLiteral("liquidity-account-name"));
        // Set before textChanged is connected, so this first text reaches the heading only through
        // the explicit showTitle() call below.
        m_name->setText(m_account.title);
        connect(m_name, &QLineEdit::textChanged, this, [this] { showTitle(); });
        column->addWidget(m_name);
        showTitle();

        auto* chips = new QHBoxLayout;
        // Kept as a member because executeTransfer() reads this chip alone: checked is a deposit,
        // unchecked a withdrawal to the drawer.
        m_into = chip(QStringLiteral("إيداع للخزنة"), QStringLiteral("liquidity-into-account"));
        QPushButton* toDrawer = chip(QStringLiteral("سحب للدرج"), QStringLiteral("liquidity-to-drawer"));
        // QButtonGroup is exclusive by default: checking one chip unchecks the other, and clicking
        // the checked one leaves it checked. With the preset below, one direction is always
        // chosen.
        auto* group = new QButtonGroup(this);
        group->addButton(m_into);
        group->addButton(toDrawer);
        m_into->setChecked(true);
        chips->addWidget(m_into, 1);
        chips->addWidget(toDrawer, 1);
        column->addLayout(chips);

        m_amount = liquidityField(QStringLiteral("المبلغ"), this);
        m_amount->setObjectName(QStringLiteral("liquidity-account-amount"));
        column->addWidget(m_amount);
        auto* link = new QPushButton(QStringLiteral("ربط الخزنة"), this);
        link->setObjectName(QStringLiteral("liquidity-account-link"));
        connect(link, &QPushButton::clicked, this, [this] { openLinks(); });
        column->addWidget(link);
        auto* actions = new QHBoxLayout;
        auto* rename = new QPushButton(QStringLiteral("حفظ الاسم"), this);
        rename->setObjectName(QStringLiteral("liquidity-account-rename"));
        auto* execute = new QPushButton(QStringLiteral("تنفيذ"), this);
        execute->setObjectName(QStringLiteral("liquidity-account-execute"));
        // saveName() sends the name alone and keeps the sheet open, while executeTransfer() sends
        // the field's name along with the amount and closes the sheet on success.
        connect(rename, &QPushButton::clicked, this, [this] { saveName(); });
        connect(execute, &QPushButton::clicked, this, [this] { executeTransfer(); });
        actions->addWidget(rename, 1);
        actions->addWidget(execute, 1);
        column->addLayout(actions);
    }

private:
    QPushButton* chip(const QString& text, const QString& name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setMinimumHeight(44);
        button->setStyleSheet(QStringLiteral("QPushButton:checked{background:#263238;color:white;}"));
        return button;
    }

    // Reads the field, not m_account.title, so the heading shows text that is not saved yet. The
    // title in m_account stays as it was for the comparison in executeTransfer().
    void showTitle() { m_title->setText(QStringLiteral("تعديل خزنة: ") + m_name->text()); }

    // Announces a stored change twice over: to whoever watches the version, then to the caller's
    // callback. It is called after the repository call has returned, so a throw skips it.
    void changed() {
        if (m_version) m_version->bump();
        if (m_changed) m_changed();
    }

    // Stores the trimmed name. An empty name, or an account without an id, ends here without a
    // request or a notice.
    QCoro::Task<void> saveName() {
        if (!PermissionAccess::check(QStringLiteral("treasury.manage"))) co_return;
        const QString name = m_name->text().trimmed();
        if (name.isEmpty() || m_account.id.isEmpty()) co_return;
        QPointer<TreasuryAccountActionsSheet> self(this);
        try {
            co_await m_repository.renameAccount(m_account.id, name);
            changed();
            if (self) TopBarNotice::of(self).showSuccess(QStringLiteral("تم تحديث الاسم ✅"));
        } catch (const std::exception& e) {
            showLiquidityError(self, e);
        }
    }

    // Two dialogs stand before the deletion: a refusal while the account holds a balance,
    // otherwise a question. Only the question's delete button leads on to the repository.
    QCoro::Task<void> deleteAccount() {
        if (!PermissionAccess::check(QStringLiteral("treasury.manage"))) co_return;
        // Zero is the only balance that passes: 250 and -250 both end in the refusal. The figure
        // is the one the sheet was opened with, not a fresh read.
        if (m_account.amount != 0) {
            QMessageBox box(
                QMessageBox::Warning, QStringLiteral("لا يمكن الحذف"),
                QStringLiteral("لا يمكن حذف الخزنة طالما يوجد بها رصيد.\nيرجى تصفير الرصيد أولاً ثم المحاولة مرة أخرى."),
                QMessageBox::NoButton, this);
            box.setLayoutDirection(Qt::RightToLeft);
            box.addButton(QStringLiteral("حسناً"), QMessageBox::AcceptRole);
            box.exec();
            co_return;
        }
        // The question quotes the name field, which may hold an unsaved edit; the deletion itself
        // goes by id.
        QMessageBox confirm(QMessageBox::Question, QStringLiteral("تأكيد الحذف"),
                            QStringLiteral("هل تريد حذف الخزنة \"%1\" نهائيًا؟").arg(m_name->text().trimmed()),
                            QMessageBox::NoButton, this);
        confirm.setLayoutDirection(Qt::RightToLeft);
        confirm.addButton(QStringLiteral("إلغاء"), QMessageBox::RejectRole);
        // Kept for the comparison with clickedButton(): any other way out of the dialog, Escape
        // included, counts as a refusal.
        QPushButton* yes = confirm.addButton(QStringLiteral("حذف"), QMessageBox::DestructiveRole);
        yes->setStyleSheet(QStringLiteral("color:#C62828;"));
        confirm.exec();
        if (confirm.clickedButton() != yes || m_account.id.isEmpty()) co_return;
        QPointer<TreasuryAccountActionsSheet> self(this);
        try {
            co_await m_repository.deleteAccount(m_account.id);
            changed();
            if (!self) co_return;
            m_sheet->finish();
            TopBarNotice::of(self).showSuccess(QStringLiteral("تم حذف الخزنة ✅"));
        } catch (const std::exception& e) {
            showLiquidityError(self, e);
        }
    }

    // Moves an amount between the account and the drawer, in the direction of the checked chip.
    // The checks all come before the await, so a rejected input never reaches the repository.
    QCoro::Task<void> executeTransfer() {
        if (!PermissionAccess::check(QStringLiteral("cash.transfer"))) co_return;
        const QString name = m_name->text().trimmed();
        // The request carries the name field, so an edited name travels with the transfer and
        // needs the account permission as well. With the title "A" and "B" in the field both
        // permissions are required; with "A" in both, cash.transfer is enough.
        if (name != m_account.title && !PermissionAccess::check(QStringLiteral("treasury.manage"))) co_return;
        const double amount = liquidityNumber(m_amount->text());
        // The negated comparison turns NaN away together with zero and negative amounts; a test
        // for amount <= 0 would let NaN through.
        if (!(amount > 0)) co_return;
        const bool into = m_into->isChecked();
        // Only a withdrawal is limited by the balance. With 500 in the account, 500 may go to the
        // drawer and 600 is refused, while a deposit of 600 passes.
        if (!into && amount > m_account.amount) {
            TopBarNotice::of(this).showError(QStringLiteral("الرصيد داخل الخزنة غير كافٍ"));
            co_return;
        }
        TreasuryTransferRequest request;
        request.accountId = m_account.id;
        request.accountName = name;
        request.amount = amount;
        request.intoAccount = into;
        QPointer<TreasuryAccountActionsSheet> self(this);
        try {
            co_await m_repository.transfer(request);
            changed();
            if (!self) co_return;
            m_sheet->finish();
            TopBarNotice::of(self).showSuccess(into ? QStringLiteral("تم الإيداع للخزنة ✅")
                                                    : QStringLiteral("تم السحب للدرج ✅"));
        } catch (const std::exception& e) {
            showLiquidityError(self, e);
        }
    }

    // Opens the links sheet over this one and waits until it closes. Links are stored by account
    // id, so without one nothing opens. The name handed over is the field's text, saved or not.
    QCoro::Task<void> openLinks() {
        if (m_account.id.isEmpty()) co_return;
        QPointer<TreasuryAccountActionsSheet> self(this);
        // The links sheet may call this after the actions sheet is gone, hence the QPointer
        // instead of a bare this. It runs m_changed only: the links sheet receives m_version and
        // bumps it itself, so going through changed() would bump twice.
        const LiquidityChanged after = [self] {
            if (self && self->m_changed) self->m_changed();
        };
        try {
            co_await showTreasuryLinksSheet(this, m_account.id, m_name->text().trimmed(), m_version, after);
        } catch (const std::exception& e) {
            showLiquidityError(self, e);
        }
    }

    TreasuryEntry m_account;
    // Not owned; it turns null by itself when the version object is destroyed.
    QPointer<LiquidityDataVersion> m_version;
    LiquidityChanged m_changed;
    TavlemBottomSheet* m_sheet;
    LiquidityRepository m_repository;
    QLabel* m_title = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_amount = nullptr;
    QPushButton* m_into = nullptr;
};

// Lists the accounts, one button per row, and rebuilds the rows whole from the repository in
// reload(). edit() refreshes the list each time its sheet closes, add() only after an account was
// stored.
class TreasuryAccountsSheet : public LiquidityRowsScaffold {
public:
    TreasuryAccountsSheet(QString shopId, LiquidityDataVersion* version, LiquidityChanged changed,
                          TavlemBottomSheet* sheet)
        : LiquidityRowsScaffold(QStringLiteral("الخزائن و المدخرات"), QStringLiteral("لا توجد خزائن بعد"), true, sheet),
          m_shopId(std::move(shopId)), m_version(version), m_changed(std::move(changed)) {
        setObjectName(QStringLiteral("liquidity-accounts-sheet"));
        connect(this, &LiquidityRowsScaffold::addRequested, this, [this] { add(); });
        reload();
    }

private:
    // Collects the rows first and hands them over in one call, so a failed read never shows half a
    // list; the error text is shown instead.
    void reload() {
        try {
            QList<QWidget*> rows;
            for (const TreasuryEntry& account : m_repository.accounts(m_shopId)) {
                // An account without a title gets a general word, so its row can still be read and
                // clicked.
                QPushButton* row = liquidityRowButton(
                    (account.title.isEmpty() ? QStringLiteral("خزنة") : account.title) + QStringLiteral("  ⇄"),
                    {QStringLiteral("الرصيد: ") + signedFigure(liquidityAmount(account.amount)) +
                     QStringLiteral(" ج.م")},
                    this);
                // The account is captured by value: the loop's reference is long gone when the
                // click comes, and edit() needs the whole entry.
                connect(row, &QPushButton::clicked, this, [this, account] { edit(account); });
                rows.append(row);
            }
            setRows(rows);
        } catch (const std::exception& e) {
            showError(errorText(e));
        }
    }

    // Refreshes its own rows before telling the caller. It does not bump the version; add() and
    // the actions sheet do that where the change is made.
    void changed() {
        reload();
        if (m_changed) m_changed();
    }

    // Takes the entry by value because the coroutine frame must keep it across the await.
    QCoro::Task<void> edit(TreasuryEntry account) {
        QPointer<TreasuryAccountsSheet> self(this);
        // The actions sheet gets the outer callback and not this sheet's changed(), so these rows
        // stay as they are until it closes.
        const LiquidityChanged changedOutside = m_changed;
        const QPointer<LiquidityDataVersion> version = m_version;
        TavlemSheetOptions options;
        options.showDragHandle = true;
        std::function<QWidget*(TavlemBottomSheet*)> build = [account, version,
                                                             changedOutside](TavlemBottomSheet* sheet) -> QWidget* {
            return new TreasuryAccountActionsSheet(account, version, changedOutside, sheet);
        };
        co_await showTavlemModalBottomSheet(this, std::move(build), options);
        // Runs however the actions sheet was closed, so a rename followed by a plain dismissal
        // also reaches the list. After a real change the outer callback is therefore called a
        // second time.
        if (self) self->changed();
    }

    QCoro::Task<void> add() {
        if (!PermissionAccess::check(QStringLiteral("treasury.manage"))) co_return;
        // Shared by the button's handler and this coroutine: the text field belongs to the sheet
        // and may be gone when the name is read, while the string lives on.
        auto name = std::make_shared<QString>();
        std::function<QWidget*(TavlemBottomSheet*)> build = [name](TavlemBottomSheet* sheet) -> QWidget* {
            auto* body = new QWidget;
            body->setLayoutDirection(Qt::RightToLeft);
            auto* column = new QVBoxLayout(body);
            column->addWidget(liquidityHeading(QStringLiteral("إضافة خزنة جديدة"), body, 18));
            QLineEdit* field = liquidityField(QStringLiteral("اسم الخزنة"), body, false);
            field->setObjectName(QStringLiteral("liquidity-new-account-name"));
            column->addWidget(field);
            auto* add = new QPushButton(QStringLiteral("إضافة"), body);
            add->setObjectName(QStringLiteral("liquidity-new-account-add"));
            // The text is copied before finish(), because the waiting coroutine reads it once the
            // sheet has ended.
            QObject::connect(add, &QPushButton::clicked, sheet, [sheet, field, name] {
                *name = field->text();
                sheet->finish(true);
            });
            column->addWidget(add);
            return body;
        };
        TavlemSheetOptions options;
        options.showDragHandle = true;
        QPointer<TreasuryAccountsSheet> self(this);
        // Only the add button finishes with true. An empty QVariant converts to false, so closing
        // without a result counts as a cancel.
        const bool confirmed = (co_await showTavlemModalBottomSheet(this, std::move(build), options)).toBool();
        // The add button accepts any text, so a name that is empty or only spaces is dropped here.
        if (!self || !confirmed || name->trimmed().isEmpty()) co_return;
        const QPointer<LiquidityDataVersion> version = m_version;
        try {
            co_await m_repository.addAccount(name->trimmed());
            if (version) version->bump();
            TopBarNotice::of(self).showSuccess(QStringLiteral("تمت إضافة الخزنة ✅"));
            if (self) changed();
        } catch (const std::exception& e) {
            showLiquidityError(self, e);
        }
    }

    QString m_shopId;
    QPointer<LiquidityDataVersion> m_version;
    LiquidityChanged m_changed;
    LiquidityRepository m_repository;
};

} // namespace

// Looks up the shop, then shows the list and completes when that sheet closes. Exceptions are not
// caught here; they reach the caller that awaits this.
QCoro::Task<void> showManageTreasuriesSheet(QWidget* context, LiquidityDataVersion* version, LiquidityChanged changed) {
    // Taken before the first await: if the version object is destroyed during the lookup, the
    // sheet receives null instead of a dangling pointer.
    const QPointer<LiquidityDataVersion> versionKept(version);
    const QString shopId = co_await LiquidityRepository::requireShopId();
    TavlemSheetOptions options;
    options.showDragHandle = true;
    std::function<QWidget*(TavlemBottomSheet*)> build = [shopId, versionKept,
                                                         changed](TavlemBottomSheet* sheet) -> QWidget* {
        return new TreasuryAccountsSheet(shopId, versionKept, changed, sheet);
    };
    co_await showTavlemModalBottomSheet(context, std::move(build), options);
}
