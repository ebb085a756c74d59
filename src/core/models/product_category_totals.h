#pragma once

#include <QString>

// The visible products filed under one stored category name, summed.
struct ProductCategoryTotals {
    QString categoryName;
    int productCount = 0;
    double totalQuantity = 0;
    double costValue = 0; // count times buying price
};
