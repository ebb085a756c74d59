#pragma once

#include "training/first_use_training.h"

#include <QString>

#include <functional>
#include <optional>

class RealFirstUseController;

// What the coach says and where its arrow points; no target: the card without an arrow.
struct CoachPrompt {
    std::optional<QString> target;
    QString message;

    bool operator==(const CoachPrompt& other) const = default;
};

// What the plan may ask about the screen: whether a guided target shows on the
// current top route, and the trimmed text of the field (or the chosen value of
// the drop-down) it wraps. The guided target registry answers both.
struct CoachScreen {
    std::function<bool(const QString& id)> mounted;
    std::function<QString(const QString& id)> text;
};

// The part of the coach's state the plan reads.
struct CoachState {
    const FirstUseTraining& training;
    bool drawerOpen = false;
    QString page;
};

// The next instruction for the current task and screen. Pure: it reads the
// state and the screen and changes nothing, so it may run on every frame.
CoachPrompt realFirstUsePrompt(const CoachState& state, const CoachScreen& screen);
CoachPrompt realFirstUsePrompt(const RealFirstUseController& controller, const CoachScreen& screen);
