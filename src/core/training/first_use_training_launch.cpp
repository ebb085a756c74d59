/*
 * Decides whether the training is offered automatically; both methods set one in-memory flag that
 * nothing here clears again.
 */
#include "training/first_use_training_launch.h"

#include "training/application_help_preferences.h"

bool FirstUseTrainingLaunch::claim(const ApplicationHelpPreferences& preferences, bool ready) {
    if (m_offered || !ready || !preferences.shouldOfferTraining()) return false;
    m_offered = true;
    return true;
}

bool FirstUseTrainingLaunch::markOffered() {
    m_offered = true;
    return true;
}
