#pragma once

#include "sync/upload/outbox_uploader.h"

#include <memory>
#include <vector>

namespace OutboxUploaders {
// One uploader of every topic the outbox queues.
std::vector<std::unique_ptr<OutboxUploader>> all();
} // namespace OutboxUploaders
