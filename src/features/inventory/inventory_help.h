#pragma once

#include "ui/help/sheet_help_body.h"

#include <optional>

// The tasks of the inventory add sheet, in order: "category" "قسم جديد",
// "purchase" "شراء بضاعة", "wallet" "إضافة محفظة", "walletCharge" "شحن محفظة",
// "machine" "إضافة ماكينة", "machineCharge" "شحن ماكينة". A step of the add
// sheet's tour carries its task's name as its section.
std::optional<QString> inventoryHelpSectionTitle(const QString& key);
// The first task, in that order, named `name`.
std::optional<QString> inventoryHelpSectionKey(const QString& name);

// The add sheet's tour: built once, the same list on every use.
const QList<PageHelpStep>& inventoryAddHelpSteps();

// The tour of one inventory sheet or page: "purchaseReview", "products",
// "productMenu", "productAdd", "productEdit", "count", "print",
// "categoryEdit" or "report". Starts with an "intro" step; each other step
// points at the control of its own id. Throws InvalidArgumentError naming
// "kind" for any other section.
QList<PageHelpStep> inventoryDetailHelpSteps(const QString& section);

// What an inventory sheet puts around its content to run its tour
// ("دليل المخزون") and open the previews its cards offer.
class InventoryHelpBody : public SheetHelpBody {
    Q_OBJECT
public:
    struct Config {
        bool educationalPreview = false;
        std::function<void()> onExitAllHelp;
        QString parentTitle = QStringLiteral("المخزون");
        std::function<void()> onDispose;
    };
    InventoryHelpBody(const QString& section, QWidget* content, Config config, QWidget* parent = nullptr);
};
