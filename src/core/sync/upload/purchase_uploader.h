#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads purchases: each invoice's posting plan booked in one call.
class PurchaseUploader : public OutboxUploader {
public:
    PurchaseUploader();
};
