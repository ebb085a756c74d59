#pragma once

class ApplicationHelpPreferences;

// The one automatic offer of the first-use training per start of the application.
class FirstUseTrainingLaunch {
public:
    // True at most once: when not yet offered, `ready`, and the preferences still ask for the training.
    bool claim(const ApplicationHelpPreferences& preferences, bool ready);
    // The training was opened by hand: no automatic offer follows.
    bool markOffered();
    bool offered() const { return m_offered; }

private:
    bool m_offered = false;
};
