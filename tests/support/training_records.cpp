/*
 * Lists the earlier tasks as completed: stage 2 gets the names at 0 and 1.
 */
#include "support/training_records.h"

FirstUseTraining trainingRecordAt(TrainingTask task) {
    FirstUseTraining record;
    record.stage = int(task);
    for (int i = 0; i < record.stage; ++i) record.completed << TrainingTaskInfo::all().at(i).name;
    return record;
}
