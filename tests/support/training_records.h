#pragma once

#include "training/first_use_training.h"

// A training record at `task` with every earlier task completed, as the coach leaves it there.
FirstUseTraining trainingRecordAt(TrainingTask task);
