#pragma once

#include "ui/widgets/top_bar_notice.h"

#include <QApplication>

// The notice channel of the window in front: where a test's one window shows
// its messages, and where a sheet standing in no window of its own shows them.
inline TopBarNotice& frontNotice() { return TopBarNotice::of(QApplication::activeWindow()); }
