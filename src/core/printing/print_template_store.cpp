/*
 * Finds the print layout for a print kind and shop, and stores edited layouts as compact JSON in
 * the shared preferences. Loading parses the stored text over the kind's defaults and keeps the
 * result only if it validates; otherwise a template is assembled from the older single-value
 * settings and, if that is refused too, the factory one is returned. Saving validates before it
 * writes. Both sides build the preference key the same way, so a template is found again only
 * under the scope it was saved with.
 */
#include "printing/print_template_store.h"

#include "errors/tavlem_error.h"
#include "money/money.h"
#include "utils/app_preferences.h"

#include <QJsonDocument>
#include <cmath>

namespace {

// Earlier settings count as numbers only when stored as an integer or a real.
double legacyNumber(const AppPreferences& p, const QString& key, double fallback) {
    const QVariant v = p.value(key);
    return Money::isNumber(v) ? v.toDouble() : fallback;
}

// An absent setting reads as false, whatever the template's own default is.
bool legacyBool(const AppPreferences& p, const QString& key) { return p.getBool(key).value_or(false); }

QString legacyText(const AppPreferences& p, const QString& key) {
    const QVariant v = p.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

// The result becomes part of the storage key, so switching shops on one device switches templates
// too.
QString PrintTemplateStore::scope() {
    const AppPreferences& p = AppPreferences::instance();
    if (p.contains(QStringLiteral("target_shop_id"))) return p.getString(QStringLiteral("target_shop_id"));
    if (p.contains(QStringLiteral("supabase_shop_id"))) return p.getString(QStringLiteral("supabase_shop_id"));
    return QStringLiteral("device");
}

QString PrintTemplateStore::key(PrintKind kind, const QString& scope) {
    // Both placeholders are filled in one call, so a "%2" inside the scope stays literal. Scope
    // "device" gives "print_template_v1.device." plus the kind's name; changing this format would
    // orphan the templates already stored.
    return QStringLiteral("print_template_v1.%1.%2").arg(scope, PrintKindInfo::name(kind));
}

PrintTemplate PrintTemplateStore::load(PrintKind kind, const std::optional<QString>& shopId) {
    // Only a missing id means the current scope; an empty string passed by the caller is used as
    // it is.
    const QString resolvedScope = shopId ? *shopId : scope();
    const AppPreferences& p = AppPreferences::instance();
    const QString text = p.getString(key(kind, resolvedScope));
    if (!text.isEmpty()) {
        try {
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
            // Malformed JSON does not throw here: Qt returns a null document, which is not an
            // object, so control drops to the fall-back.
            if (doc.isObject()) {
                PrintTemplate stored = PrintTemplate::fromJson(kind, doc.object());
                if (stored.validate().isEmpty()) return stored;
            }
        } catch (const std::exception&) {
            // A broken stored template is replaced by the fall-back below.
        }
    }
    // The older settings have no shop in their keys, so every scope without a usable template gets
    // the same result. It is not saved here.
    return legacy(kind, p);
}

void PrintTemplateStore::save(const PrintTemplate& printTemplate, const QString& scope) {
    const QString message = printTemplate.validate();
    if (!message.isEmpty()) throw BusinessError(message);
    const QString text = QString::fromUtf8(QJsonDocument(printTemplate.toJson()).toJson(QJsonDocument::Compact));
    try {
        AppPreferences::instance().setValueOrThrow(key(printTemplate.kind, scope), text);
    } catch (const TavlemError&) {
        // Printing would go on with the old template while the editor reports success.
        throw StateError(QStringLiteral("تعذر حفظ قالب الطباعة"));
    }
}

PrintTemplate PrintTemplateStore::legacy(PrintKind kind, const AppPreferences& p) {
    PrintTemplate t = PrintTemplate::defaults(kind);
    if (kind == PrintKind::invoice) {
        if (legacyBool(p, QStringLiteral("use_custom_paper_width")))
            t.width = legacyNumber(p, QStringLiteral("custom_paper_width_mm"), 58);
        else
            t.width = p.getInt(QStringLiteral("paper_size_pos")).value_or(0) == 1 ? 80 : 58;
        // Unlike the numbers, these have no default to fall back on: an absent or non-text setting
        // empties the text.
        t.header = legacyText(p, QStringLiteral("invoice_header"));
        t.footer = legacyText(p, QStringLiteral("invoice_footer"));
        t.scale = legacyNumber(p, QStringLiteral("print_scale_percent"), 100);
        t.offsetX = legacyNumber(p, QStringLiteral("print_offset_x_mm"), 0);
        t.left = legacyNumber(p, QStringLiteral("print_margin_left_mm"), 6);
        t.right = legacyNumber(p, QStringLiteral("print_margin_right_mm"), 6);
        t.top = legacyNumber(p, QStringLiteral("print_margin_top_mm"), 6);
        t.bottom = legacyNumber(p, QStringLiteral("print_margin_bottom_mm"), 6);
    } else if (PrintKindInfo::isLabel(kind)) {
        t.width = legacyNumber(p, QStringLiteral("barcode_width_mm"), 38);
        t.height = legacyNumber(p, QStringLiteral("barcode_height_mm"), 25);
        const double margin = legacyNumber(p, QStringLiteral("barcode_margin_mm"), 1);
        t.left = t.right = t.top = t.bottom = margin;
        t.scale = legacyNumber(p, QStringLiteral("barcode_scale_percent"), 100);
        t.offsetX = legacyNumber(p, QStringLiteral("barcode_offset_x_mm"), 0);
        t.offsetY = legacyNumber(p, QStringLiteral("barcode_offset_y_mm"), 0);
        const double rotation = legacyNumber(p, QStringLiteral("barcode_rotation_deg"), 0);
        // Clamped before the cast because converting a double outside the int range is undefined.
        // 89.6 rounds to 90.
        t.rotation = int(std::clamp<double>(std::round(rotation), -1e6, 1e6));
        const double factor = legacyNumber(p, QStringLiteral("barcode_spacing_factor"), 1);
        // The old factor scales a base gap of 2 points for the price and 0.8 for the others:
        // factor 1.5 gives 3 and 1.2.
        for (PrintField& f : t.fields) f.gap = (f.id == QLatin1String("price") ? 2 : 0.8) * factor;
        if (kind == PrintKind::barcode) {
            t.borders = legacyBool(p, QStringLiteral("barcode_debug_border"));
            t.barcodeHeight = legacyNumber(p, QStringLiteral("barcode_inner_height_mm"), 9);
            t.barcodeWidth = legacyNumber(p, QStringLiteral("barcode_width_factor"), 90);
            // These lookups throw when the id is absent, and load calls this function outside its
            // try block, so the barcode defaults must keep the fields shop, product and price.
            t.field(QStringLiteral("shop")).size = legacyNumber(p, QStringLiteral("barcode_shop_name_font_size"), 5.5);
            t.field(QStringLiteral("product")).size = legacyNumber(p, QStringLiteral("barcode_name_font_size"), 6.5);
            t.field(QStringLiteral("price")).size = legacyNumber(p, QStringLiteral("barcode_price_font_size"), 6.5);
        }
    }
    // The JSON form clamps every value to its range.
    PrintTemplate clamped = PrintTemplate::fromJson(kind, t.toJson());
    // If the clamped result is still refused, all the older settings are dropped together, not
    // just the offending one.
    if (clamped.validate().isEmpty()) return clamped;
    return PrintTemplate::defaults(kind);
}
