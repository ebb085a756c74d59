#pragma once

#include "services/barcode_scanner.h"
#include "services/guided_task_events.h"
#include "services/shop_context.h"
#include "ui/help/guided_target_registry.h"
#include "ui/help/page_help_tours.h"
#include "ui/window/window_services.h"

// What the application root publishes on its window, published on a test's
// own: the process's keyboard-wedge scanner, task events and shop, and a
// guided registry and a running-tours list of the test's.
struct TestWindowServices {
    void publishOn(QWidget* window) {
        WindowServices::publish(window, {.scanner = &BarcodeScanner::instance(),
                                         .targets = &targets,
                                         .tours = &tours,
                                         .events = &GuidedTaskEvents::instance(),
                                         .shop = &ShopContext::instance()});
    }

    GuidedTargetRegistry targets;
    PageHelpTours tours;
};
