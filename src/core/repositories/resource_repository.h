#pragma once

#include "operations/resource_backend.h"
#include "repositories/resource_repository_fwd.h"

#include <memory>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

// The balance resources of one kind (machines or wallets) of the saved shop:
// listed for the sales screen, added and topped up.
template <class Kind>
class ResourceRepository {
public:
    using Model = typename Kind::Model;
    using Sink = typename ResourceBackend<Kind>::Sink;
    virtual ~ResourceRepository() = default;
    explicit ResourceRepository(std::shared_ptr<ResourceBackend<Kind>> backend) : m_backend(std::move(backend)) {}
    // One read of the shop's live resources.
    virtual QList<Model> fetch(const QString& shopId) const;
    // Feeds `sink` the live resources now and after each change while `context`
    // lives; a single empty list when no shop is saved.
    virtual void watch(QObject* context, Sink sink);
    // Needs "resources.manage"; the new resource's id (balance 0).
    virtual QCoro::Task<QString> add(QString name);
    // Needs "resources.charge"; the request's kind and context are filled here.
    // Refuses an amount of 0 or less and an unknown or deleted resource.
    virtual QCoro::Task<void> charge(ResourceChargeRequest request);

private:
    std::shared_ptr<ResourceBackend<Kind>> m_backend;
};

extern template class ResourceRepository<MachineResource>;
extern template class ResourceRepository<WalletResource>;
