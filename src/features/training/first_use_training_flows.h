#pragma once

#include "training/real_first_use_controller.h"

#include <QCoroTask>

#include <functional>

class ApplicationHelpPreferences;
class QWidget;

// The sheet listing the fifteen tasks with their marks; the coach card hides while it is open.
QCoro::Task<void> showRealFirstUseTasks(QWidget* context, RealFirstUseController* controller);

// Leaves the training: asks first (unless `finished`, from the last task's
// finish button), stops the coach, and tells where the training can be replayed
// once it is no longer offered at start. A failed save keeps the coach running.
QCoro::Task<void> exitRealFirstUse(QWidget* context, RealFirstUseController* controller, bool finished);

// Records the offer and starts the coach; a failure reaches the caller.
QCoro::Task<void> showFirstUseTraining(QWidget* context, RealFirstUseController& coach,
                                       std::function<RealFirstUseController::GoogleSignIn()> googleSignIn,
                                       ApplicationHelpPreferences* preferences, bool restart);
