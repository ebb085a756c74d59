#pragma once

#include "ui/widgets/tavlem_raised_button.h"

// The raised button of the sales screen's tiles and small actions.
class PosRaisedButton : public TavlemRaisedButton {
    Q_OBJECT
public:
    using TavlemRaisedButton::TavlemRaisedButton;
};
