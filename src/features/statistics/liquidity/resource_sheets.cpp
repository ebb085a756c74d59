// The wallet and machine lists of the liquidity sheet: add, correct name,
// balance (and a wallet's limits), delete once the balance is zero.
#include "features/statistics/liquidity/liquidity_pieces.h"
#include "features/statistics/liquidity/liquidity_sheets.h"

#include "errors/tavlem_error.h"
#include "repositories/liquidity_repository.h"
#include "services/permission_access.h"
#include "ui/help/page_help.h"
#include "ui/theme/figure_text.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {
// One wallet or machine as its list shows and edits it.
struct ResourceRow {
    QString id;
    QString name;
    double balance = 0;
    // Machines have no usage or limits: rows() fills id, name and balance for them and leaves the
    // defaults from here on.
    double dailyUsage = 0;
    double monthlyUsage = 0;
    double maxDaily = WalletModel::kDefaultMaxDailyLimit;
    double maxMonthly = WalletModel::kDefaultMaxMonthlyLimit;
};

// What differs between the wallet sheet and the machine sheet.
struct ResourceKind {
    bool wallet;
    QString title;
    QString emptyText;
    QString missingName;
    QString addTitle;
    QString added;
    QString editTitle;
    QString nameLabel;
    QString saved;
    QString deleted;
    QString notZero;
    // Prefix of the help target names, completed with ".row.", ".balance." or ".save." and the
    // row's name.
    QString target; // coach.<kind>

    static const ResourceKind& wallets() {
        // The values are matched to the fields by position, and nearly all are strings, so the
        // compiler does not notice two that are swapped. The function-local static lives until the
        // program ends, which lets a sheet keep a reference to it.
        static const ResourceKind kind{true,
                                       QStringLiteral("إدارة المحافظ"),
                                       QStringLiteral("لا توجد محافظ بعد"),
                                       QStringLiteral("محفظة"),
                                       QStringLiteral("إضافة محفظة"),
                                       QStringLiteral("تمت إضافة المحفظة ✅"),
                                       QStringLiteral("تعديل محفظة"),
                                       QStringLiteral("اسم المحفظة"),
                                       QStringLiteral("تم حفظ المحفظة ✅"),
                                       QStringLiteral("تم حذف المحفظة ✅"),
                                       QStringLiteral("لا يمكن حذف المحفظة قبل تصفير الرصيد"),
                                       QStringLiteral("coach.wallet")};
        return kind;
    }
    static const ResourceKind& machines() {
        static const ResourceKind kind{false,
                                       QStringLiteral("إدارة الماكينات"),
                                       QStringLiteral("لا توجد ماكينات بعد"),
                                       QStringLiteral("بدون اسم"),
                                       QStringLiteral("إضافة"),
                                       QStringLiteral("تمت الإضافة ✅"),
                                       QStringLiteral("تعديل"),
                                       QStringLiteral("الاسم"),
                                       QStringLiteral("تم الحفظ ✅"),
                                       QStringLiteral("تم الحذف ✅"),
                                       QStringLiteral("لا يمكن الحذف قبل تصفير الرصيد"),
                                       QStringLiteral("coach.machine")};
        return kind;
    }
};

// One list sheet for either kind. A click on a row runs edit(), whose result leads to save() or
// remove(); these and add() end a successful write in afterWrite(), which redraws the list. The
// coroutines hold a QPointer to the sheet, because it can be destroyed while they wait.
class ResourceSheet : public LiquidityRowsScaffold {
public:
    ResourceSheet(const ResourceKind& kind, QString shopId, LiquidityDataVersion* version, LiquidityChanged changed,
                  LiquidityOpeningSet openingSet, TavlemBottomSheet* sheet)
        : LiquidityRowsScaffold(kind.title, kind.emptyText, true, sheet), m_kind(kind), m_shopId(std::move(shopId)),
          m_version(version), m_changed(std::move(changed)), m_openingSet(std::move(openingSet)) {
        setObjectName(kind.wallet ? QStringLiteral("liquidity-wallets-sheet")
                                  : QStringLiteral("liquidity-machines-sheet"));
        // The returned task is dropped and the coroutine still runs to its end, so errors of the
        // write have to be caught inside add().
        connect(this, &LiquidityRowsScaffold::addRequested, this, [this] { add(); });
        reload();
    }

private:
    QList<ResourceRow> rows() const {
        QList<ResourceRow> out;
        if (m_kind.wallet) {
            for (const WalletModel& w : m_repository.wallets(m_shopId))
                out.append({w.documentId, w.name, w.currentBalance, w.dailyUsage, w.monthlyUsage, w.maxDailyLimit,
                            w.maxMonthlyLimit});
        } else {
            for (const POSMachineModel& m : m_repository.machines(m_shopId))
                out.append({m.documentId, m.name, m.balance});
        }
        return out;
    }

    void reload() {
        try {
            QList<QWidget*> widgets;
            // rows() is read in full before the first button is made, so a failed read leaves no
            // stray buttons and the error replaces the old list.
            for (const ResourceRow& row : rows()) {
                QStringList lines{QStringLiteral("الرصيد: ") + signedFigure(liquidityAmount(row.balance)) +
                                  QStringLiteral(" ج.م")};
                if (m_kind.wallet)
                    lines.append(QStringLiteral("اليومي: ") + liquidityAmount(row.dailyUsage) +
                                 QStringLiteral(" / الشهري: ") + liquidityAmount(row.monthlyUsage));
                QPushButton* button = liquidityRowButton(
                    (row.name.isEmpty() ? m_kind.missingName : row.name) + QStringLiteral("  ✎"), lines, this);
                PageHelpTarget::attach(button, m_kind.target + QStringLiteral(".row.") + row.name);
                // The row is copied into the handler, so edit() works with the figures as they
                // were when the list was drawn.
                connect(button, &QPushButton::clicked, this, [this, row] { edit(row); });
                widgets.append(button);
            }
            setRows(widgets);
        } catch (const std::exception& e) {
            showError(errorText(e));
        }
    }

    // Runs after a write succeeded. The version is null once the liquidity sheet that owned it is
    // gone, hence the test. Its listeners hear of the write first, then this list is redrawn, and
    // the caller's callback comes last.
    void afterWrite() {
        if (m_version) m_version->bump();
        reload();
        if (m_changed) m_changed();
    }

    QCoro::Task<void> add() {
        if (!PermissionAccess::check(QStringLiteral("resources.manage"))) co_return;
        QString name;
        // Cancel and a blank name both end here without a write. Trimming serves the test alone:
        // the name is passed on as typed.
        if (!liquidityNameDialog(this, m_kind.addTitle, &name) || name.trimmed().isEmpty()) co_return;
        QPointer<ResourceSheet> self(this);
        try {
            if (m_kind.wallet)
                co_await m_repository.addWallet(name);
            else
                co_await m_repository.addMachine(name);
            TopBarNotice::of(self).showSuccess(m_kind.added);
            if (self) afterWrite();
        } catch (const std::exception& e) {
            showLiquidityError(self, e);
        }
    }

    // Shows the edit sheet, waits for it to close, then acts on the chosen word. `row` is taken by
    // value because a reload in the meantime deletes the button and the handler that held it.
    QCoro::Task<void> edit(ResourceRow row) {
        auto* name = liquidityField(m_kind.nameLabel, nullptr, false);
        name->setObjectName(QStringLiteral("liquidity-edit-name"));
        name->setText(row.name);
        // A wallet's name needs the management right to be edited; a machine's is refused only at save.
        name->setReadOnly(m_kind.wallet && !PermissionAccess::can(QStringLiteral("resources.manage")));
        auto* balance = liquidityField(QStringLiteral("الرصيد"), nullptr);
        balance->setObjectName(QStringLiteral("liquidity-edit-balance"));
        balance->setText(liquidityAmount(row.balance));
        // The balance has a right of its own, separate from the one for the name and limits. A
        // read-only field does not replace the check in save().
        balance->setReadOnly(!PermissionAccess::can(QStringLiteral("resources.balance.edit")));
        PageHelpTarget::attach(balance, m_kind.target + QStringLiteral(".balance.") + row.name);
        QList<QWidget*> fields{name, balance};
        QLineEdit* daily = nullptr;
        QLineEdit* monthly = nullptr;
        if (m_kind.wallet) {
            daily = liquidityField(QStringLiteral("الحد اليومي"), nullptr);
            daily->setObjectName(QStringLiteral("liquidity-edit-daily"));
            daily->setText(liquidityAmount(row.maxDaily));
            monthly = liquidityField(QStringLiteral("الحد الشهري"), nullptr);
            monthly->setObjectName(QStringLiteral("liquidity-edit-monthly"));
            monthly->setText(liquidityAmount(row.maxMonthly));
            fields << daily << monthly;
        }
        // The fields are read when the sheet closes, before its content goes.
        struct Typed {
            QString name;
            QString balance;
            QString daily;
            QString monthly;
        };
        // Shared between the handler that fills it at closing and this coroutine, which reads it
        // when the sheet and its fields may be gone.
        auto typed = std::make_shared<Typed>();
        // A local name for m_kind lets the builder capture a copy of the strings rather than
        // `this`.
        const ResourceKind& kind = m_kind;
        std::function<QWidget*(TavlemBottomSheet*)> build = [kind, row, fields, name, balance, daily, monthly,
                                                             typed](TavlemBottomSheet* sheet) -> QWidget* {
            QWidget* body =
                liquidityEditBody(kind.editTitle, kind.target + QStringLiteral(".save.") + row.name, fields, sheet);
            // The body is the context object, so the connection goes with the fields whose
            // pointers the handler holds.
            QObject::connect(sheet, &TavlemBottomSheet::finished, body, [=] {
                *typed = {name->text(), balance->text(), daily ? daily->text() : QString(),
                          monthly ? monthly->text() : QString()};
            });
            return body;
        };
        TavlemSheetOptions options;
        options.showDragHandle = true;
        QPointer<ResourceSheet> self(this);
        const QString choice = (co_await showTavlemModalBottomSheet(this, std::move(build), options)).toString();
        // remove() and save() are members, so nothing may follow once the list sheet has been
        // destroyed. A choice other than the two words below writes nothing.
        if (!self) co_return;
        if (choice == QLatin1String("delete"))
            co_await remove(row);
        else if (choice == QLatin1String("save"))
            co_await save(row, typed->name, typed->balance, typed->daily, typed->monthly);
    }

    QCoro::Task<void> remove(ResourceRow row) {
        if (!PermissionAccess::check(QStringLiteral("resources.manage"))) co_return;
        // Tests the balance from the list, not the one typed in the edit sheet: with 50 listed,
        // typing 0 and pressing delete is still refused; the 0 has to be saved first. A negative
        // balance is refused as well.
        if (row.balance != 0) {
            TopBarNotice::of(this).showError(m_kind.notZero);
            co_return;
        }
        if (row.id.isEmpty()) co_return;
        QPointer<ResourceSheet> self(this);
        try {
            if (m_kind.wallet)
                co_await m_repository.deleteWallet(row.id);
            else
                co_await m_repository.deleteMachine(row.id);
            TopBarNotice::of(self).showSuccess(m_kind.deleted);
            if (self) afterWrite();
        } catch (const std::exception& e) {
            showLiquidityError(self, e);
        }
    }

    QCoro::Task<void> save(ResourceRow row, QString nameText, QString balanceText, QString dailyText,
                           QString monthlyText) {
        const QString name = nameText.trimmed();
        const double balance = liquidityNumber(balanceText);
        // The field was filled with two decimals, so an untouched 12.5 shows as "12.50", reads
        // back as 12.5 and counts as unchanged.
        const bool balanceChanged = balance != row.balance;
        const double daily = liquidityNumber(dailyText);
        const double monthly = liquidityNumber(monthlyText);
        // A name or a wallet limit falls under the management right. The limits are left out for a
        // machine, whose empty texts read as 0 and would otherwise be compared with the row's
        // defaults.
        const bool managed =
            name != row.name || (m_kind.wallet && (daily != row.maxDaily || monthly != row.maxMonthly));
        // A right is asked for when its part changed: a rename alone needs "resources.manage", a
        // new balance alone "resources.balance.edit". When both changed, both must pass, and the
        // order decides which is asked for first. A save without changes needs neither and still
        // goes on to the repository.
        if (m_kind.wallet) {
            if (balanceChanged && !PermissionAccess::check(QStringLiteral("resources.balance.edit"))) co_return;
            if (managed && !PermissionAccess::check(QStringLiteral("resources.manage"))) co_return;
        } else {
            if (managed && !PermissionAccess::check(QStringLiteral("resources.manage"))) co_return;
            if (balanceChanged && !PermissionAccess::check(QStringLiteral("resources.balance.edit"))) co_return;
        }
        if (row.id.isEmpty()) co_return;
        // An unchanged balance is left out of the request, so correcting a name does not send back
        // the figure seen when the list was drawn. With 100 listed and 150 typed this holds 150; a
        // typed 0 is a set value too, distinct from nullopt.
        const std::optional<double> setBalance = balanceChanged ? std::optional<double>(balance) : std::nullopt;
        QPointer<ResourceSheet> self(this);
        try {
            if (m_kind.wallet) {
                WalletEditRequest request;
                request.walletId = row.id;
                request.name = name;
                request.balance = setBalance;
                request.maxDailyLimit = daily;
                request.maxMonthlyLimit = monthly;
                co_await m_repository.editWallet(request);
            } else {
                MachineEditRequest request;
                request.machineId = row.id;
                request.name = name;
                request.balance = setBalance;
                co_await m_repository.editMachine(request);
            }
            // Reported after a successful save even if the name or a limit was the sole change;
            // the amount is then the listed balance. Changing 100 to 150 reports 150, and a rename
            // at 100 reports 100, with the old name in previousName.
            if (m_openingSet)
                m_openingSet({{QStringLiteral("id"), row.id},
                              {QStringLiteral("previousName"), row.name},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("amount"), balanceChanged ? balance : row.balance}});
            TopBarNotice::of(self).showSuccess(m_kind.saved);
            if (self) afterWrite();
        } catch (const std::exception& e) {
            showLiquidityError(self, e);
        }
    }

    const ResourceKind& m_kind;
    QString m_shopId;
    QPointer<LiquidityDataVersion> m_version;
    LiquidityChanged m_changed;
    LiquidityOpeningSet m_openingSet;
    LiquidityRepository m_repository;
};

// The version is held as a QPointer before the first wait, so a counter destroyed while the shop
// id is fetched reaches the new sheet as null.
QCoro::Task<void> showResourceSheet(QWidget* context, bool wallets, QPointer<LiquidityDataVersion> version,
                                    LiquidityChanged changed, LiquidityOpeningSet openingSet) {
    const QString shopId = co_await LiquidityRepository::requireShopId();
    TavlemSheetOptions options;
    options.showDragHandle = true;
    // The builder holds its values by copy and picks the kind when it is called; the sheet it
    // returns has already loaded its rows in the constructor.
    std::function<QWidget*(TavlemBottomSheet*)> build = [wallets, shopId, version, changed,
                                                         openingSet](TavlemBottomSheet* sheet) -> QWidget* {
        return new ResourceSheet(wallets ? ResourceKind::wallets() : ResourceKind::machines(), shopId, version, changed,
                                 openingSet, sheet);
    };
    co_await showTavlemModalBottomSheet(context, std::move(build), options);
}
} // namespace

QCoro::Task<void> showManageWalletsSheet(QWidget* context, LiquidityDataVersion* version, LiquidityChanged changed,
                                         LiquidityOpeningSet openingSet) {
    co_await showResourceSheet(context, true, version, std::move(changed), std::move(openingSet));
}

QCoro::Task<void> showManageMachinesSheet(QWidget* context, LiquidityDataVersion* version, LiquidityChanged changed,
                                          LiquidityOpeningSet openingSet) {
    co_await showResourceSheet(context, false, version, std::move(changed), std::move(openingSet));
}
