#pragma once

#include "sync/upload/outbox_uploader.h"

#include <memory>
#include <vector>

class ProductLocalSyncService;

namespace OutboxUploaders {
// One uploader of every topic the outbox queues. The product upload pulls
// through `products`, which outlives them.
std::vector<std::unique_ptr<OutboxUploader>> all(ProductLocalSyncService& products);
} // namespace OutboxUploaders
