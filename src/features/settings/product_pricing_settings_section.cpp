/*
 * Shows one switch for wholesale pricing and keeps it in step with ProductPricingPreference. The
 * constructor starts load(), and a later toggle by the user starts save(); both run as coroutines
 * that disable the switch until they end. The last value loaded or saved stays in m_value, so a
 * failed save can put the switch back.
 */
#include "features/settings/product_pricing_settings_section.h"

#include "services/product_pricing_preference.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/top_bar_notice.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

ProductPricingSettingsSection::ProductPricingSettingsSection(QWidget* parent) : QWidget(parent) {
    setObjectName(u"pricing-section"_s);
    // A plain QWidget subclass paints its style sheet background and border only with this
    // attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#pricing-section { background: white; border: 1px solid #D6E2F3; border-radius: 14px; }"_s);
    auto* row = new QHBoxLayout(this);
    auto* icon = new QLabel(u"🏷"_s, this);
    icon->setFont(TavlemTheme::font(20));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_switch = new QCheckBox(u"تفعيل البيع بالجملة والقطاعي"_s, this);
    m_switch->setObjectName(u"wholesale-switch"_s);
    m_switch->setFont(TavlemTheme::font(14, QFont::Bold));
    texts->addWidget(m_switch);
    auto* subtitle = new QLabel(
        QStringLiteral(
            "إضافة سعر بيع جملة للمنتجات وإظهار اختيار الجملة والقطاعي عند البيع. عند التعطيل يُستخدم سعر القطاعي فقط. يُحفظ الاختيار تلقائيًا لهذا المحل على هذا الجهاز."),
        this);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(u"color: #5B6B80;"_s);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { save(on); });
    setBusy(true);
    load();
}

// Blocking the signals matters: setChecked() would otherwise emit toggled and start a save for a
// value that was merely being displayed.
void ProductPricingSettingsSection::show(bool value) {
    m_value = value;
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(value);
}

void ProductPricingSettingsSection::setBusy(bool busy) {
    m_busy = busy;
    m_switch->setEnabled(!busy);
}

// The widget may be destroyed while the load is suspended, so members are touched afterwards only
// through the guarded pointer. After a failure m_value keeps its initial false and the switch
// becomes usable again.
QCoro::Task<void> ProductPricingSettingsSection::load() {
    QPointer<ProductPricingSettingsSection> self(this);
    try {
        const bool value = co_await ProductPricingPreference::load();
        if (self) show(value);
    } catch (const std::exception&) {
        if (self) TopBarNotice::of(self).showError(u"تعذر تحميل إعداد تسعير المنتجات"_s);
    }
    if (self) setBusy(false);
}

// The switch has already flipped when this runs. With m_value false and the user ticking it, a
// successful save makes m_value true, while an exception shows false again and reports the error.
// A toggle that arrives during a running operation is undone without saving.
QCoro::Task<void> ProductPricingSettingsSection::save(bool value) {
    if (m_busy) {
        show(m_value);
        co_return;
    }
    QPointer<ProductPricingSettingsSection> self(this);
    setBusy(true);
    try {
        co_await ProductPricingPreference::save(value);
        if (self) show(value);
    } catch (const std::exception&) {
        if (self) {
            show(m_value);
            TopBarNotice::of(self).showError(u"تعذر حفظ إعداد تسعير المنتجات"_s);
        }
    }
    if (self) setBusy(false);
}
