#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ShopContext;
class SupabaseSessionService;

// The active shop and session the inventory pages work for; both outlive them.
struct InventoryShop {
    ShopContext& shop;
    SupabaseSessionService& session;
};

// Pieces the inventory pages share.
namespace InventoryUi {

// The identity the inventory pages work for: the shop id, else the shop
// owner's id, else the signed-in user's id; none when signed out.
std::optional<QString> scopeId(const InventoryShop& shop);

// The first list `watch` of `repository` delivers: the stream runs under a
// context of its own that ends with that list.
template <class Item, class Repository>
QCoro::Task<QList<Item>> firstList(std::shared_ptr<Repository> repository,
                                   void (Repository::*watch)(QObject*, std::function<void(const QList<Item>&)>)) {
    auto promise = std::make_shared<QPromise<QList<Item>>>();
    promise->start();
    QFuture<QList<Item>> future = promise->future();
    auto* context = new QObject;
    try {
        (repository.get()->*watch)(context, [promise, context](const QList<Item>& items) {
            if (promise->future().isFinished()) return;
            promise->addResult(items);
            promise->finish();
            context->deleteLater();
        });
    } catch (...) {
        delete context;
        throw;
    }
    co_return co_await qCoro(future).waitForFinished();
}

} // namespace InventoryUi
