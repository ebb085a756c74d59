#pragma once

#include "models/product_model.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class PageHelpController;
class QProgressBar;
struct PageHelpStep;
class TavlemBottomSheet;
class TavlemEyeButton;
class TavlemRaisedButton;

// What the sale-action sheet answers: the values of one cart line. The
// product carries no id; the sales screen gives it the picked item's id.
struct SaleActionResult {
    ProductModel product;
    double quantity = 0;
    QString actionType; // "بيع_بضاعة", "شحن_رصيد", "إيداع_كاش" or "سحب_كاش"
    std::optional<QString> pricingTier; // "retail" or "wholesale" for goods, none otherwise
};

// The optional inputs of the sheet beside the type, name, stock or balance and prices.
struct SaleActionOptions {
    std::optional<double> defaultPriceWholesale; // goods: the product's wholesale price
    std::optional<QString> barcode;
    std::optional<QString> userId; // owner id copied into the line's product
    std::optional<double> walletDailyUsage;
    std::optional<double> walletMonthlyUsage;
    std::optional<double> walletMaxDailyLimit; // none or 0: no limit recorded
    std::optional<double> walletMaxMonthlyLimit;
    bool educationalPreview = false;     // example values; never answers
    std::function<void()> onExitAllHelp; // a preview's way out of every help layer
};

// Everything the sheet is built from; fixed for its lifetime.
struct SaleActionInput {
    QString type; // "goods", "pos" or "wallets"
    QString name;
    double available = 0; // goods: stock count; pos and wallets: current balance
    double priceBuy = 0;  // goods: purchase cost per unit
    double priceSell = 0; // goods: retail price
    SaleActionOptions options;
    bool wholesaleEnabled = false; // goods of a shop that sells at wholesale prices
};

// The form between picking an item and adding its cart line: unit price and
// quantity with a price tier for goods, cash and balance sent for a machine,
// cash and balance moved with deposit or withdrawal for a wallet. Enter in a
// field submits; Esc closes the sheet without an answer.
class SaleActionSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kDeposit = QStringLiteral("إيداع_كاش");
    static inline const QString kWithdrawal = QStringLiteral("سحب_كاش");

    SaleActionSheet(TavlemBottomSheet* sheet, SaleActionInput input);

    bool wholesaleSelected() const { return m_wholesaleSelected; }
    QString walletAction() const { return m_walletAction; }
    bool purchaseCostShown() const { return m_showPurchaseCost; }

    // Picks the price tier and rewrites the price with that tier's price.
    void selectTier(bool wholesale);
    void setWalletAction(const QString& action);
    // Checks the input and closes the sheet with its line; refusals leave it open.
    void submit();
    // Whether the retail or wholesale choice is offered (its help step with it).
    bool pricingOffered() const { return wholesaleAvailable(); }
    // The sheet's tour: while it runs the purchase cost stays hidden and the
    // wallet steps show their own choice, put back when the tour ends.
    void followHelp(PageHelpController* help);
    void showHelpStep(const PageHelpStep& step);

    QLabel* heading() const { return m_heading; }
    QLabel* balanceLabel() const { return m_balance; }
    QWidget* pricingHeader() const { return m_pricingHeader; }
    TavlemRaisedButton* retailButton() const { return m_retail; }
    TavlemRaisedButton* wholesaleButton() const { return m_wholesale; }
    QLabel* purchaseCostLabel() const { return m_costLabel; }
    TavlemEyeButton* purchaseCostEye() const { return m_eye; }
    QLineEdit* priceField() const { return m_price; }
    QLineEdit* quantityField() const { return m_quantity; }
    QLineEdit* cashField() const { return m_cash; }
    QLineEdit* amountField() const { return m_amount; }
    TavlemRaisedButton* depositButton() const { return m_deposit; }
    TavlemRaisedButton* withdrawalButton() const { return m_withdrawal; }
    // The wallet's limit tiles: title, bar and the used and remaining texts.
    QWidget* dailyTile() const { return m_dailyTile; }
    QWidget* monthlyTile() const { return m_monthlyTile; }
    TavlemRaisedButton* submitButton() const { return m_submit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildGoods(QWidget* section);
    void buildPos(QWidget* section);
    void buildWallets(QWidget* section);
    void setPurchaseCostShown(bool shown);
    void hidePurchaseCost();
    void refreshPricingHeader();
    void writePrice(double price);
    bool wholesaleAvailable() const;
    double referencePrice(bool wholesale) const;
    void finishWith(const SaleActionResult& result);
    ProductModel lineProduct(const QString& category, double priceBuy, double priceSell,
                             std::optional<double> priceWholesale) const;

    TavlemBottomSheet* m_sheet;
    SaleActionInput m_input;
    bool m_wholesaleSelected = false;
    QString m_walletAction = kDeposit;
    bool m_showPurchaseCost = false;
    bool m_costHeld = false;          // a pointer holds the eye
    QString m_walletActionBeforeHelp; // the user's choice while a tour shows the others
    // The price the sheet last wrote, exact and as shown.
    double m_writtenPrice = 0;
    QString m_writtenPriceText;

    QLabel* m_heading = nullptr;
    QLabel* m_balance = nullptr;
    QWidget* m_pricingHeader = nullptr;
    QWidget* m_tierSelector = nullptr;
    TavlemRaisedButton* m_retail = nullptr;
    TavlemRaisedButton* m_wholesale = nullptr;
    QLabel* m_costLabel = nullptr;
    TavlemEyeButton* m_eye = nullptr;
    QLineEdit* m_price = nullptr;
    QLineEdit* m_quantity = nullptr;
    QLineEdit* m_cash = nullptr;
    QLineEdit* m_amount = nullptr;
    TavlemRaisedButton* m_deposit = nullptr;
    TavlemRaisedButton* m_withdrawal = nullptr;
    QWidget* m_dailyTile = nullptr;
    QWidget* m_monthlyTile = nullptr;
    TavlemRaisedButton* m_submit = nullptr;
};

// Opens the sheet for one picked item over the page of `context` (goods ask
// the shop's wholesale switch first); the line, or none when the sheet is
// dismissed or the page went away meanwhile.
QCoro::Task<std::optional<SaleActionResult>> showSaleActionBottomSheet(QWidget* context, QString type, QString name,
                                                                       double available, double priceBuy,
                                                                       double priceSell,
                                                                       SaleActionOptions options = {});
