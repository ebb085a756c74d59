/*
 * Builds the fixed records that the help previews display. Products, categories, wallets,
 * machines, customers and transactions are function-local constants, made on first use and handed
 * out by reference; the repair job and the statistics data are built anew and returned by value.
 * The records refer to each other by plain strings, such as a customer id or a category name, so a
 * change to one must be repeated in its partners. The statistics examples form a set of their own
 * and do not use product().
 */
#include "features/help/help_examples.h"

#include <QDate>
#include <QTime>

namespace HelpExamples {

const ProductModel& product() {
    // The lambda runs once, on the first call, and that initialisation is thread-safe. The
    // returned reference stays valid until static objects are destroyed at exit.
    static const ProductModel example = [] {
        ProductModel model;
        model.documentId = QStringLiteral("help-product");
        model.userId = kHelpExampleId;
        model.name = QStringLiteral("شاحن تجريبي");
        model.categoryName = QStringLiteral("إكسسوارات");
        model.classificationName = QStringLiteral("شواحن");
        model.groupName = QStringLiteral("شحن سريع");
        // The prices keep the order buy 100, wholesale 130, sell 150, so the example earns 30 or
        // 50 a piece and never shows a loss.
        model.priceBuy = 100;
        model.priceSell = 150;
        model.priceWholesale = 130;
        model.count = 12;
        model.barcode = QStringLiteral("2000000001254");
        return model;
    }();
    return example;
}

const CategoryModel& category() {
    // The name has to equal product().categoryName, because ExampleProducts finds a category's
    // products by comparing these strings; otherwise this category would appear empty.
    static const CategoryModel example{QStringLiteral("help-category"), QStringLiteral("إكسسوارات")};
    return example;
}

const WalletModel& wallet() {
    static const WalletModel example = [] {
        WalletModel model;
        model.documentId = QStringLiteral("help-wallet");
        model.userId = kHelpExampleId;
        model.name = QStringLiteral("محفظة تجريبية");
        model.currentBalance = 5000;
        // Usage stays under both limits: 60000 - 10000 leaves 50000 for the day and 200000 - 50000
        // leaves 150000 for the month.
        model.dailyUsage = 10000;
        model.monthlyUsage = 50000;
        model.maxDailyLimit = 60000;
        model.maxMonthlyLimit = 200000;
        return model;
    }();
    return example;
}

const POSMachineModel& machine() {
    static const POSMachineModel example = [] {
        POSMachineModel model;
        model.documentId = QStringLiteral("help-machine");
        model.userId = kHelpExampleId;
        model.name = QStringLiteral("ماكينة تجريبية");
        model.balance = 3000;
        return model;
    }();
    return example;
}

const QList<CustomerModel>& customers() {
    static const QList<CustomerModel> examples = [] {
        CustomerModel first;
        first.id = QStringLiteral("help-customer");
        first.userId = kHelpExampleId;
        first.name = QStringLiteral("عميل تجريبي");
        first.phone = kPlaceholderMobile;
        first.address = QStringLiteral("عنوان توضيحي");
        first.note = QStringLiteral("بيانات تعليمية");
        // No row in transactions() carries this id, so this account has no example debts.
        CustomerModel zero;
        zero.id = QStringLiteral("help-zero");
        zero.userId = kHelpExampleId;
        zero.name = QStringLiteral("حساب متعادل");
        return QList<CustomerModel>{first, zero};
    }();
    return examples;
}

const QList<TransactionModel>& transactions() {
    static const QList<TransactionModel> examples = [] {
        // Holds only what differs between the rows; the loop below fills in the values they share.
        struct Row {
            const char* id;
            double amount;
            QString debtType;
            QDate date;
            std::optional<QString> invoice;
            bool archived;
            QString note;
        };
        // The rows cover both debt types, a row with an invoice and an archived one. Setting له
        // against عليه, the unarchived rows leave 500 - 200 = 300; with the archived 100 it would
        // be 400, so the two sums can be told apart.
        const QList<Row> rows{{"help-1", 500, QStringLiteral("له"), QDate(2026, 10, 20), std::nullopt, false,
                               QStringLiteral("السبب: سداد مبلغ | ملاحظة: مثال تعليمي")},
                              {"help-2", 200, QStringLiteral("عليه"), QDate(2026, 10, 21), QStringLiteral("T-125"),
                               false, QStringLiteral("دفعة للعميل")},
                              {"help-3", 100, QStringLiteral("له"), QDate(2026, 10, 22), std::nullopt, true,
                               QStringLiteral("حركة مؤرشفة")}};
        QList<TransactionModel> models;
        for (const Row& row : rows) {
            TransactionModel model;
            model.id = QString::fromLatin1(row.id);
            model.userId = kHelpExampleId;
            model.type = QStringLiteral("أجل");
            model.name = QStringLiteral("عميل تجريبي");
            model.amount = row.amount;
            model.debtType = row.debtType;
            model.note = row.note;
            // Noon local time keeps the calendar day when the value is converted to a zone less
            // than twelve hours away.
            model.timestamp = QDateTime(row.date, QTime(12, 0));
            model.invoiceId = row.invoice;
            // Must stay the id of the first record in customers(), whose name the rows repeat too.
            model.customerId = QStringLiteral("help-customer");
            model.isArchived = row.archived;
            models.append(model);
        }
        return models;
    }();
    return examples;
}

MaintenanceModel maintenanceJob(bool ready) {
    // The keys are plain strings, so the compiler does not catch a misspelt one. The amounts fit
    // together: 500 in total less 200 for parts leaves 300, and less the deposit of 100 leaves 400
    // to pay. ready changes nothing but the status.
    return MaintenanceModel::fromMap({
        {"id", kHelpExampleId},
        {"user_id", kHelpExampleId},
        {"serial_number", 125},
        {"customer_name", QStringLiteral("عميل تجريبي")},
        {"customer_phone", kPlaceholderMobile},
        {"device_model", QStringLiteral("هاتف تجريبي")},
        {"password", QStringLiteral("7590")},
        {"problem", QStringLiteral("تغيير الشاشة")},
        {"has_case", true},
        {"has_memory", true},
        {"sim_count", 2},
        {"used_parts", QStringList{QStringLiteral("شاشة تجريبية"), QStringLiteral("لاصق شاشة")}},
        {"total_parts_wholesale_price", 200},
        {"total_price", 500},
        {"deposit", 100},
        {"delivery_date", QStringLiteral("25/10/2026 - 18:00")},
        {"note", QStringLiteral("بيانات توضيحية مستقلة عن الأجهزة الحقيقية")},
        {"status", ready ? QStringLiteral("READY") : QStringLiteral("REPAIRING")},
    });
}

QList<QVariantMap> statisticsProductRows() {
    return {{{"id", "help-charger"},
             {"name", QStringLiteral("شاحن تجريبي")},
             {"category_name", QStringLiteral("شواحن")},
             {"count", 1},
             {"price_buy", 60},
             {"price_sell", 100}},
            {{"id", "help-cable"},
             {"name", QStringLiteral("كابل تجريبي")},
             {"category_name", QStringLiteral("كابلات")},
             {"count", 0},
             {"price_buy", 20},
             {"price_sell", 35}}};
}

QList<ProductStat> statisticsProducts() {
    // Values are matched to fields by position. The names and counts repeat
    // statisticsProductRows(), and the last figures equal its count times price_buy: 1 × 60 = 60
    // and 0 × 20 = 0. The cable has an invalid QDateTime, so a reader must allow for a missing
    // date.
    return {
        {QStringLiteral("شاحن تجريبي"), 1, QStringLiteral("شواحن"), QDateTime(QDate(2026, 10, 22), QTime(12, 0)), 60},
        {QStringLiteral("كابل تجريبي"), 0, QStringLiteral("كابلات"), QDateTime(), 0}};
}

QVariantMap statisticsInvoice() {
    // product_id and the prices repeat the charger of statisticsProductRows(). The subtotal is 2 ×
    // 100 = 200, which is also the invoice total, and 150 paid plus 50 debt add up to it.
    const QVariantMap item{{"product_id", "help-charger"},
                           {"product_name", QStringLiteral("شاحن تجريبي")},
                           {"category_name", QStringLiteral("شواحن")},
                           {"quantity", 2},
                           {"price_buy", 60},
                           {"price_sell", 100},
                           {"subtotal", 200},
                           {"pricing_tier", "retail"}};
    return {{"id", "help-sale"},
            {"invoice_number", "T-101"},
            {"invoice_type", "SALE"},
            {"happened_at", "2026-10-24T10:00:00"},
            {"customer_name", QStringLiteral("عميل تجريبي")},
            {"total_amount", 200},
            {"paid_amount", 150},
            {"debt_amount", 50},
            {"v2_invoice_items", QVariantList{item}}};
}

} // namespace HelpExamples
