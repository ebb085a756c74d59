#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Live lists of the saved shop: the shop id is read first, then `bind` starts
// the store's watch with it while `context` lives; `noShop` runs instead when
// no shop is saved (the screens show one empty value then).
namespace SavedShopWatch {
void start(QObject* context, std::function<void(const QString& shopId)> bind, std::function<void()> noShop);
} // namespace SavedShopWatch
