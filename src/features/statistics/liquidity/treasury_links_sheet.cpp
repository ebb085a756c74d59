// The sources whose cash one treasury account takes instead of the drawer.
#include "features/statistics/liquidity/liquidity_pieces.h"
#include "features/statistics/liquidity/liquidity_sheets.h"

#include "errors/tavlem_error.h"
#include "repositories/liquidity_repository.h"
#include "services/permission_access.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/top_bar_notice.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include <optional>

namespace {

// Any type other than the two named here, an unknown one included, gets the folder icon.
QIcon kindIcon(const QString& type, const QStyle* style) {
    if (type == QLatin1String("wallet")) return style->standardIcon(QStyle::SP_DialogSaveButton);
    if (type == QLatin1String("machine")) return style->standardIcon(QStyle::SP_ComputerIcon);
    return style->standardIcon(QStyle::SP_DirIcon);
}

// Shows each link source as a check box, ticks those linked to this account and sends the ticked
// ones as one request. load() reads options and links once, in the constructor; save() then reads
// the boxes back by their position.
class TreasuryLinksSheet : public QWidget {
public:
    TreasuryLinksSheet(QString shopId, QString treasuryId, const QString& treasuryName, LiquidityDataVersion* version,
                       LiquidityChanged changed, TavlemBottomSheet* sheet)
        : m_shopId(std::move(shopId)), m_treasuryId(std::move(treasuryId)), m_version(version),
          m_changed(std::move(changed)), m_sheet(sheet) {
        setObjectName(QStringLiteral("liquidity-links-sheet"));
        setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(this);
        column->addWidget(liquidityHeading(QStringLiteral("ربط الخزنة: ") + treasuryName, this, 18));
        auto* hint = new QLabel(
            QStringLiteral(
                "اختر الأقسام أو المحافظ أو الماكينات التي يتم تحويل حركاتها المالية إلى هذه الخزنة بدل درج الكاشير."),
            this);
        hint->setWordWrap(true);
        column->addWidget(hint);
        // Holds the place of the boxes above the stretch and the save button; load() fills it
        // after the rest is built.
        auto* options = new QVBoxLayout;
        column->addLayout(options);
        column->addStretch(1);
        m_save = new QPushButton(QStringLiteral("حفظ الربط"), this);
        m_save->setObjectName(QStringLiteral("liquidity-links-save"));
        connect(m_save, &QPushButton::clicked, this, [this] { save(); });
        column->addWidget(m_save);
        load(options);
    }

private:
    // The first link of the option's source that belongs to another account.
    std::optional<TreasuryLinkRecord> linkedToOther(const TreasuryLinkSource& source) const {
        // Sources are matched by the key of type and name, the same key that load() uses for the
        // ticks. If one source is linked to accounts A and B, the sheet of A gets B's link here.
        for (const TreasuryLinkRecord& link : m_links)
            if (TreasuryLinkSource::key(link.sourceType, link.sourceName) == source.key() &&
                link.treasuryId != m_treasuryId)
                return link;
        return std::nullopt;
    }

    void load(QVBoxLayout* column) {
        try {
            m_options = m_repository.linkOptions(m_shopId);
            m_links = m_repository.links(m_shopId);
        } catch (const std::exception& e) {
            column->addWidget(new QLabel(QStringLiteral("خطأ: ") + errorText(e), this));
            return;
        }
        QSet<QString> selected;
        for (const TreasuryLinkRecord& link : m_links)
            if (link.treasuryId == m_treasuryId)
                selected.insert(TreasuryLinkSource::key(link.sourceType, link.sourceName));
        for (const TreasuryLinkOption& option : m_options) {
            // A source that another account holds stays visible but disabled, with the reason in
            // its text, so it cannot be ticked from here.
            const bool other = linkedToOther(option.source).has_value();
            auto* box = new QCheckBox(option.source.sourceName + QStringLiteral(" — ") + option.kindLabel +
                                          (other ? QStringLiteral(" - مربوط بخزنة أخرى") : QString()),
                                      this);
            box->setObjectName(QStringLiteral("liquidity-link-option"));
            box->setIcon(kindIcon(option.source.sourceType, style()));
            box->setChecked(selected.contains(option.source.key()));
            box->setEnabled(!other);
            column->addWidget(box);
            // Appended in option order, so box i stands for option i; save() depends on that.
            m_boxes.append(box);
        }
    }

    QCoro::Task<void> save() {
        // The coroutine gives control back to the event loop while it awaits, so a second click
        // could start another save; the flag and the disabled button prevent that.
        if (m_saving || !PermissionAccess::check(QStringLiteral("treasury.manage"))) co_return;
        m_saving = true;
        m_save->setEnabled(false);
        TreasuryLinksRequest request;
        request.treasuryId = m_treasuryId;
        // The request holds the full set of ticked sources, not the differences. With the first
        // and third of three boxes ticked, chosen gets those two; with none ticked it stays empty.
        for (int i = 0; i < m_options.size(); ++i)
            if (m_boxes.at(i)->isChecked()) request.chosen.append(m_options.at(i).source);
        QPointer<TreasuryLinksSheet> self(this);
        // A local copy, so the bump after the await does not read it from the sheet.
        const QPointer<LiquidityDataVersion> version = m_version;
        bool saved = false;
        try {
            // The result tells only whether the upload went through. Both results count as saved,
            // false with an extra notice; only a throw leaves saved at false.
            const bool uploaded = co_await m_repository.saveLinks(request);
            saved = true;
            if (!uploaded && self)
                TopBarNotice::of(self).showError(
                    QStringLiteral("تم حفظ الربط محليًا، لكن لم تتم مزامنته الآن. تحقق من الاتصال ثم أعد المحاولة."));
        } catch (const std::exception& e) {
            // Refused, or not stored: the sheet stays with its choices.
            showLiquidityError(self, e);
        }
        if (version) version->bump();
        if (m_changed) m_changed();
        if (!self) co_return;
        // Unlocked before saved is looked at, so after a refusal the choices can be corrected and
        // sent again.
        m_saving = false;
        m_save->setEnabled(true);
        if (!saved) co_return;
        // Stored locally, and queued when the upload did not go through: the links are saved either way.
        m_sheet->finish();
        TopBarNotice::of(self).showSuccess(QStringLiteral("تم حفظ ربط الخزنة"));
    }

    QString m_shopId;
    QString m_treasuryId;
    QPointer<LiquidityDataVersion> m_version;
    LiquidityChanged m_changed;
    TavlemBottomSheet* m_sheet;
    LiquidityRepository m_repository;
    QList<TreasuryLinkOption> m_options;
    QList<TreasuryLinkRecord> m_links;
    // After a successful load it has the order and length of m_options.
    QList<QCheckBox*> m_boxes;
    QPushButton* m_save = nullptr;
    bool m_saving = false;
};

} // namespace

// Completes when the sheet closes. The strings and the callback come by value, because they are
// used after the first await, when references to a caller's temporaries would no longer hold.
QCoro::Task<void> showTreasuryLinksSheet(QWidget* context, QString treasuryId, QString treasuryName,
                                         LiquidityDataVersion* version, LiquidityChanged changed) {
    // Guards against the version object being destroyed while the shop id is awaited.
    const QPointer<LiquidityDataVersion> versionKept(version);
    const QString shopId = co_await LiquidityRepository::requireShopId();
    TavlemSheetOptions options;
    options.showDragHandle = true;
    options.heightFactor = 0.78;
    std::function<QWidget*(TavlemBottomSheet*)> build = [shopId, treasuryId, treasuryName, versionKept,
                                                         changed](TavlemBottomSheet* sheet) -> QWidget* {
        return new TreasuryLinksSheet(shopId, treasuryId, treasuryName, versionKept, changed, sheet);
    };
    co_await showTavlemModalBottomSheet(context, std::move(build), options);
}
