#pragma once

#include "sync/upload/outbox_uploader.h"

// Uploads sales: each invoice's posting plan booked in one call.
class SaleUploader : public OutboxUploader {
public:
    SaleUploader();
};
